// The whole-video preview played live, as the window plays it: a
// WholeVideoController on a ProjectSession, its frames handed out on the sound
// device's clock (a real QAudioSink; bench/whole_video_bench.sh gives it a
// private sound server on a null sink). Each figure is printed with the
// machine's load beside it; nothing fails on a time.
//
//   first_frame_ms          play() to the first frame_ready: cold (a fresh
//                           controller, nothing probed yet) and warm (played
//                           again after leave(), the facts cached).
//   seek_ms                 seek(middle) while playing to the first frame of
//                           the run begun there, as the user sees it; the
//                           controller's restart debounce is inside it.
//   frames_dropped_percent  the whole reference video played from 0 to its end.
//   cpu_seconds_per_second  this process and its ffmpeg over that play.
//   av_offset_ms            a flash and a beep at the same source moment: when
//                           the flash's frame is handed out against when the
//                           clock plays the beep (av_content_offset_ms: where
//                           the two lie in the preview run's own output).
//   ssim_min                frames held at chosen moments (a seek while
//                           paused; held_seek_ms is its time) against the
//                           single-pass render of the same queue.
//
//   bench/whole_video_bench.sh build/bench/bench_whole_video [work-dir] [runs] [parts]
//   build/bench/bench_whole_video MEDIA_DIR [runs] [start,play,sync,ssim]
//
// MEDIA_DIR holds reference.quiltwick, sync.quiltwick, and ssim.quiltwick with
// its render ssim.mp4 (the parts whose files are missing are left out); the
// third argument names the parts to run (default all).

#include "project/project_file.h"
#include "session/activity_gate.h"
#include "session/project_session.h"
#include "session/whole_video_controller.h"
#include "session/whole_video_source.h"
#include "stitch/onepass_commands.h"
#include "stitch/onepass_plan.h"
#include "stitch/onepass_preview.h"
#include "stitch/stitch_worker.h"

#include <QAudioDevice>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

using namespace qw;

namespace {

QElapsedTimer g_clock;  // started first thing in main
double now_ms() { return double(g_clock.nsecsElapsed()) / 1e6; }

QString load() {
    QFile f("/proc/loadavg");
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(' ', 0, 2) : QStringLiteral("?");
}

// Runs this thread's event loop until done() holds or timeout_ms pass (false
// then); each() runs at every look. A bench is not the window: a nested loop
// is how it waits here.
bool run_until(const std::function<bool()>& done, int timeout_ms, int poll_ms = 2,
               const std::function<void()>& each = {}) {
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(poll_ms);
    const double deadline = now_ms() + timeout_ms;
    bool ok = true;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (each) each();
        if (done()) {
            loop.quit();
        } else if (now_ms() > deadline) {
            ok = false;
            loop.quit();
        }
    });
    poll.start();
    loop.exec();
    return ok;
}

void wait_ms(int ms) { run_until([] { return false; }, ms, 10); }

struct Run {
    int exit_code = -1;
    QByteArray out;
    QString err;
};

