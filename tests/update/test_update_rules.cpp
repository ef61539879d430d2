// The update decisions as plain functions: versions, manifest choice, download
// names and folders, progress figures, and the installer hand-off's commands.
#include "common/test_main.h"
#include "update/update_manager.h"
#include "update/update_rules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace qw::update;

// Registers the list of version parts as a Qt meta-type so it can serve as a QTest data column in
// parse_version_data and be compared with QCOMPARE.
Q_DECLARE_METATYPE(qw::update::VersionParts)

namespace {

const QString ORIGIN = QStringLiteral("https://updates.test");

// Records the hand-off calls; answers with the configured errors.
class RecordingRunner final : public InstallerRunner {
public:
    // Text returned by verify_signature; empty means the check passed, and any other text means it
    // failed.
    QString verify_error;
    // Text returned by both start_detached and shell_open; empty means the hand-off succeeded.
    QString open_error;
    // Each hand-off call in order, as one line per call, so a test can compare the exact sequence,
    // including calls that never happened.
    QStringList calls;
    QString start_detached(const QString& program, const QStringList& arguments) override {
        // Joins the program and its arguments with spaces so an expected row such as "xdg-open %1"
        // can be written as a single string.
        calls << (QStringList{program} + arguments).join(QLatin1Char(' '));
        return open_error;
    }
    QString shell_open(const QString& path) override {
        calls << QStringLiteral("shell-open ") + path;
        return open_error;
    }
    QString verify_signature(const QString& path) override {
        calls << QStringLiteral("verify ") + path;
        return verify_error;
    }
};

}  // namespace

// Data-driven Qt tests: each slot ending in _data fills a table with addColumn/newRow, and the
// slot of the same name without the suffix runs once per row, reading it with QFETCH or checking
// it against a column with QTEST.
class TestUpdateRules : public QObject {
    Q_OBJECT
private slots:
    void origin_is_reserved_test_domain();
    void parse_version_data();
    void parse_version();
    void compare_versions_data();
    void compare_versions();
    void manifest_value_text_data();
    void manifest_value_text();
    void read_manifest_data();
    void read_manifest();
    void is_https_url_data();
    void is_https_url();
    void download_file_name_data();
    void download_file_name();
    void download_destination_dir();
    void parse_content_length_data();
    void parse_content_length();
    void progress_text_data();
    void progress_text();
    void normalize_sha256_data();
    void normalize_sha256();
    void launch_installer_data();
    void launch_installer();
    void launch_installer_missing_program();
};

void TestUpdateRules::origin_is_reserved_test_domain() {
    // A build without its own setting must never reach a real server.
    QVERIFY(update_server_origin().startsWith(QLatin1String("https://")));
    // A trailing slash would double up with the "/assets/..." path joined on below.
    QVERIFY(!update_server_origin().endsWith(QLatin1Char('/')));
    QVERIFY2(QUrl(update_server_origin()).host().endsWith(QLatin1String(".example")), qPrintable(update_server_origin()));
    QCOMPARE(default_manifest_url(), update_server_origin() + QStringLiteral("/assets/downloads/manifest.json"));
}

