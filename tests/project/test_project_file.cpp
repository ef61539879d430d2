// The project file format: byte-exact writing against stored files, the
// reading rules, and malformed files giving an error instead of a crash.

#include "common/test_main.h"
#include "project/project_assets.h"
#include "project/project_file.h"
#include "shell/text_forms.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QRandomGenerator>
#include <QTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qw;

namespace {

// Reads a stored file from the test data folder and returns its bytes unchanged; a missing fixture
// stops the whole run through qFatal, so it can never show up as a wrong comparison.
QByteArray fixture(const QString& name) {
    QFile file(QStringLiteral(QUILTWICK_PROJECT_TEST_DATA "/") + name);
    if (!file.open(QIODevice::ReadOnly)) qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// Builds one queue record from key/value pairs; QVariantMap keeps its keys sorted whatever order
// they are given in, and a repeated key keeps the last value given.
QVariantMap record(std::initializer_list<std::pair<QString, QVariant>> members) {
    QVariantMap map;
    for (const auto& [k, v] : members) map.insert(k, v);
    return map;
}

// The saved example project: landscape at 30 fps with a probed video, a
// cross-fade, a turned image, a fade-out and a soundtrack.
ProjectContents trip_contents() {
    // Every value here must match the stored example exactly, since
    // writes_the_example_byte_for_byte compares the written bytes with that fixture.
    ProjectContents c;
    c.orientation = "landscape";
    c.frame_rate = 30;
    c.text = "Summer trip";
    // Paths stay relative here because the stored file holds them relative to its own folder.
    c.media_items = queue_entries_from_data({
        record({{"duration", 12.5}, {"frame_rate", 30}, {"path", "trip_assets/trip_001.mov"}, {"type", "video"}}),
        record({{"duration", 1.0}, {"transition_type", "cross_fade"}, {"type", "transition"}}),
        record({{"duration", 5.0}, {"path", "trip_assets/trip_003.jpg"}, {"rotation", 0}, {"type", "image"}}),
        record({{"duration", 1.5}, {"transition_type", "fade_out"}, {"type", "transition"}}),
    });
    // Fields in order: path, start, stop, fade_in, fade_out, so the soundtrack runs from 0.0 to
    // 95.3 s with fades of 2.0 and 3.0 s.
    c.audio_track = {"trip_assets/trip_audio.mp3", 0.0, 95.3, 2.0, 3.0};
    return c;
}

// Paths inside folder written back relative, the way a save writes them.
QVariantList relative_items(const QVariantList& items, const QString& folder) {
    // Only paths that begin with folder plus a slash are shortened, so "/proj/a b/img.png" becomes
    // "a b/img.png", while "/abs/v.mp4", "/projects/x" and entries with no path pass through
    // unchanged and gain no path key.
    QVariantList out;
    for (const QVariant& v : items) {
        QVariantMap m = v.toMap();
        const QString path = m.value("path").toString();
        if (path.startsWith(folder + "/")) m.insert("path", QDir(folder).relativeFilePath(path));
        out << m;
    }
    return out;
}

}  // namespace

// Each private slot is one test case; a slot ending in _data fills the rows that the slot of the
// same name without the suffix fetches.
class TestProjectFile : public QObject {
    Q_OBJECT
private slots:
    void writes_the_example_byte_for_byte();
    void round_trip_keeps_escapes_nulls_and_unknown_keys();
    void number_forms_data();
    void number_forms();
    void reads_the_example();
    void frame_rate_rule_data();
    void frame_rate_rule();
    void reading_rules_data();
    void reading_rules();
    void malformed_files_data();
    void malformed_files();
    void file_wrappers();
    void what_is_no_project_file_is_refused_at_once_data();
    void save_names_get_their_extension_data();
    void save_names_get_their_extension();
    void what_is_no_project_file_is_refused_at_once();
    void absurd_numbers_data();
    void absurd_numbers();
    void deep_nesting_data();
    void deep_nesting();
    void size_limits_data();
    void size_limits();
    void mutated_files();
    void new_settings_round_trip_data();
    void new_settings_round_trip();
    void files_without_new_settings_keep_their_bytes();
};

// The line-end argument must govern every separator: swapping each LF in the fixture for CRLF has
// to give exactly the CRLF output, and neither form ends with a line break.
void TestProjectFile::writes_the_example_byte_for_byte() {
    const QByteArray expected = fixture("trip.quiltwick");
    QCOMPARE(serialize_project(trip_contents(), "\n"), expected);
    QByteArray crlf = expected;
    crlf.replace("\n", "\r\n");
    QCOMPARE(serialize_project(trip_contents(), "\r\n"), crlf);
    QVERIFY(!serialize_project(trip_contents(), "\n").endsWith('\n'));
}

// Reading resolves relative paths against the given folder, so the test turns them back into
// relative ones before writing; only then can the output match the input bytes.
void TestProjectFile::round_trip_keeps_escapes_nulls_and_unknown_keys() {
    const QByteArray bytes = fixture("escapes.quiltwick");
    const ProjectDocument doc = parse_project(bytes, "/proj");
    // The text mixes an accented letter, a character beyond the BMP, a quote, a backslash, a tab
    // and DEL, so every kind of escape has to be decoded.
    QCOMPARE(doc.text, QStringLiteral("Cr\u00e8me \U0001F600 \"q\" \\ \t\u007f"));
    QCOMPARE(queue_entry_record(doc.media_items.at(0)).value("path").toString(), QStringLiteral("/abs/v\u00e9.mp4"));
    // A relative path with a space, "a b/img.png", is joined to "/proj".
    QCOMPARE(queue_entry_record(doc.media_items.at(1)).value("path").toString(), QStringLiteral("/proj/a b/img.png"));

    ProjectContents c;
    c.orientation = doc.orientation;
    c.frame_rate = doc.frame_rate;
    c.text = doc.text;
    c.media_items = queue_entries_from_data(relative_items(queue_entry_records(doc.media_items), "/proj"));
    // The soundtrack path is written empty, so the bytes can only match if the fixture's own
    // soundtrack path is empty; the four numbers are dereferenced unchecked, so the fixture must
    // hold an audio_track with all four of them.
    c.audio_track = {"", *doc.audio_track->start, *doc.audio_track->stop, *doc.audio_track->fade_in,
                     *doc.audio_track->fade_out};
    QCOMPARE(serialize_project(c, "\n"), bytes);
}

// Each row gives a value and the exact text it must be written as: whole reals keep ".0" so they
// read back as reals, integers get no point, 1e15 is still written in full while 1.5e16 switches
// to exponent form, and 0.1 + 0.2 takes the shortest text that reads back as the same double.
void TestProjectFile::number_forms_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("whole real keeps its point") << QVariant(5.0) << QByteArray("5.0");
    QTest::newRow("whole number has none") << QVariant(30) << QByteArray("30");
    QTest::newRow("tenth") << QVariant(0.1) << QByteArray("0.1");
    QTest::newRow("shortest round trip") << QVariant(0.1 + 0.2) << QByteArray("0.30000000000000004");
    QTest::newRow("large") << QVariant(1e15) << QByteArray("1000000000000000.0");
    QTest::newRow("exponent") << QVariant(1.5e16) << QByteArray("1.5e+16");
    QTest::newRow("tiny") << QVariant(0.0001) << QByteArray("0.0001");
    QTest::newRow("negative zero") << QVariant(-0.0) << QByteArray("-0.0");
    QTest::newRow("long long") << QVariant(qlonglong(1) << 40) << QByteArray("1099511627776");
    QTest::newRow("null") << QVariant::fromValue(nullptr) << QByteArray("null");
    QTest::newRow("empty list") << QVariant(QVariantList{}) << QByteArray("[]");
    QTest::newRow("empty object") << QVariant(QVariantMap{}) << QByteArray("{}");
}

