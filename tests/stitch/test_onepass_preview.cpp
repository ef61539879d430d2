// The whole-video preview against the single-pass render of the same queue,
// both by the real ffmpeg on tiny clips: the preview begun at a moment shows
// the render's frame at that moment (scaled), and plays its sound from there.

#include "common/test_main.h"
#include "stitch/onepass_commands.h"
#include "stitch/onepass_plan.h"
#include "stitch/onepass_preview.h"
#include "stitch_e2e_helpers.h"

#include <QTemporaryDir>
#include <QTest>

using namespace stitch_e2e;

namespace {

const Canvas kRenderCanvas{288, 512};
constexpr int kPreviewHeight = 256;
const QString kRate = QStringLiteral("30/1");

// Interleaved stereo s16le as one channel's samples.
std::vector<double> left_channel(const QByteArray& pcm, qsizetype from, qsizetype count) {
    std::vector<double> out;
    const auto* s = reinterpret_cast<const qint16*>(pcm.constData());
    const qsizetype frames = pcm.size() / 4;
    for (qsizetype i = from; i < from + count && i < frames; ++i) out.push_back(s[2 * i]);
    return out;
}

// Seconds from the entry's start to its source's first picture.
double picture_delay(const OnePassEntry& e) {
    if (e.image) return 0.0;
    const Run r = run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time", "-of",
                       "csv=p=0", e.path});
    const double from = e.trim_start.value_or(0.0);
    for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts))
        if (const double t = line.toDouble(); t >= from - 1e-6) return t - from;
    return 0.0;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size() || a.empty()) return 0.0;
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

}  // namespace

class TestOnePassPreview : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void first_frame_is_the_renders_data();
    void first_frame_is_the_renders();
    void sound_from_the_moment();

private:
    OnePassPreviewRequest preview_request(double start) const;

    QTemporaryDir dir_;
    std::vector<OnePassEntry> entries_;
    OnePassSoundtrack soundtrack_;
    SoundtrackMix mix_;
    QString render_;
    std::vector<double> picture_delays_;
    QByteArray whole_;  // every frame of the preview from the start
};

