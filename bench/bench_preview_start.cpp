// The whole-video preview's start on the reference queue: first_frame_ms is
// from the preview's process start to its first whole raw frame read,
// seek_ms the same for a preview begun in the middle of the video. The
// machine's load is printed beside them; nothing fails on a time.
//
//   bench/preview_start_bench.sh build/bench/bench_preview_start [work-dir]

#include "project/project_file.h"
#include "shell/helpers.h"
#include "stitch/onepass_commands.h"
#include "stitch/onepass_plan.h"
#include "stitch/onepass_preview.h"
#include "stitch/stitch_worker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>

using namespace qw;

namespace {

// Runs the command to the end and returns only its standard output as UTF-8; the exit code and
// standard error are ignored, so a failed command gives whatever it printed, possibly nothing.
QString run_text(const QStringList& cmd) {
    QProcess p;
    p.start(cmd.first(), cmd.mid(1));
    p.waitForFinished(-1);
    return QString::fromUtf8(p.readAllStandardOutput());
}

double probe_length(const QString& path) {
    return run_text({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path})
        .trimmed()
        .toDouble();
}

// The first three fields of /proc/loadavg, the 1, 5 and 15 minute load averages; "?" when the file
// cannot be opened.
QString load() {
    QFile f("/proc/loadavg");
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(' ', 0, 2) : QStringLiteral("?");
}

// Milliseconds from the start of the command to its first whole frame on standard output.
double first_frame_ms(const QStringList& command, qint64 frame_bytes) {
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    p.start(command.first(), command.mid(1));
    // Counts bytes until a whole frame is in; waitForReadyRead stops after 10 s without output or
    // when the process ends, and then -1 is returned.
    qint64 got = 0;
    while (got < frame_bytes && p.waitForReadyRead(10000)) got += p.readAllStandardOutput().size();
    // Taken before the kill, so stopping the process is not counted.
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    p.kill();
    p.waitForFinished(-1);
    return got >= frame_bytes ? ms : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // Runs per measurement, at least 1: atoi gives 0 for a non-number, which is raised to 1.
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    const ProjectContents contents = project_contents_of(read_project_document(dir + "/reference.quiltwick"));
    const StitchRequest request = stitch_request_for(contents, dir + "/unused.mp4");
    const std::vector<StitchClip> clips = build_clip_plan(request.entries);
    const QString rate_text = frame_rate_text(request.frame_rate);
    const double rate = frame_rate_value(rate_text);
    std::vector<OnePassClipFacts> facts;
    for (const StitchClip& clip : clips) {
        OnePassClipFacts fact;
        // A clip's own duration wins, else images count 5 s and others ffprobe's length; value_or
        // evaluates its argument first, so ffprobe runs for every non-image clip even when a
        // duration is set.
        fact.duration = clip.duration.value_or(clip.type == "image" ? 5.0 : probe_length(clip.path));
        // Images are left with the default has_audio; other clips take it from ffprobe's stream
        // kinds.
        if (clip.type != "image")
            fact.has_audio = parse_stream_kinds(run_text(stream_kinds_command("ffprobe", clip.path))).sound;
        facts.push_back(fact);
    }

    OnePassPreviewRequest preview;
    preview.ffmpeg = "ffmpeg";
    preview.entries = onepass_entries(clips, facts, rate);
    preview.canvas = canvas_for(request.orientation);
    preview.frame_rate_text = rate_text;
    preview.overlay_text = request.overlay_text;
    preview.font_family = get_system_font_name();
    preview.mix = request.soundtrack_mix;
    const double length = entries_length(preview.entries, rate);
    // A soundtrack is added only when the request names a path and plan_soundtrack returns a plan;
    // otherwise the preview has none.
    if (const auto& track = request.soundtrack; track && !track->path.isEmpty()) {
        if (const auto plan = plan_soundtrack(track->start, track->stop, track->fade_in, track->fade_out,
                                              probe_length(track->path), length))
            preview.soundtrack = OnePassSoundtrack{track->path, plan->filter + soundtrack_volume_suffix(preview.mix)};
    }
    preview.audio_output = dir + "/preview.pcm";
    // Two cores or fewer hold decoding to one thread; 0 is passed otherwise.
    preview.decode_threads = QThread::idealThreadCount() <= 2 ? 1 : 0;

    std::printf("reference queue: %zu entries, %.2f s, preview %dx%d\n", clips.size(), length,
                preview_canvas(preview.canvas, kPreviewMaxHeight).width,
                preview_canvas(preview.canvas, kPreviewMaxHeight).height);
    // One start at 0 and one at half the length, e.g. 20 s for a 40 s queue.
    for (const auto& [name, start] : {std::pair{"first_frame_ms", 0.0}, std::pair{"seek_ms", length / 2}}) {
        preview.start = start;
        const OnePassPreview made = onepass_preview(preview);
        // Four bytes per pixel, e.g. 640x360 gives 921,600 bytes; reading that many means one
        // whole frame arrived.
        const qint64 frame_bytes = qint64(made.size.width) * made.size.height * 4;
        for (int i = 0; i < runs; ++i) {
            // Sampled before each run, so it shows the load the run started under.
            const QString before = load();
            const double ms = first_frame_ms(made.command, frame_bytes);
            std::printf("%s %.0f  (start %.2f s; load %s)\n", name, ms, start, qPrintable(before));
        }
    }
    return 0;
}