// Parsing splits on dots, keeps each part's leading digits after trimming white space, and writes
// 0 where a part starts with a non-digit or is empty. It then drops leading zeros within a part
// and removes trailing zero parts, so "1.0.0" gives just "1".
void TestUpdateRules::parse_version_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<VersionParts>("parts");
    QTest::newRow("plain") << "1.2.3" << VersionParts{"1", "2", "3"};
    QTest::newRow("trailing zeros go") << "1.0.0" << VersionParts{"1"};
    QTest::newRow("all zeros") << "0.0.0" << VersionParts{};
    QTest::newRow("empty") << "" << VersionParts{};
    QTest::newRow("no dot") << "7" << VersionParts{"7"};
    // White space around each part is ignored: "  1. 2 .3\t" reads as 1, 2, 3.
    QTest::newRow("white space") << "  1. 2 .3\t" << VersionParts{"1", "2", "3"};
    // Only the leading digits of a part count: "3-beta" gives 3 and "10rc1" gives 10.
    QTest::newRow("suffixes") << "3-beta.10rc1.4" << VersionParts{"3", "10", "4"};
    QTest::newRow("letter first is 0") << "beta2.5" << VersionParts{"0", "5"};
    // "beta2" becomes 0, and because it is a trailing zero part it is dropped, leaving 1, 2.
    QTest::newRow("suffix part at end") << "1.2.beta2" << VersionParts{"1", "2"};
    QTest::newRow("leading zeros") << "007.08" << VersionParts{"7", "8"};
    // An empty part between two dots counts as 0, and it stays because a later part is non-zero.
    QTest::newRow("empty middle part") << "1..2" << VersionParts{"1", "0", "2"};
    // The "v" makes the first part non-numeric, so it reads as 0, not 1.
    QTest::newRow("v prefix") << "v1.2" << VersionParts{"0", "2"};
    // Parts are kept as digit strings, so a number wider than any integer type neither overflows
    // nor loses digits.
    QTest::newRow("huge number") << "123456789012345678901234.5" << VersionParts{"123456789012345678901234", "5"};
    // Only ASCII 0-9 count as digits; the Arabic-Indic one makes the first part 0.
    QTest::newRow("non-ASCII digit is no digit") << QString::fromUtf8("\u0661.2") << VersionParts{"0", "2"};
}

void TestUpdateRules::parse_version() {
    QFETCH(QString, text);
    QFETCH(VersionParts, parts);
    QCOMPARE(qw::update::parse_version(text), parts);
}

void TestUpdateRules::compare_versions_data() {
    QTest::addColumn<QString>("latest");
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("order");
    QTest::addColumn<QString>("latest_parts");
    QTest::addColumn<QString>("current_parts");
    QTest::newRow("minor newer") << "0.17.0" << "0.16.7" << 1 << "(0, 17, 0)" << "(0, 16, 7)";
    // Parts compare as numbers, so 10 beats 9 even though "10" sorts before "9" as text.
    QTest::newRow("numeric not text") << "1.2.10" << "1.2.9" << 1 << "(1, 2, 10)" << "(1, 2, 9)";
    QTest::newRow("1.0 equals 1.0.0") << "1.0" << "1.0.0" << 0 << "(1)" << "(1)";
    QTest::newRow("extra zero") << "0.16.7" << "0.16.7.0" << 0 << "(0, 16, 7)" << "(0, 16, 7)";
    // Suffixes are dropped before comparing, so a pre-release or hotfix tag on the same numbers
    // counts as equal and does not offer an update.
    QTest::newRow("pre-release is not newer") << "1.2.3-beta" << "1.2.3" << 0 << "(1, 2, 3)" << "(1, 2, 3)";
    QTest::newRow("hotfix suffix") << "0.16.7-hotfix" << "0.16.7" << 0 << "(0, 16, 7)" << "(0, 16, 7)";
    QTest::newRow("older") << "0.16.6" << "0.16.7" << -1 << "(0, 16, 6)" << "(0, 16, 7)";
    QTest::newRow("longer is newer") << "1.2.0.1" << "1.2" << 1 << "(1, 2, 0, 1)" << "(1, 2, 0, 0)";
    QTest::newRow("nothing vs nothing") << "0.0.0" << "" << 0 << "()" << "()";
    // "null" parses to no parts and is then padded to three zeros to match "0.0.1", which makes it
    // older.
    QTest::newRow("null text is 0") << "null" << "0.0.1" << -1 << "(0, 0, 0)" << "(0, 0, 1)";
    // These exceed the 64-bit unsigned range, and the comparison still tells them apart by their
    // exact digits.
    QTest::newRow("huge numbers exact") << "18446744073709551617" << "18446744073709551616" << 1
                                        << "(18446744073709551617)" << "(18446744073709551616)";
    // A part with more digits is larger, since leading zeros are already stripped; "100" beats
    // "99" although "1" sorts before "9" as text.
    QTest::newRow("more digits wins") << "100" << "99" << 1 << "(100)" << "(99)";
}

