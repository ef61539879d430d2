// The whole-video mode against the single-pass render of the same project,
// both by the real ffmpeg on tiny clips and through the real sound device of
// test-env.sh: the frame held at a moment is the render's frame there
// (scaled), an edit shows at once and playing carries on from the same
// moment, a file gone since it was added plays as a card, and the preview's
// ffmpeg ends with the mode and with the controller.
#include "common/test_main.h"
#include "media/process_platform.h"
#include "session/activity_gate.h"
#include "session/project_session.h"
#include "session/whole_video_controller.h"
#include "session/whole_video_source.h"
#include "stitch/stitch_e2e_helpers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace stitch_e2e;

namespace {

constexpr int kHeight = 256;
constexpr double kRate = 30.0;

QueueEntry video(const QString& path, double seconds, std::optional<double> trim_start = {},
                 std::optional<double> trim_end = {}) {
    QueueEntry entry = video_entry(path);
    entry.duration = seconds;
    entry.trim_start = trim_start;
    entry.trim_end = trim_end;
    return entry;
}

QueueEntry still(const QString& path, double seconds, int rotation) {
    QueueEntry entry = image_entry(path, seconds);
    entry.rotation = rotation;
    return entry;
}

// Mean absolute difference of two pictures of one size, 0 to 255.
double difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return 255.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
                   std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    return sum / (3.0 * x.width() * x.height());
}

}  // namespace

class TestWholeVideoController : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void held_frame_is_the_renders_data();
    void held_frame_is_the_renders();
    void edits_show_at_the_same_moment();
    void missing_file_plays_as_a_card();
    void ffmpeg_ends_with_the_mode();
    void plan_mixes_the_renders_channels_data();
    void plan_mixes_the_renders_channels();

private:
    // Enters the mode held at ms and returns the frame shown there.
    QImage held_frame(WholeVideoController& controller, qint64 ms);
    std::unique_ptr<WholeVideoController> controller(ProjectSession& session);

    QTemporaryDir dir_;
    ProjectSession session_;
    ActivityGate gate_;
    QString render_;
};

void TestWholeVideoController::initTestCase() {
    QVERIFY(dir_.isValid());
    // Turning gradients: a frame from the wrong moment does not look like the right one.
    make({"-f", "lavfi", "-i", "gradients=size=320x240:rate=30:duration=2:speed=0.05", "-f", "lavfi", "-i",
          "sine=f=300:sample_rate=48000:duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
          "-c:a", "aac", "-shortest", dir_.filePath("a30.mp4")});
    make({"-f", "lavfi", "-i", "gradients=size=240x320:rate=25:duration=3:speed=0.05:seed=7", "-f", "lavfi", "-i",
          "sine=f=500:sample_rate=44100:duration=3", "-c:v", "libx264", "-preset", "ultrafast", "-g", "50",
          "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", dir_.filePath("b25.mp4")});
    make({"-f", "lavfi", "-i", "gradients=size=200x120:seed=3", "-frames:v", "1", dir_.filePath("still.png")});
    make({"-f", "lavfi", "-i", "sine=f=200:sample_rate=44100:duration=20", "-c:a", "aac",
          dir_.filePath("track.m4a")});
    make({"-f", "lavfi", "-i", "sine=f=250:sample_rate=44100:duration=3", "-c:a", "aac", "-ac", "2",
          dir_.filePath("stereo_track.m4a")});

    // At 30 fps: a fade-in, the first clip (0-59) cross-faded into a still
    // turned 90 degrees (45-89), a clip trimmed to 0.5-2.5 s (90-149), text
    // over all and a soundtrack under it.
    ProjectContents contents;
    contents.frame_rate = 30;
    contents.text = QStringLiteral("Preview 10:30");
    contents.media_items = {transition_entry(QStringLiteral("fade_in"), 0.5),
                            video(dir_.filePath("a30.mp4"), 2.0),
                            transition_entry(QStringLiteral("cross_fade"), 0.5),
                            still(dir_.filePath("still.png"), 1.5, 90),
                            video(dir_.filePath("b25.mp4"), 3.0, 0.5, 2.5)};
    contents.audio_track = {dir_.filePath("track.m4a"), 1.0, 0.0, 0.5, 0.5};
    session_.load(contents, QString());

    // The render, by the single-pass engine the preview shares its plan with.
    render_ = dir_.filePath("render.mp4");
    StitchWorker worker(stitch_request_for(session_.contents(), render_));
    worker.set_fast_stitch(true);
    const Outcome o = run_worker(worker);
    QVERIFY2(o.success, qPrintable(o.message));
}

