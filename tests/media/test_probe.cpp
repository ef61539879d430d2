// Frame-rate text, nominal rates, ffprobe output parsing, and the probes run
// with the real ffprobe on media the test makes.

#include "common/test_main.h"
#include "media/fps.h"
#include "media/probe.h"
#include "media_test_support.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>

#include <sys/stat.h>

using namespace qw;

namespace {

// Stands for "no value" in the tables; -1 cannot be a real result, since zero and negative rates
// come back as no value.
constexpr double ABSENT = -1.0;  // stands for "absent" in the tables

// Flattens an optional into one double, so a single QCOMPARE against a table column checks both
// whether a value is there and what it is; an empty optional compares as ABSENT.
double or_absent(std::optional<double> v) { return v ? *v : ABSENT; }

// A frame rate as the tables write it: "" absent, "30" whole (int), "12.5" real (double).
QString rate_form(const QVariant& v) {
    // An invalid QVariant (no rate) gives the empty string, which the tables write as "".
    if (!v.isValid()) return {};
    if (v.typeId() == QMetaType::Int) return QString::number(v.toInt());
    // The "d:" prefix tells a double apart from an int with the same digits, and 17 significant
    // digits show the stored double exactly: 24.05 prints as 24.050000000000001, so a row can tell
    // 24.05 from 24.
    if (v.typeId() == QMetaType::Double) return QStringLiteral("d:") + QString::number(v.toDouble(), 'g', 17);
    // Any other type, such as a string, shows as "?", so it can match no row.
    return QStringLiteral("?");
}

}  // namespace

// Each x_data() slot fills a table that QtTest runs x() over once per row; initTestCase makes the
// media files once for all slots.
class TestProbe : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void parse_fps_text_data();
    void parse_fps_text();
    void parse_fps_numbers();
    void normalize_data();
    void normalize();
    void fps_text_forms();
    void two_decimals_data();
    void two_decimals();
    void parse_probe_json_data();
    void parse_probe_json();
    void parse_duration_data();
    void parse_duration();

    void command_lines();
    void probe_real_files_data();
    void probe_real_files();
    void probe_failures_in_plain_words_data();
    void probe_failures_in_plain_words();
    void audio_duration_data();
    void audio_duration();

private:
    // Holds every generated file for the whole run and is removed with the test object.
    QTemporaryDir media_;
    // Plain text under a video name, for rows where the content, not the path, must make the probe
    // fail.
    QString text_file_;
};

void TestProbe::initTestCase() {
    QVERIFY(media_.isValid());
    QVERIFY(!test::make_video(media_.path(), "ntsc.mp4", "30000/1001").isEmpty());
    QVERIFY(!test::make_video(media_.path(), "pal.mp4", "25").isEmpty());
    // The extra 2.0 is the length in seconds: probe_real_files expects 2.0 for half.mp4 and 1.0
    // for the others.
    QVERIFY(!test::make_video(media_.path(), "half.mp4", "25/2", 2.0).isEmpty());
    QVERIFY(!test::make_video(media_.path(), "film.mkv", "24000/1001").isEmpty());
    QVERIFY(!test::make_audio(media_.path(), "tone.m4a").isEmpty());
    // A single JPEG: ffprobe reports its duration as N/A.
    QVERIFY(test::run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=32x32:duration=0.04", "-frames:v", "1",
                              media_.filePath("still.jpg")}));
    // Named .mp4 so that only its content, not its extension, can make the probe fail.
    text_file_ = media_.filePath("notes.mp4");
    QVERIFY(test::write_file(text_file_, "this is not a video\n"));
}

