/*
 * Finds asset folders relative to the running program, guards Qt objects and threads that may
 * vanish, copies files with their permissions and times, and normalises project paths and picks a
 * font family. get_asset_path builds one candidate per base folder from get_asset_base_dirs and
 * returns the first that exists. safe_copy2 drives copy_file_with_metadata and sorts each
 * std::system_error with is_permission_error: other errors are rethrown, a locked destination is
 * renamed aside, and otherwise it sleeps before the next attempt. On POSIX the copy works on raw
 * descriptors owned by Fd; on Windows it goes through std::filesystem.
 */
#include "shell/helpers.h"

#include "shell/constants.h"
#include "shell/file_ops.h"
#include "shell/log.h"
#include "shell/startup_platform.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qw {

// ---------------------------------------------------------------- assets

QString program_dir() {
    // With an application object, Qt answers directly. Before one exists, the platform's
    // executable path is asked, and the current folder is the last resort when that comes back
    // empty.
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    const QString exe = QString::fromStdString(platform::executable_path());
    if (!exe.isEmpty()) return QFileInfo(exe).absolutePath();
    return QDir::currentPath();
}

QStringList get_asset_base_dirs(const QString& program_dir) {
    // The folder is made absolute and cleaned first, so the ".." joins below resolve against a
    // real path: "/opt/qw/bin" yields "/opt/qw/share/quiltwick", "/opt/qw" and "/opt/qw/bin".
    const QString dir = QDir::cleanPath(QFileInfo(program_dir).absoluteFilePath());
    return {QDir::cleanPath(dir + QStringLiteral("/../share/quiltwick")), QDir::cleanPath(dir + QStringLiteral("/..")),
            dir};
}

QStringList get_asset_base_dirs() { return get_asset_base_dirs(program_dir()); }

QString get_asset_path(const QString& relative_path, const QString& program_dir) {
    // Candidates follow the base order. With program dir "/opt/qw/bin" and "icons/icon.ico", index
    // 1 is "/opt/qw/assets/icons/icon.ico".
    QStringList candidates;
    for (const QString& base : get_asset_base_dirs(program_dir))
        candidates << QDir::cleanPath(base + QStringLiteral("/assets/") + relative_path);
    for (const QString& candidate : candidates)
        if (QFileInfo::exists(candidate)) return candidate;
    return candidates[1];  // the project root's: the caller checks existence
}

QString get_asset_path(const QString& relative_path) { return get_asset_path(relative_path, program_dir()); }

// ---------------------------------------------------------------- guards

bool is_valid_qobject(const QPointer<QObject>& obj) {
    // Any exception from reading the guard becomes false, so callers can use this at shutdown
    // without a try of their own.
    try {
        return !obj.isNull();
    } catch (...) {
        return false;
    }
}

bool is_thread_active(const QPointer<QThread>& thread) {
    try {
        // Read the pointer once: the guard may go null between two reads when
        // the thread is deleted on another thread.
        QThread* t = thread.data();
        return t && t->isRunning();
    } catch (...) {
        return false;
    }
}

void stop_and_wait_thread(QThread* thread, int wait_ms, const std::function<void()>& stop) {
    try {
        // The raw pointer is wrapped in a fresh guard. A null or already finished thread means
        // there is nothing to stop, and `stop` is not called then.
        if (!is_thread_active(QPointer<QThread>(thread))) return;
        if (stop) stop();
        thread->quit();
        // QDeadlineTimer(wait_ms) bounds this first wait; true means the thread finished in time.
        if (thread->wait(QDeadlineTimer(wait_ms))) return;
        // Asked to stop, it ends by itself: what it does meanwhile is bounded
        // (a stitch worker's stop has killed its ffmpeg; no further command starts).
        log_warning("Thread did not stop cleanly within %sms; waiting for it to end...", wait_ms);
        // This wait has no bound, so the calling thread blocks until the worker ends.
        thread->wait();
    } catch (const std::exception& e) {
        log_debug("Exception stopping thread on close: %s", e.what());
    } catch (...) {
        log_debug("Exception stopping thread on close: %s", QStringLiteral("unknown error"));
    }
}