void TestUpdateRules::compare_versions() {
    QFETCH(QString, latest);
    QFETCH(QString, current);
    QFETCH(int, order);
    const VersionComparison c = qw::update::compare_versions(latest, current);
    QCOMPARE(c.order, order);
    QTEST(format_version_parts(c.latest_parts), "latest_parts");
    QTEST(format_version_parts(c.current_parts), "current_parts");
}

// Turns any JSON value into version text: strings are trimmed, numbers printed, and other values
// serialised compactly.
void TestUpdateRules::manifest_value_text_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("text");
    QTest::newRow("string") << R"("0.17.0")" << "0.17.0";
    QTest::newRow("string trimmed") << R"("  0.17.0 ")" << "0.17.0";
    // JSON 1.10 is a double and prints in its shortest form, 1.1, so a numeric version loses its
    // trailing zero.
    QTest::newRow("real shortest") << "1.10" << "1.1";
    QTest::newRow("integer") << "2" << "2";
    // The integer fits in unsigned 64 bits and is printed without going through a double, so no
    // digits are lost.
    QTest::newRow("big integer exact") << "12345678901234567890" << "12345678901234567890";
    QTest::newRow("null") << "null" << "null";
    QTest::newRow("true") << "true" << "true";
    QTest::newRow("object") << R"({"a":1})" << R"({"a":1})";
    QTest::newRow("array") << "[1,2]" << "[1,2]";
}

void TestUpdateRules::manifest_value_text() {
    QFETCH(QString, json);
    QFETCH(QString, text);
    QCOMPARE(qw::update::manifest_value_text(nlohmann::json::parse(json.toStdString())), text);
    // Whatever the value, the text never starts with a digit unless it is a number or a version.
    const QString t = qw::update::manifest_value_text(nlohmann::json::parse(json.toStdString()));
    // Objects, arrays, null and true all start with a non-digit, so parse_version reads them as a
    // single 0 part, which is then dropped as a trailing zero.
    if (json.startsWith(QLatin1Char('{')) || json.startsWith(QLatin1Char('[')) || json == QLatin1String("null") ||
        json == QLatin1String("true"))
        QVERIFY(qw::update::parse_version(t).isEmpty());
}

