// End-to-end runs of the single-pass engine (fast stitch) with the real ffmpeg,
// measured against the segment engine on the same tiny queues.

#include "common/test_main.h"
#include "shell/log.h"
#include "stitch/stitch_commands.h"
#include "stitch/stitch_worker.h"
#include "stitch_e2e_helpers.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Holds the score of one comparison. The mean starts at 0 and collects per-frame values before it
// is divided by frames. The minimum starts at 1, the highest SSIM, so any counted frame can only
// lower it. With no frames, the result reads mean 0, min 1.
struct Ssim {
    double mean = 0;
    double min = 1;
    int frames = 0;
};

// Per-frame SSIM of test against reference. The segment engine holds a frame
// at some joins, so each frame of test is matched with the best of the
// reference frames up to max_shift later. Frames of a fade to black darker than
// luma 16 (encoder noise on black decides their SSIM) are left out of the minimum.
Ssim ssim_against(const QString& test, const QString& reference, int max_shift) {
    // Holds one list of per-frame SSIM values for each shift. The luma list from the shift-0 run
    // is slipped in at index 1 and taken out again before scoring.
    QList<QList<double>> per_shift;
    for (int shift = 0; shift <= max_shift; ++shift) {
        // Reference frames are trimmed by shift and retimed to start at zero, so with shift 2,
        // test frame i is compared with reference frame i+2. The per-frame SSIM lines are read
        // from standard output, and the luma averages printed by signalstats are read from
        // standard error.
        const Run r = run({"ffmpeg", "-hide_banner", "-i", test, "-i", reference, "-lavfi",
                           QString("[1:v]trim=start_frame=%1,setpts=PTS-STARTPTS[r];[0:v]signalstats,metadata=print:"
                                   "key=lavfi.signalstats.YAVG[t];[t][r]ssim=stats_file=-")
                               .arg(shift),
                           "-f", "null", "-"});
        QList<double> values;
        static const QRegularExpression all_re(QStringLiteral("All:([0-9.]+)"));
        for (const QString& line : r.out.split('\n'))
            if (const auto m = all_re.match(line); m.hasMatch()) values << m.captured(1).toDouble();
        per_shift << values;
        // Luma depends only on the test file, so it is gathered once, from the shift-0 run.
        if (shift == 0) {
            static const QRegularExpression yavg_re(QStringLiteral("YAVG=([0-9.]+)"));
            QList<double> luma;
            for (auto it = yavg_re.globalMatch(r.err); it.hasNext();) luma << it.next().captured(1).toDouble();
            per_shift << luma;  // kept at index 1 for the black-frame rule
        }
    }
    // Taking luma out leaves per_shift holding only SSIM lists, so the best-of loop below never
    // compares against a luma value.
    const QList<double> luma = per_shift.takeAt(1);
    Ssim result;
    // The shift-0 list sets the frame count. A shorter list for a larger shift yields 0.0 for the
    // frames it lacks, so those frames fall back to the better of the other shifts.
    const QList<double>& base = per_shift.first();
    for (qsizetype i = 0; i < base.size(); ++i) {
        double best = base[i];
        for (const auto& values : per_shift) best = std::max(best, values.value(i, 0.0));
        result.mean += best;
        // A frame with no luma reading counts as bright (255), so it stays in the minimum.
        if (luma.value(i, 255) >= 16) result.min = std::min(result.min, best);
        ++result.frames;
    }
    // Without this guard, an empty SSIM output would divide by zero.
    if (result.frames) result.mean /= result.frames;
    return result;
}

// Returns the rows from band_top to the bottom of a one-byte-per-pixel gray frame. For 1920x1080
// with band_top 900, that is 180 rows of 1920, or 345600 bytes. If the frame has the wrong size,
// it returns an empty array.
QByteArray gray_band(const QString& path, double t, int width, int height, int band_top) {
    const QByteArray frame = gray_frame(path, t);
    if (frame.size() != width * height) return {};
    return frame.mid(qsizetype(band_top) * width);
}

}  // namespace

