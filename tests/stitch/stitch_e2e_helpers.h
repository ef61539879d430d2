#pragma once

// Media makers and measurements shared by the stitch engines' end-to-end tests:
// real ffmpeg and ffprobe on tiny media, no stand-ins.

#include "stitch/onepass_plan.h"
#include "stitch/onepass_preview.h"
#include "stitch/stitch_worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

using namespace qw;

// Each test executable includes this once.
namespace stitch_e2e {

struct Run {
    int exit_code = -1;
    QString out;
    QString err;
};

Run run(const QStringList& cmd, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(cmd.first(), cmd.mid(1));
    p.waitForFinished(-1);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

void make(const QStringList& args) {
    const Run r = run(QStringList{"ffmpeg", "-v", "error", "-y"} + args);
    if (r.exit_code != 0) qFatal("could not make test media: %s", qPrintable(r.err));
}

// The media most cases use, made once per test program in `dir`: a still
// (img.png), a 25 fps clip with sound (v25.mp4), a silent 30 fps portrait clip
// (silent30.mp4), a clip whose sound ffmpeg cannot decode (undecodable.mkv),
// a 5 s soundtrack (long.m4a) and a 40 s clip (long.mp4).
void make_common_media(const QString& dir) {
    const QString m = dir + "/";
    make({"-f", "lavfi", "-i", "testsrc2=size=400x300", "-frames:v", "1", m + "img.png"});
    make({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
          "sine=f=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac",
          "2", "-shortest", m + "v25.mp4"});
    make({"-f", "lavfi", "-i", "testsrc=size=240x320:rate=30:duration=1.5", "-c:v", "libx264", "-pix_fmt", "yuv420p",
          m + "silent30.mp4"});
    // Its sound is in a codec ffmpeg has an encoder for and no usable decoder.
    make({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=24:duration=1", "-f", "lavfi", "-i", "sine=duration=1",
          "-c:v", "libx264", "-c:a", "sonicls", "-strict", "-2", m + "undecodable.mkv"});
    make({"-f", "lavfi", "-i", "sine=f=330:sample_rate=44100:duration=5", "-c:a", "aac", m + "long.m4a"});
    make({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=40", "-f", "lavfi", "-i", "sine=duration=40",
          "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest", m + "long.mp4"});
}

QJsonObject probe(const QString& path) {
    const Run r = run({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                       "stream=codec_type,codec_name,profile,pix_fmt,width,height,nb_read_frames,duration,sample_rate,"
                       "channels:format=duration",
                       "-of", "json", path});
    return QJsonDocument::fromJson(r.out.toUtf8()).object();
}

QJsonObject stream_of(const QJsonObject& info, const QString& type) {
    for (const QJsonValue& s : info.value("streams").toArray())
        if (s.toObject().value("codec_type").toString() == type) return s.toObject();
    return {};
}

double num(const QJsonValue& v) { return v.isString() ? v.toString().toDouble() : v.toDouble(); }

QVariantMap video_item(const QString& path, QVariant duration = QVariant()) {
    QVariantMap m{{"type", "video"}, {"path", path}};
    if (duration.isValid()) m.insert("duration", duration);
    return m;
}
QVariantMap image_item(const QString& path, double duration, int rotation = 0) {
    return {{"type", "image"}, {"path", path}, {"duration", duration}, {"rotation", rotation}};
}
QVariantMap transition_item(const QString& kind, double duration) {
    return {{"type", "transition"}, {"transition_type", kind}, {"duration", duration}};
}

// A stitch run of queue (records as the window keeps them) into out.
StitchRequest request_of(const QVariantList& queue, const QString& out, const QString& orientation = "portrait",
                         std::optional<AudioTrackSettings> track = std::nullopt, double frame_rate = 24,
                         const QString& overlay_text = QString()) {
    StitchRequest request;
    request.entries = queue_entries_from_data(queue);
    request.output_file = out;
    request.orientation = orientation;
    request.soundtrack = std::move(track);
    request.frame_rate = frame_rate;
    request.overlay_text = overlay_text;
    return request;
}

// True once a video segment's ffmpeg run has written output into dir (its
// temporary file is no longer empty): the run is under way.
bool segment_output_growing(const QString& dir) {
    for (const QFileInfo& f : QDir(dir).entryInfoList({"temp_norm_video_*"}, QDir::Files))
        if (f.size() > 0) return true;
    return false;
}

struct Outcome {
    bool success = false;
    QString message;
    std::optional<StitchOutcome> typed;  // from stitch_ended
    QList<int> progress;
    QStringList steps;  // step_changed, in order
    int results = 0;
};

// Runs the worker to its end on its own thread; the signals arrive queued here.
Outcome run_worker(StitchWorker& worker, const std::function<void()>& while_running = {}) {
    Outcome outcome;
    QObject::connect(&worker, &StitchWorker::progress, &worker, [&](int p) { outcome.progress << p; },
                     Qt::QueuedConnection);
    QObject::connect(&worker, &StitchWorker::step_changed, &worker, [&](const QString& s) { outcome.steps << s; },
                     Qt::QueuedConnection);
    QObject::connect(&worker, &StitchWorker::stitch_finished, &worker,
                     [&](bool ok, const QString& message) {
                         outcome.success = ok;
                         outcome.message = message;
                         ++outcome.results;
                     },
                     Qt::QueuedConnection);
    QObject::connect(&worker, &StitchWorker::stitch_ended, &worker,
                     [&](StitchOutcome typed, const QString&) { outcome.typed = typed; }, Qt::QueuedConnection);
    QSignalSpy finished(&worker, &QThread::finished);
    worker.start();
    if (while_running) while_running();
    if (!worker.isFinished()) finished.wait(600000);
    worker.wait();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return outcome;
}

QStringList entries_of(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
}

QString read_text(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

// Start times of runs of bright frames (by the frames' timestamps).
QList<double> flash_times(const QString& path) {
    const Run r = run({"ffmpeg", "-hide_banner", "-i", path, "-an", "-vf",
                       "signalstats,metadata=print:key=lavfi.signalstats.YAVG", "-f", "null", "-"});
    QList<double> times;
    static const QRegularExpression frame_re(QStringLiteral("pts_time:([0-9.]+)"));
    static const QRegularExpression yavg_re(QStringLiteral("YAVG=([0-9.]+)"));
    double t = 0;
    bool bright_before = false;
    for (const QString& line : r.err.split('\n')) {
        if (const auto m = frame_re.match(line); m.hasMatch()) t = m.captured(1).toDouble();
        if (const auto m = yavg_re.match(line); m.hasMatch()) {
            const bool bright = m.captured(1).toDouble() > 128;
            if (bright && !bright_before) times << t;
            bright_before = bright;
        }
    }
    return times;
}

double beep_sound_length(const QString& path) {
    const Run r = run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=start_time,duration",
                       "-of", "default=noprint_wrappers=1:nokey=1", path});
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    return lines.size() >= 2 ? lines[0].toDouble() + lines[1].toDouble() : 1e9;
}

// Beep starts by the sound's timestamps.
QList<double> beep_times_by_timestamps(const QString& path) {
    const Run r = run({"ffmpeg", "-hide_banner", "-i", path, "-vn", "-af", "silencedetect=n=-30dB:d=0.2", "-f",
                       "null", "-"});
    QList<double> times;
    // A silence that lasts to the end is closed at the end of the sound: not a beep.
    static const QRegularExpression re(QStringLiteral("silence_end: ([0-9.]+) \\| silence_duration: ([0-9.]+)"));
    for (auto it = re.globalMatch(r.err); it.hasNext();) times << it.next().captured(1).toDouble();
    const double sound_end = beep_sound_length(path);
    while (!times.isEmpty() && times.last() > sound_end - 0.03) times.removeLast();
    return times;
}

// Beep starts by counting the decoded samples from the start, as players do.
QList<double> beep_times_by_samples(const QString& path) {
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-i", path, "-vn", "-ac", "1", "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    p.waitForFinished(-1);
    const QByteArray pcm = p.readAllStandardOutput();
    const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
    const qsizetype count = pcm.size() / 2;
    const int rate = 48000;
    QList<double> times;
    qsizetype quiet = rate;  // samples since the last loud one
    for (qsizetype i = 0; i < count; ++i) {
        if (std::abs(int(samples[i])) > 3000) {
            if (quiet > rate / 5) times << double(i) / rate;
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return times;
}

// Picture timestamps of the output, sorted, and the joins where a frame is held
// longer than 1.1 frames.
int timestamp_gaps(const QString& path, double rate) {
    const Run r = run({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=pts_time", "-of",
                       "csv=p=0", path});
    QList<double> times;
    for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts)) times << line.toDouble();
    std::sort(times.begin(), times.end());
    int gaps = 0;
    for (qsizetype i = 1; i < times.size(); ++i)
        if (times[i] - times[i - 1] > 1.1 / rate) ++gaps;
    return gaps;
}

QString stream_entry(const QString& path, const QString& stream, const QString& entry) {
    return run({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", "stream=" + entry, "-of",
                "default=noprint_wrappers=1:nokey=1", path})
        .out.trimmed();
}

// One frame at time t as gray bytes.
QByteArray gray_frame(const QString& path, double t) {
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-ss", QString::number(t), "-i", path, "-frames:v", "1", "-f", "rawvideo",
                       "-pix_fmt", "gray", "-"});
    p.waitForFinished(-1);
    return p.readAllStandardOutput();
}

