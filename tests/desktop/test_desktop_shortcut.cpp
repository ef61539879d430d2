// The desktop shortcut: the Windows decisions (desktop folder, package identity,
// script text) by tables, the Linux entry and the macOS link on real folders in
// a temporary tree, and the message boxes of "Add Desktop Shortcut".
#include "common/test_main.h"
#include "desktop/desktop_shortcut.h"
#include "shell/log.h"
#include "ui/desktop_shortcut_ui.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <sys/stat.h>

using namespace qw;

namespace {

// Returns the whole file decoded as UTF-8, or an empty string when it cannot be opened, so a
// missing entry simply compares unequal to any expected non-empty text.
QString read_text(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// True only when the open succeeds and all bytes go out in one write; the tests use it to plant an
// old entry or an ordinary file before the code under test runs.
bool write_text(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Reads the mode with stat itself and masks it to 07777 (permission bits plus setuid, setgid and
// sticky), so a result compares directly with an octal literal such as 0755; -1 when stat fails,
// which no expected mode equals.
int file_mode(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}

// Answers the next message box: records its title, text and icon and closes it.
class BoxAnswerer : public QObject {
public:
    // Filled from the first message box seen; they stay empty and NoIcon when no box appears, so
    // the comparisons after the call fail instead of passing by accident.
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;

    // Polls every 5 ms. A modal box blocks the call that opened it, but the timer still fires
    // inside the box's own event loop, which is how the test reads and closes a box it has no
    // handle to.
    BoxAnswerer() {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] {
            // Before the box is up there is no active modal widget, or another kind of widget; the
            // tick does nothing and the next one tries again.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            // Stopping first means one answerer handles exactly one box; done(Ok) then ends the
            // box's exec with Ok.
            timer_.stop();
            box->done(QMessageBox::Ok);
        });
        timer_.start();
    }

private:
    // Lives and dies with the answerer, so each scoped block in message_boxes gets a fresh poll
    // and no timer keeps running into the next block.
    QTimer timer_;
};

// A context for the Linux branch whatever machine runs the test; program_dir is the test binary's
// folder, which the icon path is resolved from (see linux_icon).
ShortcutContext linux_context(const QString& home, const QString& exe) {
    ShortcutContext c;
    c.platform = QStringLiteral("linux");
    c.home = home;
    c.exe_path = exe;
    c.program_dir = QCoreApplication::applicationDirPath();
    return c;
}

// The icon path the entry is expected to carry; cleanPath folds the "/../" so the comparison with
// the written entry is exact text.
QString linux_icon() {
    // The test programs find the assets through <build>/tests/assets.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../assets/icons/icon.png"));
}

}  // namespace

// Each *_data slot fills a table whose rows feed the slot of the same name through QFETCH; the
// groups follow the platforms and then the user-facing command.
class DesktopShortcutTest : public QObject {
    Q_OBJECT

private slots:
    void windows_desktop_folder_data();
    void windows_desktop_folder();
    void family_name_from_path_data();
    void family_name_from_path();
    void package_identity_data();
    void package_identity();
    void powershell_literals_data();
    void powershell_literals();
    void windows_script_data();
    void windows_script();
    void windows_script_file_and_command();

    void exec_value_data();
    void exec_value();
    void linux_entry_text();
    void linux_shortcut_data();
    void linux_shortcut();

    void macos_link_data();
    void macos_link();

