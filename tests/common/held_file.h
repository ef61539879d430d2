#pragma once

// A file whose every open() blocks in the kernel until released, as a read
// from a network share that stopped answering does: another process holds a
// write lease on it and ignores the signal that asks it to let go (the
// kernel gives up waiting only after /proc/sys/fs/lease-break-time, 45 s by
// default). Needs python3 and a file owned by the test's user.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace qw::test {

class FileHeldOpen {
public:
    explicit FileHeldOpen(const QString& file) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("python3"),
                       {QStringLiteral("-c"),
                        QStringLiteral("import fcntl, os, signal, sys, time\n"
                                       "signal.signal(signal.SIGIO, signal.SIG_IGN)\n"
                                       "fd = os.open(sys.argv[1], os.O_RDONLY)\n"
                                       "fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_WRLCK)\n"
                                       "print('held', flush=True)\n"
                                       "time.sleep(120)\n"),
                        file});
        held_ = process_.waitForReadyRead(10000) && process_.readAll().startsWith("held");
    }
    ~FileHeldOpen() { release(); }
    FileHeldOpen(const FileHeldOpen&) = delete;
    FileHeldOpen& operator=(const FileHeldOpen&) = delete;

    bool held() const { return held_; }
    // The share answers again: the blocked opens go on.
    void release() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
    bool held_ = false;
};

}  // namespace qw::test
