// Which ffmpeg/ffprobe file gets run: an application folder, PATH folders and
// "common" folders made of small executable stand-in files in a temporary tree.

#include "common/test_main.h"
#include "media/process.h"
#include "media/tool_location.h"
#include "media_test_support.h"

#include <QtTest>

#include <stdexcept>

using namespace qw;

namespace {

// Folders of the tree: "res" (installed resource folder), "root" (project
// root), "app" (program folder), "path1", "path2" (PATH), "usrlocal", "usrbin"
// (common install folders).
struct Tree {
    QTemporaryDir dir;
    QString at(const QString& rel) const { return dir.path() + QLatin1Char('/') + rel; }

    // "x/y" makes an executable file, "x/y/" a folder, "x/y!" a file without execute bits.
    void make(const QStringList& entries) const {
        // Each entry is copied so that chop() can drop the '!' marker without changing the
        // caller's list.
        for (QString e : entries) {
            if (e.endsWith(QLatin1Char('/'))) {
                // mkpath also creates any missing parent folders. A failed QVERIFY returns only
                // from make(), but the failure is still recorded against the running test.
                QVERIFY(QDir().mkpath(at(e)));
            } else if (e.endsWith(QLatin1Char('!'))) {
                e.chop(1);
                // The text written here is not a script. PATH rows use this entry to show that a
                // file the lookup cannot run is passed over.
                QVERIFY(test::write_file(at(e), "not a program\n"));
            } else {
                QVERIFY(test::write_script(at(e), "exit 0"));
            }
        }
    }

    // Builds a lookup context whose folders all sit inside the temporary tree. Only the order of
    // each list matters to the rows: for example, the resource folder is checked before the root,
    // and the root before the program folder.
    ToolSearchContext context(const QString& platform) const {
        ToolSearchContext c;
        c.platform = platform;
        c.base_dirs = {at("res"), at("root"), at("app")};
        c.path_dirs = {at("path1"), at("path2")};
        // Only win32 gets extensions. On linux the rows still expect ffmpeg.exe to be found in
        // bundled and common folders, but on PATH the bare name is tried in every folder before
        // any ffmpeg.exe.
        if (platform == QLatin1String("win32")) c.path_extensions = {".COM", ".EXE", ".BAT", ".CMD"};
        c.common_dirs = {at("usrlocal"), at("usrbin")};
        return c;
    }
};

// A provider whose answers and failures each row can set. It counts requests so rows can check
// when the lookup asks for paths.
class StandInProvider : public FfmpegProvider {
public:
    QString ffmpeg, ffprobe;
    bool fail_add = false, fail_get = false;
    // The count goes up before the possible throw, so a request that fails still counts as one
    // call.
    int get_calls = 0;
    void add_paths() override {
        // The exception text ends up in the log line "FFmpeg provider not available: ..." that the
        // provider rows look for.
        if (fail_add) throw std::runtime_error("cannot extend the search path");
    }
    ProvidedToolPaths get_paths() override {
        ++get_calls;
        if (fail_get) throw std::runtime_error("download failed");
        // Either path may be a null QString when the row gives no tool for it.
        return {ffmpeg, ffprobe};
    }
};

}  // namespace

class TestToolLocation : public QObject {
    Q_OBJECT
private slots:
    // Qt runs each slot that has a matching _data slot once for every row that the data slot adds.
    void search_order_data();
    void search_order();
    void provider_step_data();
    void provider_step();
    void searches_afresh_every_call();
    void running_process_context();
    void bare_name_fails_to_start();
};