void TestProbe::parse_fps_text_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<double>("expected");
    // Fractions are divided and plain decimals are read as they are; the rows from 0/0 on all
    // expect no value: zero, a zero denominator, negative or non-finite values, more than one
    // slash, and anything above 1000.
    QTest::newRow("30000/1001") << "30000/1001" << 30000.0 / 1001.0;
    QTest::newRow("25/1") << "25/1" << 25.0;
    QTest::newRow("plain number") << "23.976" << 23.976;
    // 1000 is the highest rate still accepted; 1000.5 and 2000/1 below are rejected.
    QTest::newRow("1000 is the top") << "1000/1" << 1000.0;
    QTest::newRow("0/0") << "0/0" << ABSENT;
    QTest::newRow("0") << "0" << ABSENT;
    QTest::newRow("0.0 is not above 0") << "0.0" << ABSENT;
    QTest::newRow("empty") << "" << ABSENT;
    QTest::newRow("abc") << "abc" << ABSENT;
    QTest::newRow("30/0") << "30/0" << ABSENT;
    QTest::newRow("1/2/3") << "1/2/3" << ABSENT;
    QTest::newRow("-30/1") << "-30/1" << ABSENT;
    QTest::newRow("2000/1") << "2000/1" << ABSENT;
    QTest::newRow("1000.5") << "1000.5" << ABSENT;
    QTest::newRow("half a fraction") << "30/" << ABSENT;
    QTest::newRow("nan") << "nan" << ABSENT;
    QTest::newRow("inf") << "inf/1" << ABSENT;
}

void TestProbe::parse_fps_text() {
    QFETCH(QString, raw);
    QFETCH(double, expected);
    // parse_fps_value takes a QVariant, so one parser serves both ffprobe's strings here and plain
    // numbers in parse_fps_numbers.
    QCOMPARE(or_absent(parse_fps_value(QVariant(raw))), expected);
}

void TestProbe::parse_fps_numbers() {
    // Numbers skip text parsing but follow the same rule: positive values pass, while 0, negatives
    // and an invalid QVariant give no value.
    QCOMPARE(or_absent(parse_fps_value(QVariant(29.97))), 29.97);
    QCOMPARE(or_absent(parse_fps_value(QVariant(60))), 60.0);
    QCOMPARE(or_absent(parse_fps_value(QVariant(0))), ABSENT);
    QCOMPARE(or_absent(parse_fps_value(QVariant(-5.0))), ABSENT);
    QCOMPARE(or_absent(parse_fps_value(QVariant())), ABSENT);
}

void TestProbe::normalize_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");  // rate_form
    // The rows fix the rule: a value near a common non-whole rate (23.976, 59.94 or 119.88, within
    // 0.05, 0.1 or 0.2) or strictly within 0.05 of a whole number becomes that whole number as an
    // int; anything else stays a double rounded to two decimals.
    QTest::newRow("23.976") << 23.976 << "24";
    QTest::newRow("23.93 within 0.05 of 23.976") << 23.93 << "24";
    QTest::newRow("24") << 24.0 << "24";
    // As stored, 24.05 lies just beyond 0.05 from 24, so it stays a double, and two-decimal
    // rounding leaves it at 24.05.
    QTest::newRow("24.05 is not strictly closer") << 24.05 << "d:24.050000000000001";
    QTest::newRow("29.97") << 30000.0 / 1001.0 << "30";
    QTest::newRow("59.94") << 60000.0 / 1001.0 << "60";
    QTest::newRow("59.85 within 0.1 of 59.94") << 59.85 << "60";
    QTest::newRow("119.88") << 120000.0 / 1001.0 << "120";
    QTest::newRow("119.7 within 0.2 of 119.88") << 119.7 << "120";
    QTest::newRow("25") << 25.0 << "25";
    QTest::newRow("47.952 nearest whole") << 47.952 << "48";
    QTest::newRow("15.04 nearest whole") << 15.04 << "15";
    QTest::newRow("12.5 stays") << 12.5 << "d:12.5";
    // 25.125 is exactly representable, so two-decimal rounding meets a true tie and keeps the even
    // last digit: 25.12.
    QTest::newRow("25.125 tie to even") << 25.125 << "d:25.120000000000001";
    QTest::newRow("14.985 within 0.05 of 15") << 14.985 << "15";
    QTest::newRow("14.93 stays") << 14.93 << "d:14.93";
    // 12.345 is stored slightly above 12.345, so it rounds up to 12.35, which is far from any
    // whole number.
    QTest::newRow("12.345 above the tie") << 12.345 << "d:12.35";
    QTest::newRow("24.95 at exactly 0.05") << 24.95 << "d:24.949999999999999";
}

void TestProbe::normalize() {
    QFETCH(double, value);
    QFETCH(QString, expected);
    // Comparing rate_form strings checks the type as well as the value: an int 24 and a double
    // 24.0 give different strings.
    QCOMPARE(rate_form(normalize_fps(value)), expected);
}