    void message_boxes();
};

// ---------------------------------------------------------------- Windows

void DesktopShortcutTest::windows_desktop_folder_data() {
    // Columns: the profile folder, the folders the existence check reports as present, and the
    // desktop folder expected back.
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("desktop");

    QTest::newRow("plain desktop") << "C:\\Users\\ann" << QStringList{"C:\\Users\\ann\\Desktop"}
                                   << "C:\\Users\\ann\\Desktop";
    // When both the plain Desktop and the synced Desktop under the profile exist, the synced one
    // is expected.
    QTest::newRow("OneDrive desktop wins") << "C:\\Users\\ann"
                                           << QStringList{"C:\\Users\\ann\\Desktop", "C:\\Users\\ann\\OneDrive\\Desktop"}
                                           << "C:\\Users\\ann\\OneDrive\\Desktop";
    // The synced parent folder alone does not count; without its own Desktop the plain profile
    // Desktop is chosen.
    QTest::newRow("OneDrive without its Desktop") << "C:\\Users\\ann" << QStringList{"C:\\Users\\ann\\OneDrive"}
                                                  << "C:\\Users\\ann\\Desktop";
    // The trailing backslash on the profile does not double the separator, and with nothing
    // present the path is still returned rather than created, leaving the caller to report the
    // missing folder.
    QTest::newRow("no desktop at all: not created, still the path") << "D:\\home\\bob\\" << QStringList()
                                                                    << "D:\\home\\bob\\Desktop";
}

void DesktopShortcutTest::windows_desktop_folder() {
    QFETCH(QString, profile);
    QFETCH(QStringList, existing);
    QFETCH(QString, desktop);
    // The existence check is a lambda over the row's list, so no real Windows folder is consulted.
    QCOMPARE(qw::windows_desktop_folder(profile, [&](const QString& dir) { return existing.contains(dir); }), desktop);
}

void DesktopShortcutTest::family_name_from_path_data() {
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("family");

    // The family is the package folder's name part and its publisher joined by "_": the version
    // and architecture fields before "__" are dropped, and the publisher is what follows the first
    // "__".
    QTest::newRow("name_version_arch__publisher")
        << "C:\\Program Files\\WindowsApps\\BrindlemoorLLC.Quiltwick_1.4.2.0_x64__8kd4pz1mx7wr3\\Quiltwick.exe"
        << "BrindlemoorLLC.Quiltwick_8kd4pz1mx7wr3";
    // An underscore inside the name part is kept; only the trailing version and architecture
    // fields go.
    QTest::newRow("underscore in the name") << "C:\\WindowsApps\\Brindle_Quiltwick_2.0.0.0_neutral__abc\\q.exe"
                                            << "Brindle_Quiltwick_abc";
    QTest::newRow("one underscore field") << "C:\\WindowsApps\\Quiltwick_1.0__pub\\q.exe" << "Quiltwick_pub";
    QTest::newRow("no underscore field") << "C:\\WindowsApps\\Quiltwick__pub\\q.exe" << "Quiltwick_pub";
    // The publisher stops at the next "__", so the trailing field is not part of it.
    QTest::newRow("publisher ends at the second __") << "C:\\WindowsApps\\X.Quiltwick_1_x64__pub__extra\\q.exe"
                                                     << "X.Quiltwick_pub";
    // With two matching folders in the path the later one decides, and the name's letter case is
    // kept as written.
    QTest::newRow("last matching component wins")
        << "C:\\WindowsApps\\A.Quiltwick_1_x64__p1\\B.QUILTWICK_2_x86__p2\\q.exe" << "B.QUILTWICK_p2";
    QTest::newRow("forward slashes") << "C:/Program Files/WindowsApps/B.Quiltwick_1.0.0.0_x64__pp/Quiltwick.exe"
                                     << "B.Quiltwick_pp";
    // Rows giving "" show a folder must name the program, and both the name and the publisher must
    // be non-empty.
    QTest::newRow("component without quiltwick") << "C:\\WindowsApps\\Other_1_x64__pub\\Quiltwick.exe" << "";
    QTest::newRow("no package folder") << "C:\\Program Files\\Quiltwick\\Quiltwick.exe" << "";
    QTest::newRow("empty publisher") << "C:\\WindowsApps\\B.Quiltwick_1_x64__\\q.exe" << "";
    QTest::newRow("empty name") << "C:\\WindowsApps\\__quiltwick\\q.exe" << "";
}

void DesktopShortcutTest::family_name_from_path() {
    QFETCH(QString, exe);
    QFETCH(QString, family);
    QCOMPARE(package_family_name_from_path(exe), family);
}

void DesktopShortcutTest::package_identity_data() {
    // Columns: the family the system reports (empty when it reports none), the program path, and
    // whether a package and which family are expected.
    QTest::addColumn<QString>("os_family");
    QTest::addColumn<QString>("exe");
    QTest::addColumn<bool>("packaged");
    QTest::addColumn<QString>("family");

    const QString plain = QStringLiteral("C:\\Program Files\\Quiltwick\\Quiltwick.exe");
    // A family the system reports is used as it stands when it matches either accepted pattern;
    // one that matches neither is ignored, and then the plain install path means no package.
    QTest::newRow("system names our package") << "BrindlemoorLLC.Quiltwick_8kd4pz1mx7wr3" << plain << true
                                              << "BrindlemoorLLC.Quiltwick_8kd4pz1mx7wr3";
    QTest::newRow("system names the company") << "brindlemoor.tools_x1" << plain << true << "brindlemoor.tools_x1";
    QTest::newRow("another package, plain path") << "Contoso.Viewer_123" << plain << false << "";
    QTest::newRow("not packaged") << "" << plain << false << "";
    // With no family from the system the path decides, and its folder names are matched in any
    // letter case.
    QTest::newRow("path, any letter case") << ""
                                           << "C:\\Program Files\\WINDOWSAPPS\\BrindlemoorLLC.Quiltwick_1.0.0.0_x64__"
                                              "8kd4pz1mx7wr3\\Quiltwick.exe"
                                           << true << "BrindlemoorLLC.Quiltwick_8kd4pz1mx7wr3";
    // A package folder whose component yields no family still counts as packaged and falls back to
    // the family of the first row.
    QTest::newRow("path without a family: the default") << "" << "C:\\WindowsApps\\Quiltwick\\Quiltwick.exe" << true
                                                        << "BrindlemoorLLC.Quiltwick_8kd4pz1mx7wr3";
    // The package folder alone is not enough: the path must also name the program.
    QTest::newRow("windowsapps without the name") << "" << "C:\\WindowsApps\\Other\\other.exe" << false << "";
}

void DesktopShortcutTest::package_identity() {
    QFETCH(QString, os_family);
    QFETCH(QString, exe);
    QFETCH(bool, packaged);
    QFETCH(QString, family);
    const PackageIdentity id = detect_package(os_family, exe);
    QCOMPARE(id.packaged, packaged);
    QCOMPARE(id.family_name, family);
}

void DesktopShortcutTest::powershell_literals_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("literal");