void TestToolLocation::search_order_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("expected");     // relative to the tree, or a bare name
    QTest::addColumn<QString>("log_line");     // with {} for the tree's path

    // The program folder holds three copies here. The direct ffmpeg.exe wins over
    // app/ffmpeg/bin/ffmpeg.exe and over path1.
    QTest::newRow("win: ffmpeg.exe in app folder beats ffmpeg/bin and PATH")
        << "win32" << QStringList{"app/ffmpeg.exe", "app/ffmpeg/bin/ffmpeg.exe", "path1/ffmpeg.exe"} << "ffmpeg"
        << "app/ffmpeg.exe" << "Using bundled ffmpeg: {}/app/ffmpeg.exe";
    // On win32 every bundled .exe place is tried before the extensionless name, so app/ffmpeg
    // loses to a file two folders deeper.
    QTest::newRow("win: all six .exe places before the bare name")
        << "win32" << QStringList{"app/ffmpeg", "app/assets/ffmpeg/ffmpeg.exe"} << "ffmpeg"
        << "app/assets/ffmpeg/ffmpeg.exe" << "Using bundled ffmpeg: {}/app/assets/ffmpeg/ffmpeg.exe";
    QTest::newRow("linux: all six bare-name places before ffmpeg.exe")
        << "linux" << QStringList{"app/ffmpeg.exe", "app/assets/ffmpeg/ffmpeg"} << "ffmpeg"
        << "app/assets/ffmpeg/ffmpeg" << "Using bundled ffmpeg: {}/app/assets/ffmpeg/ffmpeg";
    QTest::newRow("linux: ffmpeg.exe in the app folder still beats PATH")
        << "linux" << QStringList{"app/ffmpeg.exe", "path1/ffmpeg"} << "ffmpeg" << "app/ffmpeg.exe"
        << "Using bundled ffmpeg: {}/app/ffmpeg.exe";
    // root/ffmpeg is a folder here, so the lookup must go on to the ffmpeg/bin candidate beneath
    // it.
    QTest::newRow("linux: folder named ffmpeg is passed over for ffmpeg/bin")
        << "linux" << QStringList{"root/ffmpeg/bin/ffmpeg"} << "ffmpeg" << "root/ffmpeg/bin/ffmpeg"
        << "Using bundled ffmpeg: {}/root/ffmpeg/bin/ffmpeg";
    // The folder exists but holds no program, so the search falls through the bundled places to
    // PATH.
    QTest::newRow("linux: folder named ffmpeg alone is never returned")
        << "linux" << QStringList{"root/ffmpeg/bin/", "path2/ffmpeg"} << "ffmpeg" << "path2/ffmpeg"
        << "Found ffmpeg via PATH (ffmpeg): {}/path2/ffmpeg";
    QTest::newRow("assets/ffmpeg/bin and the win64 shared layout")
        << "win32" << QStringList{"root/assets/ffmpeg/ffmpeg-master-latest-win64-gpl-shared/bin/ffprobe.exe"}
        << "ffprobe" << "root/assets/ffmpeg/ffmpeg-master-latest-win64-gpl-shared/bin/ffprobe.exe"
        << "Using bundled ffprobe: {}/root/assets/ffmpeg/ffmpeg-master-latest-win64-gpl-shared/bin/ffprobe.exe";
    QTest::newRow("resource folder before root before program folder")
        << "linux" << QStringList{"res/ffmpeg", "root/ffmpeg", "app/ffmpeg"} << "ffmpeg" << "res/ffmpeg"
        << "Using bundled ffmpeg: {}/res/ffmpeg";
    // res/ffmpeg/bin/ffmpeg comes earlier in base order, yet root/ffmpeg wins. Each candidate name
    // is tried in every base folder before the next candidate is tried.
    QTest::newRow("candidate order before base order")
        << "linux" << QStringList{"res/ffmpeg/bin/ffmpeg", "root/ffmpeg"} << "ffmpeg" << "root/ffmpeg"
        << "Using bundled ffmpeg: {}/root/ffmpeg";
    QTest::newRow("PATH beats a common folder not on PATH")
        << "linux" << QStringList{"usrlocal/ffmpeg", "path2/ffmpeg"} << "ffmpeg" << "path2/ffmpeg"
        << "Found ffmpeg via PATH (ffmpeg): {}/path2/ffmpeg";
    QTest::newRow("PATH entries in order")
        << "linux" << QStringList{"path1/ffprobe", "path2/ffprobe"} << "ffprobe" << "path1/ffprobe"
        << "Found ffprobe via PATH (ffprobe): {}/path1/ffprobe";
    // On linux, path1 holds only ffmpeg.exe and path2 holds ffmpeg. The bare name is tried in
    // every PATH folder first, so path2 wins.
    QTest::newRow("PATH variant order is the outer loop")
        << "linux" << QStringList{"path1/ffmpeg.exe", "path2/ffmpeg"} << "ffmpeg" << "path2/ffmpeg"
        << "Found ffmpeg via PATH (ffmpeg): {}/path2/ffmpeg";
    QTest::newRow("PATH skips a file that is not executable")
        << "linux" << QStringList{"path1/ffmpeg!", "path2/ffmpeg"} << "ffmpeg" << "path2/ffmpeg"
        << "Found ffmpeg via PATH (ffmpeg): {}/path2/ffmpeg";
    QTest::newRow("PATH skips a folder named like the tool")
        << "linux" << QStringList{"path1/ffmpeg/", "path2/ffmpeg"} << "ffmpeg" << "path2/ffmpeg"
        << "Found ffmpeg via PATH (ffmpeg): {}/path2/ffmpeg";
    QTest::newRow("win: PATH finds the .exe variant")
        << "win32" << QStringList{"path2/ffmpeg.exe"} << "ffmpeg" << "path2/ffmpeg.exe"
        << "Found ffmpeg via PATH (ffmpeg.exe): {}/path2/ffmpeg.exe";
    QTest::newRow("common folders in order")
        << "linux" << QStringList{"usrlocal/ffmpeg", "usrbin/ffmpeg"} << "ffmpeg" << "usrlocal/ffmpeg"
        << "Found ffmpeg at system location: {}/usrlocal/ffmpeg";
    // Unlike the PATH row with '!', a common folder accepts the file without execute bits.
    QTest::newRow("common folder: the .exe variant, no execute bit needed")
        << "linux" << QStringList{"usrbin/ffmpeg.exe!"} << "ffmpeg" << "usrbin/ffmpeg.exe"
        << "Found ffmpeg at system location: {}/usrbin/ffmpeg.exe";
    // The only ffmpeg entry is a folder and PATH holds only ffprobe. The bare name comes back so
    // that the system can try to resolve it.
    QTest::newRow("nothing anywhere: bare ffmpeg")
        << "linux" << QStringList{"app/ffmpeg/", "path1/ffprobe"} << "ffmpeg" << "ffmpeg"
        << "Using system ffmpeg fallback";
    QTest::newRow("nothing anywhere: bare ffprobe on win")
        << "win32" << QStringList{"path1/ffmpeg.exe"} << "ffprobe" << "ffprobe" << "Using system ffprobe fallback";
}