Run run(const QStringList& command) {
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(command.first(), command.mid(1));
    Run r;
    if (!p.waitForFinished(-1)) {
        r.err = p.errorString();
        return r;
    }
    r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Mean of a BGRA (or RGB32) picture's colour bytes, 0 to 255, from every
// step-th pixel of every step-th row.
double brightness(const uchar* bits, int width, int height, qsizetype bytes_per_line, int step = 8) {
    double sum = 0;
    qint64 n = 0;
    for (int y = 0; y < height; y += step) {
        const uchar* row = bits + y * bytes_per_line;
        for (int x = 0; x < width; x += step) {
            sum += row[4 * x] + row[4 * x + 1] + row[4 * x + 2];
            n += 3;
        }
    }
    return n ? sum / double(n) : 0.0;
}

double brightness(const QImage& image) {
    return brightness(image.constBits(), image.width(), image.height(), image.bytesPerLine());
}

// CPU seconds (user + system) of a process by its /proc stat; -1 when it has gone.
double process_cpu_seconds(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = f.readAll();
    // The fields after the command name, which may hold spaces, in parentheses.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    // utime and stime: fields 14 and 15 of the line, 12 and 13 after the name.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

double rusage_seconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::optional<ProjectContents> read_contents(const QString& path) {
    if (!QFileInfo::exists(path)) return std::nullopt;
    try {
        return project_contents_of(read_project_document(path));
    } catch (const std::exception& e) {
        std::printf("cannot read %s: %s\n", qPrintable(path), e.what());
        return std::nullopt;
    }
}

// The plan the controller makes of a project, made here to know its moments.
WholeVideoPlan plan_of(const ProjectContents& contents, PreviewFactsCache& cache, const QString& cards) {
    return whole_video_plan(stitch_request_for(contents, QString()), cache, cards);
}

// Every signal of a controller with the time it came (ms on g_clock).
struct Trace {
    explicit Trace(WholeVideoController& c, bool with_brightness = false) {
        QObject::connect(&c, &WholeVideoController::frame_ready, &scope, [this, with_brightness](const QImage& f) {
            frames.push_back(now_ms());
            if (with_brightness) lights.push_back(brightness(f));
            last_frame = f;
        });
        QObject::connect(&c, &WholeVideoController::position_changed, &scope,
                         [this](qint64 ms) { positions.emplace_back(now_ms(), ms); });
        QObject::connect(&c, &WholeVideoController::duration_changed, &scope,
                         [this](qint64) { prepared.push_back(now_ms()); });
        QObject::connect(&c, &WholeVideoController::playing_changed, &scope, [this, &c](bool playing) {
            if (!playing && c.duration_ms() > 0 && c.position_ms() >= c.duration_ms()) ended = now_ms();
        });
        QObject::connect(&c, &WholeVideoController::failed, &scope, [this](const QString& m) { failure = m; });
    }
    // The first frame after `t`, or -1.
    double frame_after(double t) const {
        const auto it = std::upper_bound(frames.begin(), frames.end(), t);
        return it == frames.end() ? -1.0 : *it;
    }
    double prepared_after(double t) const {
        const auto it = std::upper_bound(prepared.begin(), prepared.end(), t);
        return it == prepared.end() ? -1.0 : *it;
    }

    QObject scope;  // the connections end with the trace
    std::vector<double> frames;
    std::vector<double> lights;
    std::vector<std::pair<double, qint64>> positions;
    std::vector<double> prepared;  // a run's request made (duration_changed)
    QImage last_frame;
    double ended = -1;
    QString failure;
};

// The steps of a start: from the call to the controller's restart timer
// firing (the debounce of a seek), to the new run begun (the last run stopped
// and waited for), to ffmpeg running (the request made: plan and probes), to
// the first frame.
struct StartSteps {
    double total = -1;
    double debounce = 0;
    double stop = 0;
    double request = -1;
    double ffmpeg = -1;
    QString failure;
};

// Notes when a timer's timeout is delivered, before any slot connected to it runs.
class TimerWatch : public QObject {
public:
    double fired = -1;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer && fired < 0) fired = now_ms();
        return false;
    }
};

// Calls action() (a play or a seek) and waits for the first frame of the run it
// starts. seek_target >= 0: a seek, whose restart is seen as the position it
// reports again once the debounce has passed.
StartSteps measure_start(WholeVideoController& c, const std::function<void()>& action, qint64 seek_target = -1) {
    Trace t(c);
    StartSteps steps;
    const qint64 old_pid = c.process_id();
    bool acting = true;
    double restart_at = -1;
    QObject::connect(&c, &WholeVideoController::position_changed, &t.scope, [&](qint64 ms) {
        if (!acting && restart_at < 0 && ms == seek_target) restart_at = now_ms();
    });
    // The controller's one direct child timer is its restart debounce.
    TimerWatch watch;
    const QList<QTimer*> timers = c.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    for (QTimer* timer : timers) timer->installEventFilter(&watch);
    double pid_at = -1;
    const double t0 = now_ms();
    action();
    acting = false;
    if (seek_target < 0) restart_at = t0;
    const auto first_frame = [&] {
        const double prepared = t.prepared_after(t0);
        return prepared < 0 ? -1.0 : t.frame_after(prepared);
    };
    const bool ok = run_until([&] { return first_frame() >= 0 || !t.failure.isEmpty(); }, 60000, 1, [&] {
        if (const qint64 pid = c.process_id(); pid_at < 0 && pid != 0 && pid != old_pid) pid_at = now_ms();
    });
    for (QTimer* timer : timers) timer->removeEventFilter(&watch);
    if (!ok || first_frame() < 0) {
        steps.failure = t.failure.isEmpty() ? QStringLiteral("no frame within 60 s") : t.failure;
        return steps;
    }
    steps.total = first_frame() - t0;
    if (seek_target >= 0 && watch.fired >= 0 && restart_at >= watch.fired) {
        steps.debounce = watch.fired - t0;
        steps.stop = restart_at - watch.fired;
    } else if (restart_at >= 0) {
        steps.debounce = restart_at - t0;
    }
    if (pid_at >= 0) {
        steps.request = pid_at - std::max(t0, restart_at);
        steps.ffmpeg = first_frame() - pid_at;
    }
    return steps;
}