void TestUpdateRules::read_manifest_data() {
    QTest::addColumn<QString>("manifest");
    QTest::addColumn<QString>("slug");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("processor");
    QTest::addColumn<bool>("has_entry");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("sha256");
    QTest::addColumn<QString>("error");  // a ManifestError containing this, or "" for none

    // The slug that names the application's wrapper object in these manifests.
    const QString q = QStringLiteral("quiltwick");
    // The defaults leave notes, digest and error empty, so most rows give only what they check.
    auto row = [&](const char* name, const char* manifest, const QString& slug, const char* platform,
                   const char* processor, bool has, const char* key, const char* version, const char* url,
                   const char* notes = "", const char* sha = "", const char* error = "") {
        QTest::newRow(name) << QString::fromUtf8(manifest) << slug << QString::fromLatin1(platform)
                            << QString::fromLatin1(processor) << has << QString::fromLatin1(key)
                            << QString::fromUtf8(version) << QString::fromUtf8(url) << QString::fromUtf8(notes)
                            << QString::fromLatin1(sha) << QString::fromLatin1(error);
    };
    // With a wrapper object named by the slug, the platform entry is read inside it, and a
    // relative URL is joined to ORIGIN.
    row("wrapper, relative url", R"({"quiltwick":{"windows":{"version":"0.17.0","url":"/files/setup.exe"}}})", q,
        "win32", "", true, "windows", "0.17.0", "https://updates.test/files/setup.exe");
    // Without the wrapper, the whole document serves as the application entry.
    row("no wrapper", R"({"windows":{"version":"0.17.0","url":"/files/setup.exe"}})", q, "win32", "", true,
        "windows", "0.17.0", "https://updates.test/files/setup.exe");
    // When the wrapper exists, top-level platform entries and other applications are ignored.
    row("wrapper wins over siblings",
        R"({"other":{"windows":{"version":"9"}},"windows":{"version":"8"},"quiltwick":{"windows":{"version":"0.17.0"}}})",
        q, "win32", "", true, "windows", "0.17.0", "");
    // An empty slug skips the wrapper lookup, so the top-level "windows" entry with version 5
    // wins.
    row("empty slug reads the whole document", R"({"quiltwick":{"windows":{"version":"1"}},"windows":{"version":"5"}})",
        "", "win32", "", true, "windows", "5", "");
    // An ARM Mac looks for "macos_arm64" first and falls back to "macos". The offer still reports
    // the preferred key.
    row("mac arm, only macos", R"({"macos":{"version":"2","url":"https://cdn.test/q.dmg"}})", q, "darwin", "arm", true,
        "macos_arm64", "2", "https://cdn.test/q.dmg");
    // An empty arm entry also falls back, and processor names match without regard to case and
    // under several spellings (arm, ARM64, aarch64).
    row("mac arm, empty arm entry", R"({"macos_arm64":{},"macos":{"version":"2"}})", q, "darwin", "ARM64", true,
        "macos_arm64", "2", "");
    row("mac arm entry preferred", R"({"macos_arm64":{"version":"4"},"macos":{"version":"2"}})", q, "darwin",
        "aarch64", true, "macos_arm64", "4", "");
    // A non-ARM processor such as i386 selects "macos_x86_64" and ignores the arm entry.
    row("mac intel", R"({"macos_x86_64":{"version":"3"},"macos_arm64":{"version":"4"}})", q, "darwin", "i386", true,
        "macos_x86_64", "3", "");
    row("mac without any entry", R"({"windows":{"version":"3"}})", q, "darwin", "i386", false, "macos_x86_64", "", "");
    // Platform strings that only start with "linux", such as "linux2", still map to the "linux"
    // key.
    row("linux variant identifier", R"({"linux":{"version":"1.5"}})", q, "linux2", "", true, "linux", "1.5", "");
    // The version is taken from the platform entry's "version", then its "latest_version", then
    // the application's "version", and "0.0.0" when none of these exist.
    row("application version", R"({"version":"1.5","linux":{"url":"https://x.test/a.bin"}})", q, "linux", "", true,
        "linux", "1.5", "https://x.test/a.bin");
    row("no version anywhere", R"({"linux":{"url":"https://x.test/a.bin"}})", q, "linux", "", true, "linux", "0.0.0",
        "https://x.test/a.bin");
    row("latest_version second", R"({"version":"7","linux":{"latest_version":"2.0"}})", q, "linux", "", true, "linux",
        "2.0", "");
    // A present null version wins over latest_version and turns into the text "null" instead of
    // being skipped.
    row("null version is present", R"({"linux":{"version":null,"latest_version":"9"}})", q, "linux", "", true,
        "linux", "null", "");
    // The application-level latest_version is never consulted, so the version falls to "0.0.0".
    row("application latest_version unread", R"({"latest_version":"9","linux":{"url":"/a.bin"}})", q, "linux", "",
        true, "linux", "0.0.0", "https://updates.test/a.bin");
    row("number version", R"({"linux":{"version":1.10}})", q, "linux", "", true, "linux", "1.1", "");
    // Application-level fallback_url and release_notes apply when the platform entry has none of
    // its own.
    row("fallback url and notes", R"({"fallback_url":"https://x.test/f.bin","release_notes":"app notes","linux":{"version":"1"}})",
        q, "linux", "", true, "linux", "1", "https://x.test/f.bin", "app notes");
    row("platform notes first", R"({"release_notes":"app","linux":{"version":"1","release_notes":"<b>new</b>"}})", q,
        "linux", "", true, "linux", "1", "", "<b>new</b>");
    // An empty platform url counts as set, so fallback_url is not used.
    row("empty url stays empty", R"({"fallback_url":"https://x.test/f.bin","linux":{"version":"1","url":""}})", q,
        "linux", "", true, "linux", "1", "");
    row("no entry for platform", R"({"windows":{"version":"1"}})", q, "linux", "", false, "linux", "", "");
    // A platform with no known key yields an empty key and no entry, whatever the document holds.
    row("other platform", R"({"windows":{"version":"1"},"linux":{"version":"1"}})", q, "freebsd", "", false, "", "",
        "");
    // An unknown platform returns before the document is checked, so an array raises no error
    // here, unlike the "array document" row below.
    row("other platform, array document", R"([1,2])", q, "sunos", "", false, "", "", "");
    // Null, false, 0, an empty string and an empty array all count as no entry instead of an
    // error.
    row("null entry", R"({"linux":null})", q, "linux", "", false, "linux", "", "");
    row("false entry", R"({"linux":false})", q, "linux", "", false, "linux", "", "");
    row("zero entry", R"({"linux":0})", q, "linux", "", false, "linux", "", "");
    row("empty text entry", R"({"linux":""})", q, "linux", "", false, "linux", "", "");
    row("empty array entry", R"({"linux":[]})", q, "linux", "", false, "linux", "", "");
    // A supplied digest is trimmed and lower-cased before it is stored.
    row("sha256 normalised", R"({"linux":{"version":"2","sha256":" ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789 "}})",
        q, "linux", "", true, "linux", "2", "", "", "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
    // Content the format does not allow.
    row("array document", R"(["x"])", q, "linux", "", false, "", "", "", "", "", "application entry");
    row("number document", "5", q, "win32", "", false, "", "", "", "", "", "application entry");
    row("wrapper not an object", R"({"quiltwick":"soon"})", q, "linux", "", false, "", "", "", "", "",
        "application entry");
    // A non-empty string where an object is expected is an error, unlike the empty string above.
    row("entry not an object", R"({"linux":"1.2"})", q, "linux", "", false, "", "", "", "", "", "platform entry");
    row("url a number", R"({"linux":{"version":"2","url":5}})", q, "linux", "", false, "", "", "", "", "", "\"url\"");
    row("url null", R"({"linux":{"version":"2","url":null}})", q, "linux", "", false, "", "", "", "", "", "\"url\"");
    row("fallback_url an object", R"({"fallback_url":{},"linux":{"version":"2"}})", q, "linux", "", false, "", "", "",
        "", "", "\"fallback_url\"");
    row("notes a number", R"({"linux":{"version":"2","release_notes":3}})", q, "linux", "", false, "", "", "", "", "",
        "\"release_notes\"");
    // A digest that is not 64 hex digits is rejected instead of being stored empty.
    row("sha256 not a digest", R"({"linux":{"version":"2","sha256":"abc"}})", q, "linux", "", false, "", "", "", "",
        "", "sha256");
}

void TestUpdateRules::read_manifest() {
    QFETCH(QString, manifest);
    QFETCH(QString, slug);
    QFETCH(QString, platform);
    QFETCH(QString, processor);
    QFETCH(QString, error);
    const nlohmann::json doc = nlohmann::json::parse(manifest.toStdString());
    // Error rows only pass if read_manifest throws, and they check no other columns.
    if (!error.isEmpty()) {
        try {
            qw::update::read_manifest(doc, slug, platform, processor, ORIGIN);
            QFAIL("no ManifestError");
        } catch (const ManifestError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(error), e.what());
        }
        return;
    }
    const ManifestOffer offer = qw::update::read_manifest(doc, slug, platform, processor, ORIGIN);
    QTEST(offer.has_entry, "has_entry");
    QTEST(offer.platform_key, "key");
    // The remaining columns are meaningful only when an entry was found.
    if (!offer.has_entry) return;
    QTEST(offer.latest_version, "version");
    QTEST(offer.download_url, "url");
    QTEST(offer.release_notes, "notes");
    QTEST(offer.sha256, "sha256");
}

