// Media benchmark: many short videos and large photos added to a window at once.
//
// Prints (a) the longest stall of the GUI event loop (how late a 10 ms timer
// fires), (b) the time until every video has its length and thumbnail and every
// photo is decoded, (c) the process's peak resident memory, and for comparison
// the wall time of a shell script running the same ffprobe and ffmpeg commands,
// all started at once like the window's workers.
//
//   bench_media [--videos N] [--photos N] [--cache DIR] [--sync-stills]
//
// The media are made once into the cache folder (default $QW_BENCH_CACHE or
// /tmp/quiltwick-bench-media) and reused by later runs. --sync-stills decodes the
// photos on the GUI thread inside the add handler (pre_cache_image) instead of
// in the background (pre_cache_image_in_background).

#include "media/probe.h"
#include "media/still_image.h"
#include "media/thumbnail.h"
#include "media/tool_location.h"
#include "project/media_item.h"
#include "ui/quiltwick_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QListWidgetItem>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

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

}  // namespace

int main(int argc, char** argv) {
    int videos = 100, photos = 100;
    bool sync_stills = false;
    QString cache = qEnvironmentVariable("QW_BENCH_CACHE", "/tmp/quiltwick-bench-media");
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == "--videos" && i + 1 < argc) videos = QString(argv[++i]).toInt();
        else if (a == "--photos" && i + 1 < argc) photos = QString(argv[++i]).toInt();
        else if (a == "--cache" && i + 1 < argc) cache = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--sync-stills") sync_stills = true;
        else {
            std::fprintf(stderr, "usage: %s [--videos N] [--photos N] [--cache DIR] [--sync-stills]\n", argv[0]);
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

    QuiltwickWindow window;
    window.set_frame_rate_ui(30);
    window.show();

    // Lateness of a 10 ms timer: the longest time the event loop was held up.
    QElapsedTimer clock;
    clock.start();
    qint64 last_tick = -1, worst_gap = 0, stalls_over_50 = 0;
    bool measuring = false;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (measuring && last_tick >= 0) {
            const qint64 late = now - last_tick - 10;
            worst_gap = std::max(worst_gap, late);
            if (late > 50) ++stalls_over_50;
        }
        last_tick = now;
    });
    ticker.start();

    qint64 t_add_start = 0, add_handler_ms = 0, t_done = -1;
    qint64 ns_entries = 0, ns_thumbs = 0, ns_probes = 0, ns_stills = 0;
    QStringList thumbs;
    for (const QString& v : video_paths) thumbs << thumbnail_file_path(v, window.cache_dir);

    // The cache keeps within its byte budget, dropping the oldest pictures, so a
    // picture counts as done once it has been seen there.
    QSet<QString> seen;
    auto all_done = [&] {
        for (const QString& t : thumbs)
            if (window.preview_image_cache.contains(t)) seen.insert(t);
        for (const QString& p : photo_paths)
            if (window.preview_image_cache.contains(p)) seen.insert(p);
        for (int i = 0; i < window.list_widget->count(); ++i)
            if (!item_duration(window.list_widget->item(i)->data(Qt::UserRole).toMap())) return false;
        return seen.size() == thumbs.size() + photo_paths.size();
    };

    // What the add commands do, for every file in one go.
    QTimer::singleShot(500, [&] {
        measuring = true;
        t_add_start = clock.elapsed();
        for (const QString& path : video_paths) {
            MediaItem record{{item_key::path, path}, {item_key::type, item_type::video},
                             {item_key::duration, QVariant::fromValue(nullptr)}};
            QElapsedTimer part;
            part.start();
            auto* item = new QListWidgetItem;
            item->setData(Qt::UserRole, record);
            window.list_widget->addItem(item);
            window.update_item_display(item);
            ns_entries += part.nsecsElapsed();
            part.restart();
            window.pre_cache_video_thumbnail(path);
            ns_thumbs += part.nsecsElapsed();
            part.restart();
            window.probe_video_duration(path);
            ns_probes += part.nsecsElapsed();
        }
        for (const QString& path : photo_paths) {
            MediaItem record{{item_key::path, path}, {item_key::type, item_type::image}, {item_key::duration, 5.0}};
            QElapsedTimer part;
            part.start();
            auto* item = new QListWidgetItem;
            item->setData(Qt::UserRole, record);
            window.list_widget->addItem(item);
            window.update_item_display(item);
            ns_entries += part.nsecsElapsed();
            part.restart();
            if (sync_stills) {
                window.pre_cache_image(path);
                if (window.preview_image_cache.contains(path)) seen.insert(path);  // before the budget drops it
            } else {
                window.pre_cache_image_in_background(path);
            }
            ns_stills += part.nsecsElapsed();
        }
        window.update_ui();
        add_handler_ms = clock.elapsed() - t_add_start;
    });

    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!measuring || t_done >= 0) return;
        static qint64 last_report = 0;
        if (clock.elapsed() - last_report > 5000) {
            last_report = clock.elapsed();
            int lengths = 0, cached = 0;
            for (int i = 0; i < window.list_widget->count(); ++i)
                if (item_duration(window.list_widget->item(i)->data(Qt::UserRole).toMap())) ++lengths;
            for (const QString& t : thumbs) cached += seen.contains(t);
            std::fprintf(stderr, "  ... %d entries with a length, %d thumbnails, %lld images cached\n", lengths,
                         cached, qint64(window.preview_image_cache.size()));
        }
        if (all_done()) {
            t_done = clock.elapsed() - t_add_start;
            measuring = false;
            QTimer::singleShot(2500, &app, &QCoreApplication::quit);  // let the workers be released
        }
    });
    poll.start();
    app.exec();

    const qint64 rss = peak_rss_kib();
    std::printf("\n%d videos + %d photos added at once (stills: %s)\n", videos, photos,
                sync_stills ? "decoded in the add handler" : "decoded in the background");
    std::printf("  add handler itself:            %lld ms\n", add_handler_ms);
    std::printf("    of which: entries %.0f ms, thumbnail requests %.0f ms, probe starts %.0f ms, stills %.0f ms\n",
                ns_entries / 1e6, ns_thumbs / 1e6, ns_probes / 1e6, ns_stills / 1e6);
    std::printf("  longest event-loop stall:      %lld ms (stalls over 50 ms: %lld)\n", worst_gap, stalls_over_50);
    std::printf("  all lengths, thumbnails, stills: %.2f s\n", t_done / 1000.0);
    std::printf("  peak resident memory:          %.1f MB\n", rss / 1024.0);

    QTemporaryDir out;
    const double shell_s = shell_script_seconds(video_paths, out.path());
    std::printf("  same ffprobe+ffmpeg commands from a shell script, all at once: %.2f s\n", shell_s);
    std::printf("  ratio window / script: %.2f\n", shell_s > 0 ? (t_done / 1000.0) / shell_s : 0.0);
    return 0;
}
