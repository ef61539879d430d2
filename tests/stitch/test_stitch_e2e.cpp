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


class TestStitchE2E : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void mixed_queue();
    void apostrophe_temp_undecodable_audio_short_soundtrack();
    void long_soundtrack();
    void av_sync_across_frame_rates();
    void stop_during_segment();
    void ffmpeg_missing();
    void results_without_clips_data();
    void results_without_clips();
    void stage_failures_data();
    void stage_failures();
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
    void render_program_interrupted();

private:
    QTemporaryDir base_;
    QString media_;
    QString tmp_;  // TMPDIR of the current test
    QString log_file_;
    QByteArray old_tmpdir_;
};

void TestStitchE2E::initTestCase() {
    QVERIFY(base_.isValid());
    media_ = base_.filePath("media");
    QDir().mkpath(media_);
    const QString log_dir = base_.filePath("log");
    init_logging(log_dir, false);
    log_file_ = QDir(log_dir).filePath("quiltwick.log");
    old_tmpdir_ = qgetenv("TMPDIR");

    make_common_media(media_);
    make({"-f", "lavfi", "-i", "sine=f=660:sample_rate=44100:duration=0.8", "-c:a", "aac", media_ + "/short.m4a"});
}

void TestStitchE2E::init() {
    tmp_ = base_.filePath(QString("tmp-%1").arg(QTest::currentTestFunction()));
    QDir().mkpath(tmp_);
    qputenv("TMPDIR", tmp_.toUtf8());
}