    // Rows show the literal is single-quoted with only quote characters doubled; dollar signs,
    // subexpressions, double quotes and backticks pass through unchanged, since a single-quoted
    // string does not expand them.
    QTest::newRow("plain") << "C:\\Users\\ann\\Desktop" << "'C:\\Users\\ann\\Desktop'";
    QTest::newRow("empty") << "" << "''";
    QTest::newRow("quote doubled") << "C:\\Users\\Ann O'Neil" << "'C:\\Users\\Ann O''Neil'";
    QTest::newRow("dollar and subexpression stay text") << "C:\\$(Remove-Item C:\\x)\\$env:USERNAME"
                                                        << "'C:\\$(Remove-Item C:\\x)\\$env:USERNAME'";
    QTest::newRow("double quotes and backticks stay text") << "C:\\a\"b`c" << "'C:\\a\"b`c'";
    // Typographic single quotes are doubled as well, the same as the plain apostrophe.
    QTest::newRow("typographic quotes doubled") << QString::fromUtf8("C:\\Ann\u2019s\u2018x")
                                                << QString::fromUtf8("'C:\\Ann\u2019\u2019s\u2018\u2018x'");
}

void DesktopShortcutTest::powershell_literals() {
    QFETCH(QString, value);
    QFETCH(QString, literal);
    QCOMPARE(powershell_literal(value), literal);
}