class TestStitchOnePassE2E : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void same_video_as_segment_engine_data();
    void same_video_as_segment_engine();
    void overlay_drawn_as_segment_engine();
    void soundtrack_replaces_clip_sound();
    void refused_graph_falls_back();
    void stop_during_pass();
    void ffmpeg_missing();
    void first_refused_entry_is_named_data();
    void first_refused_entry_is_named();

private:
    // Builds a 24 fps request. per_pass only takes effect when fast is set; the segment engine
    // ignores it.
    Outcome render(const QVariantList& queue, const QString& out, bool fast, int per_pass = 12,
                   const QString& orientation = "portrait", const QString& text = QString(),
                   std::optional<AudioTrackSettings> track = std::nullopt) {
        StitchWorker worker(request_of(queue, out, orientation, track, 24, text));
        if (fast) worker.set_fast_stitch(true, per_pass);
        return run_worker(worker);
    }

    QTemporaryDir base_;
    QString media_;
    QString tmp_;
    QString log_file_;
    // Stays null when TMPDIR was unset, so cleanup can tell "unset" apart from "set but empty".
    QByteArray old_tmpdir_;
};

// Logging is set up once, and every test reads the same log file. Tests that must ignore earlier
// output read only what was appended after a recorded size.
void TestStitchOnePassE2E::initTestCase() {
    QVERIFY(base_.isValid());
    media_ = base_.filePath("media");
    QDir().mkpath(media_);
    const QString log_dir = base_.filePath("log");
    init_logging(log_dir, false);
    log_file_ = QDir(log_dir).filePath("quiltwick.log");
    old_tmpdir_ = qgetenv("TMPDIR");
    make_common_media(media_);
}

void TestStitchOnePassE2E::init() {
    // Each test function gets its own temporary folder. The data rows of one function share the
    // folder, which is why same_video_as_segment_engine clears it itself.
    tmp_ = base_.filePath(QString("tmp-%1").arg(QTest::currentTestFunction()));
    QDir().mkpath(tmp_);
    // Pointing TMPDIR here makes the worker's working files land in a folder that the test can
    // check is empty afterwards.
    qputenv("TMPDIR", tmp_.toUtf8());
}