void TestOnePassPreview::initTestCase() {
    QVERIFY(dir_.isValid());
    // Turning gradients and gliding tones: a frame or a sample taken from the
    // wrong moment does not look or sound like the right one.
    make({"-f", "lavfi", "-i", "gradients=size=320x240:rate=30:duration=3:speed=0.05", "-f", "lavfi", "-i",
          "aevalsrc=0.4*sin(2*PI*(200+60*t)*t)|0.4*sin(2*PI*(200+60*t)*t):s=48000:d=3", "-c:v", "libx264", "-preset",
          "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", "-shortest", dir_.filePath("a30.mp4")});
    make({"-f", "lavfi", "-i", "gradients=size=240x320:rate=25:duration=4:speed=0.05:seed=7", "-f", "lavfi", "-i",
          "aevalsrc=0.4*sin(2*PI*(500-50*t)*t)|0.4*sin(2*PI*(500-50*t)*t):s=44100:d=4", "-c:v", "libx264", "-preset",
          "ultrafast", "-g", "50", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", "-shortest",
          dir_.filePath("b25.mp4")});
    make({"-f", "lavfi", "-i", "gradients=size=200x120:seed=3", "-frames:v", "1", dir_.filePath("still.png")});
    make({"-f", "lavfi", "-i", "aevalsrc=0.3*sin(2*PI*(300+20*t)*t):s=44100:d=20", "-c:a", "aac", "-b:a", "192k",
          dir_.filePath("track.m4a")});

    // A fade-in, a cross-fade into a turned still that fades out, a trimmed
    // clip read from 0.5 s (at 25 fps into 30), a last clip; text over all.
    std::vector<StitchClip> clips(4);
    clips[0] = {dir_.filePath("a30.mp4"), "video", 3.0, 0, 1.0, 0.0, 1.0, std::nullopt, {}, {}};
    clips[1] = {dir_.filePath("still.png"), "image", 2.0, 90, 0.0, 0.8, 0.0, std::nullopt, {}, {}};
    clips[2] = {dir_.filePath("b25.mp4"), "video", 2.5, 0, 0.0, 0.0, 0.0, 0.5, {}, {}};
    clips[3] = {dir_.filePath("a30.mp4"), "video", 2.0, 0, 0.0, 0.0, 0.0, std::nullopt, {}, {}};
    const std::vector<OnePassClipFacts> facts{{3.0, true}, {2.0, false}, {2.5, true}, {2.0, true}};
    entries_ = onepass_entries(clips, facts, frame_rate_value(kRate));

    const double length = entries_length(entries_, frame_rate_value(kRate));
    const auto plan = plan_soundtrack(1.0, 0.0, 1.0, 2.0, 20.0, length);
    QVERIFY(plan);
    // The trimmed clip's first picture lies after its trim start (0.52 s at 25 fps).
    for (const OnePassEntry& e : entries_) picture_delays_.push_back(picture_delay(e));
    mix_.clips_volume = 0.8;
    mix_.volume = 0.7;
    soundtrack_ = {dir_.filePath("track.m4a"), plan->filter + soundtrack_volume_suffix(mix_)};

    OnePassRequest render;
    render.ffmpeg = "ffmpeg";
    render.entries = entries_;
    render.format.canvas = kRenderCanvas;
    render.format.frame_rate_text = kRate;
    render.format.overlay_filter = overlay_filter("Preview 10:30", "Sans");
    render.soundtrack = soundtrack_;
    render.mix = mix_;
    render_ = dir_.filePath("render.mp4");
    render.output = render_;
    // Nearly lossless, so that the comparison sees the graphs and not the encoder.
    QStringList command = onepass_command(render);
    command.insert(command.size() - 1, "-crf");
    command.insert(command.size() - 1, "1");
    const Run r = run(command);
    QVERIFY2(r.exit_code == 0, qPrintable(r.out + r.err));

    // The preview from the start: the render's graph itself, only smaller.
    OnePassPreviewRequest whole = preview_request(0.0);
    whole.video_output = dir_.filePath("whole.raw");
    const OnePassPreview preview = onepass_preview(whole);
    const Run w = run(preview.command);
    QVERIFY2(w.exit_code == 0, qPrintable(w.err + "\n" + preview.command.join(' ')));
    whole_ = file_bytes(whole.video_output);
}

OnePassPreviewRequest TestOnePassPreview::preview_request(double start) const {
    OnePassPreviewRequest p;
    p.ffmpeg = "ffmpeg";
    p.entries = entries_;
    p.canvas = kRenderCanvas;
    p.frame_rate_text = kRate;
    p.overlay_text = "Preview 10:30";
    p.font_family = "Sans";
    p.soundtrack = soundtrack_;
    p.mix = mix_;
    p.picture_delays = picture_delays_;
    p.start = start;
    p.height = kPreviewHeight;
    return p;
}

void TestOnePassPreview::first_frame_is_the_renders_data() {
    // The whole video at 30 fps: the first clip 0-89 (its last 30 frames blended
    // with the still, 60-119, fading out from 96), the trimmed clip 120-194, the
    // last clip 195-254. Moments where the picture is well lit: the SSIM of a
    // nearly black frame says nothing (the frame-for-frame check still holds).
    QTest::addColumn<double>("start");
    QTest::addColumn<qint64>("frame");
    QTest::newRow("inside the fade-in") << 0.8 << qint64(24);
    QTest::newRow("as the cross-fade begins") << 2.0 << qint64(60);
    QTest::newRow("mid cross-fade") << 2.5 << qint64(75);
    QTest::newRow("a still turned 90 degrees") << 3.0 << qint64(90);
    QTest::newRow("inside the still's fade-out") << 3.4 << qint64(102);
    QTest::newRow("trimmed clip's first frame") << 4.0 << qint64(120);
    QTest::newRow("text over a clip") << 5.0 << qint64(150);
    QTest::newRow("trimmed clip's last frame") << 6.47 << qint64(194);
    QTest::newRow("the last frame") << 8.49 << qint64(254);
    QTest::newRow("past the end: the last frame") << 60.0 << qint64(254);
}