// ---------------------------------------------------------------- copying

namespace {

[[noreturn]] void throw_os_error(int error, const QString& path) {
    // Wraps an errno value in a generic-category std::system_error whose message is the path, so
    // is_permission_error can compare its code against std::errc values.
    throw std::system_error(error, std::generic_category(), path.toStdString());
}

bool is_permission_error(const std::error_code& code) {
    // Generic-category codes compare equal to std::errc directly; off Windows this is the only
    // test.
    if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted) return true;
#ifdef _WIN32
    // ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION: a file
    // another program holds open.
    if (code.category() == std::system_category())
        return code.value() == 5 || code.value() == 32 || code.value() == 33;
#endif
    return false;
}

#ifndef _WIN32

// Owns one POSIX descriptor and closes it on scope exit, so every throw below releases the open
// files. release hands the descriptor back so the final close can be checked.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

void write_all(int fd, const char* data, ssize_t size, const QString& dst) {
    while (size > 0) {
        // write may accept fewer bytes than asked. The loop advances past what was written until
        // size reaches zero, retries after EINTR and throws on any other error.
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno, dst);
        }
        data += n;
        size -= n;
    }
}

#endif

}  // namespace

void copy_file_with_metadata(const QString& src, const QString& dst) {
#ifndef _WIN32
    const QByteArray src_path = QFile::encodeName(src);
    const QByteArray dst_path = QFile::encodeName(dst);

    // The source is opened once and fstat reads that open descriptor, so the mode and times copied
    // later belong to the file actually read.
    Fd in(::open(src_path.constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) throw_os_error(errno, src);
    struct stat st{};
    if (::fstat(in.get(), &st) != 0) throw_os_error(errno, src);
    if (S_ISDIR(st.st_mode)) throw_os_error(EISDIR, src);

    // Opening the source itself for writing would truncate it to nothing.
    struct stat dst_st{};
    // A failing stat (no destination yet) skips the check. A matching device and inode catch the
    // same file reached under another name or link.
    if (::stat(dst_path.constData(), &dst_st) == 0 && dst_st.st_dev == st.st_dev && dst_st.st_ino == st.st_ino)
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                QStringLiteral("%1 and %2 are the same file").arg(src, dst).toStdString());

    // 0666 applies only when the file is created and is reduced by the umask; the fchmod below
    // sets the source's exact bits in every case.
    Fd out(::open(dst_path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (out.get() < 0) throw_os_error(errno, dst);

    // The buffer is 1 MiB. A read returning 0 marks end of file, and EINTR restarts the read.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno, src);
        }
        if (n == 0) break;
        write_all(out.get(), buffer.data(), n, dst);
    }
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits of st_mode.
    if (::fchmod(out.get(), st.st_mode & 07777) != 0) throw_os_error(errno, dst);
    // Times last: every write above moves the modification time.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.get(), times) != 0) throw_os_error(errno, dst);
    // release takes the descriptor out of Fd so it is not closed a second time, and an error from
    // close itself is still thrown.
    if (::close(out.release()) != 0) throw_os_error(errno, dst);
#else
    namespace fs = std::filesystem;
    const fs::path from = to_fs_path(src);
    const fs::path to = to_fs_path(dst);
    std::error_code ec;
    // With the error_code overloads, a failing exists or equivalent yields false instead of
    // throwing, so the copy below is still attempted.
    if (fs::exists(to, ec) && fs::equivalent(from, to, ec))
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                QStringLiteral("%1 and %2 are the same file").arg(src, dst).toStdString());
    // These throwing overloads report failures as std::filesystem::filesystem_error, a
    // std::system_error, which safe_copy2 catches. Only the modification time is carried over on
    // this branch.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::status(from).permissions());
    fs::last_write_time(to, fs::last_write_time(from));
#endif
}

QString safe_copy2_backup_name(const QString& dst, qint64 pid, int attempt) {
    // dst "out.mp4", pid 4242 and attempt 0 give "out.mp4.4242_0.bak". The pid and attempt keep
    // the backups of different processes and of successive attempts apart.
    return QStringLiteral("%1.%2_%3.bak").arg(dst).arg(pid).arg(attempt);
}