void TestProbe::fps_text_forms() {
    // No input rate gives an invalid QVariant rather than 0.
    QVERIFY(!normalize_fps(std::nullopt).isValid());
    // fps_text prints an int with no decimals and a double with only the digits it needs; an
    // invalid QVariant prints as empty.
    QCOMPARE(fps_text(normalize_fps(25.0)), QStringLiteral("25"));
    QCOMPARE(fps_text(normalize_fps(12.5)), QStringLiteral("12.5"));
    QCOMPARE(fps_text(normalize_fps(14.93)), QStringLiteral("14.93"));
    QCOMPARE(fps_text(QVariant()), QString());
}

void TestProbe::two_decimals_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    // The stored binary value is rounded, and ties go to even only when the tie is exact: 25.125
    // and 25.375 are exact, 14.985 and 12.345 are not.
    QTest::newRow("25.125 exact tie goes to even") << 25.125 << 25.12;
    QTest::newRow("25.375 exact tie goes to even") << 25.375 << 25.38;
    QTest::newRow("14.985 is stored below the tie") << 14.985 << 14.98;
    QTest::newRow("12.345 is stored above the tie") << 12.345 << 12.35;
    QTest::newRow("29.999") << 29.999 << 30.0;
    // 52/3 = 17.333…, which rounds to 17.33.
    QTest::newRow("17.3333") << 52.0 / 3.0 << 17.33;
}

void TestProbe::two_decimals() {
    QFETCH(double, value);
    QFETCH(double, expected);
    QCOMPARE(round_two_decimals(value), expected);
}

void TestProbe::parse_probe_json_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<double>("duration");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<bool>("error");

    // Builds ffprobe-style pretty-printed JSON: %1 is the text inside the streams array and %2 the
    // text inside format, so an empty argument leaves that array or object empty.
    const auto doc = [](const QString& stream, const QString& format) {
        return QStringLiteral("{\n    \"programs\": [\n\n    ],\n    \"streams\": [\n%1\n    ],\n    \"format\": {\n%2\n    }\n}\n")
            .arg(stream, format);
    };
    const QString dur = QStringLiteral("        \"duration\": \"12.345000\"");
    QTest::newRow("ntsc") << doc(R"({"r_frame_rate": "30000/1001", "avg_frame_rate": "30000/1001"})", dur) << 12.345
                          << "30" << false;
    // An avg_frame_rate of 0/0 is unreadable, so r_frame_rate is used instead.
    QTest::newRow("avg 0/0 falls back to r") << doc(R"({"r_frame_rate": "25/1", "avg_frame_rate": "0/0"})", dur)
                                             << 12.345 << "25" << false;
    QTest::newRow("avg missing") << doc(R"({"r_frame_rate": "25/2"})", dur) << 12.345 << "d:12.5" << false;
    QTest::newRow("avg empty") << doc(R"({"r_frame_rate": "24/1", "avg_frame_rate": ""})", dur) << 12.345 << "24"
                               << false;
    // When both rates are readable, avg_frame_rate is preferred even if r_frame_rate is higher.
    QTest::newRow("avg wins over r") << doc(R"({"r_frame_rate": "60/1", "avg_frame_rate": "25/1"})", dur) << 12.345
                                     << "25" << false;
    // The stream is there but neither rate reads, so frame_rate is invalid and no error is set.
    QTest::newRow("both unreadable: no rate") << doc(R"({"r_frame_rate": "0/0", "avg_frame_rate": "abc"})", dur)
                                              << 12.345 << "" << false;
    QTest::newRow("no video stream") << doc("", dur) << 12.345 << "" << false;
    QTest::newRow("duration N/A") << doc(R"({"r_frame_rate": "25/1"})", R"("duration": "N/A")") << ABSENT << "25"
                                  << false;
    QTest::newRow("no duration") << doc(R"({"r_frame_rate": "25/1"})", "") << ABSENT << "25" << false;
    // A numeric duration is accepted as well as a string, and with no streams key the rate is
    // simply absent.
    QTest::newRow("duration as a number") << R"({"format": {"duration": 3.5}})" << 3.5 << "" << false;
    QTest::newRow("empty object") << "{}" << ABSENT << "" << false;
    // Only unparsable JSON, a top level that is not an object, or a key of the wrong type set
    // error; missing keys just leave fields empty.
    QTest::newRow("malformed") << "{\"streams\": [" << ABSENT << "" << true;
    QTest::newRow("not an object") << "[1, 2]" << ABSENT << "" << true;
    QTest::newRow("format of the wrong type") << R"({"format": []})" << ABSENT << "" << true;
    QTest::newRow("duration of the wrong type") << R"({"format": {"duration": [1]}})" << ABSENT << "" << true;
    // This row still carries duration 1.0, but the test stops at the error check, so that value is
    // never compared.
    QTest::newRow("streams of the wrong type") << R"({"streams": {}, "format": {"duration": "1.0"}})" << 1.0 << ""
                                               << true;
}