void DesktopShortcutTest::windows_script_data() {
    // Columns: the profile, whether the synced desktop exists, the program path, the family the
    // system reports, the system root, and the expected script as lines.
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("onedrive");
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("os_family");
    QTest::addColumn<QString>("system_root");
    QTest::addColumn<QStringList>("lines");

    const QString icon = QStringLiteral("C:\\Apps\\Quiltwick\\assets\\icons\\icon.ico");
    // Builds the expected script from its four varying values; the description and the icon lines
    // are fixed. The icon is set only when that file exists, and ",0" picks the first icon in it.
    const auto script = [&](const QString& link, const QString& target, const QString& args, const QString& dir) {
        return QStringList{
            "$ws = New-Object -ComObject WScript.Shell",
            "$s = $ws.CreateShortcut('" + link + "')",
            "$s.TargetPath = '" + target + "'",
            "$s.Arguments = '" + args + "'",
            "$s.WorkingDirectory = '" + dir + "'",
            "$s.Description = 'Quiltwick by Brindlemoor LLC'",
            "if (Test-Path -LiteralPath '" + icon + "') {",
            "    $s.IconLocation = '" + icon + ",0'",
            "}",
            "$s.Save()",
        };
    };
    // Not packaged: the shortcut targets the program itself, with no arguments, working in the
    // program's folder.
    QTest::newRow("not packaged") << "C:\\Users\\ann" << false << "C:\\Apps\\Quiltwick\\Quiltwick.exe" << ""
                                  << "C:\\Windows"
                                  << script("C:\\Users\\ann\\Desktop\\Quiltwick.lnk",
                                            "C:\\Apps\\Quiltwick\\Quiltwick.exe", "", "C:\\Apps\\Quiltwick");
    // The apostrophe in the profile appears doubled inside the literal, while the dollar sign is
    // left as it is.
    QTest::newRow("not packaged, OneDrive desktop, quote and dollar in the profile")
        << "C:\\Users\\O'Neil$x" << true << "C:\\Apps\\Quiltwick\\Quiltwick.exe" << "" << "C:\\Windows"
        << script("C:\\Users\\O''Neil$x\\OneDrive\\Desktop\\Quiltwick.lnk", "C:\\Apps\\Quiltwick\\Quiltwick.exe", "",
                  "C:\\Apps\\Quiltwick");
    const QString store_exe =
        QStringLiteral("C:\\Program Files\\WindowsApps\\BrindlemoorLLC.Quiltwick_1.4.2.0_x64__8kd4pz1mx7wr3\\Quiltwick.exe");
    // Packaged by its path: the target becomes explorer.exe under the given system root with a
    // shell:AppsFolder argument of family + "!Quiltwick", while the working folder is still the
    // program's own folder.
    QTest::newRow("packaged by its path") << "C:\\Users\\ann" << false << store_exe << "" << "D:\\WINNT"
                                          << script("C:\\Users\\ann\\Desktop\\Quiltwick.lnk", "D:\\WINNT\\explorer.exe",
                                                    "shell:AppsFolder\\BrindlemoorLLC.Quiltwick_8kd4pz1mx7wr3!Quiltwick",
                                                    store_exe.left(store_exe.lastIndexOf('\\')));
    // An empty system root falls back to C:\Windows, and a family reported by the system makes the
    // program packaged even though its path is plain.
    QTest::newRow("packaged by the system, SystemRoot unset")
        << "C:\\Users\\ann" << true << "C:\\Apps\\Quiltwick\\Quiltwick.exe" << "BrindlemoorLLC.Quiltwick_zz9" << ""
        << script("C:\\Users\\ann\\OneDrive\\Desktop\\Quiltwick.lnk", "C:\\Windows\\explorer.exe",
                  "shell:AppsFolder\\BrindlemoorLLC.Quiltwick_zz9!Quiltwick", "C:\\Apps\\Quiltwick");
}

void DesktopShortcutTest::windows_script() {
    QFETCH(QString, profile);
    QFETCH(bool, onedrive);
    QFETCH(QString, exe);
    QFETCH(QString, os_family);
    QFETCH(QString, system_root);
    QFETCH(QStringList, lines);

    // The desktop comes from the same function as the first test, with an existence check that is
    // true only for the synced paths and only when the row says that folder exists.
    const QString desktop =
        qw::windows_desktop_folder(profile, [&](const QString& dir) { return onedrive && dir.contains("OneDrive"); });
    const WindowsShortcut fields = windows_shortcut_fields(desktop, exe, detect_package(os_family, exe), system_root,
                                                           QStringLiteral("C:\\Apps\\Quiltwick\\assets\\icons\\icon.ico"));
    // Lines are joined with CRLF and the text ends with one more, so every line, the last
    // included, is followed by "\r\n".
    QCOMPARE(windows_shortcut_script(fields), lines.join("\r\n") + "\r\n");
}