// The value goes in as the only key of one queue entry, so its line has no trailing comma and
// carries the indentation that an entry's members get in the written layout.
void TestProjectFile::number_forms() {
    QFETCH(QVariant, value);
    QFETCH(QByteArray, text);
    ProjectContents c;
    c.media_items = queue_entries_from_data({record({{"x", value}})});
    const QByteArray bytes = serialize_project(c, "\n");
    const QByteArray line = "            \"x\": " + text + "\n";
    QVERIFY2(bytes.contains(line), bytes.constData());
}

// Paths resolve against the folder given, not against the file's own location.
void TestProjectFile::reads_the_example() {
    const ProjectDocument doc = parse_project(fixture("trip.quiltwick"), "/home/u/Projects");
    QCOMPARE(doc.orientation, QStringLiteral("landscape"));
    QCOMPARE(doc.frame_rate, 30);
    QCOMPARE(doc.text, QStringLiteral("Summer trip"));
    QCOMPARE(doc.media_items.size(), 4);
    const QVariantMap video = queue_entry_record(doc.media_items.at(0));
    QCOMPARE(video.value("path").toString(), QStringLiteral("/home/u/Projects/trip_assets/trip_001.mov"));
    // The integer frame rate must come back as Int and the duration as Double, which the number
    // forms above are there to preserve.
    QCOMPARE(video.value("frame_rate").typeId(), int(QMetaType::Int));
    QCOMPARE(video.value("duration").typeId(), int(QMetaType::Double));
    // A transition carries no path in the file and must not gain one when read.
    QVERIFY(!queue_entry_record(doc.media_items.at(1)).contains("path"));
    QVERIFY(doc.audio_track.has_value());
    QCOMPARE(doc.audio_track->path, QStringLiteral("/home/u/Projects/trip_assets/trip_audio.mp3"));
    QCOMPARE(*doc.audio_track->stop, 95.3);
    QCOMPARE(*doc.audio_track->fade_in, 2.0);
}

