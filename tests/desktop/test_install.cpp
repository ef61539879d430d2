// The installed tree: `cmake --install` of this build into a temporary prefix
// (with a blank and a "$" in its path) holds the programs, the assets where the
// asset lookup finds them, the hicolor icons, the desktop entry, the MIME type,
// the AppStream metainfo, the manual pages and the bash completion.
#include "common/test_main.h"
#include "desktop/desktop_shortcut.h"
#include "shell/helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

using namespace qw;

namespace {

QString read_text(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The texts of the elements of `name` in an XML file.
QStringList element_texts(const QString& path, const QString& name) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QXmlStreamReader xml(&f);
    QStringList texts;
    while (!xml.atEnd()) {
        xml.readNext();
        // readElementText consumes everything up to the matching end tag, so the wanted elements
        // must hold plain text; an element with child elements makes the reader report an error.
        if (xml.isStartElement() && xml.name() == name) texts << xml.readElementText();
    }
    // On a parse error the result is a single "XML error: ..." entry instead of the texts gathered
    // so far, so a QCOMPARE against the expected texts prints the parser's message;
    // macos_bundle_declares_the_document_type checks for that prefix explicitly.
    return xml.hasError() ? QStringList{QStringLiteral("XML error: ") + xml.errorString()} : texts;
}

}  // namespace

// Every slot reads the one installed tree that initTestCase builds; the slots only inspect files
// and never change the prefix, so they may run in any order after it.
class InstallTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void program_and_assets();
    void hicolor_icons_data();
    void hicolor_icons();
    void desktop_entry();
    void mime_type();
    void metainfo();
    void manual_pages_data();
    void manual_pages();
    void render_completion_data();
    void render_completion();
    void macos_bundle_declares_the_document_type();

private:
    // Owns the temporary folder for the whole run; the installed tree inside it goes away with the
    // test object.
    QTemporaryDir root_;
    // Set by initTestCase to a subfolder of root_ whose name holds a blank and a "$", so an
    // install step or generated file that does not quote or escape the path fails the checks
    // below.
    QString prefix_;
};

void InstallTest::initTestCase() {
    QVERIFY(root_.isValid());
    prefix_ = root_.filePath(QStringLiteral("my $prefix"));
    QProcess cmake;
    // Merging stdout and stderr keeps cmake's error lines in the order written, for the failure
    // message below.
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    // CMAKE_COMMAND_PATH and BUILD_DIR are compile-time string macros, so the test installs
    // exactly the build tree it was configured with.
    cmake.start(QStringLiteral(CMAKE_COMMAND_PATH),
                {QStringLiteral("--install"), QStringLiteral(BUILD_DIR), QStringLiteral("--prefix"), prefix_});
    // Two-minute limit; if initTestCase fails, Qt Test runs none of the other slots.
    QVERIFY(cmake.waitForFinished(120000));
    // A crash and a non-zero exit both count as failure, with the merged cmake output as the
    // message.
    QVERIFY2(cmake.exitStatus() == QProcess::NormalExit && cmake.exitCode() == 0, cmake.readAll().constData());
}

void InstallTest::program_and_assets() {
    const QFileInfo program(prefix_ + QStringLiteral("/bin/quiltwick"));
    QVERIFY(program.isFile());
    QVERIFY(program.isExecutable());
    // The installed program's asset lookup lands in <prefix>/share/quiltwick/assets.
    const QString icon = get_asset_path(QStringLiteral("icons/icon.png"), program.absolutePath());
    // The exact string match means the lookup resolved through the installed tree and not some
    // other folder holding a file of the same name.
    QCOMPARE(icon, prefix_ + QStringLiteral("/share/quiltwick/assets/icons/icon.png"));
    QVERIFY(QFileInfo(icon).isFile());
    // The .ico is checked for presence only, not for its format.
    QVERIFY(QFileInfo::exists(prefix_ + QStringLiteral("/share/quiltwick/assets/icons/icon.ico")));
    const QFileInfo render(prefix_ + QStringLiteral("/bin/quiltwick-render"));
    QVERIFY(render.isFile());
    QVERIFY(render.isExecutable());
    // The icon sources and scripts stay in the source tree.
    QVERIFY(!QFileInfo::exists(prefix_ + QStringLiteral("/share/quiltwick/assets/icons/src")));
    QVERIFY(!QFileInfo::exists(prefix_ + QStringLiteral("/share/quiltwick/assets/icons/render.sh")));
}