void TestStitchE2E::cleanup() {
    if (old_tmpdir_.isNull()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", old_tmpdir_);
}

void TestStitchE2E::mixed_queue() {
    const QString out = base_.filePath("mixed.mp4");
    const QVariantList queue{transition_item("fade_in", 0.5),      image_item(media_ + "/img.png", 1.5, 90),
                             transition_item("cross_fade", 0.5),   video_item(media_ + "/v25.mp4", 2.0),
                             video_item(media_ + "/silent30.mp4"), transition_item("fade_out", 0.5)};
    StitchWorker worker(request_of(queue, out, "portrait", std::nullopt, 24, "Test"));
    const Outcome o = run_worker(worker);
    QVERIFY2(o.success, qPrintable(o.message));
    QCOMPARE(o.message, "Successfully saved to:\n" + out);
    QCOMPARE(o.results, 1);
    QCOMPARE(o.progress, (QList<int>{2, 5, 31, 58, 85, 95, 100}));
    QCOMPARE(entries_of(tmp_), QStringList());

    const QJsonObject info = probe(out);
    const QJsonObject v = stream_of(info, "video");
    const QJsonObject a = stream_of(info, "audio");
    QCOMPARE(v.value("codec_name").toString(), QStringLiteral("h264"));
    QCOMPARE(v.value("profile").toString(), QStringLiteral("Main"));
    QCOMPARE(v.value("pix_fmt").toString(), QStringLiteral("yuv420p"));
    QCOMPARE(v.value("width").toInt(), 1080);
    QCOMPARE(v.value("height").toInt(), 1920);
    QCOMPARE(a.value("codec_name").toString(), QStringLiteral("aac"));
    QCOMPARE(a.value("sample_rate").toString(), QStringLiteral("48000"));
    // 1.5 + 2.0 + 1.5 seconds, less the 0.5 s cross-fade, at 24 fps.
    const double expected = 1.5 + 2.0 + 1.5 - 0.5;
    const double frames = num(v.value("nb_read_frames"));
    QVERIFY2(std::abs(frames - expected * 24) <= 2, qPrintable(QString("frames %1").arg(frames)));
    QVERIFY2(std::abs(frames / num(v.value("duration")) - 24) < 0.5, qPrintable(QString("rate %1").arg(frames / num(v.value("duration")))));
    // The picture within two frames; the sound (AAC frames of 21 ms) within a tenth of a second.
    QVERIFY2(std::abs(num(v.value("duration")) - expected) <= 2.0 / 24,
             qPrintable(QString("video duration %1").arg(num(v.value("duration")))));
    QVERIFY2(std::abs(num(a.value("duration")) - expected) <= 0.1,
             qPrintable(QString("audio duration %1").arg(num(a.value("duration")))));

    // The turned 400x300 image fills 1080x1440 in the middle; unturned it would
    // leave the band at row 300 black.
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-ss", "0.75", "-i", out, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    p.waitForFinished(-1);
    const QByteArray gray = p.readAllStandardOutput();
    QCOMPARE(gray.size(), 1080 * 1920);
    QVERIFY(quint8(gray.at(100 * 1080 + 540)) < 30);   // padding above the picture
    QVERIFY(quint8(gray.at(300 * 1080 + 540)) > 30);   // inside the turned picture
}

void TestStitchE2E::apostrophe_temp_undecodable_audio_short_soundtrack() {
    tmp_ = base_.filePath("O'Brien tmp");
    QDir().mkpath(tmp_);
    qputenv("TMPDIR", tmp_.toUtf8());
    const QString out = base_.filePath("undecodable.mp4");
    const QVariantList queue{video_item(media_ + "/undecodable.mkv", 1.0), transition_item("cross_fade", 0.3),
                             image_item(media_ + "/img.png", 1.2)};
    AudioTrackSettings track{media_ + "/short.m4a", 0.0, 0.0, 0.0, 0.3};
    StitchWorker worker(request_of(queue, out, "landscape", track, 30));
    const Outcome o = run_worker(worker);
    QVERIFY2(o.success, qPrintable(o.message));
    QCOMPARE(entries_of(tmp_), QStringList());
    QVERIFY(read_text(log_file_).contains("Video transcode with audio failed, retrying with silent audio fallback for " +
                                          media_ + "/undecodable.mkv"));
    const QJsonObject info = probe(out);
    const double expected = 1.0 + 1.2 - 0.3;
    const double video_duration = num(stream_of(info, "video").value("duration"));
    const double audio_duration = num(stream_of(info, "audio").value("duration"));
    QVERIFY2(std::abs(video_duration - expected) <= 2.0 / 30, qPrintable(QString::number(video_duration)));
    // The 0.8 s soundtrack is padded with silence to the joined file's length.
    QVERIFY2(std::abs(audio_duration - expected) <= 0.1, qPrintable(QString::number(audio_duration)));
    QCOMPARE(stream_of(info, "video").value("width").toInt(), 1920);
}

void TestStitchE2E::long_soundtrack() {
    const QString out = base_.filePath("long_track.mp4");
    AudioTrackSettings track{media_ + "/long.m4a", 1.0, 0.0, 0.2, 0.5};
    StitchWorker worker(request_of({image_item(media_ + "/img.png", 1.0)}, out, "landscape", track, 30));
    const Outcome o = run_worker(worker);
    QVERIFY2(o.success, qPrintable(o.message));
    const QString log = read_text(log_file_);
    QVERIFY(log.contains("Successfully merged custom audio track. Output path: " + out));
    const QJsonObject info = probe(out);
    QVERIFY(std::abs(num(stream_of(info, "audio").value("duration")) - 1.0) <= 0.05);
    QVERIFY(std::abs(num(stream_of(info, "video").value("nb_read_frames")) - 30) <= 1);
    QCOMPARE(stream_of(info, "audio").value("sample_rate").toString(), QStringLiteral("48000"));
    QCOMPARE(entries_of(tmp_), QStringList());
}

void TestStitchE2E::av_sync_across_frame_rates() {
    // A flash and a beep at 1.0 s in every source, at different frame rates.
    const QStringList rates{"25", "30000/1001", "60", "30"};
    QVariantList queue;
    for (int i = 0; i < rates.size(); ++i) {
        const QString path = QString("%1/sync%2.mp4").arg(media_).arg(i);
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
    const QString out = base_.filePath("sync.mp4");
    StitchWorker worker(request_of(queue, out, "landscape", std::nullopt, 24));
    const Outcome o = run_worker(worker);
    QVERIFY2(o.success, qPrintable(o.message));

    const QList<double> flashes = flash_times(out);
    const QList<double> beeps_ts = beep_times_by_timestamps(out);
    const QList<double> beeps_samples = beep_times_by_samples(out);
    const QString report = QString("flashes %1\nbeeps by timestamps %2\nbeeps by samples %3")
                               .arg(QVariant(QVariantList(flashes.begin(), flashes.end())).toStringList().join(' '),
                                    QVariant(QVariantList(beeps_ts.begin(), beeps_ts.end())).toStringList().join(' '),
                                    QVariant(QVariantList(beeps_samples.begin(), beeps_samples.end())).toStringList().join(' '));
    qInfo().noquote() << report;
    QCOMPARE(flashes.size(), rates.size());
    QCOMPARE(beeps_ts.size(), rates.size());
    QCOMPARE(beeps_samples.size(), rates.size());
    const double frame = 1.0 / 24;
    for (int i = 0; i < rates.size(); ++i) {
        QVERIFY2(std::abs(flashes[i] - beeps_ts[i]) <= frame, qPrintable(report));
        QVERIFY2(std::abs(flashes[i] - beeps_samples[i]) <= frame, qPrintable(report));
    }
}

void TestStitchE2E::stop_during_segment() {
    // A stop during the transcode of a video with sound: no silent retry, no success.
    const QString out = base_.filePath("stopped.mp4");
    StitchWorker worker(request_of({video_item(media_ + "/long.mp4", 40.0), image_item(media_ + "/img.png", 1.0)}, out,
                        "portrait", std::nullopt, 24));
    QElapsedTimer after_stop;
    const qint64 log_size_before = QFileInfo(log_file_).size();
    const Outcome o = run_worker(worker, [&] {
        // Wait until the segment's ffmpeg writes its output, then stop.
        QTRY_VERIFY_WITH_TIMEOUT(segment_output_growing(tmp_), 60000);
        after_stop.start();
        worker.stop();
    });
    const qint64 stop_ms = after_stop.elapsed();
    QVERIFY2(stop_ms < 1000, qPrintable(QString("stop to end of run: %1 ms").arg(stop_ms)));
    QVERIFY(!o.success);
    QCOMPARE(o.message, QStringLiteral("Stitching cancelled by user."));
    QCOMPARE(o.results, 1);
    QCOMPARE(entries_of(tmp_), QStringList());
    const QString log = read_text(log_file_).mid(log_size_before);
    QVERIFY(!log.contains("retrying with silent audio fallback"));
    QVERIFY(log.contains("StitchWorker was cancelled by the user."));
    QVERIFY(!QFileInfo(out).exists() || QFileInfo(out).size() == 0);
}

void TestStitchE2E::ffmpeg_missing() {
    const QString empty = base_.filePath("no-tools");
    QDir().mkpath(empty);
    StitchWorker worker(request_of({video_item(media_ + "/v25.mp4", 2.0), image_item(media_ + "/img.png", 1.0)},
                        base_.filePath("never.mp4")));
    worker.set_tool_lookup([empty](const QString& name) { return QDir(empty).filePath(name); });
    const Outcome o = run_worker(worker);
    QVERIFY(!o.success);
    QCOMPARE(o.message, QStringLiteral("FFmpeg/FFprobe not found. Please ensure FFmpeg is installed and added to "
                                       "your system's PATH."));
    QCOMPARE(o.progress, (QList<int>{2, 5}));
    QCOMPARE(entries_of(tmp_), QStringList());
}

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
    QCOMPARE(o.progress, QList<int>{2});
}

void TestStitchE2E::stage_failures_data() {
    QTest::addColumn<QString>("soundtrack");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("log_line");
    QTest::newRow("final copy into a missing folder")
        << "" << "missing-folder/out.mp4" << "FFmpeg Copy Error:\n" << "Final copy command failed: ";
    QTest::newRow("soundtrack that is no sound")
        << "not-audio.mp3" << "bad-track.mp4" << "FFmpeg Audio Error:\n" << "Audio mix command failed: ";
    QTest::newRow("soundtrack deleted: clips' own sound, success")
        << "deleted.mp3" << "deleted-track.mp4" << "Successfully saved to:\n" << "Executing final copy command: ";
}

void TestStitchE2E::stage_failures() {
    QFETCH(QString, soundtrack);
    QFETCH(QString, output);
    QFETCH(QString, prefix);
    QFETCH(QString, log_line);
    QFile junk(base_.filePath("not-audio.mp3"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("this is not a sound file\n");
    junk.close();
    std::optional<AudioTrackSettings> track;
    if (!soundtrack.isEmpty()) track = AudioTrackSettings{base_.filePath(soundtrack), 0.0, 0.0, 0.0, 0.0};
    const qint64 log_size_before = QFileInfo(log_file_).size();
    StitchWorker worker(request_of({image_item(media_ + "/img.png", 0.5)}, base_.filePath(output), "landscape", track, 24));
    const Outcome o = run_worker(worker);
    QVERIFY2(o.message.startsWith(prefix), qPrintable(o.message));
    QCOMPARE(o.success, prefix.startsWith("Successfully"));
    QCOMPARE(o.results, 1);
    QVERIFY(read_text(log_file_).mid(log_size_before).contains(log_line));
    QCOMPARE(entries_of(tmp_), QStringList());
}

void TestStitchE2E::overlay_text_drawn_as_typed_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("colons") << "Time: 10:30";
    QTest::newRow("apostrophe and percent") << "It's 50%";
    QTest::newRow("backslashes") << "C:\\dir\\x 100%";
    QTest::newRow("accents") << QString::fromUtf8("Crème brûlée à l'été");
    QTest::newRow("expansion syntax stays literal") << "%{pts} and \\n";
    QTest::newRow("quotes and brackets") << "a;b,[c] \"d\" '' e=f";
}

void TestStitchE2E::overlay_text_drawn_as_typed() {
    QFETCH(QString, text);
    const QString font = QStringLiteral("Sans");
    // Reference: the same text read from a file, with drawtext's expansion off.
    const QString text_file = base_.filePath("overlay.txt");
    QFile f(text_file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
    f.close();
    const QString style =
        ":fontcolor=white:fontsize=48:box=1:boxcolor=black@0.5:boxborderw=10:x=(w-text_w)/2:y=h-text_h-60";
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
    const QByteArray blank = draw("null");
    QCOMPARE(ours.size(), 1280 * 240 * 3);
    QVERIFY(ours != blank);  // something was drawn
    QVERIFY2(ours == reference, qPrintable("drawn differently: " + overlay_filter(text, font)));
}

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
    const QString dir = base_.filePath("percent-" + QString::number(qHash(name)));
    QDir().mkpath(dir);
    // The still is white; the file a sequence reading would pick ("shot1.png") is black.
    const QString ext = QFileInfo(name).suffix();
    // (ffmpeg would write a name holding "%" as a sequence: made under another name.)
    make({"-f", "lavfi", "-i", "color=c=white:s=64x64", "-frames:v", "1", dir + "/white." + ext});
    QVERIFY(QFile::rename(dir + "/white." + ext, dir + "/" + name));
    for (const QString& other : {QString("shot1"), QString("frame001"), QString("x1"), QString("w1"), QString("w0")})
        make({"-f", "lavfi", "-i", "color=c=black:s=64x64", "-frames:v", "1", dir + "/" + other + "." + ext});
    const QString out = base_.filePath("percent-out.mp4");
    StitchWorker worker(request_of({image_item(dir + "/" + name, 0.5)}, out, "landscape", std::nullopt, 24));
    const Outcome o = run_worker(worker);
    QVERIFY2(o.success, qPrintable(o.message));
    const QByteArray frame = gray_frame(out, 0.2);
    QCOMPARE(frame.size(), 1920 * 1080);
    QVERIFY2(quint8(frame.at(540 * 1920 + 960)) > 200, "another picture was rendered");
}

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
    QFile text(base_.filePath("notes.jpg"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a picture\n");
    text.close();
    QFile::copy(media_ + "/short.m4a", base_.filePath("song.m4a"));
    const qint64 log_size_before = QFileInfo(log_file_).size();
    // The bad entry follows a good one: it alone must not be left out.
    QVariantMap bad{{"type", type}, {"path", base_.filePath(file)}, {"duration", 1.0}};
    const QString out = base_.filePath("refused.mp4");
    StitchWorker worker(request_of({image_item(media_ + "/img.png", 0.5), bad}, out, "landscape", std::nullopt, 24));
    const Outcome o = run_worker(worker);
    QVERIFY(!o.success);
    QVERIFY2(o.message.contains(file) && o.message.contains(says), qPrintable(o.message));
    QCOMPARE(o.results, 1);
    QVERIFY(!QFileInfo::exists(out));
    QCOMPARE(entries_of(tmp_), QStringList());
    // No segment command ran for the bad entry, and the log holds no flood of lines.
    const QString log = read_text(log_file_).mid(log_size_before);
    QVERIFY(!log.contains("-loop 1 -i " + base_.filePath(file)));
    QVERIFY2(log.size() < 200000, qPrintable(QString::number(log.size())));
}

void TestStitchE2E::shapes_and_gap_free_joins() {
    // A 480x480 picture with 2:1 pixels shows 960x480; an odd 1001x777 clip; a
    // square 25 fps clip and a still, joined at 30 fps with a cross-fade.
    const QString m = media_ + "/";
    make({"-f", "lavfi", "-i", "color=c=white:s=480x480:r=24:d=1.2,setsar=2/1", "-f", "lavfi", "-i",
          "sine=sample_rate=44100:d=1.2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
          m + "anamorphic.mp4"});
    make({"-f", "lavfi", "-i", "testsrc=s=1001x777:r=25:d=1.1", "-f", "lavfi", "-i", "sine=sample_rate=44100:d=1.1",
          "-c:v", "libx264", "-pix_fmt", "yuv444p", "-c:a", "aac", "-shortest", m + "odd.mp4"});
    QCOMPARE(stream_entry(m + "anamorphic.mp4", "v:0", "sample_aspect_ratio"), QStringLiteral("2:1"));
    const QVariantList queue{video_item(m + "anamorphic.mp4", 1.2), video_item(m + "odd.mp4", 1.1),
                             image_item(m + "img.png", 0.7), transition_item("cross_fade", 0.3),
                             video_item(m + "v25.mp4", 2.0), video_item(m + "silent30.mp4", 1.5)};
    const QString out = base_.filePath("shapes.mp4");
    StitchWorker worker(request_of(queue, out, "landscape", std::nullopt, 30));
    const Outcome o = run_worker(worker);
    QVERIFY2(o.success, qPrintable(o.message));

    QCOMPARE(stream_entry(out, "v:0", "sample_aspect_ratio"), QStringLiteral("1:1"));
    QCOMPARE(stream_entry(out, "v:0", "r_frame_rate"), QStringLiteral("30/1"));
    QCOMPARE(stream_entry(out, "v:0", "avg_frame_rate"), QStringLiteral("30/1"));
    const int gaps = timestamp_gaps(out, 30);
    qInfo("timestamp gaps at 30 fps: %d", gaps);
    QCOMPARE(gaps, 0);
    const double frames = stream_entry(out, "v:0", "nb_frames").toDouble();
    const double expected = 1.2 + 1.1 + 0.7 + 2.0 + 1.5 - 0.3;
    QVERIFY2(std::abs(frames - expected * 30) <= 3, qPrintable(QString::number(frames)));

    // The anamorphic clip fills 1920x960 (by its displayed shape), so the band
    // at x=100 is picture and the rows above y=60 are black.
    const QByteArray first = gray_frame(out, 0.5);
    QCOMPARE(first.size(), 1920 * 1080);
    QVERIFY(quint8(first.at(540 * 1920 + 100)) > 200);
    QVERIFY(quint8(first.at(20 * 1920 + 960)) < 30);
}

void TestStitchE2E::sample_rate_of_first_clip_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("used");
    QTest::newRow("192 kHz") << 192000 << "48000";
    QTest::newRow("96 kHz") << 96000 << "48000";
    QTest::newRow("44.1 kHz kept") << 44100 << "44100";
}

void TestStitchE2E::sample_rate_of_first_clip() {
    QFETCH(int, rate);
    QFETCH(QString, used);
    const QString clip = media_ + QString("/rate%1.mkv").arg(rate);
    make({"-f", "lavfi", "-i", "testsrc=s=160x120:r=25:d=0.6", "-f", "lavfi", "-i",
          QString("sine=sample_rate=%1:d=0.6").arg(rate), "-c:v", "libx264", "-c:a", "pcm_s16le", "-shortest", clip});
    const QString out = base_.filePath("rate.mp4");
    StitchWorker worker(request_of({video_item(clip, 0.6), image_item(media_ + "/img.png", 0.4)}, out, "landscape",
                        std::nullopt, 24));
    const Outcome o = run_worker(worker);
    QVERIFY2(o.success, qPrintable(o.message));
    QCOMPARE(stream_entry(out, "a:0", "sample_rate"), used);
}

void TestStitchE2E::stop_keeps_earlier_output_data() {
    QTest::addColumn<QString>("pattern");  // the step's command, by its arguments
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
    const QString tools = base_.filePath("tools-" + QString::number(qHash(pattern)));
    const QString out_dir = base_.filePath("out-" + QString::number(qHash(pattern)));
    QDir().mkpath(tools);
    QDir().mkpath(out_dir);
    const QString reached = tools + "/reached";
    write_stalling_ffmpeg(tools, pattern, reached);
    const QString out = out_dir + "/video.mp4";
    QVERIFY(QFile::copy(media_ + "/v25.mp4", out));
    const QByteArray earlier = file_bytes(out);

    std::optional<AudioTrackSettings> track;
    if (soundtrack) track = AudioTrackSettings{media_ + "/long.m4a", 0.0, 0.0, 0.0, 0.0};
    StitchWorker worker(request_of({image_item(media_ + "/img.png", 0.5), transition_item("cross_fade", 0.2),
                         image_item(media_ + "/img.png", 0.5)},
                        out, "landscape", track, 24));
    worker.set_tool_lookup([tools](const QString& name) {
        return name == QLatin1String("ffmpeg") ? tools + "/ffmpeg" : name;
    });
    const Outcome o = run_worker(worker, [&] {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(reached) || worker.isFinished(), 120000);
        worker.stop();
    });
    QVERIFY2(QFileInfo::exists(reached), qPrintable(o.message));
    QCOMPARE(o.message, QStringLiteral("Stitching cancelled by user."));
    QVERIFY(!o.success);
    QCOMPARE(o.results, 1);
    QVERIFY2(file_bytes(out) == earlier, "the earlier file at the output path changed");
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
    const bool writable = QFile(out_dir + "/probe").open(QIODevice::WriteOnly);
    if (immutable) run({"chattr", "-i", out_dir});
    QFile::setPermissions(out_dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::remove(out_dir + "/probe");
    if (writable) QSKIP("this machine cannot make a folder read-only for this user");
    QVERIFY(!o.success);
    QVERIFY2(o.message.startsWith("FFmpeg Copy Error:\n") && o.message.contains(out_dir), qPrintable(o.message));
    QVERIFY(file_bytes(out) == earlier);
    QCOMPARE(entries_of(out_dir), QStringList{"video.mp4"});
    QCOMPARE(entries_of(tmp_), QStringList());
#endif
}

void TestStitchE2E::render_program_errors() {
    const QString render = QStringLiteral(QUILTWICK_RENDER_PATH);
    const QString dir = base_.filePath("proj-errors");
    QDir().mkpath(dir);
    QVERIFY(QFile::copy(media_ + "/v25.mp4", dir + "/clip.mp4"));
    const QByteArray clip = file_bytes(dir + "/clip.mp4");
    QFile project(dir + "/p.quiltwick");
    QVERIFY(project.open(QIODevice::WriteOnly));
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
    QVERIFY(file_bytes(dir + "/clip.mp4") == clip);

    // A missing file: one line naming it; the details go to the log only.
    const QString log_dir = base_.filePath("render-log");
    r = run({render, "--log-dir", log_dir, dir + "/p.quiltwick", base_.filePath("errors.mp4")}, env);
    QCOMPARE(r.exit_code, 1);
    QCOMPARE(r.err.count('\n'), 1);
    QVERIFY2(r.err.startsWith("Error: ") && r.err.contains(dir + "/missing.mp4"), qPrintable(r.err));
    QVERIFY(!r.err.contains("ffmpeg version") && !r.out.contains("ffmpeg version"));
    QVERIFY(read_text(log_dir + "/quiltwick.log").contains("Exception occurred in StitchWorker execution pipeline."));

    // --debug without --log-dir: the log on the terminal, no warning about a log folder.
    r = run({render, "--debug", dir + "/p.quiltwick", base_.filePath("errors.mp4")}, env);
    QCOMPARE(r.exit_code, 1);
    QVERIFY(r.out.contains("[DEBUG]"));
    QVERIFY2(!(r.out + r.err).contains("log file") && !(r.out + r.err).contains("mkpath"), qPrintable(r.err));
    QCOMPARE(entries_of(tmp_), QStringList());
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
    QVERIFY(r.out.contains("Successfully saved to:\n" + out));
    QCOMPARE(std::lround(num(stream_of(probe(out), "video").value("nb_read_frames"))), 30L);
    QCOMPARE(entries_of(tmp_), QStringList());

    // --help: the --fast line is wrapped by the parser, never inside its sentence.
    r = run({render, "--help"});
    QCOMPARE(r.exit_code, 0);
    const QStringList help = r.out.split('\n');
    const qsizetype fast = help.indexOf(QRegularExpression("^\\s*--fast\\s.*"));
    QVERIFY2(fast >= 0, qPrintable(r.out));
    QStringList description{help[fast].mid(help[fast].indexOf("--fast") + 6).trimmed()};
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
    QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromUtf8(p.readAllStandardOutput())).contains("progress: 5%"), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(segment_output_growing(tmp_), 60000);  // into the segment's ffmpeg run
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitCode(), 130);
    // A cancel is no error: its message alone.
    QCOMPARE(err, QStringLiteral("Stitching cancelled by user.\n"));
    QCOMPARE(entries_of(tmp_), QStringList());
#endif
}

QW_TEST_GUILESS_MAIN(TestStitchE2E)
#include "test_stitch_e2e.moc"