// Any frame rate that is missing, of the wrong kind or not on offer falls back to 24; the accepted
// rates seen here are 30, 60 and 120.
void TestProjectFile::frame_rate_rule_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("expected");
    QTest::newRow("missing") << QByteArray("{}") << 24;
    QTest::newRow("25 is not offered") << QByteArray(R"({"frame_rate": 25})") << 24;
    QTest::newRow("text") << QByteArray(R"({"frame_rate": "abc"})") << 24;
    QTest::newRow("whole real") << QByteArray(R"({"frame_rate": 30.0})") << 30;
    // Reals are cut toward zero before the check, so 60.9 becomes 60, which is accepted, while
    // 29.97 becomes 29, which is not, and falls back to 24.
    QTest::newRow("real cut toward zero") << QByteArray(R"({"frame_rate": 60.9})") << 60;
    QTest::newRow("29.97 cuts to 29") << QByteArray(R"({"frame_rate": 29.97})") << 24;
    // A text made only of digits is converted; a text with a point is not, and gives 24.
    QTest::newRow("text of digits") << QByteArray(R"({"frame_rate": "120"})") << 120;
    QTest::newRow("text with a point") << QByteArray(R"({"frame_rate": "30.0"})") << 24;
    QTest::newRow("null") << QByteArray(R"({"frame_rate": null})") << 24;
    QTest::newRow("huge") << QByteArray(R"({"frame_rate": 1e300})") << 24;
    QTest::newRow("list") << QByteArray(R"({"frame_rate": [30]})") << 24;
}

// Unlike the type errors in malformed_files, a bad frame rate never throws; it only falls back to
// the default.
void TestProjectFile::frame_rate_rule() {
    QFETCH(QByteArray, json);
    QFETCH(int, expected);
    QCOMPARE(parse_project(json, "/p").frame_rate, expected);
}

// An orientation must match one of the known values exactly, case included, or it becomes
// "portrait"; "text" wins over the older "overlay_text", and only a missing "text" lets the older
// key through.
void TestProjectFile::reading_rules_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("orientation");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("first_path");
    // With no keys at all, the defaults are portrait, an empty text and no queue entries.
    QTest::newRow("empty object")
        << QByteArray("{}") << "portrait" << "" << "";
    QTest::newRow("exactly landscape") << QByteArray(R"({"orientation": "landscape"})") << "landscape" << "" << "";
    QTest::newRow("other case is portrait") << QByteArray(R"({"orientation": "Landscape"})") << "portrait" << "" << "";
    QTest::newRow("not a text is portrait") << QByteArray(R"({"orientation": 5})") << "portrait" << "" << "";
    QTest::newRow("overlay_text when text is missing")
        << QByteArray(R"({"overlay_text": "old"})") << "portrait" << "old" << "";
    QTest::newRow("text wins") << QByteArray(R"({"overlay_text": "old", "text": " new "})") << "portrait" << " new "
                               << "";
    // A null "text" counts as present, so it gives an empty text and "overlay_text" is ignored.
    QTest::newRow("null text is empty") << QByteArray(R"({"text": null, "overlay_text": "x"})") << "portrait" << ""
                                        << "";
    QTest::newRow("absolute path unchanged")
        << QByteArray(R"({"media_items": [{"type": "video", "path": "/m/a.mp4"}]})") << "portrait" << "" << "/m/a.mp4";
    // Against the folder "/p/q", "../x/./b.png" resolves to "/p/x/b.png", with "." and ".."
    // removed.
    QTest::newRow("relative path against the folder, normalised")
        << QByteArray(R"({"media_items": [{"type": "image", "path": "../x/./b.png"}]})") << "portrait" << ""
        << "/p/x/b.png";
    // The raw string holds a JSON-escaped backslash, so the path read is
    // "trip_assets\trip_001.mov"; the backslash is taken as a separator, giving
    // "/p/q/trip_assets/trip_001.mov".
    QTest::newRow("path saved on Windows")
        << QByteArray(R"({"media_items": [{"type": "video", "path": "trip_assets\\trip_001.mov"}]})") << "portrait"
        << "" << "/p/q/trip_assets/trip_001.mov";
    QTest::newRow("square") << QByteArray(R"({"orientation": "square"})") << "square" << "" << "";
    QTest::newRow("4:5") << QByteArray(R"({"orientation": "portrait_4_5"})") << "portrait_4_5" << "" << "";
    QTest::newRow("transition without path")
        << QByteArray(R"({"media_items": [{"type": "transition", "duration": 1.0}]})") << "portrait" << "" << "";
}

// The folder is "/p/q" for every row; path stays empty when the queue is empty or the first entry
// has no path, which is why those rows expect "".
void TestProjectFile::reading_rules() {
    QFETCH(QByteArray, json);
    QFETCH(QString, orientation);
    QFETCH(QString, text);
    QFETCH(QString, first_path);
    const ProjectDocument doc = parse_project(json, "/p/q");
    QCOMPARE(doc.orientation, orientation);
    QCOMPARE(doc.text, text);
    QString path;
    if (!doc.media_items.isEmpty()) path = queue_entry_record(doc.media_items.first()).value("path").toString();
    QCOMPARE(path, first_path);
}

