#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>

class QRegularExpression;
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

// Writes bytes to path whole or not at all: into a hidden file beside it that
// names this process (create_temp_beside), every write, the flush and the sync
// checked, then renamed over it. A failure (a full disk among them) leaves an
// existing file as it was and no temporary file behind; one left by a process
// killed meanwhile is removed by the next write of that path. Throws
// FileWriteError.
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

// ---- Hidden files beside a target that name their owner ----
// A process that dies without its clean-up (kill -9, a crash, a shut-down)
// leaves them behind; the next write of the same target removes those whose
// owner no longer runs and never touches those of a process still running.

// How names compare on this platform's file systems.
Qt::CaseSensitivity file_name_case();

// This process's id and the XXXXXX that QTemporaryFile fills in: the part of
// a temporary name that names its owner; OWNER_PATTERN matches it, the id
// captured first.
QString owner_tag();
inline constexpr QLatin1String OWNER_PATTERN("(\\d{1,10})-[A-Za-z0-9]{6}");
// The owner's id where pattern matches file_name (its first capture).
std::optional<qint64> owner_in_name(const QRegularExpression& pattern, const QString& file_name);
// Removes the files of folder (matching name_filters) whose owner_of id
// names a process that no longer runs. Returns the files removed.
QStringList remove_dead_owned_files(const QString& folder, const QStringList& name_filters,
                                    const std::function<std::optional<qint64>(const QString&)>& owner_of);

// Creates an empty file with a unique hidden name beside target, keeping
// target's extension (ffmpeg picks the container by it):
// ".NAME.part-PID-XXXXXX.EXT", PID being this process's id. Empty text and
// *error set when the folder cannot take it.
QString create_temp_beside(const QString& target, QString* error = nullptr);

// Moves temp over target in one step (replacing an existing target), giving it
// target's permissions when target exists. On failure temp is removed, target
// stays as it was, and *error says why.
bool replace_with(const QString& temp, const QString& target, QString* error = nullptr);

// The owner's process id in the name of a hidden file that
// create_temp_beside(target) made, or none for any other name.
std::optional<qint64> part_owner(const QString& file_name, const QString& target);

// Removes the hidden files beside target, made for target by processes that
// no longer run. Returns the files removed.
QStringList remove_dead_parts_beside(const QString& target);

}  // namespace qw