void InstallTest::hicolor_icons_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("size");
    // Each of the two names expands into eight PNG rows plus one SVG row, 18 rows in all;
    // "application 48", for example, yields share/icons/hicolor/48x48/apps/<name>.png with size
    // 48.
    const QList<QPair<const char*, QString>> icons{{"application", QStringLiteral("apps/com.brindlemoor.quiltwick")},
                                                   {"project files", QStringLiteral("mimetypes/application-x-quiltwick")}};
    for (const auto& [what, icon] : icons) {
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
            QTest::addRow("%s %d", what, size)
                << QStringLiteral("share/icons/hicolor/%1x%1/%2.png").arg(size).arg(icon) << size;
        // Size 0 marks the scalable row, which hicolor_icons handles separately.
        QTest::addRow("%s scalable", what) << QStringLiteral("share/icons/hicolor/scalable/%1.svg").arg(icon) << 0;
    }
}

void InstallTest::hicolor_icons() {
    QFETCH(QString, path);
    QFETCH(int, size);
    // The row paths are relative to the prefix.
    const QString file = prefix_ + QLatin1Char('/') + path;
    if (size == 0) {  // the SVG: an image that scales, not a picture of one size
        // Only the opening "<svg " tag is accepted, so the file must begin with it directly, with
        // no XML declaration or comment before it.
        QVERIFY2(read_text(file).startsWith(QLatin1String("<svg ")), qPrintable(file));
        return;
    }
    QImageReader reader(file);
    // The reader inspects the image data, so both the format and the pixel size come from the
    // file's content.
    QCOMPARE(reader.format(), QByteArray("png"));
    QCOMPARE(reader.size(), QSize(size, size));  // the size its folder promises
}

void InstallTest::desktop_entry() {
    const QString text = read_text(prefix_ + QStringLiteral("/share/applications/com.brindlemoor.quiltwick.desktop"));
    // Splitting on newlines with empty lines dropped lets each check match a whole key=value line
    // exactly; extra spaces or another value fail.
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The group header must be the first non-empty line.
    QCOMPARE(lines.value(0), QStringLiteral("[Desktop Entry]"));
    QVERIFY(lines.contains(QStringLiteral("Type=Application")));
    QVERIFY(lines.contains(QStringLiteral("Name=Quiltwick")));
    // The absolute program path, quoted and escaped ("$" in the prefix), and the opened file.
    QVERIFY2(lines.contains(QStringLiteral("Exec=") + desktop_entry_exec(prefix_ + QStringLiteral("/bin/quiltwick")) +
                            QStringLiteral(" %f")),
             qPrintable(text));
    QVERIFY(lines.contains(QStringLiteral("Icon=com.brindlemoor.quiltwick")));
    // The trailing semicolon is part of the expected list value.
    QVERIFY(lines.contains(QStringLiteral("MimeType=application/x-quiltwick;")));
    // The window's X11 class is the program file's name: the taskbar groups by it.
    QVERIFY(lines.contains(QStringLiteral("StartupWMClass=quiltwick")));
    // Any "@" anywhere in the file fails, not only in a field value.
    QVERIFY(!text.contains(QLatin1Char('@')));  // every template field filled in
}