QString steps_text(const StartSteps& s) {
    QString text;
    if (s.debounce > 0)
        text += QStringLiteral("debounce %1 ms, last run stopped %2 ms, ").arg(s.debounce, 0, 'f', 0).arg(s.stop, 0, 'f', 0);
    if (s.request >= 0)
        text += QStringLiteral("plan + probes %1 ms, ffmpeg to its first frame %2 ms")
                    .arg(s.request, 0, 'f', 0)
                    .arg(s.ffmpeg, 0, 'f', 0);
    return text;
}

void print_start(const char* name, const StartSteps& s, const QString& what, const QString& before) {
    if (!s.failure.isEmpty()) {
        std::printf("%s failed  (%s: %s; load %s)\n", name, qPrintable(what), qPrintable(s.failure), qPrintable(before));
        return;
    }
    std::printf("%s %.0f  (%s; %s; load %s)\n", name, s.total, qPrintable(what), qPrintable(steps_text(s)),
                qPrintable(before));
    std::fflush(stdout);
}

// Waits a second of wall time after a start and prints how far the clock went
// meanwhile: a sound device that begins late holds the picture still.
void clock_after_start(WholeVideoController& c, const char* after) {
    const qint64 from = c.position_ms();
    const double t0 = now_ms();
    wait_ms(1000);
    const double wall = now_ms() - t0;
    std::printf("clock_after_start_ms %lld  (the position's advance in the %.0f ms after the first frame of %s)\n",
                (long long)(c.position_ms() - from), wall, after);
    std::fflush(stdout);
}

// first_frame_ms and seek_ms, cold then warm, on one fresh controller.
void start_figures(ProjectSession& session, ActivityGate& gate, const QString& middle_entry) {
    WholeVideoController c(&session, &gate);
    c.set_tools(QStringLiteral("ffmpeg"), QStringLiteral("ffprobe"));
    for (const bool warm : {false, true}) {
        QString before = load();
        const StartSteps first = measure_start(c, [&] { c.play(); });
        print_start("first_frame_ms", first,
                    warm ? QStringLiteral("warm: played again after leave(), every probe cached")
                         : QStringLiteral("cold: a fresh controller, nothing probed yet"),
                    before);
        if (!first.failure.isEmpty()) return;
        clock_after_start(c, "the play");  // then the user drags the slider
        before = load();
        const qint64 target = c.duration_ms() / 2;
        const StartSteps seek = measure_start(c, [&] { c.seek(target); }, target);
        print_start("seek_ms", seek,
                    QStringLiteral("%1: playing, to %2 s (%3)%4")
                        .arg(warm ? "warm" : "cold")
                        .arg(double(target) / 1000.0, 0, 'f', 2)
                        .arg(middle_entry)
                        .arg(warm ? "" : ", its first-picture probe not cached"),
                    before);
        if (seek.failure.isEmpty()) clock_after_start(c, "the seek");
        c.leave();
    }
}

