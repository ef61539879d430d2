#pragma once

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <functional>
#include <stdexcept>

class QSaveFile;

// File operations every part of the program shares: the path form for
// std::filesystem, whole-or-nothing writes whose every step is checked, and a
// copy in chunks with progress. Qt Core only.
namespace qw {

// A write or copy that did not complete; what() names the file and the
// system's reason ("No space left on device").
class FileWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The std::filesystem path of a file name. Every path handed to
// std::filesystem must be built here: on POSIX a file name is bytes (taken as
// Qt takes them), and a path built from wide or UTF-16 text converts through
// the C++ global locale, which the programs never set, so every non-ASCII name
// would fail. UTF-16 on Windows.
std::filesystem::path to_fs_path(const QString& path);
// The way back from a std::filesystem path.
QString from_fs_path(const std::filesystem::path& path);

// Writes bytes to path whole or not at all: into a temporary file beside it,
// every write, the flush and the sync checked, then renamed over it. A failure
// (a full disk among them) leaves an existing file as it was and no temporary
// file behind. Throws FileWriteError.
void write_file_atomically(const QString& path, const QByteArray& bytes);

// Ends a QSaveFile that was written in pieces: flushes, syncs and commits,
// checking each step (Qt 6.4's commit() alone can report success after its
// last buffered write failed, leaving an empty file). On failure the target
// stays as it was and the reason is returned; "" on success.
QString commit_checked(QSaveFile& file);

// Copies src to a new file dst in chunks (contents, times, permission bits),
// calling on_chunk with the bytes written so far after each chunk; the copy is
// synced before it returns. Throws FileWriteError (a partial dst is removed).
void copy_file_in_chunks(const QString& src, const QString& dst, const std::function<void(qint64)>& on_chunk = {});

}  // namespace qw