void TestToolLocation::search_order() {
    QFETCH(QString, platform);
    QFETCH(QStringList, files);
    QFETCH(QString, executable);
    QFETCH(QString, expected);
    QFETCH(QString, log_line);
    Tree tree;
    tree.make(files);
    // The capture starts before the lookup so every message the lookup logs is collected.
    test::LogCapture log;
    const QString found = find_tool(tree.context(platform), executable);
    // Tree-relative rows are turned into absolute paths, while bare-name rows are compared as they
    // are.
    const QString want = expected.contains(QLatin1Char('/')) ? tree.at(expected) : expected;
    QCOMPARE(found, want);
    // The "{}" placeholder becomes the temporary folder's path. On failure, the whole captured log
    // is printed.
    QVERIFY2(log.text().contains(QString(log_line).replace(QStringLiteral("{}"), tree.dir.path())),
             qPrintable(log.text()));
    // Every row except a bundled hit expects the provider step to have logged that it was
    // unavailable, since this context sets no provider.
    QVERIFY(log.text().contains(QStringLiteral("FFmpeg provider not available: ")) ||
            log_line.startsWith(QStringLiteral("Using bundled")));
}

void TestToolLocation::provider_step_data() {
    QTest::addColumn<QStringList>("files");
    // An empty string is mapped to a null QString further down, which means the provider reports
    // no path.
    QTest::addColumn<QString>("provider_ffmpeg");  // "" none; relative to the tree
    QTest::addColumn<QString>("provider_ffprobe");
    QTest::addColumn<int>("failure");  // 0 none, 1 adding paths fails, 2 asking for paths fails
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("log_line");
    QTest::addColumn<int>("get_calls");

    QTest::newRow("ffprobe from the provider") << QStringList{"prov/ffmpeg", "prov/ffprobe", "path1/ffprobe"}
                                               << "prov/ffmpeg" << "prov/ffprobe" << 0 << "ffprobe"
                                               << "prov/ffprobe" << "Using provider ffprobe: {}/prov/ffprobe" << 1;
    QTest::newRow("ffmpeg from the provider") << QStringList{"prov/ffmpeg", "prov/ffprobe", "path1/ffmpeg"}
                                              << "prov/ffmpeg" << "prov/ffprobe" << 0 << "ffmpeg" << "prov/ffmpeg"
                                              << "Using provider ffmpeg: {}/prov/ffmpeg" << 1;
    QTest::newRow("provider without ffprobe: PATH") << QStringList{"prov/ffmpeg", "path1/ffprobe"} << "prov/ffmpeg"
                                                    << "" << 0 << "ffprobe" << "path1/ffprobe"
                                                    << "Found ffprobe via PATH (ffprobe): {}/path1/ffprobe" << 1;
    // The provider names a file that was never made, so PATH is used even though the provider was
    // asked once.
    QTest::newRow("provider path that does not exist") << QStringList{"path1/ffmpeg"} << "prov/ffmpeg" << "" << 0
                                                       << "ffmpeg" << "path1/ffmpeg"
                                                       << "Found ffmpeg via PATH (ffmpeg): {}/path1/ffmpeg" << 1;
    // When add_paths throws, the lookup never calls get_paths, so the expected call count is 0.
    QTest::newRow("adding paths fails: no second request")
        << QStringList{"prov/ffmpeg", "path1/ffmpeg"} << "prov/ffmpeg" << "" << 1 << "ffmpeg" << "path1/ffmpeg"
        << "FFmpeg provider not available: cannot extend the search path" << 0;
    QTest::newRow("asking fails") << QStringList{"prov/ffmpeg", "usrbin/ffmpeg"} << "prov/ffmpeg" << "" << 2
                                  << "ffmpeg" << "usrbin/ffmpeg" << "FFmpeg provider not available: download failed"
                                  << 1;
    // A bundled hit ends the search before the provider is consulted, so get_paths is never
    // called.
    QTest::newRow("bundled comes first") << QStringList{"prov/ffmpeg", "app/ffmpeg"} << "prov/ffmpeg" << "" << 0
                                         << "ffmpeg" << "app/ffmpeg" << "Using bundled ffmpeg: {}/app/ffmpeg" << 0;
}