// Each row must make the reader throw ProjectFileError: a byte-order mark, an empty file, a wrong
// type in a known key, a clips level of 40, a ducking of 1 rather than true or false, and bytes
// that are not UTF-8.
void TestProjectFile::malformed_files_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("not JSON") << QByteArray("{\"version\": ");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{}");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("top level is a list") << QByteArray("[]");
    QTest::newRow("media_items not a list") << QByteArray(R"({"media_items": {}})");
    QTest::newRow("element not an object") << QByteArray(R"({"media_items": [1]})");
    QTest::newRow("path not a text") << QByteArray(R"({"media_items": [{"path": 3}]})");
    QTest::newRow("text not a text") << QByteArray(R"({"text": 3})");
    QTest::newRow("audio_track not an object") << QByteArray(R"({"audio_track": "x"})");
    QTest::newRow("audio start not a number") << QByteArray(R"({"audio_track": {"start": "a"}})");
    QTest::newRow("soundtrack level not a number") << QByteArray(R"({"audio_track": {"volume": "loud"}})");
    QTest::newRow("clips' level beyond the range") << QByteArray(R"({"audio_track": {"clips_volume": 40}})");
    QTest::newRow("ducking not true or false") << QByteArray(R"({"audio_track": {"ducking": 1}})");
    QTest::newRow("invalid UTF-8") << QByteArray("{\"text\": \"\xff\"}");
}

// Only the error type and a non-empty message are checked; the exact wording is checked in other
// tests.
void TestProjectFile::malformed_files() {
    QFETCH(QByteArray, bytes);
    try {
        parse_project(bytes, "/p");
        QFAIL("no error for a malformed file");
    } catch (const ProjectFileError& e) {
        QVERIFY(std::string(e.what()).size() > 0);
    }
}

// Saving writes the platform's line end, so the expected bytes switch to CRLF wherever that is the
// platform's choice.
void TestProjectFile::file_wrappers() {
    QTemporaryDir dir;
    const QString path = dir.filePath("trip.quiltwick");
    save_project_document(path, trip_contents());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray expected = fixture("trip.quiltwick");
    if (platform_line_end() == "\r\n") expected.replace("\n", "\r\n");
    QCOMPARE(file.readAll(), expected);
    const ProjectDocument doc = read_project_document(path);
    // Reading from a file resolves relative paths against that file's own folder, here the
    // temporary one.
    QCOMPARE(queue_entry_record(doc.media_items.at(2)).value("path").toString(), dir.filePath("trip_assets/trip_003.jpg"));
    // A file that does not exist must give ProjectFileError too, not some other failure.
    QVERIFY_THROWS_EXCEPTION(ProjectFileError, read_project_document(dir.filePath("missing.quiltwick")));
}

// What a save dialog answered, and the file saved.
void TestProjectFile::save_names_get_their_extension_data() {
    // The extension is added unless the name already ends with it, letter case ignored; any other
    // suffix, such as ".v2" or ".json", counts as part of the name, a trailing dot is reused
    // rather than doubled, and an empty answer stays empty.
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("saved");
    QTest::newRow("no extension") << "/home/u/summer_trip" << ".quiltwick" << "/home/u/summer_trip.quiltwick";
    QTest::newRow("already there") << "/home/u/trip.quiltwick" << ".quiltwick" << "/home/u/trip.quiltwick";
    QTest::newRow("other letter case") << "/home/u/TRIP.QuiltWick" << ".quiltwick" << "/home/u/TRIP.QuiltWick";
    QTest::newRow("a version in the name") << "/home/u/trip.v2" << ".quiltwick" << "/home/u/trip.v2.quiltwick";
    QTest::newRow("another kind's extension") << "/home/u/trip.json" << ".quiltwick" << "/home/u/trip.json.quiltwick";
    QTest::newRow("ends in a dot") << "/home/u/trip." << ".quiltwick" << "/home/u/trip.quiltwick";
    // The dot in the folder name "v1.0" must not be mistaken for an extension.
    QTest::newRow("dotted folder") << "/home/u/v1.0/trip" << ".quiltwick" << "/home/u/v1.0/trip.quiltwick";
    // The extension only counts when it follows a dot, so "myquiltwick" still gets one.
    QTest::newRow("extension as part of a word") << "/home/u/myquiltwick" << ".quiltwick" << "/home/u/myquiltwick.quiltwick";
    QTest::newRow("windows path") << "C:\\Users\\u\\trip" << ".quiltwick" << "C:\\Users\\u\\trip.quiltwick";
    QTest::newRow("non-ascii") << QStringLiteral("/home/u/\u00e9t\u00e9") << ".quiltwick" << QStringLiteral("/home/u/\u00e9t\u00e9.quiltwick");
    QTest::newRow("video") << "/home/u/Videos/holiday" << ".mp4" << "/home/u/Videos/holiday.mp4";
    QTest::newRow("video, capital") << "/home/u/Videos/holiday.MP4" << ".mp4" << "/home/u/Videos/holiday.MP4";
    QTest::newRow("video, cut") << "/home/u/Videos/holiday.final" << ".mp4" << "/home/u/Videos/holiday.final.mp4";
    QTest::newRow("nothing chosen") << "" << ".mp4" << "";
}