void TestProbe::parse_probe_json() {
    QFETCH(QString, json);
    QFETCH(double, duration);
    QFETCH(QString, rate);
    QFETCH(bool, error);
    const VideoProbeInfo info = parse_video_probe_output(json);
    // An empty error string means success; the error column asserts only whether one is set, not
    // its wording.
    QCOMPARE(!info.error.isEmpty(), error);
    // For error rows the other fields are not pinned down here, so they are skipped.
    if (error) return;
    QCOMPARE(or_absent(info.duration), duration);
    QCOMPARE(rate_form(info.frame_rate), rate);
}

void TestProbe::parse_duration_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<double>("expected");
    // parse_duration_output reads ffprobe's bare single-value output: a trailing LF or CR LF is
    // accepted, while N/A, blank text and more than one line give no value.
    QTest::newRow("plain") << "12.500000\n" << 12.5;
    QTest::newRow("CR LF") << "3.000000\r\n" << 3.0;
    QTest::newRow("N/A") << "N/A\n" << ABSENT;
    QTest::newRow("empty") << "  \n" << ABSENT;
    QTest::newRow("two lines") << "1.0\n2.0\n" << ABSENT;
}

void TestProbe::parse_duration() {
    QFETCH(QString, output);
    QFETCH(double, expected);
    QCOMPARE(or_absent(parse_duration_output(output)), expected);
}

void TestProbe::command_lines() {
    // Joining with '|' shows the arguments one by one: "/m/a b.mp4" stays one argument, space
    // included, with no quoting added.
    QCOMPARE(video_probe_command("ffprobe", "/m/a b.mp4").join('|'),
             QStringLiteral("ffprobe|-v|error|-select_streams|v:0|-show_entries|"
                            "stream=r_frame_rate,avg_frame_rate:format=duration|-of|json|/m/a b.mp4"));
    // The duration command selects no stream and asks for the bare value with no key or section
    // wrappers, the form parse_duration_output reads.
    QCOMPARE(duration_probe_command("/x/ffprobe", "s.wav").join('|'),
             QStringLiteral("/x/ffprobe|-v|error|-show_entries|format=duration|-of|"
                            "default=noprint_wrappers=1:nokey=1|s.wav"));
}

void TestProbe::probe_real_files_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("duration");
    QTest::addColumn<QString>("rate");
    // These rows run the real ffprobe on the files from initTestCase; rates go through the same
    // normalisation as the tables above, so 30000/1001 comes back as the int 30.
    QTest::newRow("30000/1001 gives 30") << "ntsc.mp4" << 1.0 << "30";
    QTest::newRow("25 gives 25") << "pal.mp4" << 1.0 << "25";
    QTest::newRow("12.5 stays 12.5") << "half.mp4" << 2.0 << "d:12.5";
    QTest::newRow("23.976 in Matroska gives 24") << "film.mkv" << 1.0 << "24";
    // An audio-only file has no video stream, so the rate argument is an invalid QVariant while
    // the duration is still reported.
    QTest::newRow("audio only: duration, no rate") << "tone.m4a" << 1.0 << "";
}

void TestProbe::probe_real_files() {
    QFETCH(QString, file);
    QFETCH(double, duration);
    QFETCH(QString, rate);
    // The path goes back exactly as given, relative or not.
    const QString path = media_.filePath(file);
    // run() is called directly on this thread, so the signal has been delivered before it returns
    // and the spy needs no wait.
    DurationProbeWorker worker(path);
    QSignalSpy spy(&worker, &DurationProbeWorker::probe_finished);
    worker.run();
    QVERIFY(worker.result().ok());
    QCOMPARE(spy.count(), 1);
    // The signal's arguments are path, duration and rate, in that order.
    QCOMPARE(spy.at(0).at(0).toString(), path);
    // Encoded lengths are not exact to the frame, so the duration is checked within 0.1 s, and a
    // failure shows the actual value.
    QVERIFY2(std::fabs(spy.at(0).at(1).toDouble() - duration) < 0.1, qPrintable(spy.at(0).at(1).toString()));
    // The rate argument is itself a QVariant, unwrapped with value<QVariant>() so rate_form can
    // read its type.
    QCOMPARE(rate_form(spy.at(0).at(2).value<QVariant>()), rate);
}