// The whole video from 0 to its end: frames dropped, and the CPU this process
// and its ffmpeg used per second played.
void play_through(ProjectSession& session, ActivityGate& gate) {
    WholeVideoController c(&session, &gate);
    c.set_tools(QStringLiteral("ffmpeg"), QStringLiteral("ffprobe"));
    Trace t(c);
    const QString before = load();
    const double self0 = rusage_seconds(RUSAGE_SELF);
    const double children0 = rusage_seconds(RUSAGE_CHILDREN);
    // The run's ffmpeg is read while it runs; its last reading before it ends
    // misses at most one polling interval's work.
    std::map<qint64, double> ffmpeg_cpu;
    const double t0 = now_ms();
    c.play();
    const bool ok = run_until([&] { return t.ended >= 0 || !t.failure.isEmpty(); }, 300000, 20, [&] {
        if (const qint64 pid = c.process_id(); pid != 0)
            if (const double s = process_cpu_seconds(pid); s >= 0) ffmpeg_cpu[pid] = s;
    });
    const double wall = now_ms() - t0;
    const double self = rusage_seconds(RUSAGE_SELF) - self0;
    const double children = rusage_seconds(RUSAGE_CHILDREN) - children0;
    if (!ok || t.ended < 0) {
        std::printf("frames_dropped_percent failed  (%s; load %s)\n",
                    qPrintable(t.failure.isEmpty() ? QStringLiteral("no end within 300 s") : t.failure),
                    qPrintable(before));
        return;
    }
    const qint64 shown = c.frames_shown();
    const qint64 dropped = c.frames_dropped();
    const double played = double(c.duration_ms()) / 1000.0;
    // The clock stands still while the sound device starves: frames are then
    // late without being dropped, and the play lasts longer than the video.
    const double first_to_end = t.frames.empty() ? 0.0 : (t.ended - t.frames.front()) / 1000.0;
    std::printf("frames_dropped_percent %.2f  (%lld dropped, %lld shown; played %.2f s from 0 to the end in %.2f s, "
                "%.2f s of it from the first frame to the end; load %s)\n",
                shown + dropped > 0 ? 100.0 * double(dropped) / double(shown + dropped) : 0.0, (long long)dropped,
                (long long)shown, played, wall / 1000.0, first_to_end, qPrintable(before));
    // Where the clock stood still: the wall time between two position reports
    // beyond the position's own advance, counted from 20 ms on (the jitter of
    // the reports stays below).
    std::vector<std::pair<double, qint64>> stalls;  // ms lost, at position
    double stalled = 0;
    const double first = t.frames.empty() ? t0 : t.frames.front();
    for (size_t k = 1; k < t.positions.size(); ++k) {
        const auto& [w0, p0] = t.positions[k - 1];
        const auto& [w1, p1] = t.positions[k];
        if (w0 < first || w1 > t.ended) continue;
        const double lost = (w1 - w0) - double(p1 - p0);
        if (lost < 20) continue;
        stalled += lost;
        stalls.emplace_back(lost, p0);
    }
    std::sort(stalls.begin(), stalls.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList largest;
    for (size_t k = 0; k < stalls.size() && k < 5; ++k)
        largest << QStringLiteral("%1 ms at %2 s").arg(stalls[k].first, 0, 'f', 0).arg(double(stalls[k].second) / 1000.0, 0, 'f', 2);
    std::printf("clock_stalled_ms %.0f  (the position standing still while playing, %zu times from 20 ms on; the "
                "largest: %s)\n",
                stalled, stalls.size(), qPrintable(largest.join(QStringLiteral(", "))));
    double ffmpeg = 0;
    for (const auto& [pid, seconds] : ffmpeg_cpu) ffmpeg += seconds;
    std::printf("cpu_seconds_per_second %.3f  (this process %.2f s, its ffmpeg %.2f s, over %.2f s played; every "
                "child reaped in that time, probes included, %.2f s; the sound server's own work not counted; load "
                "%s)\n",
                (self + ffmpeg) / played, self, ffmpeg, played, children, qPrintable(load()));
    std::fflush(stdout);
}

// Where the flash and the beep lie in the preview's own output: its first
// bright frame and its first loud sample, written by the same run the
// controller would start, to files.
struct SyncContent {
    double flash_ms = -1;
    double beep_ms = -1;
};

SyncContent sync_content(const ProjectContents& contents) {
    SyncContent found;
    QTemporaryDir dir;
    PreviewFactsCache cache;
    WholeVideoPlan plan = plan_of(contents, cache, dir.path());
    OnePassPreviewRequest request = plan.request;
    request.ffmpeg = QStringLiteral("ffmpeg");
    request.height = 64;  // the size plays no part in where things lie
    request.start = 0;
    request.decode_threads = QThread::idealThreadCount() <= 2 ? 1 : 0;
    fill_picture_delays(request, cache);
    request.video_output = dir.filePath("sync.raw");
    request.audio_output = dir.filePath("sync.pcm");
    const OnePassPreview preview = onepass_preview(request);
    const Run r = run(preview.command);
    if (r.exit_code != 0) {
        std::printf("the sync project's preview run failed: %s\n", qPrintable(r.err));
        return found;
    }
    const double rate = frame_rate_value(request.frame_rate_text);
    QFile raw(request.video_output);
    if (raw.open(QIODevice::ReadOnly)) {
        const qsizetype frame_bytes = qsizetype(preview.size.width) * preview.size.height * 4;
        for (qint64 i = 0;; ++i) {
            const QByteArray frame = raw.read(frame_bytes);
            if (frame.size() < frame_bytes) break;
            if (brightness(reinterpret_cast<const uchar*>(frame.constData()), preview.size.width, preview.size.height,
                           preview.size.width * 4) > 128) {
                found.flash_ms = double(preview.first_frame + i) * 1000.0 / rate;
                break;
            }
        }
    }
    QFile pcm(request.audio_output);
    if (pcm.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = pcm.readAll();
        const auto* s = reinterpret_cast<const qint16*>(bytes.constData());
        const qsizetype samples = bytes.size() / 2;
        int peak = 0;
        for (qsizetype i = 0; i < samples; ++i) peak = std::max(peak, std::abs(int(s[i])));
        // Half the beep's peak: past any faint smear the sound's codec puts before it.
        for (qsizetype i = 0; peak > 0 && i < samples; ++i)
            if (std::abs(int(s[i])) * 2 >= peak) {
                found.beep_ms = double(i / kPreviewChannels) * 1000.0 / kPreviewSampleRate;
                break;
            }
    }
    return found;
}

// What av_offset_ms measures: the wall time at which the flash's frame is
// handed out (frame_ready) against the wall time at which the playback's clock
// (the sink's played time, WholeVideoPlayback's position) passes the beep,
// interpolated between the position reports around it. Both come from the same
// clock, so it sees what the playback adds: frames late from ffmpeg, the
// tick's granularity, a busy event loop, a clock that jumps. It cannot see what
// lies after the clock: the latency of a real sound card and its driver beyond
// what the sound server reports (here a null sink), nor the display's (no screen
// here). Whether ffmpeg wrote the two together is printed apart, as
// av_content_offset_ms, from the same run written to files.
void av_offset(ProjectSession& session, ActivityGate& gate, const SyncContent& content, int runs) {
    WholeVideoController c(&session, &gate);
    c.set_tools(QStringLiteral("ffmpeg"), QStringLiteral("ffprobe"));
    double largest = 0;
    int measured = 0;
    for (int i = 0; i < runs; ++i) {
        Trace t(c, true);
        const QString before = load();
        c.play();
        const bool ok = run_until([&] { return t.ended >= 0 || !t.failure.isEmpty(); }, 60000, 10);
        if (!ok || t.ended < 0) {
            std::printf("av_offset_ms run failed  (%s; load %s)\n",
                        qPrintable(t.failure.isEmpty() ? QStringLiteral("no end within 60 s") : t.failure),
                        qPrintable(before));
            continue;
        }
        double flash = -1;
        for (size_t k = 0; k < t.frames.size(); ++k)
            if (t.lights[k] > 128) {
                flash = t.frames[k];
                break;
            }
        double beep = -1;
        const double first = t.frames.empty() ? 0.0 : t.frames.front();
        std::optional<std::pair<double, qint64>> before_beep;
        for (const auto& [wall, ms] : t.positions) {
            if (wall < first) continue;
            if (double(ms) >= content.beep_ms) {
                beep = before_beep && ms > before_beep->second
                           ? before_beep->first + (content.beep_ms - double(before_beep->second)) *
                                                      (wall - before_beep->first) / double(ms - before_beep->second)
                           : wall;
                break;
            }
            before_beep = std::pair{wall, ms};
        }
        if (flash < 0 || beep < 0) {
            std::printf("av_offset_ms run: the %s was not seen  (load %s)\n", flash < 0 ? "flash" : "beep",
                        qPrintable(before));
            continue;
        }
        const double offset = flash - beep;
        ++measured;
        if (std::abs(offset) > std::abs(largest)) largest = offset;
        std::printf("av_offset_ms run %d: %+.1f  (flash frame handed out %+.1f ms after the clock passed the beep; %lld "
                    "dropped; load %s)\n",
                    i + 1, offset, offset, (long long)c.frames_dropped(), qPrintable(before));
    }
    if (measured > 0)
        std::printf("av_offset_ms %.1f  (the largest of %d runs, signed: + the picture after the sound)\n", largest,
                    measured);
    std::fflush(stdout);
}

// A moment of the SSIM table: a frame of the whole video.
struct Moment {
    QString name;
    qint64 frame = 0;
};

std::vector<Moment> ssim_moments(const WholeVideoPlan& plan) {
    const std::vector<OnePassEntry>& entries = plan.request.entries;
    const OnePassTimeline timeline = onepass_timeline(entries, plan.request.frame_rate_text);
    const double rate = frame_rate_value(plan.request.frame_rate_text);
    std::vector<Moment> moments;
    const auto overlap_before = [&](size_t k) { return k > 0 ? timeline.overlaps[k - 1] : qint64(0); };
    const auto overlap_after = [&](size_t k) { return k < timeline.overlaps.size() ? timeline.overlaps[k] : qint64(0); };
    // The middle of an entry's own frames, outside any cross-fade.
    const auto middle = [&](size_t k) {
        const qint64 from = timeline.starts[k] + overlap_before(k);
        const qint64 to = timeline.starts[k] + entries[k].frames - overlap_after(k);
        return (from + to) / 2;
    };
    for (size_t k = 0; k < entries.size(); ++k)
        if (entries[k].fade_in > 0) {
            // Four fifths in: lit enough for the SSIM to tell (a nearly black frame scores low whatever it shows).
            moments.push_back({QStringLiteral("inside the fade-in"),
                               timeline.starts[k] + qint64(entries[k].fade_in * rate * 0.8)});
            break;
        }
    for (size_t k = 0; k + 1 < entries.size(); ++k)
        if (timeline.overlaps[k] > 0) {
            moments.push_back({QStringLiteral("mid cross-fade"), timeline.starts[k + 1] + timeline.overlaps[k] / 2});
            break;
        }
    for (size_t k = 0; k < entries.size(); ++k)
        if (!entries[k].image && !entries[k].trim_start) {
            moments.push_back({QStringLiteral("text over a clip"), middle(k)});
            break;
        }
    for (size_t k = 0; k < entries.size(); ++k)
        if (entries[k].image && entries[k].rotation == 0) {
            moments.push_back({QStringLiteral("the photo"), middle(k)});
            break;
        }
    for (size_t k = 0; k < entries.size(); ++k)
        if (entries[k].image && entries[k].rotation != 0) {
            moments.push_back({QStringLiteral("the turned still"), middle(k)});
            break;
        }
    for (size_t k = 0; k < entries.size(); ++k)
        if (entries[k].trim_start) {
            moments.push_back({QStringLiteral("a trimmed clip's first frame"), timeline.starts[k]});
            break;
        }
    for (size_t k = entries.size(); k-- > 0;)
        if (entries[k].fade_out > 0) {
            moments.push_back({QStringLiteral("inside the fade-out"),
                               timeline.starts[k] + entries[k].frames - qint64(entries[k].fade_out * rate * 0.8)});
            break;
        }
    moments.push_back({QStringLiteral("the last frame"), timeline.frames - 1});
    return moments;
}

// The mean luma (BT.601, video range) of a raw BGRA frame, near enough to
// what ffmpeg's conversion gives; of a 4:4:4 frame, its first plane.
double mean_luma_bgra(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    double sum = 0;
    const qsizetype pixels = bytes.size() / 4;
    for (qsizetype i = 0; i < pixels; ++i)
        sum += 16.0 + (65.481 * p[4 * i + 2] + 128.553 * p[4 * i + 1] + 24.966 * p[4 * i]) / 255.0;
    return pixels ? sum / double(pixels) : -1;
}

double mean_luma_yuv(const QString& path, const QSize& size) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray plane = f.read(qint64(size.width()) * size.height());
    double sum = 0;
    for (const char c : plane) sum += uchar(c);
    return plane.isEmpty() ? -1 : sum / double(plane.size());
}

