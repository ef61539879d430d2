// End-to-end runs of the stitch worker and quiltwick-render with the real
// ffmpeg on tiny media generated here. Few runs, each checking a lot.

#include "common/test_main.h"
#include "project/audio_track_settings.h"
#include "shell/log.h"
#include "stitch/stitch_commands.h"
#include "stitch/stitch_worker.h"
#include "stitch_e2e_helpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cmath>

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

using namespace qw;

namespace {

// Faults of real inputs are tried in both engines: rows for each.
void engine_rows() {
    // Adds one bool column "fast" with two rows. The tests that use these rows read the value with
    // QFETCH and hand it to set_fast_stitch. So each of those tests runs once with the segment
    // engine (false) and once with the single pass (true).
    QTest::addColumn<bool>("fast");
    QTest::newRow("segments") << false;
    QTest::newRow("single pass") << true;
}

}  // namespace

// Qt Test runs each private slot as one test. A slot ending in _data fills the rows for the slot
// of the same name, which then runs once per row. init and cleanup wrap every run, rows included,
// and initTestCase runs once before all of them.
class TestStitchE2E : public QObject {
    Q_OBJECT
private slots:
    // Runs once for the whole case: makes the shared media folder, points logging at base_'s log
    // folder, and remembers the caller's TMPDIR. A failed QVERIFY here aborts every test.
    void initTestCase();
    // Gives each test function its own TMPDIR below base_. Every data row of that function shares
    // this folder.
    void init();
    // Puts TMPDIR back the way it was before the test changed it, whether init or a test body made
    // the change.
    void cleanup();
    void mixed_queue();
    void apostrophe_temp_undecodable_audio_short_soundtrack();
    void long_soundtrack();
    void stop_during_segment();
    void ffmpeg_missing();
    void results_without_clips_data();
    void results_without_clips();
    void stage_failures_data();
    void stage_failures();
    void overlay_with_nul_drawn_data() { engine_rows(); }
    void overlay_with_nul_drawn();
    void transparent_still_over_black_data() { engine_rows(); }
    void transparent_still_over_black();
    void gif_still_data() { engine_rows(); }
    void gif_still();
    void non_ascii_output_path_data() { engine_rows(); }
    void non_ascii_output_path();
    void overlay_text_drawn_as_typed_data();
    void overlay_text_drawn_as_typed();
    void stills_named_like_sequences_data();
    void stills_named_like_sequences();
    void refused_inputs_data();
    void refused_inputs();
    void shapes_and_gap_free_joins();
    void sample_rate_of_first_clip_data();
    void sample_rate_of_first_clip();
    void stop_keeps_earlier_output_data();
    void stop_keeps_earlier_output();
    void read_only_output_folder();
    void render_program_errors();
    void render_program();
    void render_program_refusals_data();
    void render_program_refusals();
    void render_program_non_ascii_paths_data();
    void render_program_non_ascii_paths();
    void full_disk_data();
    void full_disk();
    void render_program_interrupted();

private:
    // Owns everything the tests write. By Qt's default, it removes the folder and its contents
    // when the test object is destroyed.
    QTemporaryDir base_;
    QString media_;
    // Most tests end by comparing entries_of(tmp_) with an empty list, so any temporary file the
    // worker leaves behind fails the test.
    QString tmp_;  // TMPDIR of the current test
    // Tests take the log's size before a run and read .mid(size) afterwards, so they check only
    // the lines that run wrote.
    QString log_file_;
    // qgetenv gives a null array when TMPDIR is unset. cleanup relies on that to choose between
    // unsetting and restoring it.
    QByteArray old_tmpdir_;
};

void TestStitchE2E::initTestCase() {
    // base_ must have been created, because every path below is built from it.
    QVERIFY(base_.isValid());
    media_ = base_.filePath("media");
    QDir().mkpath(media_);
    const QString log_dir = base_.filePath("log");
    // The log file's name in that folder is taken as quiltwick.log below. The checks on log lines
    // depend on the worker and the program writing there.
    init_logging(log_dir, false);
    log_file_ = QDir(log_dir).filePath("quiltwick.log");
    // Read before init first overrides TMPDIR, so cleanup can restore the caller's environment.
    old_tmpdir_ = qgetenv("TMPDIR");

    // The tests below take img.png, v25.mp4, silent30.mp4, long.mp4, long.m4a and undecodable.mkv
    // from media_.
    make_common_media(media_);
    // A 0.8 s AAC sine at 44.1 kHz. It is shorter than the 1.9 s video it is mixed under in the
    // apostrophe test, and refused_inputs copies it as a sound-only file.
    make({"-f", "lavfi", "-i", "sine=f=660:sample_rate=44100:duration=0.8", "-c:a", "aac", media_ + "/short.m4a"});
}

void TestStitchE2E::init() {
    // For example tmp-mixed_queue. Because init runs before every data row, rows of one function
    // reuse this folder, and each row must leave it empty for the next.
    tmp_ = base_.filePath(QString("tmp-%1").arg(QTest::currentTestFunction()));
    QDir().mkpath(tmp_);
    // Temporary files placed through TMPDIR land in tmp_, where the test can check that none
    // remain.
    qputenv("TMPDIR", tmp_.toUtf8());
}