// The scheme matches without regard to case, and a host is required.
void TestUpdateRules::is_https_url_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("https");
    QTest::newRow("https") << "https://h.test/a.exe" << true;
    QTest::newRow("upper-case scheme") << "HTTPS://h.test/a.exe" << true;
    QTest::newRow("http") << "http://h.test/a.exe" << false;
    QTest::newRow("file") << "file:///tmp/a.exe" << false;
    QTest::newRow("no host") << "https:///a.exe" << false;
    QTest::newRow("relative") << "/a.exe" << false;
    QTest::newRow("empty") << "" << false;
}

void TestUpdateRules::is_https_url() {
    QFETCH(QString, url);
    QTEST(qw::update::is_https_url(QUrl(url)), "https");
}

// The name is the last path segment of the URL, with the query ignored. When that segment has no
// dot or is unusable, a per-platform default name is used.
void TestUpdateRules::download_file_name_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("processor");
    QTest::addColumn<QString>("name");
    QTest::newRow("name with query") << "https://h.test/files/Setup-1.2.exe?x=1&y=/z.exe" << "linux" << ""
                                     << "Setup-1.2.exe";
    QTest::newRow("no dot, windows") << "https://h.test/download" << "win32" << "" << "Quiltwick_Setup.exe";
    QTest::newRow("no dot, mac arm") << "https://h.test/download" << "darwin" << "arm" << "Quiltwick_macOS_arm64.dmg";
    QTest::newRow("no dot, mac intel") << "https://h.test/download" << "darwin" << "i386"
                                       << "Quiltwick_macOS_x86_64.dmg";
    QTest::newRow("no dot, linux") << "https://h.test/download" << "linux" << "" << "Quiltwick_Update.bin";
    QTest::newRow("trailing slash") << "https://h.test/files/" << "linux" << "" << "Quiltwick_Update.bin";
    // Only the final segment is checked for a dot, so "v1.2" in a folder does not count.
    QTest::newRow("dot only in folder") << "https://h.test/v1.2/download" << "linux" << "" << "Quiltwick_Update.bin";
    QTest::newRow("not percent-decoded") << "https://h.test/a%20b.exe" << "win32" << "" << "a%20b.exe";
    // On Windows a backslash also separates path segments, so only "y.exe" remains. On other
    // platforms it stays part of the name.
    QTest::newRow("backslash on windows") << "https://h.test/x\\y.exe" << "win32" << "" << "y.exe";
    QTest::newRow("backslash elsewhere") << "https://h.test/x\\y.exe" << "linux" << "" << "x\\y.exe";
    // ".." contains a dot but is refused as a name, so the default applies.
    QTest::newRow("parent folder name") << "https://h.test/a/.." << "linux" << "" << "Quiltwick_Update.bin";
    // On Windows a colon in the name falls back to the default, while Linux keeps "a:b.exe".
    QTest::newRow("stream name on windows") << "https://h.test/a:b.exe" << "win32" << "" << "Quiltwick_Setup.exe";
    QTest::newRow("colon elsewhere") << "https://h.test/a:b.exe" << "linux" << "" << "a:b.exe";
}