double mean_abs_diff(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size() || a.isEmpty()) return 1e9;
    double sum = 0;
    for (qsizetype i = 0; i < a.size(); ++i) sum += std::abs(int(quint8(a[i])) - int(quint8(b[i])));
    return sum / double(a.size());
}

// The SSIM (all planes) of two pictures of the preview's size: the render's
// frame `frame` scaled down, and one raw BGRA frame.
double ssim_against_render(const QString& render, qint64 frame, const QString& raw_frame, const qw::Canvas& size,
                           QString* error) {
    const QString wh = QString("%1x%2").arg(size.width).arg(size.height);
    const Run r = run({"ffmpeg", "-hide_banner", "-nostdin", "-i", render, "-f", "rawvideo", "-pix_fmt", "bgra",
                       "-video_size", wh, "-i", raw_frame, "-filter_complex",
                       QString("[0:v]select=eq(n\\,%1),scale=%2:%3,format=yuv444p[r];[1:v]format=yuv444p[p];"
                               "[p][r]ssim")
                           .arg(frame)
                           .arg(size.width)
                           .arg(size.height),
                       "-f", "null", "-"});
    static const QRegularExpression re(QStringLiteral("SSIM Y:.* All:([0-9.]+)"));
    const auto m = re.match(r.err);
    if (r.exit_code != 0 || !m.hasMatch()) {
        *error = r.err;
        return 0.0;
    }
    return m.captured(1).toDouble();
}