// The render's frames (sorted, each once) decoded in one pass, scaled to
// `size` and converted to 4:4:4 as the SSIM compares them: frame_file(n) for
// each. Their values are clipped to video range, as a screen shows them and as
// the preview's RGB frames hold them: the render's fades take black below
// video black (their gamma ramp), which would otherwise cost dark frames SSIM
// for a difference no one sees. False, with the error printed, when it fails.
bool render_frames(const QString& render, const std::vector<qint64>& frames, const QSize& size,
                   const std::function<QString(qint64)>& frame_file, const QString& scratch) {
    QStringList picks;
    for (const qint64 n : frames) picks << QStringLiteral("eq(n\\,%1)").arg(n);
    const Run r = run({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", render, "-an", "-vf",
                       QStringLiteral("select='%1',scale=%2:%3,format=yuv444p,"
                                      "lutyuv=y='clip(val,16,235)':u='clip(val,16,240)':v='clip(val,16,240)'")
                           .arg(picks.join('+'))
                           .arg(size.width())
                           .arg(size.height()),
                       "-fps_mode", "passthrough", "-f", "rawvideo", scratch});
    QFile all(scratch);
    const qint64 frame_bytes = qint64(size.width()) * size.height() * 3;
    if (r.exit_code != 0 || !all.open(QIODevice::ReadOnly) || all.size() != frame_bytes * qint64(frames.size())) {
        std::printf("the render's frames could not be read: %s\n", qPrintable(r.err.right(400)));
        return false;
    }
    for (const qint64 n : frames) {
        QFile out(frame_file(n));
        if (!out.open(QIODevice::WriteOnly) || out.write(all.read(frame_bytes)) != frame_bytes) return false;
    }
    return true;
}