void DesktopShortcutTest::windows_script_file_and_command() {
    // The script file is create_shortcut_<number>.ps1 in the given folder; an empty folder gives a
    // path relative to the current folder.
    QCOMPARE(windows_script_path(QStringLiteral("C:\\Users\\ann\\AppData\\Local\\Temp"), 4242),
             QStringLiteral("C:\\Users\\ann\\AppData\\Local\\Temp\\create_shortcut_4242.ps1"));
    QCOMPARE(windows_script_path(QString(), 7), QStringLiteral(".\\create_shortcut_7.ps1"));
    // PowerShell is located under the system root given, not found through the search path.
    const QString program = windows_powershell_program(QStringLiteral("C:\\WINDOWS"));
    QCOMPARE(program, QStringLiteral("C:\\WINDOWS\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"));
    // The arguments are fixed and the script path comes last after -File; -ExecutionPolicy Bypass
    // lets the temporary script run whatever execution policy is set.
    QCOMPARE(powershell_command(program, QStringLiteral("C:\\T\\create_shortcut_7.ps1")),
             (QStringList{program, "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-File",
                          "C:\\T\\create_shortcut_7.ps1"}));
}

// ---------------------------------------------------------------- Linux

void DesktopShortcutTest::exec_value_data() {
    QTest::addColumn<QString>("exe");
    // The expected value is the text as it stands in the file.
    QTest::addColumn<QString>("exec");  // as written in the file

    QTest::newRow("plain") << "/opt/quiltwick/bin/quiltwick" << "\"/opt/quiltwick/bin/quiltwick\"";
    QTest::newRow("spaces") << "/home/ann/My Apps/quiltwick" << "\"/home/ann/My Apps/quiltwick\"";
    // Inside the quotes a double quote, dollar, backtick or backslash gets a backslash in front,
    // and each backslash of that result is then doubled once more as the entry's string escaping,
    // so a single " is written as two backslashes and the quote.
    QTest::newRow("double quote") << "/home/a\"b/quiltwick" << "\"/home/a\\\\\"b/quiltwick\"";
    QTest::newRow("dollar") << "/home/$USER/quiltwick" << "\"/home/\\\\$USER/quiltwick\"";
    QTest::newRow("backtick") << "/home/`id`/quiltwick" << "\"/home/\\\\`id\\\\`/quiltwick\"";
    // A percent sign is doubled so it cannot be read as a field code; the newline row shows a line
    // break is written as backslash-n, keeping the value on one line so it cannot begin a new key.
    QTest::newRow("percent is no field code") << "/srv/100%f/quiltwick" << "\"/srv/100%%f/quiltwick\"";
    QTest::newRow("backslash") << "/srv/a\\b/quiltwick" << "\"/srv/a\\\\\\\\b/quiltwick\"";
    QTest::newRow("newline stays on one line") << "/srv/a\nExec=x/quiltwick" << "\"/srv/a\\nExec=x/quiltwick\"";
}

void DesktopShortcutTest::exec_value() {
    QFETCH(QString, exe);
    QFETCH(QString, exec);
    QCOMPARE(desktop_entry_exec(exe), exec);
}

void DesktopShortcutTest::linux_entry_text() {
    // The whole entry, byte for byte: the Exec value is quoted through desktop_entry_exec while
    // the Icon path is written unquoted.
    QCOMPARE(linux_desktop_entry(QStringLiteral("/opt/q/quiltwick"), QStringLiteral("/opt/q/assets/icons/icon.png")),
             QStringLiteral("[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=Quiltwick\n"
                            "Comment=Quiltwick by Brindlemoor LLC\n"
                            "Exec=\"/opt/q/quiltwick\"\n"
                            "Icon=/opt/q/assets/icons/icon.png\n"
                            "Terminal=false\n"
                            "Categories=AudioVideo;Video;\n"
                            "StartupWMClass=quiltwick\n"));
}

void DesktopShortcutTest::linux_shortcut_data() {
    // Each setup prepares the temporary home before the call: a fresh Desktop, an old entry to
    // replace, no Desktop at all, or a folder where the entry file would go.
    QTest::addColumn<QString>("setup");  // "fresh", "replace", "no desktop", "folder in the way"
    QTest::addColumn<bool>("ok");

    QTest::newRow("created") << "fresh" << true;
    QTest::newRow("replaced") << "replace" << true;
    QTest::newRow("no Desktop folder") << "no desktop" << false;
    QTest::newRow("a folder of the entry's name") << "folder in the way" << false;
}