void InstallTest::mime_type() {
    const QString package = prefix_ + QStringLiteral("/share/mime/packages/com.brindlemoor.quiltwick.xml");
    // Comparing against a one-item list means the package holds exactly one comment element.
    QCOMPARE(element_texts(package, QStringLiteral("comment")), QStringList{"Quiltwick Project File"});
    const QString xml = read_text(package);
    QVERIFY(xml.contains(QStringLiteral("<mime-type type=\"application/x-quiltwick\">")));
    QVERIFY(xml.contains(QStringLiteral("<glob pattern=\"*.quiltwick\"/>")));
    // The source package checks above run everywhere; without the tool on PATH the rest of the
    // slot is skipped rather than failed.
    if (QStandardPaths::findExecutable(QStringLiteral("update-mime-database")).isEmpty())
        QSKIP("update-mime-database is not installed: the compiled database is not checked");
    // shared-mime-info accepted the package: the compiled database knows the type.
    QVERIFY(read_text(prefix_ + QStringLiteral("/share/mime/globs2")).contains(QStringLiteral("application/x-quiltwick:*.quiltwick")));
    // This per-type file belongs to the compiled database, not the source package; the test
    // expects the install to have produced it.
    QVERIFY(QFileInfo::exists(prefix_ + QStringLiteral("/share/mime/application/x-quiltwick.xml")));
}

void InstallTest::metainfo() {
    const QString file = prefix_ + QStringLiteral("/share/metainfo/com.brindlemoor.quiltwick.metainfo.xml");
    // Exactly one id element is allowed.
    QCOMPARE(element_texts(file, QStringLiteral("id")), QStringList{"com.brindlemoor.quiltwick"});
    // The software centre finds the menu entry by its file name.
    QCOMPARE(element_texts(file, QStringLiteral("launchable")), QStringList{"com.brindlemoor.quiltwick.desktop"});
    // Ties the metainfo to the same MIME type that the desktop entry and the MIME package declare.
    QCOMPARE(element_texts(file, QStringLiteral("mediatype")), QStringList{"application/x-quiltwick"});
    const QString xml = read_text(file);
    // The release element must carry this build's version from the QUILTWICK_VERSION macro and a
    // date attribute, whose value is not checked.
    QVERIFY2(xml.contains(QStringLiteral("<release version=\"%1\" date=\"").arg(QStringLiteral(QUILTWICK_VERSION))),
             qPrintable(xml));
    QVERIFY(!xml.contains(QLatin1Char('@')));  // every template field filled in
}

void InstallTest::manual_pages_data() {
    QTest::addColumn<QString>("program");
    // One row per installed program; each must have its own section-1 page.
    QTest::newRow("quiltwick") << "quiltwick";
    QTest::newRow("quiltwick-render") << "quiltwick-render";
}

void InstallTest::manual_pages() {
    QFETCH(QString, program);
    const QString page = read_text(prefix_ + QStringLiteral("/share/man/man1/") + program + QStringLiteral(".1"));
    // The page must contain the product name and this build's version together inside double
    // quotes.
    QVERIFY2(page.contains(QStringLiteral("\"Quiltwick %1\"").arg(QStringLiteral(QUILTWICK_VERSION))), qPrintable(page));
    // Same placeholder check as the desktop entry and metainfo.
    QVERIFY(!page.contains(QLatin1Char('@')));
}

void InstallTest::render_completion_data() {
    QTest::addColumn<QStringList>("words");  // the command line, the last word being completed
    QTest::addColumn<QStringList>("offered");
    // "--lo" matches two options; the expected lists are written in sorted order because the
    // output is sorted before comparing.
    QTest::newRow("options") << QStringList{"--lo"} << QStringList{"--log-dir", "--loudness"};
    // An empty first word offers the project file and folders only; b.mp4 and c.txt are left out.
    QTest::newRow("project first") << QStringList{""} << QStringList{"a.quiltwick", "sub"};
    // Once the project is given, the next positional word offers the video and folders.
    QTest::newRow("then the video") << QStringList{"--fast", "a.quiltwick", ""} << QStringList{"b.mp4", "sub"};
    // The option's value is completed as a folder, so only sub is offered.
    QTest::newRow("log folder") << QStringList{"--log-dir", ""} << QStringList{"sub"};
    // "sub" is taken as the option's value, so the following word is again the first positional,
    // the project.
    QTest::newRow("log folder is no file") << QStringList{"--log-dir", "sub", ""} << QStringList{"a.quiltwick", "sub"};
    // Both positionals are filled, so no reply is expected.
    QTest::newRow("nothing after the video") << QStringList{"a.quiltwick", "b.mp4", ""} << QStringList{};
}