void safe_copy2(const QString& src, const QString& dst, int retries, double delay) {
    namespace fs = std::filesystem;
    const qint64 pid = QCoreApplication::applicationPid();
    // At least one attempt: zero attempts would report success without a copy.
    retries = std::max(retries, 1);
    // No events are processed between attempts: a copy that may take long
    // runs off the window's thread (a nested event loop there would let any
    // command run in the middle of it).
    for (int attempt = 0; attempt < retries; ++attempt) {
        std::optional<std::system_error> denied;
        try {
            // A non-permission error escapes at once. A permission error is kept in `denied` and
            // rethrown only after the last attempt.
            copy_file_with_metadata(src, dst);
            return;
        } catch (const std::system_error& e) {
            if (!is_permission_error(e.code())) throw;
            denied = e;
        }

        // Only an existing destination can be moved aside; otherwise the attempt falls through to
        // the retry wait.
        if (QFileInfo::exists(dst)) {
            // A destination another program holds open can often still be
            // renamed: move it aside and write a fresh file in its place.
            const QString backup = safe_copy2_backup_name(dst, pid, attempt);
            const fs::path dst_path = to_fs_path(dst);
            const fs::path backup_path = to_fs_path(backup);
            bool renamed = false;
            try {
                // `renamed` records whether the backup exists, so the handler can tell a failed
                // rename from a failed second copy and restore only in the latter case.
                fs::rename(dst_path, backup_path);
                renamed = true;
                copy_file_with_metadata(src, dst);
            } catch (const std::exception& e) {
                log_debug("Failed to rename locked file %s to backup: %s", dst, e.what());
                if (renamed) {
                    // Put the old destination back rather than strand it under the backup name.
                    std::error_code ec;
                    fs::remove(dst_path, ec);
                    fs::rename(backup_path, dst_path, ec);
                    if (ec) log_warning("Could not restore %s from its backup %s: %s", dst, backup, ec.message());
                }
                // After a failure the attempt continues to the retry logic as if no rename had
                // been made.
                renamed = false;
            }
            if (renamed) {
                std::error_code ec;
                // The fresh copy is in place. Failing to remove the backup is only logged, and the
                // copy still counts as done.
                fs::remove(backup_path, ec);
                if (ec) log_debug("Could not remove backup copy %s: %s", backup, ec.message());
                return;
            }
        }

        if (attempt == retries - 1) {
            log_error("Failed to copy file after all retries: %s -> %s", src, dst);
            // `denied` is always set here: a success returns earlier, and any other error has
            // already been rethrown.
            throw *denied;
        }
        log_warning("Permission denied copying %s to %s, retrying (%s/%s) in %s seconds...", src, dst, attempt + 1,
                    retries, delay);
        // A negative delay is clamped to zero. With retries 10 and delay 0.1 there are at most
        // nine sleeps, about 0.9 s, on top of the copies themselves.
        std::this_thread::sleep_for(std::chrono::duration<double>(std::max(delay, 0.0)));
    }
}

// ---------------------------------------------------------------- paths and fonts

QString normalize_separators_and_drive(QString path) {
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Only the first character is upper-cased, and only when the second is a colon: c:\work\a
    // becomes C:/work/a.
    if (path.size() > 1 && path[1] == QLatin1Char(':')) path[0] = path[0].toUpper();
    return path;
}

QString normalize_project_path(const QString& path) {
    // Empty input returns empty text without being made absolute.
    if (path.isEmpty()) return QString();
    return normalize_separators_and_drive(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

QString get_system_font_name(const QString& platform) {
    if (platform == QLatin1String("win32")) return QStringLiteral("Arial");
    if (platform == QLatin1String("darwin")) return QStringLiteral("Helvetica");
    return QStringLiteral("Sans");
}

// PLATFORM is compared with "win32" and "darwin"; any other value selects "Sans".
QString get_system_font_name() { return get_system_font_name(QString::fromLatin1(PLATFORM)); }

}  // namespace qw
