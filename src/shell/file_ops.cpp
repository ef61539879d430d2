/*
 * Writes and copies files so that a failure throws FileWriteError naming the path and the system's
 * reason. write_file_atomically writes a hidden part file beside the target, named with this
 * process's id, syncs it, renames it over the target and checks the size that landed. Before
 * writing, it removes part files of the same target whose owning process no longer runs.
 * copy_file_in_chunks copies into a new file with running progress and removes the partial copy on
 * any failure.
 */
#include "shell/file_ops.h"

#include "shell/log.h"
#include "shell/startup_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qw {

namespace {

[[noreturn]] void fail(const QString& what, const QString& path, const QString& reason) {
    // Every failure reads "<what> <path>: <reason>", for example "cannot write /d/notes.json: No
    // space left on device".
    throw FileWriteError(QStringLiteral("%1 %2: %3").arg(what, path, reason).toStdString());
}

QString errno_text(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Forces the file's data to the disk; false with errno set when it cannot.
bool sync_handle(int handle) {
    // A handle of -1 has nothing to sync and counts as success.
    if (handle < 0) return true;
#ifdef _WIN32
    return ::_commit(handle) == 0;
#else
    return ::fsync(handle) == 0;
#endif
}

void set_error(QString* error, const QString& text) {
    if (error) *error = text;
}

}  // namespace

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

std::optional<qint64> owner_in_name(const QRegularExpression& pattern, const QString& file_name) {
    const QRegularExpressionMatch match = pattern.match(file_name);
    // A name that does not match, or whose first capture is not a positive number, has no owner,
    // so the clean-up leaves that file alone.
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 pid = match.captured(1).toLongLong(&ok);
    if (!ok || pid <= 0) return std::nullopt;
    return pid;
}

// name_filters narrow the listing of a large folder before any file is looked at.
QStringList remove_dead_owned_files(const QString& folder, const QStringList& name_filters,
                        const std::function<std::optional<qint64>(const QString&)>& owner_of) {
    const qint64 self = QCoreApplication::applicationPid();
    QStringList removed;
    const QFileInfoList files =
        QDir(folder).entryInfoList(name_filters, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& file : files) {
        const std::optional<qint64> owner = owner_of(file.fileName());
        // Skips files with no owner, this process's own and those of any running process; a pid
        // since taken by a new process keeps its file too.
        if (!owner || *owner == self || platform::process_is_running(*owner)) continue;
        QFile leftover(file.absoluteFilePath());
        // A file that cannot be removed is only logged; the returned list holds just the removed
        // paths.
        if (leftover.remove()) {
            log_info("Removed a leftover temporary file of a process that ended without its clean-up: %s",
                     file.absoluteFilePath());
            removed << file.absoluteFilePath();
        } else {
            log_debug("Could not remove leftover temporary file %s: %s", file.absoluteFilePath(),
                      leftover.errorString());
        }
    }
    return removed;
}


QString create_temp_beside(const QString& target, QString* error) {
    const QFileInfo info(target);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // For /d/notes.json this gives /d/.notes.part-<pid>-XXXXXX.json, QTemporaryFile replacing the
    // Xs with random letters; part_owner's pattern reads the pid back.
    QTemporaryFile file(QDir(info.absolutePath())
                            .filePath(QLatin1Char('.') + info.completeBaseName() + QStringLiteral(".part-") +
                                      owner_tag() + suffix));
    // Kept on close: the caller reopens it by name and later renames or removes it.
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
    // The temporary is removed on failure, so the caller has nothing of it to clean up.
    if (code) {
        QFile::remove(temp);
        set_error(error, QStringLiteral("Cannot replace %1: %2")
                             .arg(QDir::toNativeSeparators(target), QString::fromLocal8Bit(code.message().c_str())));
        return false;
    }
    return true;
}

std::optional<qint64> part_owner(const QString& file_name, const QString& target) {
    const QFileInfo info(target);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // Built for each target: the base name and suffix are escaped literals and OWNER_PATTERN holds
    // capture 1, the pid; case is ignored where the platform's file names ignore it.
    const QRegularExpression pattern(
        QStringLiteral("^\\.%1\\.part-%2%3$")
            .arg(QRegularExpression::escape(info.completeBaseName()), OWNER_PATTERN,
                 QRegularExpression::escape(suffix)),
        file_name_case() == Qt::CaseInsensitive ? QRegularExpression::CaseInsensitiveOption
                                                : QRegularExpression::NoPatternOption);
    return owner_in_name(pattern, file_name);
}

QStringList remove_dead_parts_beside(const QString& target) {
    if (target.isEmpty()) return {};
    // The glob narrows the listing to part files of any target in the folder; part_owner then
    // keeps only this target's.
    return remove_dead_owned_files(QFileInfo(target).absolutePath(), {QStringLiteral(".*.part-*")},
                       [&target](const QString& name) { return part_owner(name, target); });
}


std::filesystem::path to_fs_path(const QString& path) {
#ifdef _WIN32
    // Windows takes wide text; elsewhere QFile::encodeName gives the bytes the file system
    // expects.
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

QString commit_checked(QSaveFile& file) {
    // The buffered bytes reach the file here, where a full disk shows.
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        const QString reason = file.errorString();
        file.cancelWriting();
        file.commit();  // discards the temporary file
        return reason;
    }
    // Synced before commit, so the data is on disk before commit renames it into place; a failure
    // discards the temporary as above.
    if (!sync_handle(file.handle())) {
        const QString reason = errno_text(errno);
        file.cancelWriting();
        file.commit();
        return reason;
    }
    // An empty result means the target now holds the new contents; any other text is the reason it
    // does not.
    if (!file.commit()) return file.errorString();
    return {};
}

void write_file_atomically(const QString& path, const QByteArray& bytes) {
    // Clears leftovers of dead processes first, so repeated crashes do not pile up part files
    // beside the target.
    remove_dead_parts_beside(path);
    QString error;
    const QString temp = create_temp_beside(path, &error);
    if (temp.isEmpty()) fail(QStringLiteral("cannot write"), path, error);
    QFile file(temp);
    bool placed = false;
    // Until the rename succeeds, any throw below closes and deletes the temporary; once placed,
    // that path is the target and must stay.
    const auto drop_temp = qScopeGuard([&] {
        if (placed) return;
        file.close();
        QFile::remove(temp);
    });
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail(QStringLiteral("cannot write"), path, file.errorString());
    // Unbuffered writes and a sync: a full disk shows here, not after the rename.
    qint64 written = 0;
    while (written < bytes.size()) {
#ifdef _WIN32
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0 || !file.flush()) fail(QStringLiteral("cannot write"), path, file.errorString());
#else
        const ssize_t n = ::write(file.handle(), bytes.constData() + written, size_t(bytes.size() - written));
        // An interrupted write is retried; a write of zero bytes is reported as a full disk.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(QStringLiteral("cannot write"), path, errno_text(n < 0 ? errno : ENOSPC));
#endif
        written += n;
    }
    if (!sync_handle(file.handle())) fail(QStringLiteral("cannot write"), path, errno_text(errno));
    file.close();
    if (file.error() != QFileDevice::NoError) fail(QStringLiteral("cannot write"), path, file.errorString());
    // replace_with has already removed the temporary when this fails, so the guard finds nothing
    // left to delete.
    if (!replace_with(temp, path, &error)) fail(QStringLiteral("cannot write"), path, error);
    placed = true;
    // What landed is what was meant: a short file is a failed write.
    const qint64 size = QFileInfo(path).size();
    if (size != bytes.size())
        fail(QStringLiteral("cannot write"), path,
             QStringLiteral("the file holds %1 of %2 bytes").arg(size).arg(bytes.size()));
}

