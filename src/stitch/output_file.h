#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Writing a finished video to the user's chosen path without ever leaving a
// half-written file there: the data lands under a temporary name in the same
// folder and replaces the target in one rename only when complete.
namespace qw {

// The entry of inputs that names the same file as output (after resolving
// links and "..", letter case ignored where the file system ignores it), or
// an empty text. A render or copy onto one of its own inputs would destroy it.
QString output_conflict(const QString& output, const QStringList& inputs);

// Creates an empty file with a unique hidden name beside target, keeping
// target's extension (ffmpeg picks the container by it):
// ".NAME.part-PID-XXXXXX.EXT", PID being this process's id. Empty text and
// *error set when the folder cannot take it.
QString create_temp_beside(const QString& target, QString* error = nullptr);

// Moves temp over target in one step (replacing an existing target), giving it
// target's permissions when target exists. On failure temp is removed, target
// stays as it was, and *error says why.
bool replace_with(const QString& temp, const QString& target, QString* error = nullptr);

// Copies source to target through a temporary file beside target: target is
// either untouched or the complete copy. Refuses to copy a file onto itself.
// Hidden files that a copy or render of target which died left beside it
// are removed first (remove_dead_parts_beside).
bool atomic_copy_file(const QString& source, const QString& target, QString* error = nullptr);

// ---- Temporary files that name their owner ----
// Every working file of a render, the window's stitched file and every hidden
// file beside an output carry the id of the process that made them. A render
// that dies without its clean-up (kill -9, a crash, a shut-down, an
// out-of-memory kill) leaves them behind; the next render, and the next start
// of the window, remove those whose owner no longer runs and never touch the
// files of a render that is still running.

// "PREFIX" + this process's id + "-XXXXXX" + suffix in the system's temporary
// folder: a QTemporaryFile template.
QString owned_temp_template(const QString& prefix, const QString& suffix);

// Creates an empty file named by owned_temp_template and closes it. Empty text
// and *error set when it cannot.
QString create_owned_temp_file(const QString& prefix, const QString& suffix, QString* error = nullptr);

// The owner's process id in the name of a file this program leaves in the
// temporary folder (a render's working files, the window's stitched file, a
// hidden file beside an output there), or none for any other name.
std::optional<qint64> temp_leftover_owner(const QString& file_name);

// The owner's process id in the name of a hidden file that
// create_temp_beside(target) made, or none for any other name.
std::optional<qint64> part_owner(const QString& file_name, const QString& target);

// Removes from folder (the system's temporary folder when empty) every file
// temp_leftover_owner recognises whose owner no longer runs
// (process_is_running; an id in use by any process keeps its files). Returns
// the files removed.
QStringList remove_dead_temp_leftovers(const QString& folder = QString());

// Removes the hidden files beside target, made for target by renders that no
// longer run. Returns the files removed.
QStringList remove_dead_parts_beside(const QString& target);

}  // namespace qw
