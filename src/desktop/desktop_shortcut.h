#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

// A launcher for the program on the user's desktop: a shell link (.lnk) made by
// a PowerShell script on Windows, a symbolic link to the application bundle on
// macOS, a desktop entry file on Linux. Everything that decides is a plain
// function of the platform, environment, executable path and home folder; the
// message boxes are the caller's (ui/desktop_shortcut_ui.h).
namespace qw {

struct ProcessResult;

inline constexpr const char* WINDOWS_SHORTCUT_FILE = "Quiltwick.lnk";
inline constexpr const char* DEFAULT_PACKAGE_FAMILY_NAME = "BrindlemoorLLC.Quiltwick_8kd4pz1mx7wr3";
inline constexpr const char* PACKAGE_APPLICATION_ID = "Quiltwick";
inline constexpr const char* LINUX_DESKTOP_ENTRY_FILE = "com.brindlemoor.quiltwick.desktop";
// The application id: the desktop entry's file name (without ".desktop") and,
// on Wayland, the window's app id.
inline constexpr const char* LINUX_APP_ID = "com.brindlemoor.quiltwick";

// "Quiltwick by Brindlemoor LLC".
QString shortcut_description();

// ---- Windows

// Joins with a backslash (Windows paths are decided here on any system).
QString windows_path_join(const QString& folder, const QString& name);
// The folder part of a Windows path (up to the last "\" or "/").
QString windows_path_folder(const QString& path);

// profile\OneDrive\Desktop when that folder exists, else profile\Desktop.
// `profile` is USERPROFILE, or the home folder when that is not set.
QString windows_desktop_folder(const QString& profile, const std::function<bool(const QString&)>& dir_exists);

// The family name "name_publisher" read from a package folder in the
// executable's path ("name_version_arch__publisher"); the last matching path
// component wins. Empty when no component matches or one has no name or publisher.
QString package_family_name_from_path(const QString& exe_path);

struct PackageIdentity {
    bool packaged = false;
    QString family_name;
};
// Packaged when the system names a family (`os_family_name`, empty when the
// query failed) holding "quiltwick" or "brindlemoor", or else when the path holds
// "windowsapps" and "quiltwick" (any case); the family then comes from the path,
// or is DEFAULT_PACKAGE_FAMILY_NAME.
PackageIdentity detect_package(const QString& os_family_name, const QString& exe_path);

struct WindowsShortcut {
    QString shortcut_path;
    QString target;
    QString arguments;
    QString working_dir;
    QString icon;
};
// The link's fields. `system_root`: SystemRoot, "C:\Windows" when empty.
WindowsShortcut windows_shortcut_fields(const QString& desktop_folder, const QString& exe_path,
                                        const PackageIdentity& package, const QString& system_root,
                                        const QString& icon);

// A PowerShell single-quoted string literal: nothing inside is expanded; each
// quote character (PowerShell also takes the typographic single quotes as
// quotes) is doubled.
QString powershell_literal(const QString& value);
// The ten-line script, each line ended by CR LF.
QString windows_shortcut_script(const WindowsShortcut& shortcut);
// TEMP\create_shortcut_<pid>.ps1, or .\create_shortcut_<pid>.ps1 when TEMP is not set.
QString windows_script_path(const QString& temp_dir, qint64 pid);
// The full path of Windows PowerShell below SystemRoot, so that no other
// "powershell.exe" (the program's or the current folder) is picked up.
QString windows_powershell_program(const QString& system_root);
// The program followed by -NoProfile -NonInteractive -ExecutionPolicy Bypass -File <script>.
QStringList powershell_command(const QString& program, const QString& script_path);

// ---- macOS

// The bundle two levels above the executable's folder, absolute and normalised.
QString macos_bundle_path(const QString& exe_path);

// ---- Linux

// A desktop entry string value: backslash, newline, tab and CR escaped.
QString desktop_entry_escape(const QString& value);
// The Exec value that runs `exe_path` with no arguments: the path in double
// quotes with '"', '`', '$' and '\' escaped by a backslash and '%' doubled,
// then escaped as a string value.
QString desktop_entry_exec(const QString& exe_path);
// The nine lines, each ended by a line feed.
QString linux_desktop_entry(const QString& exe_path, const QString& icon_path);

// ---- The whole operation

using ShortcutCommandRunner = std::function<ProcessResult(const QStringList& command)>;

struct ShortcutContext {
    QString platform;     // "win32", "darwin", anything else is Linux
    QString home;         // the user's home folder
    QString exe_path;     // the running executable (native separators)
    QString program_dir;  // where the asset lookup starts
    QProcessEnvironment env;  // USERPROFILE, TEMP, SystemRoot
    qint64 pid = 0;
    QString os_package_family_name;  // Windows: the system's answer, "" when the query failed
    ShortcutCommandRunner run;       // Windows: runs PowerShell without a console window
};
// The running program: its platform, home, executable, environment, package.
ShortcutContext current_shortcut_context();

struct ShortcutResult {
    bool ok = false;
    QString path;   // what was created ("" on macOS outside a bundle)
    QString error;  // the failure's description
};

// Creates or replaces the launcher. Does not log and shows nothing.
ShortcutResult make_desktop_shortcut(const ShortcutContext& context);
// For the running program; a failure is logged at ERROR.
ShortcutResult create_desktop_shortcut_result();

}  // namespace qw