std::unique_ptr<WholeVideoController> TestWholeVideoController::controller(ProjectSession& session) {
    auto c = std::make_unique<WholeVideoController>(&session, &gate_);
    c->set_height(kHeight);
    return c;
}

QImage TestWholeVideoController::held_frame(WholeVideoController& c, qint64 ms) {
    QSignalSpy frames(&c, &WholeVideoController::frame_ready);
    if (!c.is_active()) {
        c.play();
        c.pause();
    }
    c.seek(ms);
    if (!QTest::qWaitFor([&] { return !frames.isEmpty(); }, 30000)) return {};
    // Held: nothing more comes.
    QTest::qWait(200);
    return frames.last().first().value<QImage>();
}

void TestWholeVideoController::held_frame_is_the_renders_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<qint64>("frame");
    QTest::newRow("inside the fade-in") << qint64(400) << qint64(12);
    QTest::newRow("mid cross-fade") << qint64(1750) << qint64(52);
    QTest::newRow("the still turned 90 degrees") << qint64(2500) << qint64(75);
    QTest::newRow("trimmed clip's first frame, text over it") << qint64(3000) << qint64(90);
    QTest::newRow("text over a clip") << qint64(3500) << qint64(105);
    QTest::newRow("the last frame, the trimmed clip's last") << qint64(4990) << qint64(149);
}

void TestWholeVideoController::held_frame_is_the_renders() {
    QFETCH(qint64, ms);
    QFETCH(qint64, frame);
    static std::unique_ptr<WholeVideoController> shared;  // one cache of facts for the table
    if (!shared) shared = controller(session_);
    const QImage shown = held_frame(*shared, ms);
    QVERIFY(!shown.isNull());
    QVERIFY(!shared->is_playing());
    QVERIFY2(qAbs(shared->position_ms() - ms) <= 40, qPrintable(QString::number(shared->position_ms())));
    const Canvas size = preview_canvas(canvas_for(session_.orientation()), kHeight);
    QCOMPARE(shown.size(), QSize(size.width, size.height));

    const QString raw = dir_.filePath("shown.raw");
    QFile file(raw);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QImage bgra = shown.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < bgra.height(); ++row)
        file.write(reinterpret_cast<const char*>(bgra.constScanLine(row)), qsizetype(bgra.width()) * 4);
    file.close();
    QString error;
    const double ssim = ssim_against_render(render_, frame, raw, size, &error);
    qInfo("SSIM %.4f at %lld ms (frame %lld)", ssim, qlonglong(ms), qlonglong(frame));
    QVERIFY2(ssim >= 0.95, qPrintable(QString::number(ssim) + "\n" + error));
    if (QTest::currentDataTag() == QByteArray("the last frame, the trimmed clip's last")) {
        shared->leave();
        shared.reset();
    }
}

void TestWholeVideoController::edits_show_at_the_same_moment() {
    const auto c = controller(session_);
    const QImage before = held_frame(*c, 3500);
    QVERIFY(!before.isNull());

    // Paused: the changed frame at the same moment, nothing else moved.
    QSignalSpy frames(c.get(), &WholeVideoController::frame_ready);
    session_.set_overlay_text(QStringLiteral("Other words, longer than before"));
    QTRY_VERIFY_WITH_TIMEOUT(!frames.isEmpty(), 30000);
    QTest::qWait(200);
    const QImage after = frames.last().first().value<QImage>();
    QVERIFY(!c->is_playing());
    QVERIFY2(qAbs(c->position_ms() - 3500) <= 40, qPrintable(QString::number(c->position_ms())));
    const int top = before.height() / 2;  // the text lies in the lower half
    QVERIFY2(difference(before.copy(0, 0, before.width(), top), after.copy(0, 0, after.width(), top)) < 2.0,
             "the picture above the text changed");
    QVERIFY2(difference(before, after) > 0.05, "the text did not change");

    // Playing: the run starts again where the edit came, and plays on.
    c->seek(1000);
    c->play();
    QTRY_VERIFY_WITH_TIMEOUT(c->position_ms() > 1200, 30000);
    const qint64 edited_at = c->position_ms();
    frames.clear();
    session_.set_overlay_text(QStringLiteral("Preview 10:30"));
    QTRY_VERIFY_WITH_TIMEOUT(!frames.isEmpty(), 30000);
    QVERIFY(c->is_playing());
    QVERIFY2(c->position_ms() >= edited_at - 40, qPrintable(QString("%1 < %2").arg(c->position_ms()).arg(edited_at)));
    const qint64 resumed_at = c->position_ms();
    QTRY_VERIFY_WITH_TIMEOUT(c->position_ms() > resumed_at + 200, 30000);
    c->leave();
}

