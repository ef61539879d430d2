#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

class QObject;
class QThread;

// Small process-wide helpers used throughout the program.
namespace qw {

// Absolute path of a file shipped below "assets" (e.g. "icons/icon.ico"): the
// installed resource folder, then the project root, then the program's folder;
// the project-root candidate when none exists.
QString get_asset_path(const QString& relative_path);

// The three base folders of the application, in the order get_asset_path tries
// them: the installed resource folder, the project root, the program's folder.
// The ffmpeg search (media/tool_location) joins its own candidates to each.
QStringList get_asset_base_dirs();

// True while the object behind the guarded pointer still exists.
bool is_valid_qobject(const QPointer<QObject>& obj);
// True while the thread exists and runs.
bool is_thread_active(const QPointer<QThread>& thread);

// Copies contents, time stamps and permission bits, retrying on permission
// errors (see safe_copy2 in helpers.cpp). Throws std::system_error on failure.
void safe_copy2(const QString& src, const QString& dst, int retries = 10, double delay = 0.1);

// Canonical project path text: absolute, normalised, forward slashes, upper-case drive letter.
QString normalize_project_path(const QString& path);

// Font family for the text overlay: "Arial" (win32), "Helvetica" (darwin), "Sans" otherwise.
QString get_system_font_name(const QString& platform);
QString get_system_font_name();

}  // namespace qw