void DesktopShortcutTest::linux_shortcut() {
    QFETCH(QString, setup);
    QFETCH(bool, ok);

    // Every row gets its own temporary home, removed when the row ends.
    QTemporaryDir home;
    const QString desktop = home.filePath(QStringLiteral("Desktop"));
    const QString entry = desktop + QStringLiteral("/com.brindlemoor.quiltwick.desktop");
    if (setup != QLatin1String("no desktop")) QVERIFY(QDir().mkpath(desktop));
    if (setup == QLatin1String("replace")) {
        QVERIFY(write_text(entry, "[Desktop Entry]\nExec=/old/place/quiltwick\n"));
        // The old entry is owner read and write only, so the 0755 check further down proves the
        // mode is set on a replaced file too.
        QVERIFY(QFile::setPermissions(entry, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    // mkpath on the entry's own path leaves a folder where the file has to go.
    if (setup == QLatin1String("folder in the way")) QVERIFY(QDir().mkpath(entry));

    // A space and a dollar sign in the program's path carry the escaping through to the file, as
    // checked below.
    const QString exe = home.filePath(QStringLiteral("My $Apps/quiltwick"));
    const ShortcutResult result = make_desktop_shortcut(linux_context(home.path(), exe));
    QCOMPARE(result.ok, ok);
    // On failure the error is non-empty, a missing Desktop is not created, a folder in the way
    // stays a folder, and no file at all is left in the Desktop.
    if (!ok) {
        QVERIFY(!result.error.isEmpty());
        if (setup == QLatin1String("no desktop")) {
            QVERIFY(result.error.contains(desktop));
            QVERIFY(!QFileInfo::exists(desktop));  // not created
        } else {
            QVERIFY(QFileInfo(entry).isDir());  // left alone
        }
        // Nothing half-written next to it.
        const QStringList left = QDir(desktop).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
        return;
    }
    QCOMPARE(result.path, entry);
    QCOMPARE(read_text(entry), linux_desktop_entry(exe, linux_icon()));
    // In the written file the dollar sign carries two backslashes in front, per the escaping in
    // exec_value.
    QVERIFY(read_text(entry).contains(QStringLiteral("Exec=\"") + home.path() + QStringLiteral("/My \\\\$Apps/quiltwick\"\n")));
    QCOMPARE(file_mode(entry), 0755);
    // Exactly one file is left in the Desktop: the entry, with nothing temporary beside it.
    QCOMPARE(QDir(desktop).entryList(QDir::Files | QDir::Hidden), QStringList{"com.brindlemoor.quiltwick.desktop"});
}

// ---------------------------------------------------------------- macOS

void DesktopShortcutTest::macos_link_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("ok");
    // linked: whether a symbolic link stands at the desktop path after the call.
    QTest::addColumn<bool>("linked");

    QTest::newRow("fresh") << "fresh" << true << true;
    QTest::newRow("twice: the first link is replaced") << "link" << true << true;
    QTest::newRow("link to an earlier location that is gone") << "dangling link" << true << true;
    QTest::newRow("an ordinary file is replaced") << "file" << true << true;
    QTest::newRow("a folder of the same name fails") << "folder" << false << false;
    QTest::newRow("not inside a bundle: nothing, success") << "no bundle" << true << false;
    QTest::newRow("no Desktop folder") << "no desktop" << false << false;
}

void DesktopShortcutTest::macos_link() {
    QFETCH(QString, setup);
    QFETCH(bool, ok);
    QFETCH(bool, linked);

    // The tree: root/home/Desktop, a bundle under root/Applications, and root/build/bin for a
    // program outside any bundle.
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString desktop = home + QStringLiteral("/Desktop");
    const QString bundle = root.filePath(QStringLiteral("Applications/Quiltwick.app"));
    const QString link = desktop + QStringLiteral("/Quiltwick.app");
    QVERIFY(QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS")));
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("build/bin"))));
    if (setup != QLatin1String("no desktop")) QVERIFY(QDir().mkpath(desktop));
    if (setup == QLatin1String("link")) QVERIFY(QFile::link(bundle, link));
    // A link whose target does not exist, standing for an earlier install location that is gone.
    if (setup == QLatin1String("dangling link")) QVERIFY(QFile::link(root.filePath("Old/Quiltwick.app"), link));
    if (setup == QLatin1String("file")) QVERIFY(write_text(link, "x"));
    if (setup == QLatin1String("folder")) QVERIFY(QDir().mkpath(link));

    ShortcutContext c;
    c.platform = QStringLiteral("darwin");
    c.home = home;
    // Inside the bundle the path holds "/./", so the link target equals the clean bundle path only
    // if the path is normalised first.
    c.exe_path = setup == QLatin1String("no bundle")
                     ? root.filePath(QStringLiteral("build/bin/Quiltwick"))
                     // a path that is not normalised yet
                     : bundle + QStringLiteral("/Contents/./MacOS/Quiltwick");
    const ShortcutResult result = make_desktop_shortcut(c);
    QCOMPARE(result.ok, ok);
    // The error text is empty exactly when the call succeeds.
    QCOMPARE(result.error.isEmpty(), ok);
    const QFileInfo info(link);
    QCOMPARE(info.isSymLink(), linked);
    if (linked) {
        QCOMPARE(result.path, link);
        QCOMPARE(info.symLinkTarget(), bundle);
    }
    // A real folder of the link's name is neither replaced nor turned into a link.
    if (setup == QLatin1String("folder")) QVERIFY(info.isDir() && !info.isSymLink());
    // A program outside any bundle succeeds yet leaves the Desktop empty.
    if (setup == QLatin1String("no bundle")) QCOMPARE(QDir(desktop).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), {});
}