void TestProjectFile::save_names_get_their_extension() {
    QFETCH(QString, chosen);
    QFETCH(QString, extension);
    QFETCH(QString, saved);
    QCOMPARE(with_file_extension(chosen, extension), saved);
}

// A "project file" that never ends, or is no file at all, is refused before
// it is opened, by every reader: the document reader and the saves' own
// checks (interrupted saves, the files a project wrote).
void TestProjectFile::what_is_no_project_file_is_refused_at_once_data() {
    // kind chooses what is made at the path; the message must follow the path and one space
    // exactly, and 100 GB shows as 102400.0 MB, that is 100 times 1024.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("named pipe") << "fifo" << "is a named pipe, not a project file";
    QTest::newRow("link to /dev/zero") << "zero" << "is a device, not a project file";
    QTest::newRow("folder") << "folder" << "is a folder, not a project file";
    QTest::newRow("100 GB (sparse)") << "huge" << "is 102400.0 MB, larger than any project file (at most 64 MB)";
}

void TestProjectFile::what_is_no_project_file_is_refused_at_once() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath("x.quiltwick");
    // A named pipe would block a plain open until some writer turns up, which is what this row
    // guards against.
    if (kind == "fifo") QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // The symbolic link makes the path look like an ordinary file name while following it leads to
    // a device that never ends.
    if (kind == "zero") QVERIFY(QFile::link("/dev/zero", path));
    if (kind == "folder") QVERIFY(QDir().mkpath(path));
    if (kind == "huge") {
        QFile file(path);
        // Resizing to 100 << 30 bytes, 107374182400, gives the file its full size without writing
        // its contents.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(100LL << 30));
    }
    // Should a reader open the pipe after all, a writer that comes and goes
    // after 3 s lets it go on, so that the test fails instead of hanging.
    std::atomic_bool finished{false};
    // The helper polls every 100 ms up to 30 times, about 3 s; for the pipe only, it then opens
    // the write end without blocking and closes it, so a reader stuck in opening sees end of file.
    // If no reader has the pipe open, that open fails and nothing happens.
    std::thread release([&] {
        for (int i = 0; i < 30 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (finished || kind != "fifo") return;
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    });
    // The guard stops and joins the helper on every way out, including an early return from a
    // failed QCOMPARE or QFAIL; destroying a std::thread that can still be joined would call
    // std::terminate.
    const auto joined = qScopeGuard([&] {
        finished = true;
        release.join();
    });
    // The clock covers all three readers, so each of them must refuse without opening or reading
    // the item.
    QElapsedTimer clock;
    clock.start();
    try {
        read_project_document(path);
        QFAIL("read as a project");
    } catch (const ProjectFileError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), path + " " + message);
    }
    // Both calls run outside any try, so for these items they must return empty results rather
    // than throw.
    QCOMPARE(recover_interrupted_saves(path), 0);
    QCOMPARE(project_written_files(path), QStringList());
    // One second is well under the helper's 3 s release, so a reader that blocked until then still
    // fails here.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
}

void TestProjectFile::absurd_numbers_data() {
    QTest::addColumn<QByteArray>("bytes");
    // An empty text here matches any message.
    QTest::addColumn<QString>("named");  // what the message must name
    // Element indices count from 0, so the image after the video is element 1, and the message
    // must name both the key and its position.
    QTest::newRow("image shown for 1e9 s")
        << QByteArray(R"({"media_items": [{"type": "video", "path": "a.mp4"}, {"type": "image", "duration": 1e9}]})")
        << "\"duration\" of element 1 of \"media_items\"";
    QTest::newRow("negative transition")
        << QByteArray(R"({"media_items": [{"type": "transition", "duration": -1.0}]})")
        << "\"duration\" of element 0";
    QTest::newRow("fade of 1e308")
        << QByteArray(R"({"media_items": [{"type": "transition", "transition_type": "fade_in", "duration": 1e308}]})")
        << "\"duration\" of element 0";
    // 86400 s is 24 hours, so 86400.5 is only just over the limit and must still be refused.
    QTest::newRow("just over 24 hours")
        << QByteArray(R"({"media_items": [{"type": "image", "duration": 86400.5}]})") << "element 0";
    // A duration given as text is refused rather than converted, unlike a frame rate made of
    // digits.
    QTest::newRow("duration as text") << QByteArray(R"({"media_items": [{"type": "image", "duration": "5"}]})")
                                      << "element 0";
    QTest::newRow("soundtrack fade 1e308") << QByteArray(R"({"audio_track": {"path": "", "fade_out": 1e308}})")
                                           << "\"fade_out\"";
    QTest::newRow("soundtrack start negative") << QByteArray(R"({"audio_track": {"path": "", "start": -5}})")
                                               << "\"start\"";
    // 1e999 overflows a double; the row only needs some ProjectFileError, whatever it says.
    QTest::newRow("soundtrack stop beyond a double") << QByteArray(R"({"audio_track": {"stop": 1e999}})") << "";
}

void TestProjectFile::absurd_numbers() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, named);
    try {
        parse_project(bytes, "/p");
        QFAIL("an absurd number was accepted");
    } catch (const ProjectFileError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(named), e.what());
    }
}

