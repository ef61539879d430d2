#include "stitch/output_file.h"

#include "shell/file_ops.h"
#include "shell/helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

namespace qw {
namespace {

void set_error(QString* error, const QString& text) {
    if (error) *error = text;
}

// The path a file would have once resolved: links and ".." followed where the
// file (or at least its folder) exists.
QString resolved(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty()) return canonical;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (!folder.isEmpty()) return QDir(folder).filePath(info.fileName());
    return QDir::cleanPath(info.absoluteFilePath());
}

Qt::CaseSensitivity file_name_case() {
#if defined(_WIN32) || defined(__APPLE__)
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

}  // namespace

QString output_conflict(const QString& output, const QStringList& inputs) {
    if (output.isEmpty()) return {};
    const QString target = resolved(output);
    for (const QString& input : inputs) {
        if (input.isEmpty()) continue;
        if (QString::compare(resolved(input), target, file_name_case()) == 0) return input;
    }
    return {};
}

QString create_temp_beside(const QString& target, QString* error) {
    const QFileInfo info(target);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QTemporaryFile file(QDir(info.absolutePath())
                            .filePath(QLatin1Char('.') + info.completeBaseName() + QStringLiteral(".part-XXXXXX") +
                                      suffix));
    file.setAutoRemove(false);
    if (!file.open()) {
        set_error(error, QStringLiteral("Cannot write in the folder %1: %2")
                             .arg(QDir::toNativeSeparators(info.absolutePath()), file.errorString()));
        return {};
    }
    const QString path = file.fileName();
    file.close();
    return path;
}

bool replace_with(const QString& temp, const QString& target, QString* error) {
    const QFileInfo existing(target);
    // A new file gets the usual permissions rather than the temporary file's private ones.
    const QFileDevice::Permissions permissions =
        existing.exists() ? existing.permissions()
                          : (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                             QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QFile::setPermissions(temp, permissions);
    std::error_code code;
    // to_fs_path: a path built from wide text would convert through the C++
    // global locale, which fails on every non-ASCII name.
    std::filesystem::rename(to_fs_path(temp), to_fs_path(target), code);
    if (code) {
        QFile::remove(temp);
        set_error(error, QStringLiteral("Cannot replace %1: %2")
                             .arg(QDir::toNativeSeparators(target), QString::fromLocal8Bit(code.message().c_str())));
        return false;
    }
    return true;
}

bool atomic_copy_file(const QString& source, const QString& target, QString* error) {
    if (!output_conflict(target, {source}).isEmpty()) {
        set_error(error, QStringLiteral("Cannot copy %1 onto itself").arg(QDir::toNativeSeparators(source)));
        return false;
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        set_error(error, QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(source), in.errorString()));
        return false;
    }
    const QString temp = create_temp_beside(target, error);
    if (temp.isEmpty()) return false;
    QFile out(temp);
    bool ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray block;
    while (ok && !in.atEnd()) {
        block = in.read(1 << 20);
        if (block.isEmpty() && in.error() != QFileDevice::NoError) break;
        ok = out.write(block) == block.size();
    }
    ok = ok && in.error() == QFileDevice::NoError && out.flush();
    const QString why = !ok ? (out.error() != QFileDevice::NoError ? out.errorString() : in.errorString()) : QString();
    out.close();
    if (!ok) {
        QFile::remove(temp);
        set_error(error, QStringLiteral("Cannot copy to %1: %2").arg(QDir::toNativeSeparators(target), why));
        return false;
    }
    return replace_with(temp, target, error);
}

}  // namespace qw