void TestUpdateRules::download_file_name() {
    QFETCH(QString, url);
    QFETCH(QString, platform);
    QFETCH(QString, processor);
    QTEST(qw::update::download_file_name(url, platform, processor), "name");
}

// The order is: a chosen folder if given, else the home's Downloads if it exists as a folder, else
// the temporary folder.
void TestUpdateRules::download_destination_dir() {
    QTemporaryDir home;
    QTemporaryDir temp;
    QCOMPARE(qw::update::download_destination_dir(QString(), home.path(), temp.path()), temp.path());
    // A plain file named Downloads must not be used as the destination.
    QFile plain(home.filePath(QStringLiteral("Downloads")));  // a file, not a folder
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QCOMPARE(qw::update::download_destination_dir(QString(), home.path(), temp.path()), temp.path());
    QVERIFY(plain.remove());
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Downloads")));
    QCOMPARE(qw::update::download_destination_dir(QString(), home.path(), temp.path()),
             QDir(home.path()).filePath(QStringLiteral("Downloads")));
    // A chosen folder is returned as given, without checking that it exists.
    QCOMPARE(qw::update::download_destination_dir(QStringLiteral("/chosen"), home.path(), temp.path()),
             QStringLiteral("/chosen"));
}

// The header is absent when "present" is false, which gives 0. A present header that is not a
// whole non-negative number within qint64 gives -1, as does an empty one.
void TestUpdateRules::parse_content_length_data() {
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("present");
    QTest::addColumn<qint64>("value");
    QTest::newRow("missing") << QByteArray() << false << qint64(0);
    QTest::newRow("number") << QByteArray("123") << true << qint64(123);
    QTest::newRow("spaces") << QByteArray(" 42 ") << true << qint64(42);
    QTest::newRow("zero") << QByteArray("0") << true << qint64(0);
    QTest::newRow("letters") << QByteArray("12a") << true << qint64(-1);
    QTest::newRow("negative") << QByteArray("-5") << true << qint64(-1);
    QTest::newRow("real") << QByteArray("1.5") << true << qint64(-1);
    QTest::newRow("empty") << QByteArray("") << true << qint64(-1);
    QTest::newRow("overflow") << QByteArray("99999999999999999999999") << true << qint64(-1);
}