// The SSIM (all planes, in 4:4:4) of a raw BGRA frame against a 4:4:4 frame
// of the same size; -1, with the error printed, when it fails.
double ssim_of(const QString& bgra_frame, const QString& yuv_frame, const QSize& size) {
    const QString wh = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    const Run r = run({"ffmpeg", "-hide_banner", "-nostdin", "-f", "rawvideo", "-pix_fmt", "bgra", "-video_size", wh,
                       "-i", bgra_frame, "-f", "rawvideo", "-pix_fmt", "yuv444p", "-video_size", wh, "-i", yuv_frame,
                       "-filter_complex", "[0:v]format=yuv444p[p];[p][1:v]ssim", "-f", "null", "-"});
    static const QRegularExpression re(QStringLiteral("SSIM .* All:([0-9.]+)"));
    const auto m = re.match(r.err);
    if (r.exit_code != 0 || !m.hasMatch()) {
        std::printf("ssim failed: %s\n", qPrintable(r.err.right(400)));
        return -1;
    }
    return m.captured(1).toDouble();
}

// Frames held at the table's moments (seek while paused, as a user scrubs),
// against the single-pass render of the same project.
// The held frames are kept in frames_dir (moment_N.bgra) to be looked at afterwards.
void ssim_figures(ProjectSession& session, ActivityGate& gate, const ProjectContents& contents, const QString& render,
                  const QString& frames_dir) {
    QTemporaryDir dir;
    PreviewFactsCache cache;
    const WholeVideoPlan plan = plan_of(contents, cache, dir.path());
    const double rate = frame_rate_value(plan.request.frame_rate_text);
    const std::vector<Moment> moments = ssim_moments(plan);

    WholeVideoController c(&session, &gate);
    c.set_tools(QStringLiteral("ffmpeg"), QStringLiteral("ffprobe"));
    const StartSteps started = measure_start(c, [&] { c.play(); });
    if (!started.failure.isEmpty()) {
        std::printf("ssim: the preview did not start: %s\n", qPrintable(started.failure));
        return;
    }
    c.pause();
    struct Held {
        QString file;
        QSize size;
        StartSteps steps;
    };
    std::vector<Held> held;
    for (size_t i = 0; i < moments.size(); ++i) {
        // The held run begins at the frame under its start: a millisecond at or just past the frame's own.
        const auto ms = qint64(std::ceil(double(moments[i].frame) * 1000.0 / rate));
        const QString before = load();
        Trace t(c);
        const StartSteps steps = measure_start(c, [&] { c.seek(ms); }, ms);
        Held h;
        h.steps = steps;
        if (steps.failure.isEmpty() && !t.last_frame.isNull()) {
            const QImage frame = t.last_frame.convertToFormat(QImage::Format_RGB32);
            h.size = frame.size();
            h.file = QDir(frames_dir).filePath(QStringLiteral("moment_%1.bgra").arg(i));
            QFile out(h.file);
            if (out.open(QIODevice::WriteOnly))
                for (int y = 0; y < frame.height(); ++y)
                    out.write(reinterpret_cast<const char*>(frame.constScanLine(y)), qint64(frame.width()) * 4);
        }
        print_start("held_seek_ms", steps, QStringLiteral("paused, to frame %1 (%2)").arg(moments[i].frame).arg(moments[i].name),
                    before);
        held.push_back(h);
    }
    c.leave();

    // Each moment's frame and its neighbours: the held frame should match its
    // own best, unless the picture stands still there.
    const qint64 last = moments.back().frame;
    std::vector<qint64> wanted;
    for (const Moment& m : moments)
        for (qint64 n = std::max<qint64>(0, m.frame - 2); n <= std::min(last, m.frame + 2); ++n) wanted.push_back(n);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    QSize size;
    for (const Held& h : held)
        if (!h.file.isEmpty()) size = h.size;
    const auto render_file = [&](qint64 n) { return dir.filePath(QStringLiteral("render_%1.yuv").arg(n)); };
    if (!size.isValid() || !render_frames(render, wanted, size, render_file, dir.filePath(QStringLiteral("all.yuv"))))
        return;

    // Below this mean luma (video black is 16) a frame counts as dark: its SSIM
    // is low whatever it shows.
    constexpr double kDark = 20;
    double lowest = 2;
    double lowest_lit = 2;
    for (size_t i = 0; i < moments.size(); ++i) {
        if (held[i].file.isEmpty() || held[i].size != size) continue;
        const qint64 frame = moments[i].frame;
        double ssim = -1;
        double best = -1;
        QString around;
        for (qint64 n = std::max<qint64>(0, frame - 2); n <= std::min(last, frame + 2); ++n) {
            const double value = ssim_of(held[i].file, render_file(n), size);
            if (n == frame) ssim = value;
            best = std::max(best, value);
            around += (around.isEmpty() ? QString() : QStringLiteral(" ")) +
                      (n == frame ? QStringLiteral("[%1]") : QStringLiteral("%1")).arg(value, 0, 'f', 4);
        }
        if (ssim < 0) continue;
        QFile raw(held[i].file);
        const QByteArray bytes = raw.open(QIODevice::ReadOnly) ? raw.readAll() : QByteArray();
        const double held_luma = mean_luma_bgra(bytes);
        const double render_luma = mean_luma_yuv(render_file(frame), size);
        const bool dark = render_luma < kDark;
        lowest = std::min(lowest, ssim);
        if (!dark) lowest_lit = std::min(lowest_lit, ssim);
        QString notes =
            QStringLiteral("; mean luma held %1, render %2").arg(held_luma, 0, 'f', 2).arg(render_luma, 0, 'f', 2);
        if (best > ssim + 0.002) notes += QStringLiteral("; a neighbour matches better");
        if (dark) notes += QStringLiteral("; dark: its SSIM says little");
        std::printf("ssim %.4f  (%s, frame %lld of the render; it and its neighbours: %s%s)\n", ssim,
                    qPrintable(moments[i].name), (long long)frame, qPrintable(around), qPrintable(notes));
    }
    if (lowest <= 1)
        std::printf("ssim_min %.4f  (%.4f over the frames that are not dark; load %s)\n", lowest, lowest_lit,
                    qPrintable(load()));
    std::fflush(stdout);
}