void TestWholeVideoController::missing_file_plays_as_a_card() {
    const QString gone = dir_.filePath("gone.mp4");
    QVERIFY(QFile::copy(dir_.filePath("a30.mp4"), gone));
    ProjectSession session;
    ProjectContents contents;
    contents.frame_rate = 30;
    contents.media_items = {video(gone, 2.0), still(dir_.filePath("still.png"), 1.5, 0)};
    session.load(contents, QString());
    QVERIFY(QFile::remove(gone));

    const auto c = controller(session);
    QSignalSpy notes(c.get(), &WholeVideoController::note);
    const QImage shown = held_frame(*c, 500);
    QVERIFY(!shown.isNull());
    QCOMPARE(c->unplayable(), QStringList{gone});
    QVERIFY(!notes.isEmpty());
    QVERIFY(notes.last().first().toString().contains(gone));
    // The card's own colour around its text, where the clip would be.
    const Canvas size = preview_canvas(canvas_for(session.orientation()), kHeight);
    const QImage card = unplayable_card(gone, true, preview_canvas(canvas_for(session.orientation()), kPreviewMaxHeight))
                            .scaled(size.width, size.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QVERIFY2(difference(shown, card) < 12.0, qPrintable(QString::number(difference(shown, card))));
    // And it plays on into the still.
    c->play();
    QTRY_VERIFY_WITH_TIMEOUT(c->position_ms() > 2300, 30000);
    c->leave();
}

void TestWholeVideoController::ffmpeg_ends_with_the_mode() {
#ifndef __linux__
    QSKIP("reads the process table from /proc");
#else
    for (const bool destroyed : {false, true}) {
        auto c = controller(session_);
        QSignalSpy frames(c.get(), &WholeVideoController::frame_ready);
        c->play();
        QTRY_VERIFY_WITH_TIMEOUT(!frames.isEmpty(), 30000);
        const qint64 pid = c->process_id();
        QVERIFY(pid > 0);
        QVERIFY(process_is_running(pid));
        QElapsedTimer timer;
        timer.start();
        if (destroyed) c.reset();
        else c->leave();
        const bool gone = !process_is_running(pid);
        qInfo("%s: ffmpeg gone after %lld ms", destroyed ? "destroyed" : "left", qlonglong(timer.elapsed()));
        QVERIFY(gone);
        QVERIFY(timer.elapsed() < 1000);
        if (!destroyed) QVERIFY(!c->is_active());
    }
#endif
}

QW_TEST_GUI_MAIN(TestWholeVideoController)
// The preview's sound has the render's channels: stereo when any source of
// sound is, mono only when every one is (the clips here are mono).
void TestWholeVideoController::plan_mixes_the_renders_channels_data() {
    QTest::addColumn<QString>("soundtrack");
    QTest::addColumn<int>("channels");
    QTest::newRow("mono clips, stereo song") << "stereo_track.m4a" << 2;
    QTest::newRow("mono clips, mono song") << "track.m4a" << 1;
    QTest::newRow("mono clips alone") << "" << 1;
}

void TestWholeVideoController::plan_mixes_the_renders_channels() {
    QFETCH(QString, soundtrack);
    QFETCH(int, channels);
    StitchRequest request;
    request.entries = {video(dir_.filePath("a30.mp4"), 2.0), video(dir_.filePath("b25.mp4"), 3.0)};
    request.frame_rate = 30;
    if (!soundtrack.isEmpty()) request.soundtrack = AudioTrackSettings{dir_.filePath(soundtrack), 0.0, 0.0, 0.0, 0.0};
    PreviewFactsCache cache;
    const WholeVideoPlan plan = whole_video_plan(request, cache, dir_.path());
    QCOMPARE(plan.request.channels, channels);
}

#include "test_whole_video_controller.moc"