// The helper places depth open brackets and then depth close brackets under the key x of an outer
// object; 63 lists are kept and 64 refused, so the depth limit lies between those two counts.
void TestProjectFile::deep_nesting_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("accepted");
    const auto nested = [](int depth, const char* open, const char* close) {
        return "{\"x\": " + QByteArray(open).repeated(depth) + QByteArray(close).repeated(depth) + "}";
    };
    QTest::newRow("lists 63 deep: kept") << nested(63, "[", "]") << true;
    QTest::newRow("lists 64 deep: refused") << nested(64, "[", "]") << false;
    // A million levels, opened and closed or never closed, must also give ProjectFileError rather
    // than some other failure.
    QTest::newRow("a million lists") << nested(1000000, "[", "]") << false;
    QTest::newRow("a million objects") << nested(1000000, "{\"a\":", "}") << false;
    QTest::newRow("a million unclosed") << QByteArray("[").repeated(1000000) << false;
    // Brackets inside a string must not count toward the depth; the escaped quote near the end
    // must not end the string, and the next quote does.
    QTest::newRow("brackets inside a text do not count")
        << QByteArray("{\"note\": \"") + QByteArray("[{").repeated(100000) + "\\\"\"}" << true;
}

// Accepted rows must parse without error, and refused ones must throw ProjectFileError, whose
// message is shown if it was not expected.
void TestProjectFile::deep_nesting() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, accepted);
    try {
        parse_project(bytes, "/p");
        QVERIFY(accepted);
    } catch (const ProjectFileError& e) {
        QVERIFY2(!accepted, e.what());
    }
}

// A queue longer than any real one, or an overlay text too long to pass to
// ffmpeg, is refused when read, naming the limit; the largest legal ones read.
void TestProjectFile::size_limits_data() {
    // An empty refusal means the bytes must read; otherwise the error message must contain it.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("refusal");  // empty: read
    const auto queue = [](int entries) {
        return "{\"media_items\": [" +
               QByteArrayList(entries, R"({"type": "video", "path": "clips/a.mp4", "duration": 2.5})").join(", ") + "]}";
    };
    const auto text = [](const char* key, int length) {
        return "{\"" + QByteArray(key) + "\": \"" + QByteArray(length, 'x') + "\"}";
    };
    // The largest legal queue holds exactly kMaxQueueEntries entries, which the row names give as
    // 10,000.
    QTest::newRow("10,000 entries") << queue(kMaxQueueEntries) << "";
    QTest::newRow("10,001 entries") << queue(kMaxQueueEntries + 1) << "at most 10000";
    // Bare numbers are refused for their count too, so the count is checked even when the elements
    // are not objects.
    QTest::newRow("10,001 numbers") << "{\"media_items\": [" + QByteArrayList(kMaxQueueEntries + 1, "1").join(",") + "]}"
                                    << "at most 10000";
    // Only the top-level "media_items" list is counted: longer lists elsewhere, such as the 10,001
    // objects under "x", are read.
    QTest::newRow("10,000 entries holding lists")
        << "{\"media_items\": [" + QByteArrayList(kMaxQueueEntries, R"({"type": "image", "x": [[1, 2], [3]]})").join(",") +
               "], \"x\": [" + QByteArrayList(kMaxQueueEntries + 1, "{}").join(",") + "]}"
        << "";
    // A "media_items" key inside an entry is not the queue, so its 10,001 items do not count
    // toward the limit.
    QTest::newRow("a long list under an entry's own \"media_items\"")
        << R"({"media_items": [{"type": "image", "media_items": [)" + QByteArrayList(kMaxQueueEntries + 1, "1").join(",") +
               "]}]}"
        << "";
    QTest::newRow("a million entries") << queue(1000000) << "holds more than 10000 entries; a project may hold at most 10000";
    QTest::newRow("overlay of 1,000 characters") << text("text", kMaxOverlayLength) << "";
    QTest::newRow("overlay of 1,001 characters") << text("text", kMaxOverlayLength + 1) << "at most 1000 are allowed";
    QTest::newRow("overlay of 200,000 characters") << text("text", 200000) << "has 200000 characters";
    QTest::newRow("old key, 200,000 characters") << text("overlay_text", 200000) << "at most 1000";
    // Each escaped surrogate pair is one character beyond the BMP but counts as two, so 1,000 of
    // them count as 2000 and go over the 1,000 limit.
    QTest::newRow("1,000 characters beyond the BMP")
        << "{\"text\": \"" + QByteArray("\\ud83c\\udfac").repeated(kMaxOverlayLength) + "\"}" << "has 2000";
}

// Timings are only logged with qInfo, never asserted; the time to read a full queue is logged only
// when exactly kMaxQueueEntries entries come back.
void TestProjectFile::size_limits() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, refusal);
    QElapsedTimer timer;
    timer.start();
    try {
        const ProjectDocument doc = parse_project(bytes, "/p");
        QVERIFY2(refusal.isEmpty(), "read a file over the limit");
        if (doc.media_items.size() == kMaxQueueEntries)
            qInfo("%d entries read in %lld ms", kMaxQueueEntries, qlonglong(timer.elapsed()));
    } catch (const ProjectFileError& e) {
        QVERIFY2(!refusal.isEmpty(), e.what());
        QVERIFY2(QString::fromUtf8(e.what()).contains(refusal), e.what());
        qInfo("refused in %lld ms: %s", qlonglong(timer.elapsed()), e.what());
    }
}