void TestToolLocation::provider_step() {
    QFETCH(QStringList, files);
    QFETCH(QString, provider_ffmpeg);
    QFETCH(QString, provider_ffprobe);
    QFETCH(int, failure);
    QFETCH(QString, executable);
    QFETCH(QString, expected);
    QFETCH(QString, log_line);
    QFETCH(int, get_calls);
    Tree tree;
    tree.make(files);
    StandInProvider provider;
    // Provider paths are made absolute inside the tree so they compare equal to the expected
    // result.
    provider.ffmpeg = provider_ffmpeg.isEmpty() ? QString() : tree.at(provider_ffmpeg);
    provider.ffprobe = provider_ffprobe.isEmpty() ? QString() : tree.at(provider_ffprobe);
    provider.fail_add = failure == 1;
    provider.fail_get = failure == 2;
    // All provider rows use linux, so no PATH extensions are tried.
    ToolSearchContext context = tree.context(QStringLiteral("linux"));
    // The context holds a pointer to the local provider, which lives until the end of this slot.
    context.provider = &provider;
    test::LogCapture log;
    QCOMPARE(find_tool(context, executable), tree.at(expected));
    QVERIFY2(log.text().contains(QString(log_line).replace(QStringLiteral("{}"), tree.dir.path())),
             qPrintable(log.text()));
    // Checks how many times the lookup asked the provider for paths, not just what it returned.
    QCOMPARE(provider.get_calls, get_calls);
}

// Reuses one context across three calls. The first call on an empty tree gives the bare name.
// Adding path2/ffmpeg changes the answer, and adding app/ffmpeg changes it again, so no earlier
// result is kept between calls.
void TestToolLocation::searches_afresh_every_call() {
    Tree tree;
    const ToolSearchContext context = tree.context(QStringLiteral("linux"));
    QCOMPARE(find_tool(context, QStringLiteral("ffmpeg")), QStringLiteral("ffmpeg"));
    tree.make({"path2/ffmpeg"});
    QCOMPARE(find_tool(context, QStringLiteral("ffmpeg")), tree.at("path2/ffmpeg"));
    tree.make({"app/ffmpeg"});
    QCOMPARE(find_tool(context, QStringLiteral("ffmpeg")), tree.at("app/ffmpeg"));
}

void TestToolLocation::running_process_context() {
    // The real lookup reads PATH at every call: a stand-in put first on PATH wins
    // (nothing is bundled beside the test program).
    Tree tree;
    tree.make({"path1/ffprobe"});
    const QByteArray old_path = qgetenv("PATH");
    // ':' is the linux PATH separator. The tree folder goes first so it shadows any installed
    // ffprobe.
    qputenv("PATH", tree.at("path1").toUtf8() + ':' + old_path);
    const QString found = get_ffmpeg_path(QStringLiteral("ffprobe"));
    // PATH is restored before the comparison so that a failing QCOMPARE cannot leave the process
    // with the changed PATH.
    qputenv("PATH", old_path);
    QCOMPARE(found, tree.at("path1/ffprobe"));

    // These checks expect the test to run on linux, with three base folders and ten common
    // folders. The sixth common folder is the user's ~/.local/bin.
    const ToolSearchContext context = current_tool_search_context();
    QCOMPARE(context.platform, QStringLiteral("linux"));
    QCOMPARE(context.base_dirs.size(), 3);
    QCOMPARE(context.common_dirs.size(), 10);
    QCOMPARE(context.common_dirs.at(5), QDir::homePath() + QStringLiteral("/.local/bin"));
}

void TestToolLocation::bare_name_fails_to_start() {
    Tree tree;
    // The name exists nowhere in the tree, so the lookup returns it unchanged.
    const QString tool = find_tool(tree.context(QStringLiteral("linux")), QStringLiteral("ffmpeg-absent-tool"));
    QCOMPARE(tool, QStringLiteral("ffmpeg-absent-tool"));
    // Running the bare name must fail at start-up rather than produce output. The result therefore
    // reports that nothing started and gives a non-empty error.
    const ProcessResult result = run_collected({tool, QStringLiteral("-version")});
    QVERIFY(!result.started);
    QVERIFY(!result.error.isEmpty());
}

// Builds main() for this test class without creating a GUI application.
QW_TEST_GUILESS_MAIN(TestToolLocation)
#include "test_tool_location.moc"