void TestUpdateRules::parse_content_length() {
    QFETCH(QByteArray, header);
    QFETCH(bool, present);
    QTEST(qw::update::parse_content_length(header, present), "value");
}

// The percent is received times 100 divided by total, cut down to a whole number. Sizes are bytes
// divided by 1048576 with one decimal, so 13107200 bytes show as 12.5 MB.
void TestUpdateRules::progress_text_data() {
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("text");
    QTest::newRow("half") << qint64(13107200) << qint64(26214400) << 50 << "Downloading... 50% (12.5 MB / 25.0 MB)";
    // 199 of 200 is 99.5%, which is cut to 99 instead of rounded, so 100 is shown only when the
    // download is complete.
    QTest::newRow("truncated percent") << qint64(199) << qint64(200) << 99 << "Downloading... 99% (0.0 MB / 0.0 MB)";
    QTest::newRow("third") << qint64(1) << qint64(3) << 33 << "Downloading... 33% (0.0 MB / 0.0 MB)";
    QTest::newRow("complete") << qint64(1048576) << qint64(1048576) << 100 << "Downloading... 100% (1.0 MB / 1.0 MB)";
    // With no total, the percent is 0 and the text shows only the received size.
    QTest::newRow("no total") << qint64(83886080) << qint64(0) << 0 << "Downloading... (80.0 MB)";
    QTest::newRow("nothing yet") << qint64(0) << qint64(0) << 0 << "Downloading... (0.0 MB)";
}

void TestUpdateRules::progress_text() {
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(int, percent);
    QCOMPARE(download_percent(received, total), percent);
    QTEST(download_progress_text(percent, received, total), "text");
}

// A valid digest is trimmed and lower-cased, and anything that is not exactly 64 hex digits gives
// an empty string.
void TestUpdateRules::normalize_sha256_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digest");
    const QString d = QStringLiteral("0123456789abcdef").repeated(4);
    QTest::newRow("lower") << d << d;
    QTest::newRow("upper and spaces") << " " + d.toUpper() + "\n" << d;
    QTest::newRow("short") << d.left(63) << "";
    QTest::newRow("long") << d + "0" << "";
    QTest::newRow("not hex") << d.left(63) + "g" << "";
    QTest::newRow("empty") << "" << "";
}

