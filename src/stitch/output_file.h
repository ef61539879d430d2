#pragma once

#include "shell/file_ops.h"

#include <QString>
#include <QStringList>

#include <optional>

// Writing a finished video to the user's chosen path without ever leaving a
// half-written file there: the data lands under a temporary name in the same
// folder and replaces the target in one rename only when complete (the hidden
// files beside a target and their owners: shell/file_ops.h).
namespace qw {

// The entry of inputs that names the same file as output (after resolving
// links and "..", letter case ignored where the file system ignores it), or
// an empty text. A render or copy onto one of its own inputs would destroy it.
QString output_conflict(const QString& output, const QStringList& inputs);

// Why a render cannot write output, or an empty text: a folder of that name,
// a name that does not end in ".mp4", a folder that does not exist or cannot
// be written to (found by making and removing a hidden file beside output).
QString output_path_problem(const QString& output);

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

// Removes from folder (the system's temporary folder when empty) every file
// temp_leftover_owner recognises whose owner no longer runs
// (process_is_running; an id in use by any process keeps its files). Returns
// the files removed.
QStringList remove_dead_temp_leftovers(const QString& folder = QString());

}  // namespace qw
