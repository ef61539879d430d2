/*
 * Builds a desktop launcher for the running program and reports the outcome as a ShortcutResult
 * instead of showing anything. current_shortcut_context gathers the platform, home, executable
 * path, environment, process id, system package name and a command runner, and
 * make_desktop_shortcut sends that context to one platform builder. The Windows builder derives
 * the link fields with the pure helpers, writes them as a PowerShell script to a temporary file,
 * runs it and checks that the link appeared. The macOS builder replaces a symbolic link to the
 * bundle, and the Linux builder writes a desktop entry and marks it executable.
 */
#include "desktop/desktop_shortcut.h"

#include "desktop/desktop_shortcut_native.h"
#include "media/process.h"
#include "shell/constants.h"
#include "shell/file_ops.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/platform_id.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace qw {
namespace {

// Writes `bytes` to `path` whole or not at all (an existing file is replaced);
// "" on success, else the reason.
QString write_whole_file(const QString& path, const QByteArray& bytes) {
    // Only FileWriteError is turned into a returned message here; any other exception goes up to
    // the caller, and make_desktop_shortcut turns a std::exception into the error text.
    try {
        write_file_atomically(path, bytes);
    } catch (const FileWriteError& e) {
        // "cannot write PATH: reason" as the box words it.
        const QString text = QString::fromLocal8Bit(e.what());
        // "cannot " is seven characters, so "cannot write X: denied" becomes "Could not write X:
        // denied"; any other wording is passed on unchanged.
        return text.startsWith(QLatin1String("cannot ")) ? QStringLiteral("Could not ") + text.mid(7) : text;
    }
    return {};
}

QString icon_asset(const QString& program_dir, const QString& first, const QString& second = {}) {
    QString path = get_asset_path(first, program_dir);
    // The second name is tried only when the first file is missing, and its own existence is not
    // checked; the result is absolute either way.
    if (!second.isEmpty() && !QFileInfo::exists(path)) path = get_asset_path(second, program_dir);
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

ShortcutResult make_windows_shortcut(const ShortcutContext& c) {
    ShortcutResult result;
    QString profile = c.env.value(QStringLiteral("USERPROFILE"));
    // Native separators because the profile is later joined with backslashes by windows_path_join.
    if (profile.isEmpty()) profile = QDir::toNativeSeparators(c.home);
    const QString desktop =
        windows_desktop_folder(profile, [](const QString& dir) { return QFileInfo(dir).isDir(); });
    if (!QFileInfo(desktop).isDir()) {
        result.error = QStringLiteral("Desktop folder not found: %1").arg(desktop);
        return result;
    }
    const QString icon =
        icon_asset(c.program_dir, QStringLiteral("icons/icon.ico"), QStringLiteral("windows/icon.ico"));
    const PackageIdentity package = detect_package(c.os_package_family_name, c.exe_path);
    const QString system_root = c.env.value(QStringLiteral("SystemRoot"));
    const WindowsShortcut fields = windows_shortcut_fields(desktop, c.exe_path, package, system_root, icon);

    // The process id in the file name keeps two running instances from writing the same script
    // file.
    const QString script_path = windows_script_path(c.env.value(QStringLiteral("TEMP")), c.pid);
    // With a byte-order mark: Windows PowerShell reads a script without one in
    // the ANSI code page, which garbles every non-ASCII path.
    const QByteArray script = QByteArrayLiteral("\xEF\xBB\xBF") + windows_shortcut_script(fields).toUtf8();
    if (const QString error = write_whole_file(script_path, script); !error.isEmpty()) {
        result.error = error;
        return result;
    }
    QString program = windows_powershell_program(system_root);
    // When the full path is missing, the bare name is left for the process start to find on the
    // search path.
    if (!QFileInfo::exists(program)) program = QStringLiteral("powershell.exe");
    const ProcessResult run = c.run ? c.run(powershell_command(program, script_path)) : ProcessResult{};
    // Removed before the outcome is judged, so the script is deleted whether the run failed or
    // not; a failed write returns earlier, before anything has to be removed.
    QFile::remove(script_path);  // a failure to delete it is of no consequence

    if (!run.started) {
        result.error = QStringLiteral("Could not start %1: %2").arg(program, run.error);
    } else if (run.exit_code != 0) {
        // Standard error comes before standard output in the message, trimmed of surrounding
        // whitespace.
        result.error = QStringLiteral("PowerShell ended with exit code %1: %2")
                           .arg(run.exit_code)
                           .arg((run.std_err + run.std_out).trimmed());
    } else if (!QFileInfo::exists(fields.shortcut_path)) {
        // A failing Save() in the script does not change PowerShell's exit code.
        result.error = QStringLiteral("PowerShell did not create %1: %2")
                           .arg(fields.shortcut_path, (run.std_err + run.std_out).trimmed());
    } else {
        result.ok = true;
        result.path = fields.shortcut_path;
    }
    return result;
}

ShortcutResult make_macos_shortcut(const ShortcutContext& c) {
    ShortcutResult result;
    // For example /Applications/A.app/Contents/MacOS/a gives /Applications/A.app; any result not
    // ending in ".app" counts as running outside a bundle.
    const QString bundle = macos_bundle_path(c.exe_path);
    if (!bundle.endsWith(QLatin1String(".app"))) {
        result.ok = true;  // not inside a bundle: there is nothing to link to
        return result;
    }
    const QString desktop = QDir(c.home).filePath(QStringLiteral("Desktop"));
    if (!QFileInfo(desktop).isDir()) {
        result.error = QStringLiteral("Desktop folder not found: %1").arg(desktop);
        return result;
    }
    const QString link = QDir(desktop).filePath(QFileInfo(bundle).fileName());
    const QFileInfo existing(link);
    // A symbolic link is tested before exists(), because a dangling link does not exist and a link
    // to a folder would read as a folder; both kinds of link are removed and replaced.
    if (existing.isSymLink() || existing.isFile()) {
        if (!QFile::remove(link)) {
            result.error = QStringLiteral("Could not remove the old %1").arg(link);
            return result;
        }
    } else if (existing.exists()) {
        result.error = QStringLiteral("A folder is in the way of the link: %1").arg(link);
        return result;
    }
    // QFile::link takes the target first, then the new link's path.
    if (!QFile::link(bundle, link)) {
        result.error = QStringLiteral("Could not create the link %1 to %2").arg(link, bundle);
        return result;
    }
    result.ok = true;
    result.path = link;
    return result;
}

ShortcutResult make_linux_shortcut(const ShortcutContext& c) {
    ShortcutResult result;
    const QString desktop = QDir(c.home).filePath(QStringLiteral("Desktop"));
    if (!QFileInfo(desktop).isDir()) {
        result.error = QStringLiteral("Desktop folder not found: %1").arg(desktop);
        return result;
    }
    const QString path = QDir(desktop).filePath(QString::fromLatin1(LINUX_DESKTOP_ENTRY_FILE));
    // The icon path is not checked for existence; the entry names it whatever lookup returned.
    const QString icon = QFileInfo(get_asset_path(QStringLiteral("icons/icon.png"), c.program_dir)).absoluteFilePath();
    if (const QString error = write_whole_file(path, linux_desktop_entry(c.exe_path, icon).toUtf8());
        !error.isEmpty()) {
        result.error = error;
        return result;
    }
    // Owner read, write and execute, group and others read and execute: mode 0755.
    const auto mode_755 = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                          QFileDevice::ExeOther;
    // On failure the entry just written stays on the desktop; only the result reports the error.
    if (!QFile::setPermissions(path, mode_755)) {
        result.error = QStringLiteral("Could not make %1 executable").arg(path);
        return result;
    }
    result.ok = true;
    result.path = path;
    return result;
}

}  // namespace

QString shortcut_description() {
    return QString::fromLatin1(APP_NAME) + QStringLiteral(" by ") + QString::fromLatin1(COMPANY_NAME);
}

// ---------------------------------------------------------------- Windows

QString windows_path_join(const QString& folder, const QString& name) {
    // An empty folder gives the bare name, and a trailing "\" or "/" is not doubled: "C:\a\" + "b"
    // is "C:\a\b".
    if (folder.isEmpty()) return name;
    if (folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/'))) return folder + name;
    return folder + QLatin1Char('\\') + name;
}

QString windows_path_folder(const QString& path) {
    // Whichever separator comes last decides the cut; "C:\a\b.exe" gives "C:\a", "C:\x" gives
    // "C:", and a path with no separator gives "".
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return cut < 0 ? QString() : path.left(cut);
}

QString windows_desktop_folder(const QString& profile, const std::function<bool(const QString&)>& dir_exists) {
    const QString one_drive =
        windows_path_join(windows_path_join(profile, QStringLiteral("OneDrive")), QStringLiteral("Desktop"));
    // A null dir_exists skips the OneDrive check and always gives profile\Desktop.
    if (dir_exists && dir_exists(one_drive)) return one_drive;
    return windows_path_join(profile, QStringLiteral("Desktop"));
}

QString package_family_name_from_path(const QString& exe_path) {
    QString family;
    // Both separator kinds are made backslashes first so that split sees every component.
    const QStringList components = QString(exe_path).replace(QLatin1Char('/'), QLatin1Char('\\')).split(QLatin1Char('\\'));
    for (const QString& component : components) {
        // The loop does not stop at a match: a later matching component replaces the result, and a
        // malformed one resets it to empty.
        if (!component.contains(QLatin1String("__")) || !component.toLower().contains(QLatin1String("quiltwick")))
            continue;
        const QStringList parts = component.split(QStringLiteral("__"));
        // split always returns at least one part, so parts[0] exists; parts.value(1) gives "" when
        // there is no "__" part.
        QString name = parts[0];
        // name_version_architecture: drop the last two "_" fields (one when there is only one).
        for (int i = 0; i < 2; ++i) {
            const qsizetype cut = name.lastIndexOf(QLatin1Char('_'));
            if (cut < 0) break;
            name.truncate(cut);
        }
        const QString publisher = parts.value(1);
        // A part missing on either side is no family name at all.
        family = name.isEmpty() || publisher.isEmpty() ? QString() : name + QLatin1Char('_') + publisher;
    }
    return family;
}

PackageIdentity detect_package(const QString& os_family_name, const QString& exe_path) {
    PackageIdentity id;
    const QString os_lower = os_family_name.toLower();
    // The system's answer wins; when it is empty or matches neither substring, the decision falls
    // through to the path test.
    if (!os_family_name.isEmpty() &&
        (os_lower.contains(QLatin1String("quiltwick")) || os_lower.contains(QLatin1String("brindlemoor")))) {
        id.packaged = true;
        id.family_name = os_family_name;
        return id;
    }
    const QString path_lower = exe_path.toLower();
    if (path_lower.contains(QLatin1String("windowsapps")) && path_lower.contains(QLatin1String("quiltwick"))) {
        id.packaged = true;
        id.family_name = package_family_name_from_path(exe_path);
        // A matching path whose package folder cannot be parsed still counts as packaged, with the
        // built-in family name.
        if (id.family_name.isEmpty()) id.family_name = QString::fromLatin1(DEFAULT_PACKAGE_FAMILY_NAME);
    }
    return id;
}

WindowsShortcut windows_shortcut_fields(const QString& desktop_folder, const QString& exe_path,
                                        const PackageIdentity& package, const QString& system_root,
                                        const QString& icon) {
    WindowsShortcut s;
    s.shortcut_path = windows_path_join(desktop_folder, QString::fromLatin1(WINDOWS_SHORTCUT_FILE));
    // The working folder comes from the executable path in both cases, packaged or not.
    s.working_dir = windows_path_folder(exe_path);
    s.icon = icon;
    // A packaged program is started through explorer.exe with a
    // shell:AppsFolder\family!application argument; otherwise the link targets the executable and
    // arguments stay empty.
    if (package.packaged) {
        const QString root = system_root.isEmpty() ? QStringLiteral("C:\\Windows") : system_root;
        s.target = windows_path_join(root, QStringLiteral("explorer.exe"));
        s.arguments = QStringLiteral("shell:AppsFolder\\") + package.family_name + QLatin1Char('!') +
                      QString::fromLatin1(PACKAGE_APPLICATION_ID);
    } else {
        s.target = exe_path;
    }
    return s;
}

QString powershell_literal(const QString& value) {
    QString out;
    // The two added characters are the enclosing quotes; doubled quotes grow the string past this.
    out.reserve(value.size() + 2);
    out += QLatin1Char('\'');
    for (const QChar ch : value) {
        out += ch;
        // ' and the typographic single quotes U+2018 to U+201B all end a literal.
        if (ch == QLatin1Char('\'') || (ch.unicode() >= 0x2018 && ch.unicode() <= 0x201B)) out += ch;
    }
    out += QLatin1Char('\'');
    return out;
}

QString windows_shortcut_script(const WindowsShortcut& s) {
    const QStringList lines{
        QStringLiteral("$ws = New-Object -ComObject WScript.Shell"),
        QStringLiteral("$s = $ws.CreateShortcut(%1)").arg(powershell_literal(s.shortcut_path)),
        QStringLiteral("$s.TargetPath = %1").arg(powershell_literal(s.target)),
        QStringLiteral("$s.Arguments = %1").arg(powershell_literal(s.arguments)),
        QStringLiteral("$s.WorkingDirectory = %1").arg(powershell_literal(s.working_dir)),
        QStringLiteral("$s.Description = %1").arg(powershell_literal(shortcut_description())),
        QStringLiteral("if (Test-Path -LiteralPath %1) {").arg(powershell_literal(s.icon)),
        QStringLiteral("    $s.IconLocation = %1").arg(powershell_literal(s.icon + QStringLiteral(",0"))),
        QStringLiteral("}"),
        QStringLiteral("$s.Save()"),
    };
    // The last line also gets a CR LF, so the script ends in a line break.
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QString windows_script_path(const QString& temp_dir, qint64 pid) {
    // An empty TEMP puts the script in the current folder.
    return windows_path_join(temp_dir.isEmpty() ? QStringLiteral(".") : temp_dir,
                             QStringLiteral("create_shortcut_%1.ps1").arg(pid));
}

QString windows_powershell_program(const QString& system_root) {
    const QString root = system_root.isEmpty() ? QStringLiteral("C:\\Windows") : system_root;
    return windows_path_join(root, QStringLiteral("System32\\WindowsPowerShell\\v1.0\\powershell.exe"));
}

QStringList powershell_command(const QString& program, const QString& script_path) {
    // -ExecutionPolicy Bypass lets the unsigned temporary script run under a restrictive policy,
    // and -NoProfile keeps user profile scripts out of the run.
    return {program,
            QStringLiteral("-NoProfile"),
            QStringLiteral("-NonInteractive"),
            QStringLiteral("-ExecutionPolicy"),
            QStringLiteral("Bypass"),
            QStringLiteral("-File"),
            script_path};
}

// ---------------------------------------------------------------- macOS

QString macos_bundle_path(const QString& exe_path) {
    const QString exe_dir = QFileInfo(exe_path).absolutePath();
    // cleanPath resolves the two ".." steps textually, without touching the file system.
    return QDir::cleanPath(exe_dir + QStringLiteral("/../.."));
}

// ---------------------------------------------------------------- Linux

QString desktop_entry_escape(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (const QChar ch : value) {
        // Other control characters and non-ASCII text pass through unchanged.
        switch (ch.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        default: out += ch;
        }
    }
    return out;
}

QString desktop_entry_exec(const QString& exe_path) {
    QString quoted = QStringLiteral("\"");
    for (const QChar ch : exe_path) {
        // These four characters keep their special meaning inside double quotes, so each gets a
        // backslash: "/opt/$x" becomes "/opt/\$x".
        if (ch == QLatin1Char('"') || ch == QLatin1Char('`') || ch == QLatin1Char('$') || ch == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (ch == QLatin1Char('%')) quoted += QLatin1Char('%');  // not a field code
        quoted += ch;
    }
    quoted += QLatin1Char('"');
    // The value escape then doubles every backslash, so "/opt/\$x" is stored as "/opt/\\$x".
    return desktop_entry_escape(quoted);
}

QString linux_desktop_entry(const QString& exe_path, const QString& icon_path) {
    const QStringList lines{
        QStringLiteral("[Desktop Entry]"),
        QStringLiteral("Type=Application"),
        QStringLiteral("Name=") + QString::fromLatin1(APP_NAME),
        QStringLiteral("Comment=") + shortcut_description(),
        QStringLiteral("Exec=") + desktop_entry_exec(exe_path),
        QStringLiteral("Icon=") + desktop_entry_escape(icon_path),
        QStringLiteral("Terminal=false"),
        QStringLiteral("Categories=AudioVideo;Video;"),
        // Qt names a window's X11 class (WM_CLASS) after the program file the
        // process was started as; a taskbar groups the windows with their
        // launcher by it.
        QStringLiteral("StartupWMClass=") + QFileInfo(exe_path).fileName(),
    };
    // Joined with line feeds plus a final one, so the file ends in a line break.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// ---------------------------------------------------------------- the operation

ShortcutContext current_shortcut_context() {
    ShortcutContext c;
    c.platform = QString::fromLatin1(PLATFORM);
    c.home = QDir::homePath();
    // A development run and an installed build both start the built executable
    // itself: it needs no interpreter or launcher script in front of it.
    c.exe_path = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    c.program_dir = program_dir();
    c.env = QProcessEnvironment::systemEnvironment();
    c.pid = QCoreApplication::applicationPid();
    std::wstring family;
    // The name stays empty when the native query reports failure; the POSIX build always reports
    // failure.
    if (native::current_package_family_name(family)) c.os_package_family_name = QString::fromStdWString(family);
    // The runner waits for the process and collects its output, with no console window.
    c.run = [](const QStringList& command) { return run_collected(command, WindowMode::NoWindowHidden); };
    return c;
}

ShortcutResult make_desktop_shortcut(const ShortcutContext& context) {
    try {
        // Every platform other than Windows and macOS takes the Linux path.
        if (is_windows(context.platform)) return make_windows_shortcut(context);
        if (is_macos(context.platform)) return make_macos_shortcut(context);
        return make_linux_shortcut(context);
    } catch (const std::exception& e) {
        ShortcutResult result;
        result.error = QString::fromUtf8(e.what());
        return result;
    }
}

ShortcutResult create_desktop_shortcut_result() {
    const ShortcutResult result = make_desktop_shortcut(current_shortcut_context());
    // A macOS run outside a bundle has ok set, so it is not logged.
    if (!result.ok) log_error("Failed to create desktop shortcut: %s", result.error);
    return result;
}

}  // namespace qw