void TestUpdateRules::normalize_sha256() {
    QFETCH(QString, text);
    QTEST(qw::update::normalize_sha256(text), "digest");
}

// Windows verifies the signature before shell-open. Linux and other platforms use xdg-open, and
// macOS uses open, without a signature check.
void TestUpdateRules::launch_installer_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("verify_error");
    QTest::addColumn<QString>("open_error");
    QTest::addColumn<int>("result");         // a LaunchResult
    QTest::addColumn<QStringList>("calls");  // "%1" is the file's path
    const int launched = int(LaunchResult::Launched), failed = int(LaunchResult::Failed),
              unverified = int(LaunchResult::Unverified);
    QTest::newRow("linux") << "linux" << "" << "" << launched << QStringList{"xdg-open %1"};
    QTest::newRow("linux without xdg-open") << "linux" << "" << "execvp: No such file or directory" << failed
                                            << QStringList{"xdg-open %1"};
    QTest::newRow("mac") << "darwin" << "" << "" << launched << QStringList{"open %1"};
    QTest::newRow("windows signed") << "win32" << "" << "" << launched << QStringList{"verify %1", "shell-open %1"};
    // A failed signature check returns Unverified and stops before any open call.
    QTest::newRow("windows unsigned is never opened") << "win32" << "no signature" << "" << unverified
                                                      << QStringList{"verify %1"};
    QTest::newRow("windows signed by another is never opened")
        << "win32" << "the file is not signed by Brindlemoor LLC" << "" << unverified << QStringList{"verify %1"};
    // A refusal by the shell after a passed check is Failed, not Unverified.
    QTest::newRow("windows shell refuses") << "win32" << "" << "access denied" << failed
                                           << QStringList{"verify %1", "shell-open %1"};
    QTest::newRow("other platform") << "freebsd" << "" << "" << launched << QStringList{"xdg-open %1"};
}

void TestUpdateRules::launch_installer() {
    QFETCH(QString, platform);
    QFETCH(QStringList, calls);
    QTemporaryDir dir;
    // The space in the name checks that a path with a space is handed on whole.
    const QString path = dir.filePath(QStringLiteral("Setup 1.exe"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    QFETCH(QString, verify_error);
    QFETCH(QString, open_error);
    RecordingRunner runner;
    runner.verify_error = verify_error;
    runner.open_error = open_error;
    QString detail;
    QTEST(int(qw::update::launch_installer(path, platform, runner, &detail)), "result");
    // The detail holds the error that ended the hand-off: the verify error if there was one,
    // otherwise the open error, and empty on success.
    QCOMPARE(detail, verify_error.isEmpty() ? open_error : verify_error);
    // Puts the real file path into each expected call.
    for (QString& c : calls) c = c.arg(path);
    QCOMPARE(runner.calls, calls);

    // A missing file is never handed on.
    RecordingRunner untouched;
    // Both the missing file and the empty path must fail before the runner is touched; the check
    // below covers both calls.
    QCOMPARE(qw::update::launch_installer(dir.filePath(QStringLiteral("gone.exe")), platform, untouched),
             LaunchResult::Failed);
    QCOMPARE(qw::update::launch_installer(QString(), platform, untouched), LaunchResult::Failed);
    QVERIFY(untouched.calls.isEmpty());
}

void TestUpdateRules::launch_installer_missing_program() {
    // The real runner reports a program that is not there instead of claiming success.
    auto runner = make_system_installer_runner();
    // A program that cannot be started must come back as error text, not as success.
    QVERIFY(!runner->start_detached(QStringLiteral("quiltwick-no-such-program"), {QStringLiteral("x")}).isEmpty());
    QVERIFY(!runner->verify_signature(QStringLiteral("/x")).isEmpty());  // not a Windows machine: never "trusted"
}

QW_TEST_GUILESS_MAIN(TestUpdateRules)
#include "test_update_rules.moc"
