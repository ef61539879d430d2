#include "shell/file_ops.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
    throw FileWriteError(QStringLiteral("%1 %2: %3").arg(what, path, reason).toStdString());
}

QString errno_text(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Forces the file's data to the disk; false with errno set when it cannot.
bool sync_handle(int handle) {
    if (handle < 0) return true;
#ifdef _WIN32
    return ::_commit(handle) == 0;
#else
    return ::fsync(handle) == 0;
#endif
}

}  // namespace

std::filesystem::path to_fs_path(const QString& path) {
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

QString from_fs_path(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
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
    if (!sync_handle(file.handle())) {
        const QString reason = errno_text(errno);
        file.cancelWriting();
        file.commit();
        return reason;
    }
    if (!file.commit()) return file.errorString();
    return {};
}

void write_file_atomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // Never write in place: the old file must stay whole if this fails.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) fail(QStringLiteral("cannot write"), path, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        file.commit();
        fail(QStringLiteral("cannot write"), path, reason);
    }
    const QString error = commit_checked(file);
    if (!error.isEmpty()) fail(QStringLiteral("cannot write"), path, error);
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
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        fail(QStringLiteral("cannot write"), dst, out.errorString());
    bool done = false;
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
            if (written == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernel_copy = false;
                break;
            }
            fail(QStringLiteral("cannot copy to"), dst, errno_text(errno));
        }
        if (n == 0) break;
        written += n;
        if (on_chunk) on_chunk(written);
    }
    if (!kernel_copy)
#endif
    {
        constexpr qint64 chunk = 4 * 1024 * 1024;
        QByteArray buffer(chunk, Qt::Uninitialized);
        for (;;) {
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
    if (written != info.size())
        fail(QStringLiteral("cannot copy to"), dst,
             QStringLiteral("%1 of %2 bytes were copied").arg(written).arg(info.size()));
    if (!out.flush()) fail(QStringLiteral("cannot write"), dst, out.errorString());
    if (!sync_handle(out.handle())) fail(QStringLiteral("cannot write"), dst, errno_text(errno));
    out.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
    out.setFileTime(info.lastRead(), QFileDevice::FileAccessTime);
    out.close();
    out.setPermissions(in.permissions());
    done = true;
}

}  // namespace qw
