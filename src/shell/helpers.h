#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

class QObject;

// Small process-wide helpers used throughout the program.
namespace qw {

// Absolute path of a file shipped below "assets" (e.g. "icons/icon.ico"): the
// installed resource folder, then the project root, then the program's folder;
// the project-root candidate when none exists. See get_asset_base_dirs.
QString get_asset_path(const QString& relative_path);
// The same lookup for a program living in `program_dir`.
QString get_asset_path(const QString& relative_path, const QString& program_dir);

// The three base folders of the application, in the order get_asset_path tries
// them: the installed resource folder (<program dir>/../share/quiltwick, where
// an installed build keeps "assets"), the project root (the parent of the
// program's folder; in a build tree CMake links <build>/src/assets and
// <build>/tests/assets to the source tree's assets) and the program's folder.
// The ffmpeg search (media/tool_location) joins its own candidates to each.
QStringList get_asset_base_dirs();
QStringList get_asset_base_dirs(const QString& program_dir);

// The folder of the running program's executable. Works before the application
// object exists (falls back to the current folder when it cannot be told).
QString program_dir();

// True while the object behind the guarded pointer still exists.
bool is_valid_qobject(const QPointer<QObject>& obj);
// True while the thread exists and runs; false for a thread that deleted itself.
bool is_thread_active(const QPointer<QThread>& thread);

// Guarded pointers to subclasses (worker threads) convert here.
template <typename T>
    requires(std::is_base_of_v<QObject, T> && !std::is_same_v<T, QObject>)
bool is_valid_qobject(const QPointer<T>& obj) {
    return is_valid_qobject(QPointer<QObject>(obj.data()));
}
template <typename T>
    requires(std::is_base_of_v<QThread, T> && !std::is_same_v<T, QThread>)
bool is_thread_active(const QPointer<T>& thread) {
    return is_thread_active(QPointer<QThread>(thread.data()));
}

// Stops one thread at close: when it is active, calls `stop` (its cooperative
// stop, when it has one), asks its event loop to quit and waits up to wait_ms.
// A thread still running then is logged and waited for until it ends: threads
// are never terminated (one killed mid-way may hold a lock, or leave a child
// process and half-written files behind). Never throws. GUI thread.
void stop_and_wait_thread(QThread* thread, int wait_ms, const std::function<void()>& stop = {});

// Copies `src` to `dst` once: contents, access and modification times and
// permission bits. Refuses to copy a file onto itself. Throws std::system_error
// carrying the OS error.
void copy_file_with_metadata(const QString& src, const QString& dst);

// copy_file_with_metadata with retries on permission errors (a destination held
// open by another program): a locked destination is renamed to a backup and
// the copy made afresh. Other errors are thrown at once. Throws
// std::system_error when it gives up. Blocks: call it off the window's thread.
void safe_copy2(const QString& src, const QString& dst, int retries = 10, double delay = 0.1);

// The backup name safe_copy2 gives a locked destination: dst + "." + pid + "_" + attempt + ".bak".
QString safe_copy2_backup_name(const QString& dst, qint64 pid, int attempt);

// Canonical project path text: absolute, normalised, forward slashes, upper-case drive letter.
QString normalize_project_path(const QString& path);
// The last two steps of normalize_project_path on an already absolute, cleaned
// path: backslashes become slashes, a drive letter is upper-cased.
QString normalize_separators_and_drive(QString path);

// Font family for the text overlay: "Arial" (win32), "Helvetica" (darwin), "Sans" otherwise.
QString get_system_font_name(const QString& platform);
QString get_system_font_name();

}  // namespace qw