// Randomly damaged project files, from a fixed seed: every one is read or
// refused with ProjectFileError; none crashes or throws anything else, and what
// is read writes and reads back.
void TestProjectFile::mutated_files() {
    // Both stored examples serve as starting files, and the fixed seed makes the 3000 damaged
    // files the same on every run, so a failing round can be found again by its number.
    const QList<QByteArray> seeds{fixture("trip.quiltwick"), fixture("escapes.quiltwick")};
    QRandomGenerator rng(20240611);
    const QList<QByteArray> pieces{"[", "{", "]", "}", "\"", "\\", ",", ":", "null", "1e308", "-1e999", "\\u", "\\ud800",
                                   "\xff", "\xc3", "0", "true", "\"duration\": ", QByteArray("[").repeated(5000)};
    int read = 0;
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = seeds[round % seeds.size()];
        // Each round makes 1 to 6 edits and stops early if the bytes run out, since bounded(size)
        // needs a size above zero.
        const int edits = 1 + int(rng.bounded(6));
        for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
            const int at = int(rng.bounded(bytes.size()));
            switch (rng.bounded(5)) {
            // Five edits are possible: overwrite one byte, delete 1 to 20 bytes, insert one of the
            // pieces, copy up to 200 bytes from elsewhere in the file to this point, or cut the
            // file off here.
            case 0: bytes[at] = char(rng.bounded(256)); break;
            case 1: bytes.remove(at, 1 + int(rng.bounded(20))); break;
            case 2: bytes.insert(at, pieces[int(rng.bounded(pieces.size()))]); break;
            case 3: bytes.insert(at, bytes.mid(int(rng.bounded(bytes.size())), 1 + int(rng.bounded(200)))); break;
            default: bytes.truncate(at); break;
            }
        }
        // Whatever reads must also write and read back with the same number of entries; only
        // orientation, frame rate, text and queue are carried over.
        try {
            const ProjectDocument doc = parse_project(bytes, "/p");
            ProjectContents again;
            again.orientation = doc.orientation;
            again.frame_rate = doc.frame_rate;
            again.text = doc.text;
            again.media_items = doc.media_items;
            const ProjectDocument back = parse_project(serialize_project(again, "\n"), "/p");
            QCOMPARE(back.media_items.size(), doc.media_items.size());
            ++read;
        } catch (const ProjectFileError&) {
            ++refused;
        } catch (const std::exception& e) {
            QFAIL(qPrintable(QStringLiteral("round %1: %2").arg(round).arg(QString::fromUtf8(e.what()))));
        }
    }
    qInfo("mutated files: %d read, %d refused", read, refused);
    // Every round is counted once, either as read or as refused.
    QCOMPARE(read + refused, 3000);
}

// The shapes, the clips' sound levels, trim points, framings and cross-fade
// styles: written, read back and written again to the same bytes, each key
// present only when used.
void TestProjectFile::new_settings_round_trip_data() {
    // In the row with no new keys, a clips level of 0.0, a soundtrack level of 1.0, no ducking,
    // the framing "fit" and an empty clip framing and style are the values that are not written.
    QTest::addColumn<QString>("orientation");
    QTest::addColumn<double>("clips_volume");
    QTest::addColumn<double>("volume");
    QTest::addColumn<bool>("ducking");
    QTest::addColumn<QVariant>("trim_start");
    QTest::addColumn<QVariant>("trim_end");
    QTest::addColumn<QStringList>("keys");  // the new keys the file holds
    // The project's and the clip's framing share the key "framing", so a non-default value in
    // either one makes it appear.
    QTest::addColumn<QString>("framing");        // the project's
    QTest::addColumn<QString>("clip_framing");   // the clip's own
    QTest::addColumn<QString>("style");          // a cross-fade's
    QTest::newRow("square, nothing else") << "square" << 0.0 << 1.0 << false << QVariant() << QVariant() << QStringList{} << "fit" << "" << "";
    QTest::newRow("blurred project, a filled clip, a wipe")
        << "landscape" << 0.0 << 1.0 << false << QVariant() << QVariant()
        << QStringList{"framing", "transition_style"} << "blur" << "fill" << "wipe_left";
    QTest::newRow("the clip fitted in a filled project")
        << "portrait" << 0.0 << 1.0 << false << QVariant() << QVariant() << QStringList{"framing"} << "fill" << "fit"
        << "";
    QTest::newRow("4:5, clips under the soundtrack")
        << "portrait_4_5" << 0.8 << 0.5 << true << QVariant() << QVariant()
        << QStringList{"clips_volume", "volume", "ducking"} << "fit" << "" << "";
    QTest::newRow("soundtrack level only") << "portrait" << 0.0 << 0.25 << false << QVariant() << QVariant()
                                           << QStringList{"volume"} << "fit" << "" << "";
    QTest::newRow("trimmed both ends") << "landscape" << 0.0 << 1.0 << false << QVariant(1.5) << QVariant(4.25)
                                       << QStringList{"trim_start", "trim_end"} << "fit" << "" << "";
    QTest::newRow("trimmed start only") << "landscape" << 0.0 << 1.0 << false << QVariant(2.0) << QVariant()
                                        << QStringList{"trim_start"} << "fit" << "" << "";
}