QByteArray file_bytes(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// What a viewer sees `seconds` into the video of a queue of stills, as one
// 64×36 RGB picture (3 bytes a pixel): rendered by an engine ("segment",
// "single-pass") and scaled down, or drawn by the whole-video preview
// ("preview") entered at that moment. `error` says why there is none.
struct SmallFrame {
    QByteArray rgb;
    QString error;
    // The pixel at x, y as 0xRRGGBB parts.
    int red(int x, int y) const { return uchar(rgb[(y * 64 + x) * 3]); }
    int green(int x, int y) const { return uchar(rgb[(y * 64 + x) * 3 + 1]); }
    int blue(int x, int y) const { return uchar(rgb[(y * 64 + x) * 3 + 2]); }
};
SmallFrame small_frame(const QString& engine, const StitchRequest& request, double seconds) {
    SmallFrame frame;
    const QString raw = request.output_file + ".raw";
    if (engine == "preview") {
        const std::vector<StitchClip> clips = build_clip_plan(request.entries);
        std::vector<OnePassClipFacts> facts;
        for (const StitchClip& clip : clips) facts.push_back({clip.duration.value_or(0.0), false});
        OnePassPreviewRequest preview_request;
        preview_request.ffmpeg = "ffmpeg";
        preview_request.entries = onepass_entries(clips, facts, request.frame_rate);
        preview_request.canvas = canvas_for(request.orientation);
        preview_request.frame_rate_text = QString::number(request.frame_rate) + "/1";
        preview_request.start = seconds;
        preview_request.height = 36;
        preview_request.video_output = raw;
        const OnePassPreview preview = onepass_preview(preview_request);
        if (preview.size.width != 64) return {{}, QString("a preview %1 wide").arg(preview.size.width)};
        const Run r = run(preview.command);
        if (r.exit_code != 0) return {{}, r.err};
        const QByteArray bgra = file_bytes(raw).left(64 * 36 * 4);
        for (qsizetype i = 0; i + 3 < bgra.size(); i += 4) frame.rgb.append(bgra[i + 2]).append(bgra[i + 1]).append(bgra[i]);
    } else {
        StitchWorker worker(request);
        if (engine == "single-pass") worker.set_fast_stitch(true);
        const Outcome o = run_worker(worker);
        if (!o.success) return {{}, o.message};
        const Run r = run({"ffmpeg", "-v", "error", "-y", "-i", request.output_file, "-ss", QString::number(seconds),
                           "-frames:v", "1", "-vf", "scale=64:36", "-f", "rawvideo", "-pix_fmt", "rgb24", raw});
        if (r.exit_code != 0) return {{}, r.err};
        frame.rgb = file_bytes(raw);
    }
    if (frame.rgb.size() != 64 * 36 * 3) frame.error = QString("%1 bytes of picture").arg(frame.rgb.size());
    return frame;
}

// A stand-in for ffmpeg that runs the real one, except for the command whose
// arguments hold `pattern`: that one writes a few bytes to its output, says it
// got there, and hangs like a long run until it is killed.
QString write_stalling_ffmpeg(const QString& dir, const QString& pattern, const QString& reached) {
    const QString script = dir + "/ffmpeg";
    QFile f(script);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(QString("#!/bin/sh\n"
                    "case \"$*\" in\n"
                    "  *'%1'*) for last; do :; done; printf 'partial' > \"$last\"; : > '%2'; exec sleep 120 ;;\n"
                    "esac\n"
                    "exec ffmpeg \"$@\"\n")
                .arg(pattern, reached)
                .toUtf8());
    f.close();
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return script;
}

}  // namespace stitch_e2e

using namespace stitch_e2e;