void TestOnePassPreview::first_frame_is_the_renders() {
    QFETCH(double, start);
    QFETCH(qint64, frame);
    OnePassPreviewRequest request = preview_request(start);
    request.video_output = dir_.filePath("preview.raw");
    request.audio_output = dir_.filePath("preview.pcm");
    const OnePassPreview preview = onepass_preview(request);
    const QString command = preview.command.join(' ');
    QCOMPARE(preview.first_frame, frame);
    QCOMPARE(preview.size.height, kPreviewHeight);
    const Run r = run(preview.command);
    QVERIFY2(r.exit_code == 0, qPrintable(r.err + "\n" + command));

    // Every frame to the end, and its sound as long.
    const QByteArray raw = file_bytes(request.video_output);
    const qsizetype frame_bytes = qsizetype(preview.size.width) * preview.size.height * 4;
    QVERIFY2(raw.size() == preview.frames * frame_bytes,
             qPrintable(QString("%1 frames, %2 expected\n%3").arg(raw.size() / frame_bytes).arg(preview.frames).arg(command)));
    const double sound = double(file_bytes(request.audio_output).size()) / 4 / kPreviewSampleRate;
    QVERIFY2(std::abs(sound - preview.frames / 30.0) < 0.05, qPrintable(QString::number(sound) + "\n" + command));

    // Frame for frame what the preview from the start shows there.
    const QByteArray from_start = whole_.mid(frame * frame_bytes, frame_bytes);
    QCOMPARE(from_start.size(), frame_bytes);
    QVERIFY2(raw.left(frame_bytes) == from_start,
             qPrintable(QString("%1 off the preview from the start\n%2")
                            .arg(mean_abs_diff(raw.left(frame_bytes), from_start))
                            .arg(command)));

    const QString first = dir_.filePath("first.raw");
    QFile out(first);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(raw.left(frame_bytes));
    out.close();
    QString error;
    const double ssim = ssim_against_render(render_, frame, first, preview.size, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(ssim >= 0.95, qPrintable(QString("SSIM %1 at frame %2\n%3").arg(ssim).arg(frame).arg(command)));
}

void TestOnePassPreview::sound_from_the_moment() {
    // Inside the trimmed clip, its sound under the soundtrack.
    OnePassPreviewRequest request = preview_request(5.0);
    request.video_output = dir_.filePath("sound_preview.raw");
    request.audio_output = dir_.filePath("sound_preview.pcm");
    const OnePassPreview preview = onepass_preview(request);
    const Run r = run(preview.command);
    QVERIFY2(r.exit_code == 0, qPrintable(r.err + "\n" + preview.command.join(' ')));
    const Run decoded = run({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", render_, "-map", "0:a", "-f", "s16le",
                             "-ar", "48000", "-ac", "2", dir_.filePath("render.pcm")});
    QVERIFY2(decoded.exit_code == 0, qPrintable(decoded.err));

    const QByteArray rendered = file_bytes(dir_.filePath("render.pcm"));
    const QByteArray previewed = file_bytes(request.audio_output);
    const qsizetype at = qsizetype(preview.first_frame) * 48000 / 30;
    const qsizetype second = 48000;
    const std::vector<double> expected = left_channel(rendered, at, second);
    const std::vector<double> actual = left_channel(previewed, 0, second);
    QCOMPARE(actual.size(), size_t(second));
    QCOMPARE(expected.size(), size_t(second));
    const double matched = correlation(actual, expected);
    // The same sound a few milliseconds off: what a wrong cut would give.
    const std::vector<double> shifted = left_channel(rendered, at + 240, second);
    QVERIFY2(matched > 0.95, qPrintable(QString("correlation %1").arg(matched)));
    QVERIFY2(correlation(actual, shifted) < matched - 0.1,
             qPrintable(QString("shifted %1, matched %2").arg(correlation(actual, shifted)).arg(matched)));
}

QW_TEST_GUILESS_MAIN(TestOnePassPreview)
#include "test_onepass_preview.moc"