QString entry_at(const WholeVideoPlan& plan, qint64 ms) {
    const std::vector<OnePassEntry>& entries = plan.request.entries;
    const OnePassTimeline timeline = onepass_timeline(entries, plan.request.frame_rate_text);
    const auto frame = qint64(double(ms) * frame_rate_value(plan.request.frame_rate_text) / 1000.0);
    QString name;
    for (size_t k = 0; k < entries.size(); ++k)
        if (frame >= timeline.starts[k]) name = QFileInfo(entries[k].path).fileName();
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    g_clock.start();
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 2;
    // Which parts run: start (first frame and seek), play (the whole video), sync, ssim.
    const QStringList parts = QString::fromLocal8Bit(argc > 3 ? argv[3] : "start,play,sync,ssim").split(',');

    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    std::printf("sound device: %s\n",
                device.isNull() ? "none: the playback runs on a wall clock, without sound"
                                : qPrintable(device.description()));
    ActivityGate gate;

    if (const auto contents = read_contents(dir + "/reference.quiltwick");
        contents && (parts.contains("start") || parts.contains("play"))) {
        ProjectSession session;
        session.load(*contents, dir + "/reference.quiltwick");
        QTemporaryDir cards;
        PreviewFactsCache cache;
        const WholeVideoPlan plan = plan_of(*contents, cache, cards.path());
        const Canvas size = preview_canvas(plan.request.canvas, kPreviewMaxHeight);
        std::printf("reference queue: %zu clips, %.2f s, preview %dx%d\n", plan.request.entries.size(), plan.length,
                    size.width, size.height);
        const QString middle = entry_at(plan, qint64(plan.length * 1000.0 + 0.5) / 2);
        for (int i = 0; i < runs && parts.contains("start"); ++i) start_figures(session, gate, middle);
        if (parts.contains("play")) play_through(session, gate);
    }

    if (const auto contents = read_contents(dir + "/sync.quiltwick"); contents && parts.contains("sync")) {
        const SyncContent content = sync_content(*contents);
        if (content.flash_ms >= 0 && content.beep_ms >= 0) {
            std::printf("av_content_offset_ms %+.1f  (in the preview's own output: flash frame at %.1f ms, beep at %.1f "
                        "ms)\n",
                        content.flash_ms - content.beep_ms, content.flash_ms, content.beep_ms);
            ProjectSession session;
            session.load(*contents, dir + "/sync.quiltwick");
            av_offset(session, gate, content, std::max(3, runs + 1));
        } else {
            std::printf("av_offset_ms: the flash or the beep is missing from the preview's output\n");
        }
    }

    const QString render = dir + "/ssim.mp4";
    if (const auto contents = read_contents(dir + "/ssim.quiltwick");
        contents && QFileInfo::exists(render) && parts.contains("ssim")) {
        ProjectSession session;
        session.load(*contents, dir + "/ssim.quiltwick");
        QDir(dir).mkpath(QStringLiteral("held"));
        ssim_figures(session, gate, *contents, render, dir + QStringLiteral("/held"));
    }
    return 0;
}