void TestStitchOnePassE2E::cleanup() {
    if (old_tmpdir_.isNull()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", old_tmpdir_);
}

void TestStitchOnePassE2E::same_video_as_segment_engine_data() {
    QTest::addColumn<int>("per_pass");
    QTest::newRow("one pass") << 12;
    QTest::newRow("a pass per cut") << 1;  // the cross-fade keeps its two entries together
}

// The one-pass render must be frame-exact in length, match the segment engine's framing and stay
// close to it frame by frame.
void TestStitchOnePassE2E::same_video_as_segment_engine() {
    QFETCH(int, per_pass);
    const QVariantList queue{transition_item("fade_in", 0.5),      image_item(media_ + "/img.png", 1.5, 90),
                             transition_item("cross_fade", 0.5),   video_item(media_ + "/v25.mp4", 2.0),
                             video_item(media_ + "/silent30.mp4"), transition_item("fade_out", 0.5)};
    const QString reference = base_.filePath("segments.mp4");
    // The segment-engine reference has a fixed path, so it is rendered only once and then reused
    // by both data rows.
    if (!QFileInfo::exists(reference)) QVERIFY(render(queue, reference, false, 12, "portrait", "Test").success);
    // Clears whatever the reference render left, so that the emptiness check below judges only the
    // single-pass render.
    QDir(tmp_).removeRecursively();
    QDir().mkpath(tmp_);
    const QString out = base_.filePath(QString("fast-%1.mp4").arg(per_pass));
    const Outcome o = render(queue, out, true, per_pass, "portrait", "Test");
    QVERIFY2(o.success, qPrintable(o.message));
    QCOMPARE(o.message, "Successfully saved to:\n" + out);
    QCOMPARE(o.results, 1);
    // Progress must start at 2, end at 100, never go back, and take at least four steps along the
    // way.
    QCOMPARE(o.progress.first(), 2);
    QCOMPARE(o.progress.last(), 100);
    QVERIFY(std::is_sorted(o.progress.begin(), o.progress.end()));
    QVERIFY2(o.progress.size() >= 4, "progress follows ffmpeg's output time");
    QCOMPARE(entries_of(tmp_), QStringList());
    // This shows that the file came from the single-pass engine and not from the fallback.
    QVERIFY(!read_text(log_file_).contains("rendering with the segment engine instead"));

    const QJsonObject info = probe(out);
    const QJsonObject v = stream_of(info, "video");
    const QJsonObject a = stream_of(info, "audio");
    QCOMPARE(v.value("profile").toString(), QStringLiteral("Main"));
    QCOMPARE(v.value("pix_fmt").toString(), QStringLiteral("yuv420p"));
    QCOMPARE(v.value("width").toInt(), 1080);
    QCOMPARE(v.value("height").toInt(), 1920);
    QCOMPARE(a.value("sample_rate").toString(), QStringLiteral("48000"));
    QCOMPARE(a.value("channels").toInt(), 2);
    // 1.5 + 2.0 + 1.5 seconds less the 0.5 s cross-fade, frame-exact at 24 fps.
    const double expected = 1.5 + 2.0 + 1.5 - 0.5;
    // 4.5 s at 24 fps gives 108 frames.
    QCOMPARE(qRound(num(v.value("nb_read_frames"))), qRound(expected * 24));
    // The allowed error is half a frame, about 0.021 s. Audio, checked next, is allowed 30 ms.
    QVERIFY2(std::abs(num(v.value("duration")) - expected) <= 0.5 / 24, qPrintable(QString::number(num(v.value("duration")))));
    QVERIFY2(std::abs(num(a.value("duration")) - expected) <= 0.03, qPrintable(QString::number(num(a.value("duration")))));
    QCOMPARE(timestamp_gaps(out, 24), 0);

    // Within one frame per cut of the segment engine's length.
    const QJsonObject ref_v = stream_of(probe(reference), "video");
    // There are two cuts, so the allowed difference is 2/24 s. The 1e-6 absorbs floating-point
    // rounding.
    QVERIFY(std::abs(num(v.value("duration")) - num(ref_v.value("duration"))) <= 2.0 / 24 + 1e-6);

    // The turned 400x300 still fills 1080x1440 in the middle.
    const QByteArray gray = gray_frame(out, 0.75);
    QCOMPARE(gray.size(), 1080 * 1920);
    QVERIFY(quint8(gray.at(100 * 1080 + 540)) < 30);
    QVERIFY(quint8(gray.at(300 * 1080 + 540)) > 30);

    // A shift of up to 2 frames allows for the frames the segment engine holds at its joins.
    const Ssim s = ssim_against(out, reference, 2);
    qInfo("SSIM against the segment engine: mean %.4f, min %.4f over %d frames", s.mean, s.min, s.frames);
    QVERIFY2(s.mean >= 0.98, qPrintable(QString::number(s.mean)));
    QVERIFY2(s.min >= 0.90, qPrintable(QString::number(s.min)));
}

void TestStitchOnePassE2E::overlay_drawn_as_segment_engine() {
    // The text holds an apostrophe, a colon, a percent sign and a backslash. The overlay must draw
    // all of these literally in both engines.
    const QString text = "It's 10:30, 50% \\ done";
    const QVariantList queue{image_item(media_ + "/img.png", 1.0), video_item(media_ + "/v25.mp4", 2.0)};
    const QString seg = base_.filePath("overlay-seg.mp4");
    const QString fast = base_.filePath("overlay-fast.mp4");
    const QString plain = base_.filePath("overlay-none.mp4");
    QVERIFY(render(queue, seg, false, 12, "landscape", text).success);
    QVERIFY(render(queue, fast, true, 12, "landscape", text).success);
    // This third render has no text, which gives the size of the difference that a drawn overlay
    // makes.
    QVERIFY(render(queue, plain, true, 12, "landscape").success);
    // The band at the bottom holds the text; the encoders' noise differs, the drawing must not.
    for (double t : {0.5, 2.0}) {
        const QByteArray a = gray_band(fast, t, 1920, 1080, 900);
        const QByteArray b = gray_band(seg, t, 1920, 1080, 900);
        const QByteArray none = gray_band(plain, t, 1920, 1080, 900);
        const double same = mean_abs_diff(a, b);
        const double without = mean_abs_diff(a, none);
        qInfo("t=%.1f: mean difference to the segment engine %.3f, to no overlay %.3f", t, same, without);
        QVERIFY2(same < 1.0, qPrintable(QString::number(same)));
        // The overlay must stand out from encoder noise. For example, if same is 0.4, without must
        // exceed 3.0.
        QVERIFY2(without > 5 * same + 1.0, qPrintable(QString::number(without)));
    }
}

void TestStitchOnePassE2E::soundtrack_replaces_clip_sound() {
    const QString out = base_.filePath("track.mp4");
    AudioTrackSettings track{media_ + "/long.m4a", 1.0, 0.0, 0.2, 0.5};
    // A per_pass of 1 splits the two entries into separate passes, and the soundtrack must still
    // cover both.
    const Outcome o = render({image_item(media_ + "/img.png", 1.0), video_item(media_ + "/v25.mp4", 2.0)}, out,
                             true, 1, "landscape", QString(), track);
    QVERIFY2(o.success, qPrintable(o.message));
    QVERIFY(read_text(log_file_).contains("Successfully merged custom audio track. Output path: " + out));
    const QJsonObject info = probe(out);
    // 1.0 s of still plus 2.0 s of video gives 3.0 s of sound and 72 frames at 24 fps.
    QVERIFY(std::abs(num(stream_of(info, "audio").value("duration")) - 3.0) <= 0.03);
    QCOMPARE(qRound(num(stream_of(info, "video").value("nb_read_frames"))), 72);
    // The clip's 440 Hz tone is gone: the 330 Hz soundtrack plays over the video.
    QVERIFY(beep_times_by_timestamps(out).isEmpty());
    QCOMPARE(entries_of(tmp_), QStringList());
}

void TestStitchOnePassE2E::refused_graph_falls_back() {
    // Sound that ffmpeg cannot decode makes the single graph fail; the segment
    // engine then renders the queue with silence for that clip.
    const QString out = base_.filePath("fallback.mp4");
    const Outcome o = render({video_item(media_ + "/undecodable.mkv", 1.0), image_item(media_ + "/img.png", 1.0)}, out,
                             true, 12, "landscape");
    QVERIFY2(o.success, qPrintable(o.message));
    QCOMPARE(o.message, "Successfully saved to:\n" + out);
    QVERIFY(read_text(log_file_).contains("rendering with the segment engine instead"));
    QCOMPARE(entries_of(tmp_), QStringList());
    // Hidden .mp4 files beside the output are the single-pass part files. None may survive the
    // failed pass.
    QCOMPARE(QDir(base_.path()).entryList({".*.mp4"}, QDir::Files | QDir::Hidden), QStringList());
}

void TestStitchOnePassE2E::stop_during_pass() {
    const QString out = base_.filePath("stopped.mp4");
    // The 40 s clip keeps the single pass running long enough to be stopped in the middle.
    StitchWorker worker(request_of({video_item(media_ + "/long.mp4", 40.0), image_item(media_ + "/img.png", 1.0)}, out,
                                   "portrait", std::nullopt, 24));
    worker.set_fast_stitch(true);
    QElapsedTimer after_stop;
    qint64 stop_to_end = -1;
    const qint64 log_size_before = QFileInfo(log_file_).size();
    // A direct connection runs the lambda in the worker's thread the moment it finishes, so the
    // measured time excludes event-loop delay. If the thread never finishes, stop_to_end stays -1
    // and the check below fails.
    QObject::connect(&worker, &QThread::finished, &worker, [&] { stop_to_end = after_stop.elapsed(); },
                     Qt::DirectConnection);
    const Outcome o = run_worker(worker, [&] {
        // Only log text written after this test began is searched, so a line from an earlier test
        // cannot trigger the stop.
        QTRY_VERIFY_WITH_TIMEOUT(read_text(log_file_).mid(log_size_before).contains("Executing single-pass render"), 60000);
        QTest::qWait(300);
        after_stop.start();
        worker.stop();
    });
    qInfo() << "stop to end of run:" << stop_to_end << "ms";
    QVERIFY(!o.success);
    QCOMPARE(o.message, QStringLiteral("Stitching cancelled by user."));
    QCOMPARE(o.results, 1);
    // Stopping must end the run within a second.
    QVERIFY2(stop_to_end >= 0 && stop_to_end < 1000, qPrintable(QString::number(stop_to_end)));
    QCOMPARE(entries_of(tmp_), QStringList());
    QVERIFY(!QFileInfo::exists(out));
    QCOMPARE(QDir(base_.path()).entryList({".*.mp4"}, QDir::Files | QDir::Hidden), QStringList());
    // A stop must not set off the fallback to the segment engine.
    QVERIFY(!read_text(log_file_).mid(log_size_before).contains("rendering with the segment engine instead"));
}

void TestStitchOnePassE2E::ffmpeg_missing() {
    const QString empty = base_.filePath("no-tools");
    QDir().mkpath(empty);
    StitchWorker worker(request_of({video_item(media_ + "/v25.mp4", 2.0), image_item(media_ + "/img.png", 1.0)},
                                   base_.filePath("never.mp4")));
    worker.set_fast_stitch(true);
    // Every tool name resolves inside an empty folder, so neither ffmpeg nor ffprobe can be found.
    worker.set_tool_lookup([empty](const QString& name) { return QDir(empty).filePath(name); });
    const Outcome o = run_worker(worker);
    QVERIFY(!o.success);
    QCOMPARE(o.message, QStringLiteral("FFmpeg/FFprobe not found. Please ensure FFmpeg is installed and added to "
                                       "your system's PATH."));
    QCOMPARE(entries_of(tmp_), QStringList());
    QVERIFY(!QFileInfo::exists(base_.filePath("never.mp4")));
}

// Each row queues the same two faulty files, in a different order. The expected message names
// whichever comes first.
void TestStitchOnePassE2E::first_refused_entry_is_named_data() {
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QString>("says");
    QTest::newRow("still first") << QStringList{"notes.jpg", "song.m4a"} << "notes.jpg:\nThe file cannot be decoded";
    QTest::newRow("video first") << QStringList{"song.m4a", "notes.jpg"} << "song.m4a:\nThe file has no picture";
}

// The clips are checked side by side; the failure reported is still the
// first in queue order, and nothing is left behind.
void TestStitchOnePassE2E::first_refused_entry_is_named() {
    QFETCH(QStringList, order);
    QFETCH(QString, says);
    // notes.jpg holds plain text, so it cannot be decoded as a still.
    QFile text(base_.filePath("notes.jpg"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a picture\n");
    text.close();
    // song.m4a has sound only, so when it is queued as a video it has no picture.
    make({"-f", "lavfi", "-i", "sine=duration=0.5", "-c:a", "aac", base_.filePath("song.m4a")});
    QVariantList queue{image_item(media_ + "/img.png", 0.5), video_item(media_ + "/v25.mp4", 1.0)};
    for (const QString& name : order) {
        // The type comes from the extension, which queues the .m4a file as a video.
        const QString type = name.endsWith(".jpg") ? "image" : "video";
        queue << QVariantMap{{"type", type}, {"path", base_.filePath(name)}, {"duration", 1.0}};
    }
    const QString out = base_.filePath("refused.mp4");
    // This render uses the single-pass engine with the default per_pass of 12.
    const Outcome o = render(queue, out, true);
    QVERIFY(!o.success);
    QVERIFY2(o.message.contains(says), qPrintable(o.message));
    QVERIFY(!QFileInfo::exists(out));
    QCOMPARE(entries_of(tmp_), QStringList());
}

QW_TEST_GUILESS_MAIN(TestStitchOnePassE2E)
#include "test_stitch_onepass_e2e.moc"