// ---------------------------------------------------------------- the command

void DesktopShortcutTest::message_boxes() {
    // The process's own temporary HOME (see common/test_main.h), this platform's branch.
    QTemporaryDir log_dir;
    // Logging goes to its own temporary folder so the error line can be counted at the end.
    init_logging(log_dir.path(), false);
    const QString desktop = QDir::home().filePath(QStringLiteral("Desktop"));
    // Removing the Desktop forces the first call down the failure branch.
    QDir(desktop).removeRecursively();
    // Message boxes are shown only when a parent is given, as the parentless call below shows.
    QWidget parent;

    {
        // The answerer exists before the call, so its timer is already running when the box's
        // modal loop begins.
        BoxAnswerer answer;
        QVERIFY(!create_desktop_shortcut(&parent));
        QCOMPARE(answer.title, QStringLiteral("Desktop Shortcut"));
        QCOMPARE(answer.text, QStringLiteral("Failed to create desktop icon: Desktop folder not found: ") + desktop);
        QCOMPARE(answer.icon, QMessageBox::Warning);
    }
    // With the Desktop now present the second call succeeds.
    QVERIFY(QDir().mkpath(desktop));
    {
        BoxAnswerer answer;
        QVERIFY(create_desktop_shortcut(&parent));
        QCOMPARE(answer.title, QStringLiteral("Desktop Shortcut"));
        QCOMPARE(answer.text, QStringLiteral("Desktop icon created successfully on your Desktop!"));
        QCOMPARE(answer.icon, QMessageBox::Information);
    }
    // Without a parent nothing is shown.
    QVERIFY(create_desktop_shortcut());
    // The entry the command wrote points to this running test program, quoted as in
    // linux_entry_text.
    const QString entry = read_text(desktop + QStringLiteral("/com.brindlemoor.quiltwick.desktop"));
    QVERIFY2(entry.contains(QStringLiteral("Exec=\"") + QCoreApplication::applicationFilePath() + QStringLiteral("\"\n")),
             qPrintable(entry));
    // Logging is shut down before the log file is read.
    shutdown_logging();

    const QString log = read_text(log_dir.filePath(QStringLiteral("quiltwick.log")));
    // Exactly one error line: only the failed call writes that text, and the calls that succeed
    // add none.
    QCOMPARE(log.count(QStringLiteral("[ERROR] Quiltwick: Failed to create desktop shortcut: Desktop folder not found: ") +
                       desktop),
             1);
}

// The main function runs the tests under a QApplication with the process's own temporary HOME.
QW_TEST_MAIN(DesktopShortcutTest)
#include "test_desktop_shortcut.moc"