// The installed completion, loaded into bash with bash-completion's helpers,
// completes in a folder holding a project, a video, another file and a folder.
void InstallTest::render_completion() {
    QFETCH(QStringList, words);
    QFETCH(QStringList, offered);
    // The system's bash-completion helpers at this fixed path are sourced; the slot is skipped
    // where they are absent.
    const QString helpers = QStringLiteral("/usr/share/bash-completion/bash_completion");
    if (!QFileInfo::exists(helpers)) QSKIP("bash-completion is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    // The files are created empty; only their names matter to the completion.
    for (const char* name : {"a.quiltwick", "b.mp4", "c.txt"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // $1 to $3 are the helpers, the installed completion file and the working folder; after shift
    // 3 the test words follow the program name in COMP_WORDS, COMP_CWORD indexes the last word and
    // COMP_POINT sits at the line's end. For words {"--log-dir", ""}, COMP_WORDS has 3 entries and
    // COMP_CWORD is 2. The function is then called directly and each reply printed on its own
    // line.
    const QString script = QStringLiteral(
        "source \"$1\"; source \"$2\"; cd \"$3\"; shift 3; COMP_WORDS=(quiltwick-render \"$@\");"
        " COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_LINE=\"${COMP_WORDS[*]}\"; COMP_POINT=${#COMP_LINE};"
        " _quiltwick_render; printf '%s\\n' \"${COMPREPLY[@]}\"");
    QProcess bash;
    // The "bash" argument becomes $0 of the -c script, which puts the helpers' path in $1.
    bash.start(QStringLiteral("bash"),
               QStringList{QStringLiteral("-c"), script, QStringLiteral("bash"), helpers,
                           prefix_ + QStringLiteral("/share/bash-completion/completions/quiltwick-render"), dir.path()} +
                   words);
    QVERIFY(bash.waitForFinished(10000));
    QVERIFY2(bash.exitCode() == 0, bash.readAllStandardError().constData());
    QStringList got = QString::fromUtf8(bash.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Sorting makes the check independent of the order in which the completion produced its
    // replies.
    got.sort();
    QCOMPARE(got, offered);
}

void InstallTest::macos_bundle_declares_the_document_type() {
    // Reads the Info.plist template from the source tree, not the installed tree, so this slot
    // runs on every platform.
    const QString plist = QStringLiteral(PACKAGING_DIR "/Info.plist.in");
    const QStringList strings = element_texts(plist, QStringLiteral("string"));
    // Fails on an empty result or on element_texts' single "XML error" entry, printing what was
    // read.
    QVERIFY2(!strings.isEmpty() && !strings[0].startsWith(QLatin1String("XML error")), qPrintable(strings.join(' ')));
    QVERIFY(strings.contains(QStringLiteral("quiltwick")));  // the file name extension
    QVERIFY(strings.contains(QStringLiteral("com.brindlemoor.quiltwick.project")));
    QVERIFY(strings.contains(QStringLiteral("icon.icns")));
    // The icon named in the plist must exist in the source assets and be non-empty.
    QVERIFY(QFileInfo(QStringLiteral(QUILTWICK_SOURCE_DIR "/assets/icons/icon.icns")).size() > 0);
}

QW_TEST_GUI_MAIN(InstallTest)
#include "test_install.moc"
