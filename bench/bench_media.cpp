// Media benchmark: many short videos, then many large photos, added to a window
// through its "Add Video..." and "Add Image..." commands (the file dialog and
// the duration prompt answered by the benchmark).
//
// For each batch it prints the longest stall of the GUI event loop (how late a
// 10 ms timer fires) from the click until every video has its length and
// thumbnail, or every photo is decoded, and that time itself; then the
// process's peak resident memory and, for comparison, the wall time of a shell
// script running the same ffprobe and ffmpeg commands all at once. On a loaded
// machine the stall includes time the scheduler gave to other processes; the
// GUI thread's own busy stretch (processor time between two ticks) does not.
// Targets: under 50 ms of stall for 100 videos, under 100 ms for 50 photos.
//
//   bench_media [--videos N] [--photos N] [--cache DIR]
//
// The media are made once into the cache folder (default $QW_BENCH_CACHE or
// /tmp/quiltwick-bench-media) and reused by later runs.

#include "common/fake_dialogs.h"
#include "media/media_jobs.h"
#include "media/preview_image_cache.h"
#include "media/probe.h"
#include "media/still_image.h"
#include "media/thumbnail.h"
#include "media/tool_location.h"
#include "project/media_item.h"
#include "session/queue_model.h"
#include "ui/quiltwick_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

using namespace qw;

namespace {

bool ffmpeg(const QStringList& args) {
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + args);
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

// Makes the sources once, then as many distinct copies as asked for.
bool prepare_media(const QString& cache, int videos, int photos, QStringList& video_paths, QStringList& photo_paths) {
    QDir().mkpath(cache + "/videos");
    QDir().mkpath(cache + "/photos");
    const QString video_src = cache + "/source_video.mp4";
    const QString photo_src = cache + "/source_photo.jpg";
    if (!QFileInfo::exists(video_src)) {
        std::printf("making %s\n", qPrintable(video_src));
        if (!ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30000/1001:duration=3", "-f", "lavfi", "-i",
                     "sine=duration=3", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                     video_src}))
            return false;
    }
    if (!QFileInfo::exists(photo_src)) {
        std::printf("making %s\n", qPrintable(photo_src));
        // Noise compresses like a real photo does; a flat test card would not.
        if (!ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=4000x3000", "-f", "lavfi", "-i",
                     "color=c=gray:size=4000x3000,noise=alls=40:allf=t", "-filter_complex",
                     "[0][1]blend=all_mode=overlay", "-frames:v", "1", "-q:v", "3", photo_src}))
            return false;
    }
    for (int i = 0; i < videos; ++i) {
        const QString p = QStringLiteral("%1/videos/clip_%2.mp4").arg(cache).arg(i, 3, 10, QLatin1Char('0'));
        if (!QFileInfo::exists(p) && !QFile::copy(video_src, p)) return false;
        video_paths << p;
    }
    for (int i = 0; i < photos; ++i) {
        const QString p = QStringLiteral("%1/photos/photo_%2.jpg").arg(cache).arg(i, 3, 10, QLatin1Char('0'));
        if (!QFileInfo::exists(p) && !QFile::copy(photo_src, p)) return false;
        photo_paths << p;
    }
    return true;
}

qint64 peak_rss_kib() {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

QString shell_quote(const QString& s) { return "'" + QString(s).replace("'", "'\\''") + "'"; }

// The same ffprobe and ffmpeg commands the workers run, all started at once.
double shell_script_seconds(const QStringList& videos, const QString& out_dir) {
    QString script = "set -u\n";
    const QString ffprobe = get_ffmpeg_path("ffprobe");
    const QString ffmpeg_path = get_ffmpeg_path("ffmpeg");
    int n = 0;
    for (const QString& v : videos) {
        QStringList probe = video_probe_command(ffprobe, v);
        QStringList thumb = thumbnail_command(ffmpeg_path, v, QStringLiteral("%1/%2.png").arg(out_dir).arg(n++));
        QStringList pq, tq;
        for (const QString& a : probe) pq << shell_quote(a);
        for (const QString& a : thumb) tq << shell_quote(a);
        script += pq.join(' ') + " </dev/null >/dev/null 2>&1 &\n";
        script += tq.join(' ') + " </dev/null >/dev/null 2>&1 &\n";
    }
    script += "wait\n";
    QElapsedTimer t;
    t.start();
    QProcess sh;
    sh.start("bash", {"-c", script});
    sh.waitForFinished(-1);
    return t.elapsed() / 1000.0;
}

struct BatchFigures {
    qint64 handler_ms = 0;    // the add command itself
    qint64 worst_stall_ms = 0;
    qint64 stalls_over_50 = 0;
    qint64 done_ms = -1;      // until every result is in
    double worst_busy_ms = 0;  // most GUI-thread processor time between two ticks
};

// Processor time of the calling thread: unlike the wall clock it does not grow
// while other processes (a loaded, shared machine) hold the processor.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Runs `add` on the event loop and measures until `done` holds (polled every 20 ms).
BatchFigures measure(const std::function<void()>& add, const std::function<bool()>& done) {
    BatchFigures f;
    QElapsedTimer clock;
    clock.start();
    qint64 last_tick = -1;
    double last_cpu = thread_cpu_ms();
    bool adding = false;  // counted from the click on
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const double cpu = thread_cpu_ms();
        if (adding) f.worst_busy_ms = std::max(f.worst_busy_ms, cpu - last_cpu);
        last_cpu = cpu;
        if (adding && last_tick >= 0) {
            const qint64 late = now - last_tick - 10;
            f.worst_stall_ms = std::max(f.worst_stall_ms, late);
            if (late > 50) ++f.stalls_over_50;
        }
        last_tick = now;
    });
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    qint64 t_add = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (f.done_ms < 0 && done()) {
            f.done_ms = clock.elapsed() - t_add;
            loop.quit();
        }
    });
    ticker.start();
    QTimer::singleShot(300, [&] {
        adding = true;
        t_add = clock.elapsed();
        QElapsedTimer part;
        part.start();
        add();
        f.handler_ms = part.elapsed();
        poll.start();
    });
    loop.exec();
    return f;
}

