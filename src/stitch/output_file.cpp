#include "stitch/output_file.h"

#include "media/process_platform.h"
#include "shell/file_ops.h"
#include "shell/helpers.h"
#include "shell/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <filesystem>
#include <functional>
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

// The part of a temporary name that names its owner: the process id and the
// random letters QTemporaryFile puts in place of XXXXXX.
QString owner_tag() { return QString::number(QCoreApplication::applicationPid()) + QStringLiteral("-XXXXXX"); }
const QLatin1String kOwnerPattern("(\\d{1,10})-[A-Za-z0-9]{6}");

std::optional<qint64> owner_in(const QRegularExpression& pattern, const QString& file_name) {
    const QRegularExpressionMatch match = pattern.match(file_name);
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 pid = match.captured(1).toLongLong(&ok);
    if (!ok || pid <= 0) return std::nullopt;
    return pid;
}

// name_filters narrow the listing of a large folder before any file is looked at.
QStringList remove_dead(const QString& folder, const QStringList& name_filters,
                        const std::function<std::optional<qint64>(const QString&)>& owner_of) {
    const qint64 self = QCoreApplication::applicationPid();
    QStringList removed;
    const QFileInfoList files =
        QDir(folder).entryInfoList(name_filters, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& file : files) {
        const std::optional<qint64> owner = owner_of(file.fileName());
        if (!owner || *owner == self || process_is_running(*owner)) continue;
        QFile leftover(file.absoluteFilePath());
        if (leftover.remove()) {
            log_info("Removed a leftover temporary file of a render that ended without its clean-up: %s",
                     file.absoluteFilePath());
            removed << file.absoluteFilePath();
        } else {
            log_debug("Could not remove leftover temporary file %s: %s", file.absoluteFilePath(),
                      leftover.errorString());
        }
    }
    return removed;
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
                            .filePath(QLatin1Char('.') + info.completeBaseName() + QStringLiteral(".part-") +
                                      owner_tag() + suffix));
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
    // What a copy or render of this target that died left beside it goes first.
    remove_dead_parts_beside(target);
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

QString owned_temp_template(const QString& prefix, const QString& suffix) {
    return QDir(QDir::tempPath()).filePath(prefix + owner_tag() + suffix);
}

QString create_owned_temp_file(const QString& prefix, const QString& suffix, QString* error) {
    QTemporaryFile file(owned_temp_template(prefix, suffix));
    file.setAutoRemove(false);
    if (!file.open()) {
        set_error(error, QStringLiteral("Could not create a temporary file in %1: %2")
                             .arg(QDir::toNativeSeparators(QDir::tempPath()), file.errorString()));
        return {};
    }
    const QString path = file.fileName();
    file.close();
    return path;
}

std::optional<qint64> temp_leftover_owner(const QString& file_name) {
    // The names the renders and the window give their temporary files, and
    // the hidden files beside an output that lies in the temporary folder.
    static const QRegularExpression pattern(
        QStringLiteral("^(?|(?:temp_image_|temp_norm_video_|temp_trans_|temp_trim1_|temp_trim2_|temp_concat_|"
                       "temp_pass_|stitch_list_|stitched_temp_)%1\\.(?:mp4|mov|txt)"
                       "|\\..+\\.part-%1(?:\\.[A-Za-z0-9]+)?)$")
            .arg(kOwnerPattern));
    return owner_in(pattern, file_name);
}

std::optional<qint64> part_owner(const QString& file_name, const QString& target) {
    const QFileInfo info(target);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QRegularExpression pattern(
        QStringLiteral("^\\.%1\\.part-%2%3$")
            .arg(QRegularExpression::escape(info.completeBaseName()), kOwnerPattern,
                 QRegularExpression::escape(suffix)),
        file_name_case() == Qt::CaseInsensitive ? QRegularExpression::CaseInsensitiveOption
                                                : QRegularExpression::NoPatternOption);
    return owner_in(pattern, file_name);
}

QStringList remove_dead_temp_leftovers(const QString& folder) {
    return remove_dead(folder.isEmpty() ? QDir::tempPath() : folder,
                       {QStringLiteral("temp_*"), QStringLiteral("stitch*"), QStringLiteral(".*.part-*")},
                       temp_leftover_owner);
}

QStringList remove_dead_parts_beside(const QString& target) {
    if (target.isEmpty()) return {};
    return remove_dead(QFileInfo(target).absolutePath(), {QStringLiteral(".*.part-*")},
                       [&target](const QString& name) { return part_owner(name, target); });
}

}  // namespace qw