void copy_file_in_chunks(const QString& src, const QString& dst, const std::function<void(qint64)>& on_chunk) {
    QFile in(src);
    if (!in.open(QIODevice::ReadOnly)) fail(QStringLiteral("cannot read"), src, in.errorString());
    QFile out(dst);
    // NewOnly: an existing destination makes the open fail rather than be overwritten.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        fail(QStringLiteral("cannot write"), dst, out.errorString());
    bool done = false;
    // Removes the partial copy on every exit before done is set, including a throw from fail or
    // from on_chunk.
    struct RemoveUnlessDone {
        QFile& out;
        const bool& done;
        ~RemoveUnlessDone() {
            if (!done) {
                out.close();
                out.remove();
            }
        }
    } remove_unless_done{out, done};

    qint64 written = 0;
#ifdef __linux__
    // In-kernel copy in steps, as cp does: no bytes pass through this process.
    bool kernel_copy = true;
    constexpr size_t step = 4 * 1024 * 1024;
    for (;;) {
        const ssize_t n = ::copy_file_range(in.handle(), nullptr, out.handle(), nullptr, step, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Only a failure before any byte has moved falls back to read and write (across file
            // systems, EXDEV); later, the destination already holds part of the data and the error
            // is final.
            if (written == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernel_copy = false;
                break;
            }
            fail(QStringLiteral("cannot copy to"), dst, errno_text(errno));
        }
        // Zero bytes copied marks the end of the source.
        if (n == 0) break;
        written += n;
        // on_chunk receives the running total of bytes, not the size of the step.
        if (on_chunk) on_chunk(written);
    }
    if (!kernel_copy)
#endif
    {
        constexpr qint64 chunk = 4 * 1024 * 1024;
        QByteArray buffer(chunk, Qt::Uninitialized);
        for (;;) {
            // Each read takes up to 4 MiB; a negative count is a read error, zero the end of the
            // source.
            const qint64 n = in.read(buffer.data(), chunk);
            if (n < 0) fail(QStringLiteral("cannot read"), src, in.errorString());
            if (n == 0) break;
#ifdef _WIN32
            if (out.write(buffer.constData(), n) != n || !out.flush())
                fail(QStringLiteral("cannot write"), dst, out.errorString());
#else
            // Unbuffered, so that the system's reason (a full disk) is the one reported.
            for (qint64 at = 0; at < n;) {
                const ssize_t w = ::write(out.handle(), buffer.constData() + at, size_t(n - at));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) fail(QStringLiteral("cannot write"), dst, errno_text(w < 0 ? errno : ENOSPC));
                at += w;
            }
#endif
            written += n;
            if (on_chunk) on_chunk(written);
        }
    }
    const QFileInfo info(src);
    // A source whose size changed during the copy fails here rather than leaving a copy of the
    // wrong length.
    if (written != info.size())
        fail(QStringLiteral("cannot copy to"), dst,
             QStringLiteral("%1 of %2 bytes were copied").arg(written).arg(info.size()));
    if (!out.flush()) fail(QStringLiteral("cannot write"), dst, out.errorString());
    if (!sync_handle(out.handle())) fail(QStringLiteral("cannot write"), dst, errno_text(errno));
    // The copy keeps the source's modification and access times, set after the data is synced.
    out.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
    out.setFileTime(info.lastRead(), QFileDevice::FileAccessTime);
    out.close();
    out.setPermissions(in.permissions());
    // Set last, so the guard keeps only a copy that passed every check.
    done = true;
}

}  // namespace qw