void TestProbe::probe_failures_in_plain_words_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    // Each reason is a fixed sentence, checked word for word against both the signal and the job
    // result.
    QTest::newRow("text named .mp4") << "notes.mp4" << "not a video file";
    QTest::newRow("missing") << "missing.mp4" << "the file is not there";
    QTest::newRow("empty") << "empty.mp4" << "the file is empty";
    QTest::newRow("cut short") << "cut.mp4" << "the file ends early (it was not written or copied to the end)";
    // A still has a rate but no length: no result either.
    QTest::newRow("still picture") << "still.jpg" << "ffprobe finds no length in it";
}

void TestProbe::probe_failures_in_plain_words() {
    QFETCH(QString, file);
    // Cut from a whole video: its index (written last) is missing.
    const QByteArray whole = test::read_file(media_.filePath("pal.mp4"));
    // Makes sure the source is large enough for its first half to be a real partial file.
    QVERIFY(whole.size() > 2000);
    // These two files are remade for every row, so each row finds them whatever ran before.
    QVERIFY(test::write_file(media_.filePath("cut.mp4"), whole.left(whole.size() / 2)));
    QVERIFY(test::write_file(media_.filePath("empty.mp4"), QByteArray()));
    DurationProbeWorker worker(media_.filePath(file));
    QSignalSpy spy(&worker, &DurationProbeWorker::probe_finished);
    QSignalSpy failed(&worker, &DurationProbeWorker::probe_failed);
    worker.run();
    // A failure emits probe_failed once and never probe_finished.
    QCOMPARE(spy.count(), 0);
    QCOMPARE(failed.count(), 1);
    // Argument 1 of probe_failed is the message; QTEST compares it with the current row's reason
    // column.
    QTEST(failed.at(0).at(1).toString(), "reason");
    QCOMPARE(worker.result().outcome, JobOutcome::Failed);
    QTEST(worker.result().message, "reason");
}

void TestProbe::audio_duration_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("expected");
    QTest::newRow("sound file") << "tone.m4a" << 1.0;
    QTest::newRow("video file") << "half.mp4" << 2.0;
    // In this table a length of 0.0 stands for no length.
    QTest::newRow("duration N/A") << "still.jpg" << 0.0;
    QTest::newRow("not media") << "notes.mp4" << 0.0;
    QTest::newRow("missing") << "missing.m4a" << 0.0;
    // A FIFO with no writer is not media; the row passes only if probe_audio_length returns 0.0
    // without waiting on it.
    QTest::newRow("a pipe: answered at once, not blocked on") << "stalled.m4a" << 0.0;
}

void TestProbe::audio_duration() {
    QFETCH(QString, file);
    QFETCH(double, expected);
    // The FIFO is made only if the name is free, because mkfifo fails on a path that already
    // exists.
    if (file == "stalled.m4a" && !QFileInfo::exists(media_.filePath(file)))
        QVERIFY(::mkfifo(QFile::encodeName(media_.filePath(file)).constData(), 0600) == 0);
    const JobOutput<double> length = probe_audio_length(media_.filePath(file));
    const double got = length.value;
    QVERIFY2(std::fabs(got - expected) < 0.1, qPrintable(QString::number(got)));
    // For failure rows the tolerance check is not enough: the value must be exactly 0.0.
    if (expected == 0.0) QCOMPARE(got, 0.0);
    // No length is a failure, told apart from a length by the outcome.
    QCOMPARE(length.result.outcome, expected == 0.0 ? JobOutcome::Failed : JobOutcome::Succeeded);
    // For every row, failures included, probe_audio_duration returns the same number as the value
    // from probe_audio_length.
    QCOMPARE(probe_audio_duration(media_.filePath(file)), got);
}

QW_TEST_GUILESS_MAIN(TestProbe)
#include "test_probe.moc"
