#pragma once

// Small helpers shared by the media tests: tiny media made with ffmpeg's lavfi
// sources, executable stand-in files, and reading back the application log.

#include "shell/log.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace qw::test {

// Runs the real ffmpeg quietly; true on exit code 0.
inline bool run_ffmpeg(const QStringList& args) {
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + args);
    if (!p.waitForFinished(60000)) return false;
    if (p.exitCode() != 0) qWarning("ffmpeg failed: %s", p.readAllStandardError().constData());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A short H.264 MP4 of the given rate (text such as "30000/1001") and length.
inline QString make_video(const QString& dir, const QString& name, const QString& rate, double seconds = 1.0,
                          const QString& size = QStringLiteral("160x120")) {
    const QString out = QDir(dir).filePath(name);
    const QString src = QStringLiteral("testsrc=size=%1:rate=%2:duration=%3").arg(size, rate).arg(seconds);
    if (!run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), src, QStringLiteral("-c:v"),
                     QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), out}))
        return {};
    return out;
}

// An AAC sound file without any video stream.
inline QString make_audio(const QString& dir, const QString& name, double seconds = 1.0) {
    const QString out = QDir(dir).filePath(name);
    if (!run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), QStringLiteral("-c:a"),
                     QStringLiteral("aac"), out}))
        return {};
    return out;
}

inline bool write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes) == bytes.size();
}

// A shell script with the execute bits set, standing in for a tool.
inline bool write_script(const QString& path, const QByteArray& body) {
    if (!write_file(path, "#!/bin/sh\n" + body + "\n")) return false;
    return QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                           QFileDevice::ExeOther);
}

inline QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The application log at DEBUG into a private folder; text() is what was
// written since the capture began (or since the last mark()).
class LogCapture {
public:
    LogCapture() {
        const LogSetup setup = init_logging(dir_.path(), true);
        file_ = setup.log_file;
        mark();
    }
    void mark() { offset_ = QFileInfo(file_).size(); }
    QString text() const {
        QFile f(file_);
        if (!f.open(QIODevice::ReadOnly)) return {};
        f.seek(offset_);
        return QString::fromUtf8(f.readAll());
    }

private:
    QTemporaryDir dir_;
    QString file_;
    qint64 offset_ = 0;
};

// The ids of the processes whose parent is pid, read from /proc (Linux; an
// empty list elsewhere).
inline QList<qint64> child_processes(qint64 pid) {
    QList<qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool is_pid = false;
        const qint64 id = entry.toLongLong(&is_pid);
        if (!is_pid) continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const QByteArray stat = read_file(QStringLiteral("/proc/%1/stat").arg(id));
        const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 1).trimmed().split(' ');
        if (rest.size() > 1 && rest.at(1).toLongLong() == pid) children << id;
    }
    return children;
}

// The program name of a process (Linux), empty when it has gone.
inline QString process_name(qint64 pid) {
    return QString::fromUtf8(read_file(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed());
}

}  // namespace qw::test