void TestStitchE2E::cleanup() {
    // A null value means TMPDIR was unset before the case, so it is removed rather than set to an
    // empty string.
    if (old_tmpdir_.isNull()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", old_tmpdir_);
}

// One run covering still, video, silent video, rotation, three kinds of transition and the overlay
// text, checked through the progress list, ffprobe and one decoded frame.
void TestStitchE2E::mixed_queue() {
    const QString out = base_.filePath("mixed.mp4");
    // Of the three transitions, only the cross-fade shortens the result: it overlaps the still and
    // v25.mp4 by 0.5 s. fade_in and fade_out act within the first and last clips. The 90 after the
    // still's duration turns the picture, as the frame check below shows.
    const QVariantList queue{transition_item("fade_in", 0.5),      image_item(media_ + "/img.png", 1.5, 90),
                             transition_item("cross_fade", 0.5),   video_item(media_ + "/v25.mp4", 2.0),
                             video_item(media_ + "/silent30.mp4"), transition_item("fade_out", 0.5)};
    // Portrait output at 24 fps with no soundtrack. The last argument is the overlay text.
    StitchWorker worker(request_of(queue, out, "portrait", std::nullopt, 24, "Test"));
    const Outcome o = run_worker(worker);
    QVERIFY2(o.success, qPrintable(o.message));
    QCOMPARE(o.message, "Successfully saved to:\n" + out);
    QCOMPARE(o.results, 1);
    // The exact list of progress values the run reports. Adding, dropping or moving a stage's
    // report changes it.
    QCOMPARE(o.progress, (QList<int>{2, 5, 31, 58, 85, 95, 100}));
    // The run cleaned up every temporary file it made.
    QCOMPARE(entries_of(tmp_), QStringList());

    const QJsonObject info = probe(out);
    const QJsonObject v = stream_of(info, "video");
    const QJsonObject a = stream_of(info, "audio");
    QCOMPARE(v.value("codec_name").toString(), QStringLiteral("h264"));
    QCOMPARE(v.value("profile").toString(), QStringLiteral("Main"));
    QCOMPARE(v.value("pix_fmt").toString(), QStringLiteral("yuv420p"));
    // Portrait orientation gives 1080x1920.
    QCOMPARE(v.value("width").toInt(), 1080);
    QCOMPARE(v.value("height").toInt(), 1920);
    QCOMPARE(a.value("codec_name").toString(), QStringLiteral("aac"));
    QCOMPARE(a.value("sample_rate").toString(), QStringLiteral("48000"));
    // 1.5 + 2.0 + 1.5 seconds, less the 0.5 s cross-fade, at 24 fps.
    const double expected = 1.5 + 2.0 + 1.5 - 0.5;
    // A frame count read by decoding. Worked number: (1.5 + 2.0 + 1.5 - 0.5) × 24 = 108 frames,
    // and the check allows ±2.
    const double frames = num(v.value("nb_read_frames"));
    QVERIFY2(std::abs(frames - expected * 24) <= 2, qPrintable(QString("frames %1").arg(frames)));
    // Frames divided by duration must stay within half a frame per second of 24. This catches
    // duplicated or dropped frames that the count alone would miss.
    QVERIFY2(std::abs(frames / num(v.value("duration")) - 24) < 0.5, qPrintable(QString("rate %1").arg(frames / num(v.value("duration")))));
    // The picture within two frames; the sound (AAC frames of 21 ms) within a tenth of a second.
    QVERIFY2(std::abs(num(v.value("duration")) - expected) <= 2.0 / 24,
             qPrintable(QString("video duration %1").arg(num(v.value("duration")))));
    // The sound must end with the picture, not with the sum of the clips' own sound.
    QVERIFY2(std::abs(num(a.value("duration")) - expected) <= 0.1,
             qPrintable(QString("audio duration %1").arg(num(a.value("duration")))));

    // The turned 400x300 image fills 1080x1440 in the middle; unturned it would
    // leave the band at row 300 black.
    QProcess p;
    // 0.75 s falls inside the first clip, the 1.5 s still. ffmpeg writes one 8-bit gray frame to
    // stdout, one byte per pixel.
    p.start("ffmpeg", {"-v", "error", "-ss", "0.75", "-i", out, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    p.waitForFinished(-1);
    const QByteArray gray = p.readAllStandardOutput();
    // 1080 × 1920 bytes means ffmpeg decoded a full frame at the portrait size.
    QCOMPARE(gray.size(), 1080 * 1920);
    // The turned 300x400 picture scaled to width 1080 is 1440 tall, so it starts at row (1920 -
    // 1440) / 2 = 240. Row 100 lies above it and must be black; the byte index is row × 1080 +
    // column, taking the middle column 540.
    QVERIFY(quint8(gray.at(100 * 1080 + 540)) < 30);   // padding above the picture
    // Row 300 lies inside the picture, from 240 to 1680. An unturned 400x300 picture scaled to
    // 1080x810 would start at row 555 and leave this row black.
    QVERIFY(quint8(gray.at(300 * 1080 + 540)) > 30);   // inside the turned picture
}

// Three edge cases in one run: an apostrophe and a space in the temporary folder's path, a video
// whose sound cannot be decoded, and a soundtrack shorter than the result.
void TestStitchE2E::apostrophe_temp_undecodable_audio_short_soundtrack() {
    // This override replaces init's folder. cleanup still restores the caller's TMPDIR afterwards.
    tmp_ = base_.filePath("O'Brien tmp");
    QDir().mkpath(tmp_);
    qputenv("TMPDIR", tmp_.toUtf8());
    const QString out = base_.filePath("undecodable.mp4");
    // The undecodable clip cross-fades into a still. The result must still succeed, through the
    // silent-audio retry the log check below looks for.
    const QVariantList queue{video_item(media_ + "/undecodable.mkv", 1.0), transition_item("cross_fade", 0.3),
                             image_item(media_ + "/img.png", 1.2)};
    // The soundtrack is short.m4a, which lasts 0.8 s.
    AudioTrackSettings track{media_ + "/short.m4a", 0.0, 0.0, 0.0, 0.3};
    StitchWorker worker(request_of(queue, out, "landscape", track, 30));
    const Outcome o = run_worker(worker);
    QVERIFY2(o.success, qPrintable(o.message));
    QCOMPARE(entries_of(tmp_), QStringList());
    // The retry is seen only through this log line. The path in it must match the queued path
    // exactly.
    QVERIFY(read_text(log_file_).contains("Video transcode with audio failed, retrying with silent audio fallback for " +
                                          media_ + "/undecodable.mkv"));
    const QJsonObject info = probe(out);
    // 1.0 + 1.2 - 0.3 = 1.9 s. The tolerance is two frames at 30 fps for the picture and 0.1 s for
    // the sound.
    const double expected = 1.0 + 1.2 - 0.3;
    const double video_duration = num(stream_of(info, "video").value("duration"));
    const double audio_duration = num(stream_of(info, "audio").value("duration"));
    QVERIFY2(std::abs(video_duration - expected) <= 2.0 / 30, qPrintable(QString::number(video_duration)));
    // The 0.8 s soundtrack is padded with silence to the joined file's length.
    QVERIFY2(std::abs(audio_duration - expected) <= 0.1, qPrintable(QString::number(audio_duration)));
    // Landscape orientation gives a width of 1920.
    QCOMPARE(stream_of(info, "video").value("width").toInt(), 1920);
}

// A soundtrack longer than the one-second result must be cut to the picture's length, not extend
// the file.
void TestStitchE2E::long_soundtrack() {
    const QString out = base_.filePath("long_track.mp4");
    // Settings for long.m4a. Going by the checks below, they keep the mixed sound to the still's
    // one second.
    AudioTrackSettings track{media_ + "/long.m4a", 1.0, 0.0, 0.2, 0.5};
    StitchWorker worker(request_of({image_item(media_ + "/img.png", 1.0)}, out, "landscape", track, 30));
    const Outcome o = run_worker(worker);
    QVERIFY2(o.success, qPrintable(o.message));
    const QString log = read_text(log_file_);
    QVERIFY(log.contains("Successfully merged custom audio track. Output path: " + out));
    const QJsonObject info = probe(out);
    // The sound lasts 1.0 s, within 0.05 s, so the soundtrack did not stretch the file.
    QVERIFY(std::abs(num(stream_of(info, "audio").value("duration")) - 1.0) <= 0.05);
    // A 1 s still at 30 fps gives 30 frames, ±1.
    QVERIFY(std::abs(num(stream_of(info, "video").value("nb_read_frames")) - 30) <= 1);
    // Sound in the output is at 48 kHz here.
    QCOMPARE(stream_of(info, "audio").value("sample_rate").toString(), QStringLiteral("48000"));
    QCOMPARE(entries_of(tmp_), QStringList());
}

// The 40 s clip keeps ffmpeg busy long enough for the stop to arrive mid-transcode.
void TestStitchE2E::stop_during_segment() {
    // A stop during the transcode of a video with sound: no silent retry, no success.
    const QString out = base_.filePath("stopped.mp4");
    StitchWorker worker(request_of({video_item(media_ + "/long.mp4", 40.0), image_item(media_ + "/img.png", 1.0)}, out,
                        "portrait", std::nullopt, 24));
    // Started just before stop(). Its elapsed time, read after run_worker returns, measures how
    // long the stop took to end the run.
    QElapsedTimer after_stop;
    // The log's size before the run, so only this run's lines are searched.
    const qint64 log_size_before = QFileInfo(log_file_).size();
    // The callback given to run_worker is where this test waits for the transcode and then calls
    // stop().
    const Outcome o = run_worker(worker, [&] {
        // Wait until the segment's ffmpeg writes its output, then stop.
        QTRY_VERIFY_WITH_TIMEOUT(segment_output_growing(tmp_), 60000);
        after_stop.start();
        worker.stop();
    });
    // The stop kills ffmpeg at once (about 50 ms); the bound is generous, for a
    // loaded machine, and still far below the rest of the 40 s clip's encode,
    // which a stop that went unheard would take.
    const qint64 stop_ms = after_stop.elapsed();
    QVERIFY2(stop_ms < 10000, qPrintable(QString("stop to end of run: %1 ms").arg(stop_ms)));
    QVERIFY(!o.success);
    QCOMPARE(o.message, QStringLiteral("Stitching cancelled by user."));
    // The typed outcome must be Cancelled, not just a failure with the right text.
    QCOMPARE(o.typed, std::optional(StitchOutcome::Cancelled));
    // Exactly one result is reported even when the run is cancelled.
    QCOMPARE(o.results, 1);
    QCOMPARE(entries_of(tmp_), QStringList());
    const QString log = read_text(log_file_).mid(log_size_before);
    // A cancelled transcode must not be mistaken for an audio failure and retried silently.
    QVERIFY(!log.contains("retrying with silent audio fallback"));
    QVERIFY(log.contains("StitchWorker was cancelled by the user."));
    // Either no output file exists or it is empty: no partial video is left under the output name.
    QVERIFY(!QFileInfo(out).exists() || QFileInfo(out).size() == 0);
}

// The tools are looked up in an empty folder, so neither ffmpeg nor ffprobe exists there. The run
// must fail with a message about installing FFmpeg.
void TestStitchE2E::ffmpeg_missing() {
    const QString empty = base_.filePath("no-tools");
    QDir().mkpath(empty);
    StitchWorker worker(request_of({video_item(media_ + "/v25.mp4", 2.0), image_item(media_ + "/img.png", 1.0)},
                        base_.filePath("never.mp4")));
    // set_tool_lookup maps each tool name to the path the worker will run. Here every name
    // resolves into the empty folder.
    worker.set_tool_lookup([empty](const QString& name) { return QDir(empty).filePath(name); });
    const Outcome o = run_worker(worker);
    QVERIFY(!o.success);
    QCOMPARE(o.message, QStringLiteral("FFmpeg/FFprobe not found. Please ensure FFmpeg is installed and added to "
                                       "your system's PATH."));
    // The progress list ends after 2 and 5, so the tools are checked after the first two reports
    // and before any clip is rendered.
    QCOMPARE(o.progress, (QList<int>{2, 5}));
    QCOMPARE(entries_of(tmp_), QStringList());
}

// Separates an empty queue from a queue holding only transitions. Each case has its own message.
void TestStitchE2E::results_without_clips_data() {
    QTest::addColumn<QVariantList>("queue");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty queue") << QVariantList{} << "No media files provided.";
    QTest::newRow("only transitions") << QVariantList{transition_item("fade_in", 1.0), transition_item("cross_fade", 1.0)}
                                      << "No media files to stitch.";
}

void TestStitchE2E::results_without_clips() {
    QFETCH(QVariantList, queue);
    QFETCH(QString, message);
    StitchWorker worker(request_of(queue, base_.filePath("none.mp4")));
    const Outcome o = run_worker(worker);
    QVERIFY(!o.success);
    QCOMPARE(o.message, message);
    QCOMPARE(o.results, 1);
    // Only the first progress report, 2, is made before either refusal.
    QCOMPARE(o.progress, QList<int>{2});
}

// What can be told before the first encode fails there, in both engines, with
// a message naming the problem; nothing is encoded and nothing is left behind.
void TestStitchE2E::stage_failures_data() {
    QTest::addColumn<bool>("fast");
    QTest::addColumn<QString>("soundtrack");
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("missing");  // entries naming missing files, after the still
    QTest::addColumn<QString>("says");  // start of the result, or a part of it
    // Each case is added once per engine. addRow takes a printf-style format, so the engine prefix
    // keeps the row names unique.
    for (const bool fast : {false, true}) {
        const char* engine = fast ? "single pass: " : "segments: ";
        QTest::addRow("%smissing output folder", engine)
            << fast << "" << "missing-folder/out.mp4" << 0 << "The output folder does not exist: ";
        QTest::addRow("%soutput without .mp4", engine) << fast << "" << "out.mov" << 0 << "must end in .mp4: ";
        QTest::addRow("%ssoundtrack that is no sound", engine)
            << fast << "not-audio.mp3" << "bad-track.mp4" << 0 << "The soundtrack cannot be decoded: ";
        QTest::addRow("%szero-byte soundtrack", engine)
            << fast << "empty.m4a" << "empty-track.mp4" << 0 << "The soundtrack cannot be decoded: ";
        // 2,000 entries name files in a gone folder that is never created. The elapsed time
        // printed by the test shows whether refusing them stays quick.
        QTest::addRow("%s2,000 missing files", engine)
            << fast << "" << "many-missing.mp4" << 2000 << "File not found: ";
        // deleted.mp3 is never written, so the soundtrack path does not exist. This row expects
        // success using the clips' own sound, not a refusal.
        QTest::addRow("%ssoundtrack deleted: clips' own sound, success", engine)
            << fast << "deleted.mp3" << "deleted-track.mp4" << 0 << "Successfully saved to:\n";
    }
}

void TestStitchE2E::stage_failures() {
    QFETCH(bool, fast);
    QFETCH(QString, soundtrack);
    QFETCH(QString, output);
    QFETCH(int, missing);
    QFETCH(QString, says);
    // Rewritten on every row: text that an audio decoder cannot read.
    QFile junk(base_.filePath("not-audio.mp3"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("this is not a sound file\n");
    junk.close();
    // Opening with WriteOnly and closing at once leaves a file of zero bytes.
    QFile empty(base_.filePath("empty.m4a"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    std::optional<AudioTrackSettings> track;
    // An empty soundtrack column means the request has no soundtrack at all.
    if (!soundtrack.isEmpty()) track = AudioTrackSettings{base_.filePath(soundtrack), 0.0, 0.0, 0.0, 0.0};
    QVariantList queue{image_item(media_ + "/img.png", 0.5)};
    // The missing entries come after the one real still, so the refusal must come from checking
    // every entry, not only the first.
    for (int i = 0; i < missing; ++i) queue << video_item(base_.filePath(QString("gone/%1.mp4").arg(i)), 1.0);
    const qint64 log_size_before = QFileInfo(log_file_).size();
    StitchWorker worker(request_of(queue, base_.filePath(output), "landscape", track, 24));
    worker.set_fast_stitch(fast);
    QElapsedTimer timer;
    timer.start();
    const Outcome o = run_worker(worker);
    // Prints the first two lines of the message joined by a space, with the time the run took.
    qInfo("%s in %lld ms", qPrintable(o.message.section(QLatin1Char('\n'), 0, 1).replace(QLatin1Char('\n'), QLatin1Char(' '))), qlonglong(timer.elapsed()));
    // Success rows are recognised by their expected text, which starts with "Successfully".
    const bool succeeds = says.startsWith("Successfully");
    // A failure must carry the common prefix and contain the row's text anywhere after it. A
    // success must start with the row's text.
    QVERIFY2(succeeds ? o.message.startsWith(says)
                      : o.message.startsWith("An error occurred during stitching:\n") && o.message.contains(says),
             qPrintable(o.message));
    QCOMPARE(o.success, succeeds);
    QCOMPARE(o.results, 1);
    const QString log = read_text(log_file_).mid(log_size_before);
    if (!succeeds) {
        // Refused before the first encode, and before any file was probed.
        QVERIFY2(!log.contains("Transcoding image to video") && !log.contains("Executing single-pass render"),
                 qPrintable(o.message));
        QVERIFY(!log.contains("Probing audio details"));
        QVERIFY(!log.contains("rendering with the segment engine instead"));
        // A refusal creates no file at the output path.
        QVERIFY(!QFileInfo::exists(base_.filePath(output)));
    }
    QCOMPARE(entries_of(tmp_), QStringList());
    // No file matching .*part-*, hidden files included, is left next to the output.
    QCOMPARE(QDir(base_.path()).entryList({".*part-*"}, QDir::Files | QDir::Hidden), QStringList());
}

void TestStitchE2E::overlay_with_nul_drawn() {
    QFETCH(bool, fast);
    // Renders a 0.5 s still with the given overlay and returns the gray frame at 0.25 s. On
    // failure it returns an empty array, which the size checks below catch.
    auto render = [&](const QString& text, const QString& name) {
        const QString out = base_.filePath(name + (fast ? "-fast.mp4" : ".mp4"));
        StitchWorker worker(request_of({image_item(media_ + "/img.png", 0.5)}, out, "landscape", std::nullopt, 24, text));
        worker.set_fast_stitch(fast);
        const Outcome o = run_worker(worker);
        return o.success ? gray_frame(out, 0.25) : QByteArray();
    };
    const QByteArray plain = render("Summer", "nul-plain");
    // A NUL character in the middle of the word. The log check below expects it to be left out, so
    // the frame matches the text without it.
    const QByteArray with_nul = render(QString("Sum") + QChar(0) + "mer", "nul-inside");
    const QByteArray none = render("", "nul-none");
    QCOMPARE(plain.size(), 1920 * 1080);
    QCOMPARE(with_nul.size(), plain.size());
    // The plain text must differ clearly from no text, which shows drawtext actually drew
    // something.
    QVERIFY2(mean_abs_diff(plain, none) > 0.2, "no text drawn at all");
    // The frame with the NUL must match the plain text's frame almost exactly, so only the NUL was
    // dropped and the rest of the text was drawn.
    QVERIFY2(mean_abs_diff(with_nul, plain) < 0.05,
             qPrintable(QString("differs from the text without NUL by %1").arg(mean_abs_diff(with_nul, plain))));
    // The worker logs the count of characters it removed. Here that count is 1.
    QVERIFY(read_text(log_file_).contains("Left out 1 characters of the overlay text"));
}

void TestStitchE2E::transparent_still_over_black() {
    QFETCH(bool, fast);
    // 200x100: the left half fully transparent over hidden green, the right half opaque red.
    const QString png = media_ + "/transparent.png";
    // Made only once, because both engine rows use the same file.
    if (!QFileInfo::exists(png))
        make({"-f", "lavfi", "-i", "color=c=green:s=200x100,format=rgba,geq=r='if(lt(X,100),0,255)':"
              "g='if(lt(X,100),255,0)':b=0:a='if(lt(X,100),0,255)'", "-frames:v", "1", png});
    const QString out = base_.filePath(fast ? "alpha-fast.mp4" : "alpha.mp4");
    StitchWorker worker(request_of({image_item(png, 0.5)}, out, "landscape", std::nullopt, 24));
    worker.set_fast_stitch(fast);
    const Outcome o = run_worker(worker);
    QVERIFY2(o.success, qPrintable(o.message));
    QProcess p;
    // One RGB frame at 0.25 s, in the middle of the 0.5 s still, three bytes per pixel.
    p.start("ffmpeg", {"-v", "error", "-ss", "0.25", "-i", out, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    p.waitForFinished(-1);
    const QByteArray rgb = p.readAllStandardOutput();
    QCOMPARE(rgb.size(), 1920 * 1080 * 3);
    auto pixel = [&](int x, int y) {
        // The byte offset of pixel (x, y) in the 1920-wide frame is (y × 1920 + x) × 3. qsizetype
        // keeps the product from overflowing int.
        const qsizetype at = (qsizetype(y) * 1920 + x) * 3;
        return QString("%1,%2,%3").arg(quint8(rgb[at])).arg(quint8(rgb[at + 1])).arg(quint8(rgb[at + 2]));
    };
    auto channel = [&](int x, int y, int c) { return int(quint8(rgb[(qsizetype(y) * 1920 + x) * 3 + c])); };
    // The picture fills 1920x960 from row 60; its left half was transparent.
    for (const QPoint& at : {QPoint(480, 540), QPoint(100, 200), QPoint(900, 900)})
        QVERIFY2(channel(at.x(), at.y(), 1) < 24 && channel(at.x(), at.y(), 0) < 24,
                 qPrintable("transparent area shows " + pixel(at.x(), at.y())));
    // (1440, 540) lies in the opaque half, which must stay strongly red with little green.
    QVERIFY2(channel(1440, 540, 0) > 200 && channel(1440, 540, 1) < 40, qPrintable("opaque area shows " + pixel(1440, 540)));
}

void TestStitchE2E::gif_still() {
    QFETCH(bool, fast);
    // A three-frame animated GIF, white first: the still shows its first frame.
    const QString gif = media_ + "/anim.gif";
    if (!QFileInfo::exists(gif))
        make({"-f", "lavfi", "-i", "color=c=white:s=160x120:r=10:d=0.3,drawbox=enable='gte(t,0.1)':c=black:t=fill",
              "-loop", "0", gif});
    const QString out = base_.filePath(fast ? "gif-fast.mp4" : "gif.mp4");
    // The still lasts 1.0 s and is followed by the 2.0 s clip, giving 3.0 s in all.
    StitchWorker worker(request_of({image_item(gif, 1.0), video_item(media_ + "/v25.mp4", 2.0)}, out, "landscape",
                                   std::nullopt, 24));
    worker.set_fast_stitch(fast);
    const Outcome o = run_worker(worker);
    QVERIFY2(o.success, qPrintable(o.message));
    // 3.0 × 24 = 72 frames, ±2. An animated GIF played through at its own length would change this
    // count.
    const double frames = stream_entry(out, "v:0", "nb_frames").toDouble();
    QVERIFY2(std::abs(frames - 3.0 * 24) <= 2, qPrintable(QString::number(frames)));
    // 0.1 s and 0.9 s both fall inside the still's second. Both must show the white first frame,
    // not the black later ones.
    for (const double t : {0.1, 0.9}) {
        const QByteArray frame = gray_frame(out, t);
        QCOMPARE(frame.size(), 1920 * 1080);
        QVERIFY2(quint8(frame.at(540 * 1920 + 960)) > 200, qPrintable(QString("not the white first frame at %1").arg(t)));
    }
    // ffmpeg must not complain about a loop option on this input.
    QVERIFY(!read_text(log_file_).contains("Option loop not found"));
}

void TestStitchE2E::non_ascii_output_path() {
    QFETCH(bool, fast);
    // Each row gets its own accented folder, so one row's output cannot satisfy the other's
    // checks.
    const QString dir = base_.filePath(QString::fromUtf8(fast ? "été-fast" : "été"));
    QDir().mkpath(dir);
    const QString out = dir + QString::fromUtf8("/vidéo ✓.mp4");
    StitchWorker worker(request_of({image_item(media_ + "/img.png", 0.5)}, out, "landscape", std::nullopt, 24));
    worker.set_fast_stitch(fast);
    const Outcome o = run_worker(worker);
    QVERIFY2(o.success, qPrintable(o.message));
    QCOMPARE(o.message, "Successfully saved to:\n" + out);
    // 0.5 s at 24 fps gives 12 frames.
    QCOMPARE(std::lround(num(stream_of(probe(out), "video").value("nb_read_frames"))), 12L);
    // Only the output file is in the folder, with its name kept as given: no partial file or other
    // name is left beside it.
    QCOMPARE(entries_of(dir), QStringList{QString::fromUtf8("vidéo ✓.mp4")});
}

// Each text holds characters that drawtext or the filter-graph syntax treats specially: colons,
// quotes, percent signs, backslashes, commas, semicolons, brackets and %{...} expansion.
void TestStitchE2E::overlay_text_drawn_as_typed_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("colons") << "Time: 10:30";
    QTest::newRow("apostrophe and percent") << "It's 50%";
    QTest::newRow("backslashes") << "C:\\dir\\x 100%";
    QTest::newRow("accents") << QString::fromUtf8("Crème brûlée à l'été");
    QTest::newRow("expansion syntax stays literal") << "%{pts} and \\n";
    QTest::newRow("quotes and brackets") << "a;b,[c] \"d\" '' e=f";
}

// Compares overlay_filter's result pixel for pixel with a reference that draws the same text from
// a file with expansion turned off. So every escape in overlay_filter must give back exactly the
// typed text.
void TestStitchE2E::overlay_text_drawn_as_typed() {
    QFETCH(QString, text);
    const QString font = QStringLiteral("Sans");
    // Reference: the same text read from a file, with drawtext's expansion off.
    const QString text_file = base_.filePath("overlay.txt");
    QFile f(text_file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
    f.close();
    // The reference's drawing options. The byte comparison holds only while overlay_filter draws
    // with these same settings.
    const QString style =
        ":fontcolor=white:fontsize=48:box=1:boxcolor=black@0.5:boxborderw=10:x=(w-text_w)/2:y=h-text_h-60";
    // Runs one filter on a single 1280x240 frame of flat colour and returns its raw RGB bytes.
    auto draw = [](const QString& filter) {
        QProcess p;
        p.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=c=0x336699:s=1280x240:d=0.1", "-vf", filter,
                           "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
        p.waitForFinished(-1);
        return p.readAllStandardOutput();
    };
    const QByteArray ours = draw(overlay_filter(text, font));
    const QByteArray reference =
        draw("drawtext=font='" + font + "':textfile=" + text_file + ":expansion=none" + style);
    // The null filter passes the frame through unchanged. This gives the blank picture used to
    // prove that something was drawn.
    const QByteArray blank = draw("null");
    QCOMPARE(ours.size(), 1280 * 240 * 3);
    QVERIFY(ours != blank);  // something was drawn
    // Exact equality: any character escaped differently or expanded changes at least some pixels.
    QVERIFY2(ours == reference, qPrintable("drawn differently: " + overlay_filter(text, font)));
}

// Names that ffmpeg's image2 reader takes as numbered-sequence patterns. The plain .webp row
// checks an ordinary name of the same type.
void TestStitchE2E::stills_named_like_sequences_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("png") << "shot%d.png";
    QTest::newRow("jpg") << "frame%03d.jpg";
    QTest::newRow("jpeg") << "x%d.jpeg";
    QTest::newRow("webp") << "w%d.webp";
    QTest::newRow("webp without percent") << "plain.webp";
}

void TestStitchE2E::stills_named_like_sequences() {
    QFETCH(QString, name);
    // One folder per row, named by qHash of the file name, so each row's black files sit only
    // beside its own still.
    const QString dir = base_.filePath("percent-" + QString::number(qHash(name)));
    QDir().mkpath(dir);
    // The still is white; the file a sequence reading would pick ("shot1.png") is black.
    const QString ext = QFileInfo(name).suffix();
    // (ffmpeg would write a name holding "%" as a sequence: made under another name.)
    make({"-f", "lavfi", "-i", "color=c=white:s=64x64", "-frames:v", "1", dir + "/white." + ext});
    // rename puts the % name in place, which ffmpeg itself would not write literally.
    QVERIFY(QFile::rename(dir + "/white." + ext, dir + "/" + name));
    // Black files in the same folder with the names that a sequence reading of the pattern would
    // open. If the still were read as a sequence, the frame would come out black.
    for (const QString& other : {QString("shot1"), QString("frame001"), QString("x1"), QString("w1"), QString("w0")})
        make({"-f", "lavfi", "-i", "color=c=black:s=64x64", "-frames:v", "1", dir + "/" + other + "." + ext});
    const QString out = base_.filePath("percent-out.mp4");
    StitchWorker worker(request_of({image_item(dir + "/" + name, 0.5)}, out, "landscape", std::nullopt, 24));
    const Outcome o = run_worker(worker);
    QVERIFY2(o.success, qPrintable(o.message));
    const QByteArray frame = gray_frame(out, 0.2);
    QCOMPARE(frame.size(), 1920 * 1080);
    // The centre pixel must be white, so the file with the literal % name was used.
    QVERIFY2(quint8(frame.at(540 * 1920 + 960)) > 200, "another picture was rendered");
}

// Each row queues a file as the given type. The result must name the file and contain the row's
// reason.
void TestStitchE2E::refused_inputs_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("says");
    QTest::newRow("text file named .jpg") << "notes.jpg" << "image" << "cannot be decoded as an image";
    QTest::newRow("sound-only file as a video") << "song.m4a" << "video" << "has no picture (sound only)";
    QTest::newRow("missing video") << "gone.mp4" << "video" << "File not found";
}

void TestStitchE2E::refused_inputs() {
    QFETCH(QString, file);
    QFETCH(QString, type);
    QFETCH(QString, says);
    // Both files are written on every row. gone.mp4 is never created.
    QFile text(base_.filePath("notes.jpg"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a picture\n");
    text.close();
    // QFile::copy does not overwrite an existing file, so on later rows the copy from the first
    // row stays in place.
    QFile::copy(media_ + "/short.m4a", base_.filePath("song.m4a"));
    const qint64 log_size_before = QFileInfo(log_file_).size();
    // The bad entry follows a good one: it alone must not be left out.
    QVariantMap bad{{"type", type}, {"path", base_.filePath(file)}, {"duration", 1.0}};
    const QString out = base_.filePath("refused.mp4");
    // The good still comes first. Only the bad second entry may cause the refusal.
    StitchWorker worker(request_of({image_item(media_ + "/img.png", 0.5), bad}, out, "landscape", std::nullopt, 24));
    const Outcome o = run_worker(worker);
    QVERIFY(!o.success);
    QVERIFY2(o.message.contains(file) && o.message.contains(says), qPrintable(o.message));
    QCOMPARE(o.results, 1);
    QVERIFY(!QFileInfo::exists(out));
    QCOMPARE(entries_of(tmp_), QStringList());
    // No segment command ran for the bad entry, and the log holds no flood of lines.
    const QString log = read_text(log_file_).mid(log_size_before);
    // For a still, the logged command would hold -loop 1 -i followed by the file. The absence of
    // that text shows no segment command was built for the bad entry.
    QVERIFY(!log.contains("-loop 1 -i " + base_.filePath(file)));
    // A refused entry must not flood the log. The run's lines must total under 200,000 characters.
    QVERIFY2(log.size() < 200000, qPrintable(QString::number(log.size())));
}

void TestStitchE2E::shapes_and_gap_free_joins() {
    // A 480x480 picture with 2:1 pixels shows 960x480; an odd 1001x777 clip; a
    // square 25 fps clip and a still, joined at 30 fps with a cross-fade.
    const QString m = media_ + "/";
    // setsar=2/1 makes each stored pixel twice as wide as it is tall, so the 480x480 picture is
    // meant to be shown at 960x480.
    make({"-f", "lavfi", "-i", "color=c=white:s=480x480:r=24:d=1.2,setsar=2/1", "-f", "lavfi", "-i",
          "sine=sample_rate=44100:d=1.2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
          m + "anamorphic.mp4"});
    // 1001x777 in yuv444p: odd dimensions and a chroma format the output does not use.
    make({"-f", "lavfi", "-i", "testsrc=s=1001x777:r=25:d=1.1", "-f", "lavfi", "-i", "sine=sample_rate=44100:d=1.1",
          "-c:v", "libx264", "-pix_fmt", "yuv444p", "-c:a", "aac", "-shortest", m + "odd.mp4"});
    // Makes sure the input really carries the 2:1 ratio before the result is judged on it.
    QCOMPARE(stream_entry(m + "anamorphic.mp4", "v:0", "sample_aspect_ratio"), QStringLiteral("2:1"));
    const QVariantList queue{video_item(m + "anamorphic.mp4", 1.2), video_item(m + "odd.mp4", 1.1),
                             image_item(m + "img.png", 0.7), transition_item("cross_fade", 0.3),
                             video_item(m + "v25.mp4", 2.0), video_item(m + "silent30.mp4", 1.5)};
    const QString out = base_.filePath("shapes.mp4");
    StitchWorker worker(request_of(queue, out, "landscape", std::nullopt, 30));
    const Outcome o = run_worker(worker);
    QVERIFY2(o.success, qPrintable(o.message));

    // The output must use square pixels and a fixed 30 fps. Both stated and average rates must be
    // exactly 30/1.
    QCOMPARE(stream_entry(out, "v:0", "sample_aspect_ratio"), QStringLiteral("1:1"));
    QCOMPARE(stream_entry(out, "v:0", "r_frame_rate"), QStringLiteral("30/1"));
    QCOMPARE(stream_entry(out, "v:0", "avg_frame_rate"), QStringLiteral("30/1"));
    // timestamp_gaps counts gaps in the frame timestamps at 30 fps. Any gap at a join fails the
    // test.
    const int gaps = timestamp_gaps(out, 30);
    qInfo("timestamp gaps at 30 fps: %d", gaps);
    QCOMPARE(gaps, 0);
    const double frames = stream_entry(out, "v:0", "nb_frames").toDouble();
    // 1.2 + 1.1 + 0.7 + 2.0 + 1.5 - 0.3 = 6.2 s, or 186 frames at 30 fps, ±3.
    const double expected = 1.2 + 1.1 + 0.7 + 2.0 + 1.5 - 0.3;
    QVERIFY2(std::abs(frames - expected * 30) <= 3, qPrintable(QString::number(frames)));

    // The anamorphic clip fills 1920x960 (by its displayed shape), so the band
    // at x=100 is picture and the rows above y=60 are black.
    const QByteArray first = gray_frame(out, 0.5);
    QCOMPARE(first.size(), 1920 * 1080);
    // Shown at 2:1, the 960x480 picture scales to 1920x960 and starts at row (1080 - 960) / 2 =
    // 60. So column 100 is white, while row 20 is black padding.
    QVERIFY(quint8(first.at(540 * 1920 + 100)) > 200);
    QVERIFY(quint8(first.at(20 * 1920 + 960)) < 30);
}

void TestStitchE2E::sample_rate_of_first_clip_data() {
    // fast selects the engine, rate is the first clip's sample rate, and used is the rate expected
    // in the output, as a string because ffprobe reports it that way.
    QTest::addColumn<bool>("fast");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("used");
    for (const bool fast : {false, true}) {
        const char* engine = fast ? "single pass: " : "segments: ";
        // Only 44.1 kHz is kept. Every other rate in these rows becomes 48 kHz.
        QTest::addRow("%s192 kHz", engine) << fast << 192000 << "48000";
        QTest::addRow("%s96 kHz", engine) << fast << 96000 << "48000";
        QTest::addRow("%s44.1 kHz kept", engine) << fast << 44100 << "44100";
        QTest::addRow("%s8 kHz telephone sound", engine) << fast << 8000 << "48000";
        QTest::addRow("%s22.05 kHz", engine) << fast << 22050 << "48000";
    }
}

void TestStitchE2E::sample_rate_of_first_clip() {
    QFETCH(bool, fast);
    QFETCH(int, rate);
    QFETCH(QString, used);
    const QString clip = media_ + QString("/rate%1.mkv").arg(rate);
    // One clip per rate, made once and shared by both engines. PCM in Matroska keeps the sample
    // rate exactly as generated.
    if (!QFileInfo::exists(clip))
        make({"-f", "lavfi", "-i", "testsrc=s=160x120:r=25:d=0.6", "-f", "lavfi", "-i",
              QString("sine=sample_rate=%1:d=0.6").arg(rate), "-c:v", "libx264", "-c:a", "pcm_s16le", "-shortest", clip});
    const QString out = base_.filePath("rate.mp4");
    // The clip with sound comes first, followed by a still.
    StitchWorker worker(request_of({video_item(clip, 0.6), image_item(media_ + "/img.png", 0.4)}, out, "landscape",
                        std::nullopt, 24));
    worker.set_fast_stitch(fast);
    const Outcome o = run_worker(worker);
    QVERIFY2(o.success, qPrintable(o.message));
    QCOMPARE(stream_entry(out, "a:0", "sample_rate"), used);
    // The sound starts and ends with the picture (within an AAC frame or so).
    const double video_start = stream_entry(out, "v:0", "start_time").toDouble();
    const double audio_start = stream_entry(out, "a:0", "start_time").toDouble();
    const double video_end = video_start + stream_entry(out, "v:0", "duration").toDouble();
    const double audio_end = audio_start + stream_entry(out, "a:0", "duration").toDouble();
    const QString report = QString("picture %1 to %2, sound %3 to %4").arg(video_start).arg(video_end).arg(audio_start).arg(audio_end);
    qInfo().noquote() << report;
    // Start times within 0.03 s and end times within 0.05 s, so resampling neither shifts the
    // sound nor changes its length against the picture.
    QVERIFY2(std::abs(audio_start - video_start) <= 0.03, qPrintable(report));
    QVERIFY2(std::abs(audio_end - video_end) <= 0.05, qPrintable(report));
}

void TestStitchE2E::stop_keeps_earlier_output_data() {
    QTest::addColumn<QString>("pattern");  // the step's command, by its arguments
    // Only the mix step needs a soundtrack, so that row alone sets it.
    QTest::addColumn<bool>("soundtrack");
    QTest::newRow("segment") << "temp_image_" << false;
    QTest::newRow("cross-fade") << "xfade" << false;
    QTest::newRow("join") << "-f concat" << false;
    QTest::newRow("soundtrack mix") << "[aud]" << true;
    QTest::newRow("final copy") << "-c copy" << false;
}

void TestStitchE2E::stop_keeps_earlier_output() {
#ifdef _WIN32
    QSKIP("the stand-in ffmpeg is a shell script");
#else
    QFETCH(QString, pattern);
    QFETCH(bool, soundtrack);
    // Folders are named by qHash of the pattern, so each row has its own tools and output folder.
    const QString tools = base_.filePath("tools-" + QString::number(qHash(pattern)));
    const QString out_dir = base_.filePath("out-" + QString::number(qHash(pattern)));
    QDir().mkpath(tools);
    QDir().mkpath(out_dir);
    const QString reached = tools + "/reached";
    // The worker runs the ffmpeg that write_stalling_ffmpeg places in tools, through the lookup
    // below. The test requires the reached file to exist before it stops the worker.
    write_stalling_ffmpeg(tools, pattern, reached);
    const QString out = out_dir + "/video.mp4";
    // An earlier file already sits at the output path. Its bytes are kept so the test can show a
    // stopped run leaves it untouched.
    QVERIFY(QFile::copy(media_ + "/v25.mp4", out));
    const QByteArray earlier = file_bytes(out);

    std::optional<AudioTrackSettings> track;
    if (soundtrack) track = AudioTrackSettings{media_ + "/long.m4a", 0.0, 0.0, 0.0, 0.0};
    // Two stills with a cross-fade between them need segment, cross-fade and join commands, which
    // gives each pattern row a step to match.
    StitchWorker worker(request_of({image_item(media_ + "/img.png", 0.5), transition_item("cross_fade", 0.2),
                         image_item(media_ + "/img.png", 0.5)},
                        out, "landscape", track, 24));
    worker.set_tool_lookup([tools](const QString& name) {
        // Only ffmpeg is redirected. Every other tool name is returned unchanged.
        return name == QLatin1String("ffmpeg") ? tools + "/ffmpeg" : name;
    });
    const Outcome o = run_worker(worker, [&] {
        // Waits up to 120 s for reached, or for the worker to end on its own, then stops either
        // way. The next check tells the two cases apart.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(reached) || worker.isFinished(), 120000);
        worker.stop();
    });
    QVERIFY2(QFileInfo::exists(reached), qPrintable(o.message));
    QCOMPARE(o.message, QStringLiteral("Stitching cancelled by user."));
    QVERIFY(!o.success);
    QCOMPARE(o.results, 1);
    // The stop must leave the earlier file's bytes unchanged.
    QVERIFY2(file_bytes(out) == earlier, "the earlier file at the output path changed");
    // No partial output is left beside the earlier file.
    QCOMPARE(entries_of(out_dir), QStringList{"video.mp4"});
    QCOMPARE(entries_of(tmp_), QStringList());
#endif
}

void TestStitchE2E::read_only_output_folder() {
#ifdef _WIN32
    QSKIP("POSIX permissions");
#else
    const QString out_dir = base_.filePath("read-only-out");
    QDir().mkpath(out_dir);
    const QString out = out_dir + "/video.mp4";
    QVERIFY(QFile::copy(media_ + "/v25.mp4", out));
    const QByteArray earlier = file_bytes(out);
    bool immutable = false;
    // Removes write access from the output folder. Under root, it also tries the immutable flag,
    // recording in immutable whether that worked so it can be undone.
    auto lock_folder = [&] {
        QFile::setPermissions(out_dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // root ignores permissions; the immutable flag holds for root as well.
        if (::geteuid() == 0) immutable = run({"chattr", "+i", out_dir}).exit_code == 0;
    };
    StitchWorker worker(request_of({image_item(media_ + "/img.png", 0.5)}, out, "landscape", std::nullopt, 24));
    // Mid-run: when the join begins, on the worker's thread.
    QObject::connect(&worker, &StitchWorker::progress, &worker, [&](int p) { if (p == 95) lock_folder(); },
                     Qt::DirectConnection);
    const Outcome o = run_worker(worker);
    // Tries to write a file after the run to learn whether the lock actually held on this machine.
    const bool writable = QFile(out_dir + "/probe").open(QIODevice::WriteOnly);
    // Undone before any QVERIFY or QSKIP, since either one returns from the test and would
    // otherwise leave the folder locked.
    if (immutable) run({"chattr", "-i", out_dir});
    QFile::setPermissions(out_dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::remove(out_dir + "/probe");
    // If writing still worked, the test cannot judge the run, so it is skipped rather than failed.
    if (writable) QSKIP("this machine cannot make a folder read-only for this user");
    QVERIFY(!o.success);
    // The copy into the output folder fails, and the message names that folder.
    QVERIFY2(o.message.startsWith("FFmpeg Copy Error:\n") && o.message.contains(out_dir), qPrintable(o.message));
    // The earlier file is unchanged, and it is the only entry in the folder.
    QVERIFY(file_bytes(out) == earlier);
    QCOMPARE(entries_of(out_dir), QStringList{"video.mp4"});
    QCOMPARE(entries_of(tmp_), QStringList());
#endif
}

void TestStitchE2E::render_program_errors() {
    // The path of the quiltwick-render program, given to the test at build time.
    const QString render = QStringLiteral(QUILTWICK_RENDER_PATH);
    const QString dir = base_.filePath("proj-errors");
    QDir().mkpath(dir);
    QVERIFY(QFile::copy(media_ + "/v25.mp4", dir + "/clip.mp4"));
    const QByteArray clip = file_bytes(dir + "/clip.mp4");
    QFile project(dir + "/p.quiltwick");
    QVERIFY(project.open(QIODevice::WriteOnly));
    // The paths in the project are relative to its folder. The error checks below expect dir +
    // "/missing.mp4", so missing.mp4 is resolved against the project's own location.
    project.write(R"({"media_items": [{"type": "video", "path": "clip.mp4", "duration": 2.0},
                                      {"type": "video", "path": "missing.mp4", "duration": 1.0}]})");
    project.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", tmp_);

    // The output names the project's own clip: refused before anything runs.
    Run r = run({render, dir + "/p.quiltwick", dir + "/../proj-errors/clip.mp4"}, env);
    QCOMPARE(r.exit_code, 2);
    QVERIFY2(r.err.contains(dir + "/clip.mp4") && r.err.count('\n') == 1, qPrintable(r.err));
    QVERIFY(!r.out.contains("progress"));
    // The refused run left the clip's bytes untouched.
    QVERIFY(file_bytes(dir + "/clip.mp4") == clip);

    // A missing file: one line naming it; the details go to the log only.
    const QString log_dir = base_.filePath("render-log");
    // A failure after the render has started exits with 1. Refusals exit with 2.
    r = run({render, "--log-dir", log_dir, dir + "/p.quiltwick", base_.filePath("errors.mp4")}, env);
    QCOMPARE(r.exit_code, 1);
    QCOMPARE(r.err.count('\n'), 1);
    QVERIFY2(r.err.startsWith("Error: ") && r.err.contains(dir + "/missing.mp4"), qPrintable(r.err));
    // ffmpeg's version banner reaches neither stream.
    QVERIFY(!r.err.contains("ffmpeg version") && !r.out.contains("ffmpeg version"));
    // The details of the failure appear in the log file, not on the terminal.
    QVERIFY(read_text(log_dir + "/quiltwick.log").contains("Exception occurred in StitchWorker execution pipeline."));

    // --debug without --log-dir: the log on the terminal, no warning about a log folder.
    r = run({render, "--debug", dir + "/p.quiltwick", base_.filePath("errors.mp4")}, env);
    QCOMPARE(r.exit_code, 1);
    // With --debug, log lines such as [DEBUG] go to stdout.
    QVERIFY(r.out.contains("[DEBUG]"));
    QVERIFY2(!(r.out + r.err).contains("log file") && !(r.out + r.err).contains("mkpath"), qPrintable(r.err));
    QCOMPARE(entries_of(tmp_), QStringList());
}

// A bad command line, output path or project: exit 2 and one message, before
// anything is probed or rendered.
void TestStitchE2E::render_program_refusals_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("project");  // empty: a small good one
    QTest::addColumn<QString>("output");      // below the test's folder
    QTest::addColumn<bool>("output_is_folder");
    QTest::addColumn<QString>("says");
    const QString out = QStringLiteral("refusal.mp4");
    QTest::newRow("unknown long option") << QStringList{"--bogus"} << QByteArray() << out << false
                                         << "Unknown option 'bogus'";
    QTest::newRow("unknown short option") << QStringList{"-Z"} << QByteArray() << out << false << "Unknown option 'Z'";
    QTest::newRow("--log-dir without a value") << QStringList{"--log-dir"} << QByteArray() << out << false
                                               << "Missing value after '--log-dir'";
    // A project of a million entries, about 36 MB of JSON. The program refuses it by a limit of
    // 10000 entries.
    QTest::newRow("a million entries")
        << QStringList{}
        << "{\"media_items\": [" + QByteArrayList(1000000, R"({"type": "video", "path": "m.mp4"})").join(",") + "]}"
        << out << false << "at most 10000";
    // An overlay text of 200,000 characters, refused by the limit of 1000 characters.
    QTest::newRow("overlay of 200,000 characters")
        << QStringList{} << R"({"text": ")" + QByteArray(200000, 'x') + R"(", "media_items": []})" << out << false
        << "at most 1000 are allowed";
    QTest::newRow("output folder missing") << QStringList{} << QByteArray() << "no-such-folder/out.mp4" << false
                                           << "The output folder does not exist";
    QTest::newRow(".mov output") << QStringList{} << QByteArray() << "refusal.mov" << false
                                 << "The output file must end in .mp4";
    // The name ends in .mp4, but the test makes it a folder. The program must refuse it and leave
    // the folder empty.
    QTest::newRow("a folder as output") << QStringList{} << QByteArray() << "a-folder.mp4" << true
                                        << "The output is a folder";
    // An empty list of entries and a list holding only transitions give the same refusal.
    QTest::newRow("empty project") << QStringList{} << QByteArray(R"({"media_items": []})") << out << false
                                   << "has no videos or images to render";
    QTest::newRow("only transitions")
        << QStringList{} << QByteArray(R"({"media_items": [{"type": "transition", "transition_type": "fade_in"}]})")
        << out << false << "has no videos or images to render";
}

void TestStitchE2E::render_program_refusals() {
    QFETCH(QStringList, options);
    QFETCH(QByteArray, project);
    QFETCH(QString, output);
    QFETCH(bool, output_is_folder);
    QFETCH(QString, says);
    const QString render = QStringLiteral(QUILTWICK_RENDER_PATH);
    const QString file = base_.filePath("refusal.quiltwick");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // With no project in the row, a one-image project is written. Its relative path media/img.png
    // resolves from base_ to the real media folder.
    f.write(project.isEmpty() ? QByteArray(R"({"media_items": [{"type": "image", "path": "media/img.png"}]})") : project);
    f.close();
    const QString out = base_.filePath(output);
    if (output_is_folder) QVERIFY(QDir().mkpath(out));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", tmp_);
    QElapsedTimer timer;
    timer.start();
    // Options last: "--log-dir" then has nothing after it.
    const Run r = run(QStringList{render, file, out} + options, env);
    // Logs the exit code, the time taken and the trimmed message, which helps show the refusal
    // came early.
    qInfo("exit %d after %lld ms: %s", r.exit_code, qlonglong(timer.elapsed()), qPrintable(r.err.trimmed()));
    QCOMPARE(r.exit_code, 2);
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    QVERIFY(!r.out.contains("progress"));
    // No file is created at the output path. For the folder row, the folder stays empty.
    QVERIFY(!QFileInfo(out).isFile());
    if (output_is_folder) QCOMPARE(entries_of(out), QStringList());
    QCOMPARE(entries_of(tmp_), QStringList());
}

// A project in a folder with accents, its assets and its output named so too,
// rendered under the C locale and a UTF-8 one, in both engines.
void TestStitchE2E::render_program_non_ascii_paths_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("fast");
    QTest::newRow("LC_ALL=C, segments") << "C" << false;
    QTest::newRow("LC_ALL=C, single pass") << "C" << true;
    QTest::newRow("LANG=C.UTF-8, segments") << "C.UTF-8" << false;
    QTest::newRow("LANG=C.UTF-8, single pass") << "C.UTF-8" << true;
}

void TestStitchE2E::render_program_non_ascii_paths() {
    QFETCH(QString, locale);
    QFETCH(bool, fast);
    const QString render = QStringLiteral(QUILTWICK_RENDER_PATH);
    // The project folder's name holds accents and an apostrophe.
    const QString dir = base_.filePath(QString::fromUtf8("Vidéos/projet d'été"));
    QDir().mkpath(dir + QString::fromUtf8("/été_assets"));
    QFile::copy(media_ + "/img.png", dir + QString::fromUtf8("/été_assets/clïp ✓.png"));
    QFile::copy(media_ + "/v25.mp4", dir + QString::fromUtf8("/été_assets/vidéo.mp4"));
    QFile project(dir + QString::fromUtf8("/été.quiltwick"));
    QVERIFY(project.open(QIODevice::WriteOnly | QIODevice::Truncate));
    project.write(R"({"orientation": "landscape", "frame_rate": 24, "text": "\u00e9t\u00e9",
        "media_items": [{"duration": 0.5, "path": "\u00e9t\u00e9_assets/cl\u00efp \u2713.png", "type": "image"},
                        {"duration": 2.0, "path": "\u00e9t\u00e9_assets/vid\u00e9o.mp4", "type": "video"}]})");
    project.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", tmp_);
    // Both variables are removed first, then exactly one is set. LC_ALL=C forces the C locale, and
    // LANG=C.UTF-8 gives a UTF-8 one.
    env.remove("LC_ALL");
    env.remove("LANG");
    env.insert(locale == "C" ? "LC_ALL" : "LANG", locale);
    const QString out = base_.filePath(QString::fromUtf8("Vidéos/vidéo %1.mp4").arg(fast ? "fast" : "seg"));
    QStringList args{render};
    // --fast selects the single pass.
    if (fast) args << "--fast";
    const Run r = run(args + QStringList{project.fileName(), out}, env);
    QVERIFY2(r.exit_code == 0, qPrintable(r.out + r.err));
    QVERIFY2(!r.err.contains("Error"), qPrintable(r.err));
    // 0.5 s + 2.0 s at 24 fps gives 60 frames.
    QCOMPARE(std::lround(num(stream_of(probe(out), "video").value("nb_read_frames"))), 60L);
    QCOMPARE(entries_of(tmp_), QStringList());
}

// A full temporary folder or output disk is reported as such, naming the folder.
void TestStitchE2E::full_disk_data() {
    QTest::addColumn<bool>("fast");
    QTest::addColumn<bool>("output_full");  // else the temporary folder is full
    QTest::newRow("segments, temporary folder full") << false << false;
    QTest::newRow("segments, output disk full") << false << true;
    QTest::newRow("single pass, output disk full") << true << true;
}

void TestStitchE2E::full_disk() {
#ifdef _WIN32
    QSKIP("a small tmpfs is a Linux test");
#else
    QFETCH(bool, fast);
    QFETCH(bool, output_full);
    const QString small = base_.filePath(QString("small-disk-%1-%2").arg(fast).arg(output_full));
    QDir().mkpath(small);
    // Mounting needs root. Without root, or if the mount fails, the test is skipped.
    if (::geteuid() != 0 || run({"mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", small}).exit_code != 0)
        QSKIP("cannot mount a small tmpfs here");
    // Noise compresses badly: a second of it at 1920x1080 far exceeds 256 KiB.
    const QString noise = media_ + "/noise.png";
    if (!QFileInfo::exists(noise))
        make({"-f", "lavfi", "-i", "nullsrc=s=640x360,geq=random(1)*255:128:128", "-frames:v", "1", noise});
    // For the full-temporary-folder case, the worker's temporary files are sent to the small disk.
    // cleanup restores TMPDIR afterwards.
    if (!output_full) qputenv("TMPDIR", small.toUtf8());
    const QString out = (output_full ? small : base_.path()) + "/full.mp4";
    StitchWorker worker(request_of({image_item(noise, 1.0), image_item(media_ + "/img.png", 0.5)}, out, "landscape",
                                   std::nullopt, 24));
    worker.set_fast_stitch(fast);
    const qint64 log_size_before = QFileInfo(log_file_).size();
    const Outcome o = run_worker(worker);
    // Listed before the unmount, which would otherwise show the empty folder underneath.
    const QStringList left = entries_of(small);
    // Unmounted before any check, so a failing QVERIFY does not leave the small disk mounted.
    run({"umount", small});
    QVERIFY(!o.success);
    QVERIFY2(o.message.contains("The disk is full: there is no space left in the folder " + small),
             qPrintable(o.message));
    QCOMPARE(left, QStringList());
    // When the temporary folder filled, no output appeared in base_ either.
    QVERIFY(!QFileInfo::exists(base_.filePath("full.mp4")));
    // Not a refused graph: the single pass reports it without rendering again.
    QVERIFY(!read_text(log_file_).mid(log_size_before).contains("rendering with the segment engine instead"));
    QCOMPARE(entries_of(tmp_), QStringList());
#endif
}

void TestStitchE2E::render_program() {
    const QString render = QStringLiteral(QUILTWICK_RENDER_PATH);
    // --version and --help
    Run r = run({render, "--version"});
    QCOMPARE(r.exit_code, 0);
    QVERIFY(r.out.contains(QStringLiteral(QUILTWICK_VERSION)));
    r = run({render, "--help"});
    QCOMPARE(r.exit_code, 0);
    QVERIFY(r.out.contains("PROJECT"));
    r = run({render});
    QVERIFY(r.exit_code != 0);

    // A small project with a relative path, rendered with plain progress lines.
    const QString dir = base_.filePath("proj");
    QDir().mkpath(dir + "/small_assets");
    QFile::copy(media_ + "/img.png", dir + "/small_assets/small_001.png");
    QFile project(dir + "/small.quiltwick");
    QVERIFY(project.open(QIODevice::WriteOnly));
    // A 1 s still followed by a 0.4 s fade_out, with an empty soundtrack path. The fade does not
    // shorten the result, so 30 frames are expected at 30 fps.
    project.write(R"({"version": "1.0.0", "orientation": "landscape", "frame_rate": 30, "text": "",
        "media_items": [{"duration": 1.0, "path": "small_assets/small_001.png", "type": "image"},
                        {"duration": 0.4, "transition_type": "fade_out", "type": "transition"}],
        "audio_track": {"path": "", "start": 0.0, "stop": 0.0, "fade_in": 0.0, "fade_out": 0.0}})");
    project.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", tmp_);
    const QString out = base_.filePath("rendered.mp4");
    r = run({render, dir + "/small.quiltwick", out}, env);
    QVERIFY2(r.exit_code == 0, qPrintable(r.out + r.err));
    QVERIFY(r.out.contains("progress: 2%\n"));
    QVERIFY(r.out.contains("progress: 100%\n"));
    // The step follows the percentage, and the time left once it can be told.
    QVERIFY2(r.out.contains(QStringLiteral("progress: 5% Rendering clip 1 of 1\u2026\n")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("progress: 85% Joining\u2026\n")), qPrintable(r.out));
    // A line is "progress: N%", optionally followed by a step ending in the ellipsis, optionally
    // followed by an estimate. For example "progress: 85% Joining…" matches, and so does
    // "progress: 40% Rendering clip 1 of 1… about 1 min 5 s left".
    static const QRegularExpression progress_line(
        QStringLiteral("^progress: \\d+%( [^ ].*\u2026( about \\d+ (s|min|h)( \\d+ (s|min))? left)?)?$"));
    for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts))
        if (line.startsWith("progress")) QVERIFY2(progress_line.match(line).hasMatch(), qPrintable(line));
    QVERIFY(r.out.contains("Successfully saved to:\n" + out));
    QCOMPARE(std::lround(num(stream_of(probe(out), "video").value("nb_read_frames"))), 30L);
    QCOMPARE(entries_of(tmp_), QStringList());

    // --help: the --fast line is wrapped by the parser, never inside its sentence.
    r = run({render, "--help"});
    QCOMPARE(r.exit_code, 0);
    const QStringList help = r.out.split('\n');
    // Finds the help line that starts with --fast. Its text after the option, 6 characters long,
    // begins the description.
    const qsizetype fast = help.indexOf(QRegularExpression("^\\s*--fast\\s.*"));
    QVERIFY2(fast >= 0, qPrintable(r.out));
    QStringList description{help[fast].mid(help[fast].indexOf("--fast") + 6).trimmed()};
    // Continuation lines are indented by at least three spaces and do not start with an option, so
    // the loop stops at the next option or at the end of the help.
    for (qsizetype i = fast + 1; i < help.size() && help[i].startsWith("   ") && !help[i].trimmed().startsWith('-'); ++i)
        description << help[i].trimmed();
    QCOMPARE(description.join(' '), QStringLiteral("Fast stitch: render the queue in a single ffmpeg pass (falls back "
                                                   "to segment by segment when ffmpeg refuses the single-pass graph)."));
    // Every line but the last is filled to the parser's width.
    for (qsizetype i = 0; i + 1 < description.size(); ++i)
        QVERIFY2(help[fast + i].size() > 60, qPrintable(help[fast + i]));

    // A bad project file.
    QFile bad(dir + "/bad.quiltwick");
    QVERIFY(bad.open(QIODevice::WriteOnly));
    // Truncated JSON. The program must exit 2 with "Failed to load project:" and create no output.
    bad.write("{\"media_items\": [1, ");
    bad.close();
    r = run({render, dir + "/bad.quiltwick", base_.filePath("bad.mp4")}, env);
    QCOMPARE(r.exit_code, 2);
    QVERIFY(r.err.startsWith("Failed to load project:\n"));
    QVERIFY(!QFileInfo::exists(base_.filePath("bad.mp4")));
}

void TestStitchE2E::render_program_interrupted() {
#ifdef _WIN32
    QSKIP("SIGINT to a child process is a POSIX test");
#else
    const QString dir = base_.filePath("proj-long");
    QDir().mkpath(dir);
    QFile project(dir + "/long.quiltwick");
    QVERIFY(project.open(QIODevice::WriteOnly));
    // One 40 s clip, given by its absolute path, so the render is still busy when the signal
    // arrives.
    project.write(QString(R"({"media_items": [{"type": "video", "path": "%1", "duration": 40.0}]})")
                      .arg(media_ + "/long.mp4")
                      .toUtf8());
    project.close();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", tmp_);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QUILTWICK_RENDER_PATH), {dir + "/long.quiltwick", base_.filePath("long-out.mp4")});
    QVERIFY(p.waitForStarted());
    QString out;
    // Each poll adds the new output to out, so a progress line split across reads is still found.
    QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromUtf8(p.readAllStandardOutput())).contains("progress: 5%"), 60000);
    // Waits until a segment's ffmpeg is writing, so the signal arrives mid-transcode.
    QTRY_VERIFY_WITH_TIMEOUT(segment_output_growing(tmp_), 60000);  // into the segment's ffmpeg run
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // 130 is 128 plus SIGINT's number, 2, the usual exit code for a process ended by Ctrl-C.
    QCOMPARE(p.exitCode(), 130);
    // A cancel is no error: its message alone.
    QCOMPARE(err, QStringLiteral("Stitching cancelled by user.\n"));
    QCOMPARE(entries_of(tmp_), QStringList());
#endif
}

// The Q_OBJECT class is declared in this .cpp, so the meta-object code moc generates for it is
// included at the end.
QW_TEST_GUILESS_MAIN(TestStitchE2E)
#include "test_stitch_e2e.moc"
