// The installed tree: `cmake --install` of this build into a temporary prefix
// (with a blank and a "$" in its path) holds the program, its assets where the
// asset lookup finds them, the hicolor icons, the desktop entry and the MIME type.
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
        if (xml.isStartElement() && xml.name() == name) texts << xml.readElementText();
    }
    return xml.hasError() ? QStringList{QStringLiteral("XML error: ") + xml.errorString()} : texts;
}

}  // namespace

class InstallTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void program_and_assets();
    void hicolor_icons_data();
    void hicolor_icons();
    void desktop_entry();
    void mime_type();
    void macos_bundle_declares_the_document_type();

private:
    QTemporaryDir root_;
    QString prefix_;
};

void InstallTest::initTestCase() {
    QVERIFY(root_.isValid());
    prefix_ = root_.filePath(QStringLiteral("my $prefix"));
    QProcess cmake;
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    cmake.start(QStringLiteral(CMAKE_COMMAND_PATH),
                {QStringLiteral("--install"), QStringLiteral(BUILD_DIR), QStringLiteral("--prefix"), prefix_});
    QVERIFY(cmake.waitForFinished(120000));
    QVERIFY2(cmake.exitStatus() == QProcess::NormalExit && cmake.exitCode() == 0, cmake.readAll().constData());
}

void InstallTest::program_and_assets() {
    const QFileInfo program(prefix_ + QStringLiteral("/bin/quiltwick"));
    QVERIFY(program.isFile());
    QVERIFY(program.isExecutable());
    // The installed program's asset lookup lands in <prefix>/share/quiltwick/assets.
    const QString icon = get_asset_path(QStringLiteral("icons/icon.png"), program.absolutePath());
    QCOMPARE(icon, prefix_ + QStringLiteral("/share/quiltwick/assets/icons/icon.png"));
    QVERIFY(QFileInfo(icon).isFile());
    QVERIFY(QFileInfo::exists(prefix_ + QStringLiteral("/share/quiltwick/assets/icons/icon.ico")));
    // The icon sources and scripts stay in the source tree.
    QVERIFY(!QFileInfo::exists(prefix_ + QStringLiteral("/share/quiltwick/assets/icons/src")));
    QVERIFY(!QFileInfo::exists(prefix_ + QStringLiteral("/share/quiltwick/assets/icons/render.sh")));
}

void InstallTest::hicolor_icons_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("application") << "share/icons/hicolor/256x256/apps/com.brindlemoor.quiltwick.png";
    QTest::newRow("project files") << "share/icons/hicolor/256x256/mimetypes/application-x-quiltwick.png";
}

void InstallTest::hicolor_icons() {
    QFETCH(QString, path);
    QImageReader reader(prefix_ + QLatin1Char('/') + path);
    QCOMPARE(reader.format(), QByteArray("png"));
    QCOMPARE(reader.size(), QSize(256, 256));  // the size its folder promises
}

void InstallTest::desktop_entry() {
    const QString text = read_text(prefix_ + QStringLiteral("/share/applications/com.brindlemoor.quiltwick.desktop"));
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0), QStringLiteral("[Desktop Entry]"));
    QVERIFY(lines.contains(QStringLiteral("Type=Application")));
    QVERIFY(lines.contains(QStringLiteral("Name=Quiltwick")));
    // The absolute program path, quoted and escaped ("$" in the prefix), and the opened file.
    QVERIFY2(lines.contains(QStringLiteral("Exec=") + desktop_entry_exec(prefix_ + QStringLiteral("/bin/quiltwick")) +
                            QStringLiteral(" %f")),
             qPrintable(text));
    QVERIFY(lines.contains(QStringLiteral("Icon=com.brindlemoor.quiltwick")));
    QVERIFY(lines.contains(QStringLiteral("MimeType=application/x-quiltwick;")));
    // The window's X11 class is the program file's name: the taskbar groups by it.
    QVERIFY(lines.contains(QStringLiteral("StartupWMClass=quiltwick")));
    QVERIFY(!text.contains(QLatin1Char('@')));  // every template field filled in
}

void InstallTest::mime_type() {
    const QString package = prefix_ + QStringLiteral("/share/mime/packages/com.brindlemoor.quiltwick.xml");
    QCOMPARE(element_texts(package, QStringLiteral("comment")), QStringList{"Quiltwick Project File"});
    const QString xml = read_text(package);
    QVERIFY(xml.contains(QStringLiteral("<mime-type type=\"application/x-quiltwick\">")));
    QVERIFY(xml.contains(QStringLiteral("<glob pattern=\"*.quiltwick\"/>")));
    if (QStandardPaths::findExecutable(QStringLiteral("update-mime-database")).isEmpty())
        QSKIP("update-mime-database is not installed: the compiled database is not checked");
    // shared-mime-info accepted the package: the compiled database knows the type.
    QVERIFY(read_text(prefix_ + QStringLiteral("/share/mime/globs2")).contains(QStringLiteral("application/x-quiltwick:*.quiltwick")));
    QVERIFY(QFileInfo::exists(prefix_ + QStringLiteral("/share/mime/application/x-quiltwick.xml")));
}

void InstallTest::macos_bundle_declares_the_document_type() {
    const QString plist = QStringLiteral(PACKAGING_DIR "/Info.plist.in");
    const QStringList strings = element_texts(plist, QStringLiteral("string"));
    QVERIFY2(!strings.isEmpty() && !strings[0].startsWith(QLatin1String("XML error")), qPrintable(strings.join(' ')));
    QVERIFY(strings.contains(QStringLiteral("quiltwick")));  // the file name extension
    QVERIFY(strings.contains(QStringLiteral("com.brindlemoor.quiltwick.project")));
    QVERIFY(strings.contains(QStringLiteral("icon.icns")));
    QVERIFY(QFileInfo(QStringLiteral(QUILTWICK_SOURCE_DIR "/assets/icons/icon.icns")).size() > 0);
}

QW_TEST_GUI_MAIN(InstallTest)
#include "test_install.moc"