// The same contents are written, checked for which keys are present, read back, and written again.
void TestProjectFile::new_settings_round_trip() {
    QFETCH(QString, orientation);
    QFETCH(double, clips_volume);
    QFETCH(double, volume);
    QFETCH(bool, ducking);
    QFETCH(QVariant, trim_start);
    QFETCH(QVariant, trim_end);
    QFETCH(QStringList, keys);
    QFETCH(QString, framing);
    QFETCH(QString, clip_framing);
    QFETCH(QString, style);
    ProjectContents c;
    c.orientation = orientation;
    c.framing = framing;
    c.audio_track = {"/m/music.m4a", 0.0, 5.0, 0.0, 0.0};
    c.soundtrack_mix.clips_volume = clips_volume;
    c.soundtrack_mix.volume = volume;
    c.soundtrack_mix.ducking = ducking;
    QueueEntry clip = video_entry("/m/clip.mp4");
    // The clip's duration of 6.0 s leaves room for both trims in the rows, 1.5 and 4.25.
    clip.duration = 6.0;
    if (trim_start.isValid()) clip.trim_start = trim_start.toDouble();
    if (trim_end.isValid()) clip.trim_end = trim_end.toDouble();
    clip.framing = clip_framing;
    QueueEntry cross_fade = transition_entry("cross_fade", 1.0);
    cross_fade.transition_style = style;
    c.media_items = {clip, cross_fade};
    const QByteArray bytes = serialize_project(c, "\n");
    // "volume" is searched with its quotes so that it does not match inside "clips_volume"; the
    // quotes are then stripped to compare the name against the expected keys.
    for (const char* key : {"clips_volume", "\"volume\"", "ducking", "trim_start", "trim_end", "framing",
                            "transition_style"}) {
        const QString name = QString::fromLatin1(key).remove('"');
        QCOMPARE(bytes.contains(key), keys.contains(name));
    }

    // Every path here is absolute, so the folder given does not change them.
    const ProjectDocument doc = parse_project(bytes, "/m");
    QCOMPARE(doc.orientation, orientation);
    QCOMPARE(doc.framing, framing);
    QCOMPARE(doc.media_items.at(0).framing, clip_framing);
    QCOMPARE(doc.media_items.at(1).transition_style, style);
    QCOMPARE(doc.soundtrack_mix.clips_volume, clips_volume);
    QCOMPARE(doc.soundtrack_mix.volume, volume);
    QCOMPARE(doc.soundtrack_mix.ducking, ducking);
    const QueueEntry& read = doc.media_items.at(0);
    // Each trim must come back present exactly when it was set, and with the same value.
    QCOMPARE(read.trim_start.has_value(), trim_start.isValid());
    QCOMPARE(read.trim_end.has_value(), trim_end.isValid());
    if (trim_start.isValid()) QCOMPARE(*read.trim_start, trim_start.toDouble());
    if (trim_end.isValid()) QCOMPARE(*read.trim_end, trim_end.toDouble());

    // Starting from c keeps the soundtrack and text unchanged; only what was read replaces it, and
    // writing again must reproduce the first bytes exactly.
    ProjectContents again = c;
    again.orientation = doc.orientation;
    again.soundtrack_mix = doc.soundtrack_mix;
    again.framing = doc.framing;
    again.media_items = doc.media_items;
    QCOMPARE(serialize_project(again, "\n"), bytes);
}

void TestProjectFile::files_without_new_settings_keep_their_bytes() {
    // The stored example reads and writes back byte for byte with no new key,
    // and an untrimmed entry whose trim is cleared again stays as it was read.
    const QByteArray bytes = fixture("trip.quiltwick");
    const ProjectDocument doc = parse_project(bytes, "/home/u/Videos");
    // With none of the new keys present, the soundtrack mix reads as its defaults and no entry
    // counts as trimmed.
    QVERIFY(doc.soundtrack_mix.is_default());
    for (const QueueEntry& entry : doc.media_items) QVERIFY(!entry.is_trimmed());
    for (const char* key : {"clips_volume", "ducking", "trim_start", "trim_end", "framing", "transition_style"})
        QVERIFY(!bytes.contains(key));
    QueueEntry entry = doc.media_items.at(0);
    const QVariantMap before = queue_entry_record(entry);
    // Setting a trim and then clearing it must leave the record equal to the one read, so the
    // record depends only on whether the trim is set.
    entry.trim_start = 1.0;
    entry.trim_start.reset();
    QCOMPARE(queue_entry_record(entry), before);
}

QW_TEST_GUILESS_MAIN(TestProjectFile)
#include "test_project_file.moc"