void print_batch(const char* what, const BatchFigures& f, qint64 target_ms) {
    std::printf("\n%s\n", what);
    std::printf("  add command itself:            %lld ms\n", f.handler_ms);
    std::printf("  longest event-loop stall:      %lld ms (target under %lld ms; stalls over 50 ms: %lld)\n",
                f.worst_stall_ms, target_ms, f.stalls_over_50);
    std::printf("  longest GUI-thread busy stretch: %.0f ms (processor time between two ticks)\n", f.worst_busy_ms);
    std::printf("  until every result is in:      %.2f s\n", f.done_ms / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
    int videos = 100, photos = 50;
    QString cache = qEnvironmentVariable("QW_BENCH_CACHE", "/tmp/quiltwick-bench-media");
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == "--videos" && i + 1 < argc) videos = QString(argv[++i]).toInt();
        else if (a == "--photos" && i + 1 < argc) photos = QString(argv[++i]).toInt();
        else if (a == "--cache" && i + 1 < argc) cache = QString::fromLocal8Bit(argv[++i]);
        else {
            std::fprintf(stderr, "usage: %s [--videos N] [--photos N] [--cache DIR]\n", argv[0]);
            return 2;
        }
    }

    // Settings, log and thumbnail cache go to a throw-away home.
    QTemporaryDir home(QDir::tempPath() + "/quiltwick-bench-home-XXXXXX");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    QStringList video_paths, photo_paths;
    if (!prepare_media(cache, videos, photos, video_paths, photo_paths)) {
        std::fprintf(stderr, "could not make the media in %s\n", qPrintable(cache));
        return 1;
    }

    QApplication app(argc, argv);

    // One photo alone: the cost of the bounded decode against a full one.
    {
        QElapsedTimer t;
        t.start();
        const QImage bounded = load_preview_image(photo_paths.value(0, cache + "/source_photo.jpg"));
        const qint64 bounded_ms = t.restart();
        const QImage full(photo_paths.value(0, cache + "/source_photo.jpg"));
        const qint64 full_ms = t.elapsed();
        std::printf("one 4000x3000 photo: bounded decode %lld ms (%dx%d, %.1f MB), full decode %lld ms (%.1f MB)\n",
                    bounded_ms, bounded.width(), bounded.height(), bounded.sizeInBytes() / 1e6, full_ms,
                    full.sizeInBytes() / 1e6);
    }

    auto dialogs = std::make_shared<test::FakeDialogs>();  // answers each add command's dialogs
    QuiltwickWindow window;
    window.set_dialog_provider(dialogs);
    window.set_frame_rate_ui(30);
    window.show();
    // The media player is built right after the first paint (about half a
    // second of the GUI thread); the batches are measured after it.
    while (!window.findChild<QObject*>("media_player")) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const QueueModel& queue = window.queue();
    auto* pictures = window.findChild<PreviewImageCache*>("preview_image_cache");
    auto* jobs = window.findChild<MediaJobs*>("media_jobs");
    const QString cache_dir = window.property("cache_dir").toString();

    // The cache keeps within its byte budget, dropping the pictures used longest
    // ago, so a picture counts as done once it has been seen there.
    QSet<QString> seen;
    auto note = [&](const QStringList& keys) {
        for (const QString& k : keys)
            if (pictures->contains(k)) seen.insert(k);
    };

    // 1. Videos: a length and a thumbnail each.
    QStringList thumbs;
    for (const QString& v : video_paths) thumbs << thumbnail_file_path(v, cache_dir);
    dialogs->file_answers << video_paths;
    const BatchFigures v = measure([&] { window.add_video_clicked(); },
                                   [&] {
                                       note(thumbs);
                                       for (const QueueEntry& entry : queue.entries())
                                           if (!entry.duration) return false;
                                       return seen.size() == thumbs.size() && jobs->unfinished() == 0;
                                   });
    char title[128];
    std::snprintf(title, sizeof title, "%d videos added at once (lengths and thumbnails)", videos);
    print_batch(title, v, 50);

    // 2. Photos of 4000x3000: decoded in the background for the preview.
    seen.clear();
    dialogs->file_answers << photo_paths;
    dialogs->double_answers << DEFAULT_IMAGE_DURATION;  // the duration prompt, as proposed
    const BatchFigures p = measure([&] { window.add_image_clicked(); },
                                   [&] {
                                       note(photo_paths);
                                       return seen.size() == photo_paths.size() && jobs->unfinished() == 0;
                                   });
    std::snprintf(title, sizeof title, "%d photos of 4000x3000 added at once (decoded for the preview)", photos);
    print_batch(title, p, 100);
    std::printf("  pictures in the preview cache: %d (%.1f MB of %.0f MB)\n", pictures->count(),
                pictures->total_bytes() / 1e6, pictures->budget_bytes() / 1e6);
    std::printf("  peak resident memory:          %.1f MB\n", peak_rss_kib() / 1024.0);

    QTemporaryDir out;
    const double shell_s = shell_script_seconds(video_paths, out.path());
    std::printf("\nsame ffprobe+ffmpeg commands for the videos from a shell script, all at once: %.2f s\n", shell_s);
    std::printf("  ratio window / script: %.2f\n", shell_s > 0 ? (v.done_ms / 1000.0) / shell_s : 0.0);
    return 0;
}
