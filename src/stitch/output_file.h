#pragma once

#include <QString>
#include <QStringList>

// Writing a finished video to the user's chosen path without ever leaving a
// half-written file there: the data lands under a temporary name in the same
// folder and replaces the target in one rename only when complete.
namespace qw {

// The entry of inputs that names the same file as output (after resolving
// links and "..", letter case ignored where the file system ignores it), or
// an empty text. A render or copy onto one of its own inputs would destroy it.
QString output_conflict(const QString& output, const QStringList& inputs);

// Creates an empty file with a unique hidden name beside target, keeping
// target's extension (ffmpeg picks the container by it). Empty text and
// *error set when the folder cannot take it.
QString create_temp_beside(const QString& target, QString* error = nullptr);

// Moves temp over target in one step (replacing an existing target), giving it
// target's permissions when target exists. On failure temp is removed, target
// stays as it was, and *error says why.
bool replace_with(const QString& temp, const QString& target, QString* error = nullptr);

// Copies source to target through a temporary file beside target: target is
// either untouched or the complete copy. Refuses to copy a file onto itself.
bool atomic_copy_file(const QString& source, const QString& target, QString* error = nullptr);

}  // namespace qw
