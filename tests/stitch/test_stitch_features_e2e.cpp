// End-to-end runs of the output options that a queue may use or not: square
// and 4:5 shapes, even loudness, the clips' sound under the soundtrack and
// trimmed clips; picture and sound kept together across sources of different
// frame rates; the queue's total against the video's length, the steps a run
// reports and the sound's channels. Every case runs in both engines with the
// real ffmpeg.

#include "common/test_main.h"
#include "project/queue_summary.h"
#include "shell/log.h"
#include "stitch/stitch_commands.h"
#include "stitch/stitch_worker.h"
#include "stitch_e2e_helpers.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Decoded mono samples of a file's sound at 48 kHz.
QList<float> mono_samples(const QString& path) {
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-i", path, "-vn", "-ac", "1", "-ar", "48000", "-f", "f32le", "-"});
    p.waitForFinished(-1);
    const QByteArray pcm = p.readAllStandardOutput();
    QList<float> samples(pcm.size() / qsizetype(sizeof(float)));
    std::memcpy(samples.data(), pcm.constData(), size_t(samples.size()) * sizeof(float));
    return samples;
}

// The level (dBFS of the amplitude) of one frequency between two times, by the
// Goertzel filter: a tone's level whatever else sounds with it.
double tone_level(const QList<float>& samples, double frequency, double from, double to) {
    const qsizetype a = qsizetype(from * 48000), b = std::min(samples.size(), qsizetype(to * 48000));
    if (b <= a) return -200;
    const double w = 2 * M_PI * frequency / 48000;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (qsizetype i = a; i < b; ++i) {
        const double s0 = samples[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    const double amplitude = 2 * std::sqrt(std::max(power, 0.0)) / double(b - a);
    return 20 * std::log10(std::max(amplitude, 1e-10));
}

struct Loudness {
    double integrated = 0;
    double true_peak = 0;
};

// The whole file's integrated loudness and true peak, as ebur128 measures them.
Loudness ebur128(const QString& path) {
    const Run r = run({"ffmpeg", "-hide_banner", "-nostats", "-i", path, "-vn", "-af", "ebur128=peak=true", "-f",
                       "null", "-"});
    Loudness l;
    const qsizetype summary = r.err.lastIndexOf("Summary:");
    const QString text = r.err.mid(summary);
    static const QRegularExpression i_re(QStringLiteral("I:\\s+(-?[0-9.]+) LUFS"));
    static const QRegularExpression peak_re(QStringLiteral("Peak:\\s+(-?[0-9.inf]+) dBFS"));
    if (const auto m = i_re.match(text); m.hasMatch()) l.integrated = m.captured(1).toDouble();
    if (const auto m = peak_re.match(text); m.hasMatch()) l.true_peak = m.captured(1).toDouble();
    return l;
}

// Mean luma of a centre patch of every frame, in order.
QList<double> centre_luma(const QString& path) {
    const Run r = run({"ffmpeg", "-hide_banner", "-i", path, "-an", "-vf",
                       "crop=64:64:(iw-64)/2:(ih-64)/2,signalstats,metadata=print:key=lavfi.signalstats.YAVG", "-f",
                       "null", "-"});
    QList<double> values;
    static const QRegularExpression re(QStringLiteral("YAVG=([0-9.]+)"));
    for (auto it = re.globalMatch(r.err); it.hasNext();) values << it.next().captured(1).toDouble();
    return values;
}

// The frame number a marker clip shows (its centre is 16 + 4 * frame number).
int marker_frame(double luma) { return qRound((luma - 16.0) / 4.0); }

QString join(const QList<double>& values) {
    QStringList texts;
    for (double v : values) texts << QString::number(v, 'f', 3);
    return texts.join(' ');
}

}  // namespace

class TestStitchFeaturesE2E : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void output_shapes_data();
    void output_shapes();
    void even_loudness_data();
    void even_loudness();
    void clip_sound_under_soundtrack_data();
    void clip_sound_under_soundtrack();
    void trimmed_clip_frames_data();
    void trimmed_clip_frames();
    void trim_that_leaves_nothing_is_refused();
    void trimmed_clip_sync_beside_cross_fade_data();
    void trimmed_clip_sync_beside_cross_fade();
    void render_program_reads_the_new_settings();
    void av_sync_across_frame_rates_data();
    void av_sync_across_frame_rates();
    void total_is_the_videos_length_data();
    void total_is_the_videos_length();
    void steps_in_order_data();
    void steps_in_order();
    void stereo_unless_every_source_is_mono_data();
    void stereo_unless_every_source_is_mono();

private:
    void add_engines() {
        QTest::addColumn<bool>("fast");
        QTest::newRow("segment engine") << false;
        QTest::newRow("single-pass engine") << true;
    }
    Outcome render(StitchRequest request, bool fast) {
        StitchWorker worker(std::move(request));
        if (fast) worker.set_fast_stitch(true);
        return run_worker(worker);
    }
    QString out_path(const QString& name) {
        return base_.filePath(QString("%1-%2.mp4").arg(name, QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_')));
    }

    QTemporaryDir base_;
    QString media_;
    QString tmp_;
    QByteArray old_tmpdir_;
};

void TestStitchFeaturesE2E::initTestCase() {
    QVERIFY(base_.isValid());
    media_ = base_.filePath("media");
    QDir().mkpath(media_);
    init_logging(base_.filePath("log"), false);
    old_tmpdir_ = qgetenv("TMPDIR");
    const QString m = media_ + "/";
    make({"-f", "lavfi", "-i", "testsrc2=size=320x240", "-frames:v", "1", m + "still.png"});
    // A landscape clip with sound.
    make({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=24:duration=1", "-f", "lavfi", "-i",
          "sine=f=440:sample_rate=48000:duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
          "-shortest", m + "landscape.mp4"});
    // Frame markers: the centre of frame n is 16 + 4n, 30 fps, 2 s.
    make({"-f", "lavfi", "-i", "color=c=black:s=160x120:r=30:d=2,format=yuv420p,geq=lum='16+4*N':cb=128:cr=128",
          "-f", "lavfi", "-i", "sine=f=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-crf", "10",
          "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", m + "markers.mp4"});
    // A flash and a beep at 1.0 s, 30 fps, 2 s.
    make({"-f", "lavfi", "-i",
          "color=c=0x202020:s=160x120:r=30:d=2,drawbox=x=0:y=0:w=160:h=120:color=white:t=fill:"
          "enable='between(t,1.0,1.05)'",
          "-f", "lavfi", "-i", "sine=f=1000:sample_rate=48000:d=2,volume=volume=0:enable='not(between(t,1.0,1.05))'",
          "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", m + "flash.mp4"});
    // Beeps of 1 kHz at 0.5-0.8 s and 2.0-2.3 s, silence between, 3 s.
    make({"-f", "lavfi", "-i", "color=c=gray:s=160x120:r=24:d=3", "-f", "lavfi", "-i",
          "sine=f=1000:sample_rate=48000:d=3,volume=volume=0:enable='not(between(t,0.5,0.8)+between(t,2.0,2.3))'",
          "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", m + "beeps.mp4"});
    // Stereo sound: a clip and a soundtrack.
    make({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=24:duration=1", "-f", "lavfi", "-i",
          "sine=f=550:sample_rate=48000:duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac",
          "2", "-shortest", m + "stereo.mp4"});
    make({"-f", "lavfi", "-i", "sine=f=350:sample_rate=48000:duration=5", "-c:a", "aac", "-ac", "2",
          m + "stereo_song.m4a"});
    // A 300 Hz soundtrack at -12 dBFS.
    make({"-f", "lavfi", "-i", "sine=f=300:sample_rate=48000:duration=5,volume=0.25", "-c:a", "aac", m + "music.m4a"});
    // The same program at a whisper and near full scale, 3 s each.
    for (const auto& [name, volume] : {std::pair{"quiet", "0.05"}, std::pair{"loud", "7.6"}})
        make({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=24:duration=3", "-f", "lavfi", "-i",
              QString("sine=f=500:sample_rate=48000:duration=3,volume=%1").arg(volume), "-c:v", "libx264", "-pix_fmt",
              "yuv420p", "-c:a", "aac", "-b:a", "192k", "-shortest", m + name + ".mp4"});
}

void TestStitchFeaturesE2E::init() {
    tmp_ = base_.filePath(QString("tmp-%1-%2").arg(QTest::currentTestFunction(),
                                                    QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_')));
    QDir().mkpath(tmp_);
    qputenv("TMPDIR", tmp_.toUtf8());
}

void TestStitchFeaturesE2E::cleanup() {
    if (old_tmpdir_.isNull()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", old_tmpdir_);
}

void TestStitchFeaturesE2E::output_shapes_data() {
    QTest::addColumn<bool>("fast");
    QTest::addColumn<QString>("orientation");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    for (const bool fast : {false, true}) {
        const char* engine = fast ? "single-pass" : "segment";
        QTest::addRow("%s square", engine) << fast << "square" << 1080 << 1080;
        QTest::addRow("%s 4:5", engine) << fast << "portrait_4_5" << 1080 << 1350;
    }
}

void TestStitchFeaturesE2E::output_shapes() {
    QFETCH(bool, fast);
    QFETCH(QString, orientation);
    QFETCH(int, width);
    QFETCH(int, height);
    const QString out = out_path("shape");
    const Outcome o = render(request_of({video_item(media_ + "/landscape.mp4", 1.0)}, out, orientation), fast);
    QVERIFY2(o.success, qPrintable(o.message));
    QCOMPARE(stream_entry(out, "v:0", "width"), QString::number(width));
    QCOMPARE(stream_entry(out, "v:0", "height"), QString::number(height));
    const QString sar = stream_entry(out, "v:0", "sample_aspect_ratio");
    QVERIFY2(sar == "1:1" || sar == "N/A", qPrintable(sar));
    // The 4:3 picture fills the width, centred between black bands.
    const QByteArray gray = gray_frame(out, 0.5);
    QCOMPARE(gray.size(), width * height);
    const int picture_height = width * 3 / 4;
    const int band = (height - picture_height) / 2;
    QVERIFY(quint8(gray.at((band / 2) * width + width / 2)) < 20);
    QVERIFY(quint8(gray.at((height / 2) * width + width / 2)) > 20);
    QCOMPARE(entries_of(tmp_), QStringList());
}

void TestStitchFeaturesE2E::even_loudness_data() {
    QTest::addColumn<bool>("fast");
    QTest::addColumn<QString>("source");
    for (const bool fast : {false, true})
        for (const char* source : {"quiet", "loud"})
            QTest::addRow("%s %s", fast ? "single-pass" : "segment", source) << fast << QString::fromLatin1(source);
}

void TestStitchFeaturesE2E::even_loudness() {
    QFETCH(bool, fast);
    QFETCH(QString, source);
    const QString path = media_ + "/" + source + ".mp4";
    const Loudness before = ebur128(path);
    StitchRequest request = request_of({video_item(path, 3.0)}, out_path("loudness"), "landscape");
    request.even_loudness = true;
    const Outcome o = render(request, fast);
    QVERIFY2(o.success, qPrintable(o.message));
    const Loudness after = ebur128(request.output_file);
    const QString report = QString("%1: %2 LUFS, peak %3 dBFS -> %4 LUFS, peak %5 dBFS")
                               .arg(source)
                               .arg(before.integrated)
                               .arg(before.true_peak)
                               .arg(after.integrated)
                               .arg(after.true_peak);
    qInfo().noquote() << report;
    QVERIFY2(std::abs(before.integrated - kLoudnessTarget) > 5, qPrintable(report));
    QVERIFY2(std::abs(after.integrated - kLoudnessTarget) <= 1.0, qPrintable(report));
    QVERIFY2(after.true_peak <= kLoudnessCeiling, qPrintable(report));
    // The picture is the stitch's, untouched: one second of frames per second.
    QCOMPARE(std::lround(num(stream_of(probe(request.output_file), "video").value("nb_read_frames"))), 72L);
    QCOMPARE(entries_of(tmp_), QStringList());
}

void TestStitchFeaturesE2E::clip_sound_under_soundtrack_data() {
    QTest::addColumn<bool>("fast");
    QTest::addColumn<bool>("ducking");
    for (const bool fast : {false, true})
        for (const bool ducking : {false, true})
            QTest::addRow("%s%s", fast ? "single-pass" : "segment", ducking ? " ducking" : "") << fast << ducking;
}

void TestStitchFeaturesE2E::clip_sound_under_soundtrack() {
    QFETCH(bool, fast);
    QFETCH(bool, ducking);
    // A still without sound, then the clip with two beeps: the mix is as long as the picture.
    const QVariantList queue{image_item(media_ + "/still.png", 1.0), video_item(media_ + "/beeps.mp4", 3.0)};
    StitchRequest request = request_of(queue, out_path("mix"), "landscape",
                                       AudioTrackSettings{media_ + "/music.m4a", 0.0, 5.0, 0.0, 0.0});
    request.soundtrack_mix.clips_volume = 1.0;
    request.soundtrack_mix.volume = 0.5;
    request.soundtrack_mix.ducking = ducking;
    const Outcome o = render(request, fast);
    QVERIFY2(o.success, qPrintable(o.message));

    const QList<float> mixed = mono_samples(request.output_file);
    QVERIFY(mixed.size() > 48000 * 3);
    // The beeps sit at 1.5-1.8 s and 3.0-3.3 s of the output (after the 1 s clip).
    // lavfi's sine is 1/8 of full scale: the beeps at -18 dB, the soundtrack
    // (a quarter of that) at half its level.
    const double beep_expected = 20 * std::log10(0.125);
    const double music = 20 * std::log10(0.125 * 0.25 * 0.5);
    QString report;
    for (const double beep : {1.5, 3.0}) {
        const double beep_level = tone_level(mixed, 1000, beep + 0.05, beep + 0.25);
        const double music_under = tone_level(mixed, 300, beep + 0.05, beep + 0.25);
        const double music_between = tone_level(mixed, 300, beep + 0.75, beep + 1.05);
        report += QString("beep at %1: beep %2 dB, music under it %3 dB, between %4 dB (level %5 dB)\n")
                      .arg(beep)
                      .arg(beep_level)
                      .arg(music_under)
                      .arg(music_between)
                      .arg(music);
    }
    qInfo().noquote() << report;
    for (const double beep : {1.5, 3.0}) {
        const double beep_level = tone_level(mixed, 1000, beep + 0.05, beep + 0.25);
        const double music_under = tone_level(mixed, 300, beep + 0.05, beep + 0.25);
        // The clip's beep keeps its own level, above the soundtrack.
        QVERIFY2(std::abs(beep_level - beep_expected) <= 1.0, qPrintable(report));
        QVERIFY2(beep_level > music_under + 6.0, qPrintable(report));
        if (ducking) QVERIFY2(music_under < music - 3.0, qPrintable(report));
        else QVERIFY2(std::abs(music_under - music) <= 1.5, qPrintable(report));
    }
    // Between the beeps the soundtrack plays at its level, whether or not it ducks.
    QVERIFY2(std::abs(tone_level(mixed, 300, 2.3, 2.9) - music) <= 1.0, qPrintable(report));
    QVERIFY2(std::abs(tone_level(mixed, 300, 0.2, 0.9) - music) <= 1.0, qPrintable(report));
    QCOMPARE(entries_of(tmp_), QStringList());
}

void TestStitchFeaturesE2E::trimmed_clip_frames_data() { add_engines(); }

void TestStitchFeaturesE2E::trimmed_clip_frames() {
    QFETCH(bool, fast);
    // Frames 15 to 44 of the marker clip (0.5 s to 1.5 s), between two untrimmed clips.
    QVariantMap trimmed = video_item(media_ + "/markers.mp4", 2.0);
    trimmed.insert("trim_start", 0.5);
    trimmed.insert("trim_end", 1.5);
    const StitchRequest request = request_of({trimmed}, out_path("trim"), "landscape", std::nullopt, 30);
    const Outcome o = render(request, fast);
    QVERIFY2(o.success, qPrintable(o.message));
    const QList<double> luma = centre_luma(request.output_file);
    QList<double> frames;
    for (double value : luma) frames << marker_frame(value);
    const QString report = "frames " + join(frames);
    QVERIFY2(!frames.isEmpty(), qPrintable(report));
    QCOMPARE(int(frames.first()), 15);
    QCOMPARE(int(frames.last()), 44);
    QVERIFY2(std::abs(frames.size() - 30) <= (fast ? 0 : 1), qPrintable(report));
    // Sound for the trimmed length only.
    const double sound = num(stream_of(probe(request.output_file), "audio").value("duration"));
    QVERIFY2(std::abs(sound - 1.0) <= 0.05, qPrintable(QString::number(sound)));
}

void TestStitchFeaturesE2E::trim_that_leaves_nothing_is_refused() {
    // A hand-edited project may hold an end before the start: a clear message, no output.
    QVariantMap trimmed = video_item(media_ + "/markers.mp4", 2.0);
    trimmed.insert("trim_start", 1.5);
    trimmed.insert("trim_end", 1.0);
    const StitchRequest request = request_of({trimmed}, out_path("nothing"), "landscape");
    const Outcome o = render(request, true);
    QVERIFY(!o.success);
    QVERIFY2(o.message.contains("markers.mp4") && o.message.contains("Its trim leaves nothing of the clip (from 1.5 s)"),
             qPrintable(o.message));
    QVERIFY(!QFileInfo::exists(request.output_file));
    QCOMPARE(entries_of(tmp_), QStringList());
}

void TestStitchFeaturesE2E::trimmed_clip_sync_beside_cross_fade_data() { add_engines(); }

void TestStitchFeaturesE2E::trimmed_clip_sync_beside_cross_fade() {
    QFETCH(bool, fast);
    // The flash clip from 0.5 s (its flash and beep at 0.5 s of the output), then a
    // 0.4 s cross-fade into the flash clip whole (its flash at 1.5 - 0.4 + 1.0 = 2.1 s).
    QVariantMap trimmed = video_item(media_ + "/flash.mp4", 2.0);
    trimmed.insert("trim_start", 0.5);
    const StitchRequest request =
        request_of({trimmed, transition_item("cross_fade", 0.4), video_item(media_ + "/flash.mp4", 2.0)},
                   out_path("sync"), "landscape", std::nullopt, 30);
    const Outcome o = render(request, fast);
    QVERIFY2(o.success, qPrintable(o.message));
    const QList<double> flashes = flash_times(request.output_file);
    const QList<double> beeps = beep_times_by_timestamps(request.output_file);
    const QList<double> beeps_samples = beep_times_by_samples(request.output_file);
    const QString report = QString("flashes %1\nbeeps by timestamps %2\nbeeps by samples %3")
                               .arg(join(flashes), join(beeps), join(beeps_samples));
    qInfo().noquote() << report;
    QCOMPARE(flashes.size(), 2);
    QCOMPARE(beeps.size(), 2);
    QCOMPARE(beeps_samples.size(), 2);
    // The trimmed clip's sound starts with its picture.
    QVERIFY2(std::abs(flashes[0] - 0.5) <= (fast ? 0.5 : 1.5) / 30, qPrintable(report));
    // The segment engine's pieces run up to about a frame long each (as untrimmed).
    QVERIFY2(std::abs(flashes[1] - 2.1) <= (fast ? 0.5 : 2.5) / 30, qPrintable(report));
    const double tolerance = fast ? 0.005 : 1.0 / 30 + 0.005;
    for (int i = 0; i < 2; ++i) {
        QVERIFY2(std::abs(flashes[i] - beeps[i]) <= tolerance, qPrintable(report));
        QVERIFY2(std::abs(flashes[i] - beeps_samples[i]) <= tolerance, qPrintable(report));
    }
}

void TestStitchFeaturesE2E::render_program_reads_the_new_settings() {
    // A 4:5 project with a trimmed clip, the clips' sound under the soundtrack and
    // --loudness: what the window would stitch, from the command line.
    const QString render = QStringLiteral(QUILTWICK_RENDER_PATH);
    const QString dir = base_.filePath("proj");
    QDir().mkpath(dir);
    QFile project(dir + "/p.quiltwick");
    QVERIFY(project.open(QIODevice::WriteOnly));
    project.write(QString(R"({"version": "1.0.0", "orientation": "portrait_4_5", "frame_rate": 30, "text": "",
        "media_items": [{"duration": 2.0, "path": "%1/markers.mp4", "type": "video", "trim_start": 0.5, "trim_end": 1.5}],
        "audio_track": {"path": "%1/music.m4a", "start": 0.0, "stop": 5.0, "fade_in": 0.0, "fade_out": 0.0,
                        "clips_volume": 1.0, "volume": 0.5}})")
                      .arg(media_)
                      .toUtf8());
    project.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", tmp_);
    const QString out = base_.filePath("rendered.mp4");
    const Run r = run({render, "--fast", "--loudness", dir + "/p.quiltwick", out}, env);
    QVERIFY2(r.exit_code == 0, qPrintable(r.out + r.err));
    QCOMPARE(stream_entry(out, "v:0", "height"), QStringLiteral("1350"));
    const QList<double> luma = centre_luma(out);
    QVERIFY(!luma.isEmpty());
    QCOMPARE(marker_frame(luma.first()), 15);
    QCOMPARE(marker_frame(luma.last()), 44);
    const QList<float> samples = mono_samples(out);
    // The clip's 440 Hz tone and the 300 Hz soundtrack both sound.
    QVERIFY(tone_level(samples, 440, 0.2, 0.8) > -40);
    QVERIFY(tone_level(samples, 300, 0.2, 0.8) > -40);
    QVERIFY(std::abs(ebur128(out).integrated - kLoudnessTarget) <= 1.0);
    QCOMPARE(entries_of(tmp_), QStringList());
}

void TestStitchFeaturesE2E::av_sync_across_frame_rates_data() {
    QTest::addColumn<bool>("fast");
    QTest::addColumn<double>("tolerance");  // seconds between a flash and its beep
    QTest::addColumn<bool>("exact");        // flashes where they belong, no timestamp gaps, no leftovers
    // The segment engine holds a frame longer at each join: within a frame.
    QTest::newRow("segment engine") << false << 1.0 / 24 << false;
    // Two entries per pass: the cross-faded pair is one pass, the others are joined pieces.
    QTest::newRow("single-pass engine") << true << 0.004 << true;
}

void TestStitchFeaturesE2E::av_sync_across_frame_rates() {
    QFETCH(bool, fast);
    QFETCH(double, tolerance);
    QFETCH(bool, exact);
    // A flash and a beep at 1.0 s in every source, at different frame rates.
    const QStringList rates{"25", "30000/1001", "60", "30"};
    QVariantList queue;
    for (int i = 0; i < rates.size(); ++i) {
        const QString path = QString("%1/sync%2.mp4").arg(media_).arg(i);
        if (!QFileInfo::exists(path))
            make({"-f", "lavfi", "-i",
                  QString("color=c=0x202020:s=160x120:r=%1:d=2,drawbox=x=0:y=0:w=160:h=120:color=white:t=fill:"
                          "enable='between(t,1.0,1.05)'")
                      .arg(rates[i]),
                  "-f", "lavfi", "-i",
                  "sine=f=1000:sample_rate=48000:d=2,volume=volume=0:enable='not(between(t,1.0,1.05))'", "-c:v",
                  "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path});
        queue << video_item(path, 2.0);
        if (i == 1) queue << transition_item("cross_fade", 0.5);
    }
    const QString out = out_path("sync");
    StitchWorker worker(request_of(queue, out, "landscape", std::nullopt, 24));
    if (fast) worker.set_fast_stitch(true, 2);
    const Outcome o = run_worker(worker);
    QVERIFY2(o.success, qPrintable(o.message));
    if (exact) QCOMPARE(entries_of(tmp_), QStringList());

    const QList<double> flashes = flash_times(out);
    const QList<double> beeps_ts = beep_times_by_timestamps(out);
    const QList<double> beeps_samples = beep_times_by_samples(out);
    const QString report = "flashes " + join(flashes) + "\nbeeps by timestamps " + join(beeps_ts) +
                           "\nbeeps by samples " + join(beeps_samples);
    qInfo().noquote() << report;
    QCOMPARE(flashes.size(), rates.size());
    QCOMPARE(beeps_ts.size(), rates.size());
    QCOMPARE(beeps_samples.size(), rates.size());
    // Where each flash belongs: 1.0 s into each clip, the clips after the cross-fade 0.5 s earlier.
    const QList<double> expected{1.0, 3.0, 4.5, 6.5};
    for (int i = 0; i < rates.size(); ++i) {
        if (exact) QVERIFY2(std::abs(flashes[i] - expected[i]) <= tolerance, qPrintable(report));
        QVERIFY2(std::abs(flashes[i] - beeps_ts[i]) <= tolerance, qPrintable(report));
        QVERIFY2(std::abs(flashes[i] - beeps_samples[i]) <= tolerance, qPrintable(report));
    }
    if (exact) QCOMPARE(timestamp_gaps(out, 24), 0);
}

QW_TEST_GUILESS_MAIN(TestStitchFeaturesE2E)
// The total the queue's status line states is what the video lasts: a
// cross-fade that a clip beside it does not outlast is left out of both.
void TestStitchFeaturesE2E::total_is_the_videos_length_data() {
    QTest::addColumn<bool>("fast");
    QTest::addColumn<QVariantList>("queue");
    QTest::addColumn<double>("total");
    const QString still = media_ + "/still.png";
    for (const bool fast : {false, true}) {
        const char* engine = fast ? "single-pass" : "segment";
        QTest::addRow("%s: two 1.0 s photos, a 1.5 s cross-fade left out", engine)
            << fast << QVariantList{image_item(still, 1.0), transition_item("cross_fade", 1.5), image_item(still, 1.0)}
            << 2.0;
        QTest::addRow("%s: a cross-fade kept", engine)
            << fast << QVariantList{image_item(still, 2.0), transition_item("cross_fade", 1.0), image_item(still, 2.0)}
            << 3.0;
        QTest::addRow("%s: the second left out beside a clip the first shortened", engine)
            << fast
            << QVariantList{image_item(still, 2.0), transition_item("cross_fade", 0.5),
                            video_item(media_ + "/landscape.mp4", 1.0), transition_item("cross_fade", 0.6),
                            image_item(still, 2.0)}
            << 4.5;
    }
}

void TestStitchFeaturesE2E::total_is_the_videos_length() {
    QFETCH(bool, fast);
    QFETCH(QVariantList, queue);
    QFETCH(double, total);
    const QueueTotal stated = estimate_queue_total(queue_entries_from_data(queue));
    QVERIFY(stated.all_known);
    QCOMPARE(stated.total, total);
    const QString out = out_path("total");
    const Outcome o = render(request_of(queue, out, "landscape", std::nullopt, 24), fast);
    QVERIFY2(o.success, qPrintable(o.message));
    const double frame = 1.0 / 24;
    const QJsonObject info = probe(out);
    const double picture = num(stream_of(info, "video").value("duration"));
    const double file = num(info.value("format").toObject().value("duration"));
    const QString report = QString("stated %1 s; the picture lasts %2 s, the file %3 s").arg(stated.total).arg(picture).arg(file);
    qInfo().noquote() << report;
    QVERIFY2(std::abs(picture - stated.total) <= frame + 1e-6, qPrintable(report));
    // The segment engine's sound runs a little past its last frame (an AAC
    // frame or so), which the file's length counts; the single pass's does not.
    if (fast) QVERIFY2(std::abs(file - stated.total) <= frame + 1e-6, qPrintable(report));
}

// The steps a run names, in order, as the window and quiltwick-render show them.
void TestStitchFeaturesE2E::steps_in_order_data() {
    QTest::addColumn<bool>("fast");
    QTest::addColumn<int>("entries_per_pass");
    QTest::addColumn<QVariantList>("queue");
    QTest::addColumn<bool>("soundtrack");
    QTest::addColumn<bool>("loudness");
    QTest::addColumn<QStringList>("steps");
    const QString still = media_ + "/still.png";
    const QVariantList cross_faded{image_item(still, 2.0), transition_item("cross_fade", 1.0), image_item(still, 2.0)};
    const QVariantList two{image_item(still, 1.0), video_item(media_ + "/landscape.mp4", 1.0)};
    const QString e = QStringLiteral("\u2026");
    QTest::newRow("segment engine: cross-fade, soundtrack")
        << false << 12 << cross_faded << true << false
        << QStringList{"Preparing" + e,    "Rendering clip 1 of 2" + e, "Rendering clip 2 of 2" + e, "Joining" + e,
                       "Cross-fading 1 of 1" + e, "Joining" + e,    "Laying the soundtrack" + e};
    QTest::newRow("segment engine: plain, even loudness")
        << false << 12 << two << false << true
        << QStringList{"Preparing" + e, "Rendering clip 1 of 2" + e, "Rendering clip 2 of 2" + e, "Joining" + e,
                       "Finishing" + e, "Evening the loudness" + e};
    QTest::newRow("single-pass engine") << true << 12 << cross_faded << true << false
                                        << QStringList{"Preparing" + e, "Rendering" + e};
    QTest::newRow("single-pass engine in pieces")
        << true << 1 << two << false << false
        << QStringList{"Preparing" + e, "Rendering piece 1 of 2" + e, "Rendering piece 2 of 2" + e, "Joining" + e};
}

void TestStitchFeaturesE2E::steps_in_order() {
    QFETCH(bool, fast);
    QFETCH(int, entries_per_pass);
    QFETCH(QVariantList, queue);
    QFETCH(bool, soundtrack);
    QFETCH(bool, loudness);
    QFETCH(QStringList, steps);
    std::optional<AudioTrackSettings> track;
    if (soundtrack) track = AudioTrackSettings{media_ + "/music.m4a", 0.0, 0.0, 0.0, 0.0};
    StitchRequest request = request_of(queue, out_path("steps"), "landscape", track, 24);
    request.even_loudness = loudness;
    StitchWorker worker(std::move(request));
    worker.set_fast_stitch(fast, entries_per_pass);
    const Outcome o = run_worker(worker);
    QVERIFY2(o.success, qPrintable(o.message));
    QCOMPARE(o.steps, steps);
    QVERIFY(std::is_sorted(o.progress.begin(), o.progress.end()));
    QCOMPARE(o.progress.last(), 100);
}

// The output is stereo when any source of sound is, mono only when all are.
void TestStitchFeaturesE2E::stereo_unless_every_source_is_mono_data() {
    QTest::addColumn<bool>("fast");
    QTest::addColumn<QVariantList>("queue");
    QTest::addColumn<QString>("soundtrack");
    QTest::addColumn<int>("channels");
    const QVariantList mono_first{video_item(media_ + "/landscape.mp4", 1.0), image_item(media_ + "/still.png", 1.0)};
    for (const bool fast : {false, true}) {
        const char* engine = fast ? "single-pass" : "segment";
        QTest::addRow("%s: mono first clip, stereo song", engine) << fast << mono_first << "stereo_song.m4a" << 2;
        QTest::addRow("%s: mono first clip, stereo clip after it", engine)
            << fast << QVariantList{video_item(media_ + "/landscape.mp4", 1.0), video_item(media_ + "/stereo.mp4", 1.0)}
            << "" << 2;
        QTest::addRow("%s: every source mono", engine) << fast << mono_first << "music.m4a" << 1;
    }
}

void TestStitchFeaturesE2E::stereo_unless_every_source_is_mono() {
    QFETCH(bool, fast);
    QFETCH(QVariantList, queue);
    QFETCH(QString, soundtrack);
    QFETCH(int, channels);
    std::optional<AudioTrackSettings> track;
    if (!soundtrack.isEmpty()) track = AudioTrackSettings{media_ + "/" + soundtrack, 0.0, 0.0, 0.0, 0.0};
    const QString out = out_path("channels");
    const Outcome o = render(request_of(queue, out, "landscape", track, 24), fast);
    QVERIFY2(o.success, qPrintable(o.message));
    QCOMPARE(stream_entry(out, "a:0", "channels"), QString::number(channels));
}

#include "test_stitch_features_e2e.moc"
