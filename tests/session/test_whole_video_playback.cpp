// The whole-video playback against the real ffmpeg and the real sound device
// (a PulseAudio null sink under test-env.sh): begun at the start and in the
// middle, its frames arrive at the preview's size, its position follows the
// sound's clock, it plays to the end, a stop ends ffmpeg at once, and a
// missing file fails with a message.
#include "common/test_main.h"
#include "media/media_test_support.h"
#include "media/process_platform.h"
#include "session/whole_video_playback.h"
#include "stitch/onepass_plan.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qw;
using namespace qw::test;

namespace {
const QString kRate = QStringLiteral("25/1");
const Canvas kCanvas{640, 360};
}  // namespace

class TestWholeVideoPlayback : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void plays_from_data();
    void plays_from();
    void plays_to_the_end();
    void missing_file_fails();

private:
    OnePassPreviewRequest request(const std::vector<StitchClip>& clips, double start) const;
    QTemporaryDir dir_;
    QString clip_;   // 3 s of moving picture and a tone
    QString still_;
};

void TestWholeVideoPlayback::initTestCase() {
    QVERIFY(dir_.isValid());
    clip_ = dir_.filePath("clip.mp4");
    QVERIFY(run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=48000:duration=3", "-c:v", "libx264", "-preset", "ultrafast",
                        "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip_}));
    still_ = dir_.filePath("still.png");
    QVERIFY(run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=200x150", "-frames:v", "1", still_}));
}

OnePassPreviewRequest TestWholeVideoPlayback::request(const std::vector<StitchClip>& clips, double start) const {
    std::vector<OnePassClipFacts> facts;
    for (const StitchClip& c : clips) facts.push_back({c.duration.value_or(0.0), c.type == QLatin1String("video")});
    OnePassPreviewRequest r;
    r.ffmpeg = "ffmpeg";
    r.entries = onepass_entries(clips, facts, frame_rate_value(kRate));
    r.canvas = kCanvas;
    r.frame_rate_text = kRate;
    r.start = start;
    return r;
}

void TestWholeVideoPlayback::plays_from_data() {
    QTest::addColumn<double>("start");
    QTest::newRow("the start") << 0.0;
    QTest::newRow("the middle, inside the clip") << 1.0;
}

// 3 s of clip and 3 s of still, cross-faded by 0.5 s: 5.5 s in all.
void TestWholeVideoPlayback::plays_from() {
    QFETCH(double, start);
    const std::vector<StitchClip> clips{{clip_, "video", 3.0, 0, 0.0, 0.0, 0.5, std::nullopt, {}, {}},
                                        {still_, "image", 3.0, 0, 0.0, 0.0, 0.0, std::nullopt, {}, {}}};
    WholeVideoPlayback playback;
    QSignalSpy frames(&playback, &WholeVideoPlayback::frame_ready);
    QSignalSpy positions(&playback, &WholeVideoPlayback::position_changed);
    QSignalSpy failures(&playback, &WholeVideoPlayback::failed);
    QElapsedTimer since_start;
    since_start.start();
    QSignalSpy durations(&playback, &WholeVideoPlayback::duration_changed);
    QVERIFY(playback.start(request(clips, start)));
    // The request is made on the worker: the length comes with it.
    QTRY_VERIFY_WITH_TIMEOUT(!durations.isEmpty(), 10000);
    QVERIFY2(qAbs(playback.duration_ms() - 5500) <= 40, qPrintable(QString::number(playback.duration_ms())));
    // Run a second time without a sound server: picture only, by the wall clock.
    QCOMPARE(playback.has_sound(), !qEnvironmentVariableIsSet("QUILTWICK_TEST_NO_SOUND"));

    QTRY_VERIFY_WITH_TIMEOUT(!frames.isEmpty(), 10000);
    const qint64 first_frame_ms = since_start.elapsed();
    const qint64 pid = playback.process_id();
    QVERIFY(pid > 0);
    const QImage first = frames.first().first().value<QImage>();
    QCOMPARE(first.size(), QSize(640, 360));
    const qint64 first_position = positions.last().first().toLongLong();
    // Within a couple of frames: the clock may have moved on a little before the report.
    QVERIFY2(qAbs(first_position - qint64(start * 1000)) <= 100, qPrintable(QString::number(first_position)));

    // The position follows the sound's clock: it moves once the device plays
    // (after its latency: up to 2 s on the null sink), then as fast as the
    // wall clock.
    QElapsedTimer latency;
    latency.start();
    QTRY_VERIFY_WITH_TIMEOUT(playback.position_ms() > first_position + 300, 5000);
    const qint64 device_latency_ms = latency.elapsed();
    const qint64 settled_position = playback.position_ms();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(1000);
    const qint64 advanced = playback.position_ms() - settled_position;
    const qint64 waited = wall.elapsed();
    QVERIFY2(advanced > waited - 250 && advanced < waited + 100,
             qPrintable(QString("advanced %1 ms in %2 ms").arg(advanced).arg(waited)));
    qint64 last = -1;
    for (const QList<QVariant>& p : positions) {
        QVERIFY(p.first().toLongLong() >= last);
        last = p.first().toLongLong();
    }

    // Paused, the clock and the pictures stand still.
    playback.pause();
    const qint64 paused_at = playback.position_ms();
    const qsizetype paused_frames = frames.size();
    QTest::qWait(300);
    QVERIFY(qAbs(playback.position_ms() - paused_at) <= 40);
    QVERIFY(frames.size() <= paused_frames + 1);
    playback.resume();
    QTRY_VERIFY_WITH_TIMEOUT(playback.position_ms() > paused_at + 100, 5000);

    // A stop ends ffmpeg before it returns, well within a second.
    QElapsedTimer stopping;
    stopping.start();
    playback.stop();
    const qint64 stop_ms = stopping.elapsed();
    QVERIFY2(stop_ms < 1000, qPrintable(QString::number(stop_ms)));
    QVERIFY(!process_is_running(pid));
    QVERIFY(!playback.is_active());
    QVERIFY(failures.isEmpty());
    qInfo("first frame after %lld ms, clock moving after %lld ms more, %lld ms played in %lld ms, stop took %lld ms, "
          "%lld shown, %lld dropped",
          first_frame_ms, device_latency_ms, advanced, waited, stop_ms, playback.frames_shown(),
          playback.frames_dropped());
}

void TestWholeVideoPlayback::plays_to_the_end() {
    const std::vector<StitchClip> clips{{clip_, "video", 3.0, 0, 0.5, 0.5, 0.0, std::nullopt, {}, {}}};
    WholeVideoPlayback playback;
    QSignalSpy ended(&playback, &WholeVideoPlayback::ended);
    QSignalSpy failures(&playback, &WholeVideoPlayback::failed);
    QSignalSpy positions(&playback, &WholeVideoPlayback::position_changed);
    QVERIFY(playback.start(request(clips, 1.0)));
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty() || !failures.isEmpty(), 15000);
    QVERIFY2(failures.isEmpty(), failures.isEmpty() ? "" : qPrintable(failures.first().first().toString()));
    // 2 s from 1.0 s: 50 frames, each shown or dropped, few dropped.
    QCOMPARE(playback.frames_shown() + playback.frames_dropped(), qint64(50));
    QVERIFY2(playback.frames_dropped() <= 5, qPrintable(QString::number(playback.frames_dropped())));
    QVERIFY(positions.last().first().toLongLong() >= 2900);
    QVERIFY(!playback.is_active());
    QCOMPARE(child_processes(QCoreApplication::applicationPid()).size(), 0);
}

void TestWholeVideoPlayback::missing_file_fails() {
    const std::vector<StitchClip> clips{{dir_.filePath("gone.mp4"), "video", 2.0, 0, 0.0, 0.0, 0.0, std::nullopt, {}, {}}};
    WholeVideoPlayback playback;
    QSignalSpy failures(&playback, &WholeVideoPlayback::failed);
    QSignalSpy ended(&playback, &WholeVideoPlayback::ended);
    QVERIFY(playback.start(request(clips, 0.0)));
    QTRY_VERIFY_WITH_TIMEOUT(!failures.isEmpty(), 10000);
    const QString message = failures.first().first().toString();
    QVERIFY2(message.contains("gone.mp4"), qPrintable(message));
    QVERIFY(ended.isEmpty());
    QVERIFY(!playback.is_active());
}

QW_TEST_GUILESS_MAIN(TestWholeVideoPlayback)
#include "test_whole_video_playback.moc"
