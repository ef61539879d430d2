/*
 * Plays the session's contents as one continuous preview through WholeVideoPlayback, without
 * rendering a file. Each restart copies the session's stitch request on the GUI thread and hands
 * the playback a Prepare function; on the worker thread that function builds the plan from a
 * shared facts cache and writes the unplayable files and clip start times into a fresh RunFacts,
 * which the GUI thread copies when the duration arrives. Edits and seeks in quick bursts are
 * folded into one restart by a single-shot timer. Outside the mode, edits arm a second timer that
 * probes the files' facts on a background thread ahead of Play. A stitch taking the gate ends the
 * mode.
 */
#include "session/whole_video_controller.h"

#include "session/activity_gate.h"
#include "session/project_session.h"
#include "session/queue_model.h"
#include "session/whole_video_playback.h"
#include "session/whole_video_source.h"
#include "shell/log.h"
#include "stitch/onepass_commands.h"

#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace qw {

namespace {
// An edit or a slider move starts the run again this long after the last of a burst.
constexpr int kRestartDelayMs = 120;
// The note on dropped frames: more than a tenth, once enough have passed to tell.
constexpr qint64 kFramesBeforeDropNote = 48;
// The files' facts are probed this long after the last edit outside the mode.
constexpr int kWarmDelayMs = 1500;
}  // namespace

// What the worker learnt while making a run's request, read on the GUI thread.
struct WholeVideoController::RunFacts {
    // Guards both fields: the Prepare function writes them on the worker thread, and the GUI
    // thread reads them.
    std::mutex mutex;
    QStringList unplayable;
    // Each clip's first shown moment in milliseconds, in clip order; show_row indexes it by clip
    // number.
    std::vector<qint64> clip_shown_ms;
};

WholeVideoController::WholeVideoController(ProjectSession* session, ActivityGate* gate, QObject* parent)
    : QObject(parent),
      session_(session),
      gate_(gate),
      playback_(new WholeVideoPlayback(this)),
      restart_timer_(new QTimer(this)),
      warm_timer_(new QTimer(this)) {
    restart_timer_->setSingleShot(true);
    restart_timer_->setInterval(kRestartDelayMs);
    // The restart after a burst is held (paused) unless the preview is playing.
    connect(restart_timer_, &QTimer::timeout, this, [this] { restart(pending_ms_, !playing_); });

    connect(playback_, &WholeVideoPlayback::frame_ready, this, &WholeVideoController::frame_ready);
    connect(playback_, &WholeVideoPlayback::position_changed, this, [this](qint64 ms) {
        check_drops();
        emit position_changed(ms);
    });
    connect(playback_, &WholeVideoPlayback::duration_changed, this, [this](qint64 ms) {
        duration_ms_ = ms;
        QStringList unplayable;
        {
            // The clip times and unplayable list of the latest run are copied under the lock, so
            // the worker's writes are never read half done.
            std::lock_guard lock(run_->mutex);
            clip_shown_ms_ = run_->clip_shown_ms;
            unplayable = run_->unplayable;
        }
        emit duration_changed(ms);
        if (!unplayable.isEmpty())
            emit note(QStringLiteral("Shown as a card in the preview, missing or unreadable: %1")
                          .arg(unplayable.join(QStringLiteral(", "))));
    });
    connect(playback_, &WholeVideoPlayback::ended, this, &WholeVideoController::on_ended);
    connect(playback_, &WholeVideoPlayback::failed, this, [this](const QString& message) {
        log_warning("Whole-video preview failed: %s", message);
        set_playing(false);
        emit failed(message);
    });

    // An edit carries on from the same moment with the change; outside the
    // mode the files' facts are probed ahead, so that Play need not wait for them.
    connect(session_, &ProjectSession::contents_changed, this, [this] {
        // Each edit outside the mode starts the warm timer again, so probing waits for 1.5 s
        // without edits.
        if (active_) restart_soon(position_ms());
        else warm_timer_->start();
    });
    warm_timer_->setSingleShot(true);
    warm_timer_->setInterval(kWarmDelayMs);
    connect(warm_timer_, &QTimer::timeout, this, &WholeVideoController::warm_facts);
    // The render and the preview do not share the two cores.
    connect(gate_, &ActivityGate::changed, this, [this](Activity activity) {
        if (activity == Activity::Stitching) leave();
    });
}

WholeVideoController::~WholeVideoController() {
    playback_->stop();
    stop_warming();
}

void WholeVideoController::stop_warming() {
    if (!warmer_) return;
    // The flag lets cache->warm stop early; wait() then blocks the GUI thread until the thread has
    // ended.
    warm_cancel_->store(true);
    warmer_->wait();
    warmer_.reset();
}

void WholeVideoController::warm_facts() {
    // A warm already under way is left to finish rather than started again for the newer paths.
    if (active_ || (warmer_ && warmer_->isRunning())) return;
    stop_warming();
    QStringList paths;
    for (const QueueEntry& entry : session_->queue().entries())
        if (entry.is_media() && entry.path) paths << *entry.path;
    if (!session_->audio_track().path.isEmpty()) paths << session_->audio_track().path;
    if (paths.isEmpty()) return;
    if (!cache_) cache_ = std::make_shared<PreviewFactsCache>(ffprobe_);
    warm_cancel_ = std::make_shared<std::atomic_bool>(false);
    // The thread captures its own copies of the cache and flag pointers, so both outlive a cache
    // reset by set_tools.
    warmer_.reset(QThread::create([cache = cache_, paths, cancel = warm_cancel_] { cache->warm(paths, cancel.get()); }));
    warmer_->setObjectName(QStringLiteral("whole-video-facts"));
    warmer_->start();
}

void WholeVideoController::set_tools(const QString& ffmpeg, const QString& ffprobe) {
    ffmpeg_ = ffmpeg;
    // Facts probed with a different ffprobe are dropped; the next run or warm builds a new cache
    // with the new tool.
    if (ffprobe != ffprobe_) cache_.reset();
    ffprobe_ = ffprobe;
}

// Example: 1 becomes 2, and anything above kPreviewMaxHeight becomes kPreviewMaxHeight.
void WholeVideoController::set_height(int height) { height_ = std::clamp(height, 2, kPreviewMaxHeight); }

void WholeVideoController::set_volume(double volume) { playback_->set_volume(volume); }

bool WholeVideoController::is_playing() const { return active_ && playing_; }

qint64 WholeVideoController::position_ms() const {
    // While a restart waits, its target is reported, so the slider does not jump back to the old
    // run's position.
    if (restart_timer_->isActive()) return pending_ms_;
    return at_end_ ? duration_ms_ : playback_->position_ms();
}

QStringList WholeVideoController::unplayable() const {
    if (!run_) return {};
    std::lock_guard lock(run_->mutex);
    return run_->unplayable;
}

qint64 WholeVideoController::frames_shown() const { return playback_->frames_shown(); }
qint64 WholeVideoController::frames_dropped() const { return playback_->frames_dropped(); }
qint64 WholeVideoController::process_id() const { return playback_->process_id(); }

void WholeVideoController::set_playing(bool playing) {
    if (playing_ == playing) return;
    playing_ = playing;
    emit playing_changed(playing);
}

void WholeVideoController::play() {
    // Play is refused while a stitch holds the gate.
    if (!gate_->is_idle() && gate_->current() == Activity::Stitching) return;
    if (!active_) {
        active_ = true;
        at_end_ = false;
        emit active_changed(true);
        set_playing(true);
        restart(0, false);
        return;
    }
    set_playing(true);
    if (at_end_) {
        at_end_ = false;
        restart(0, false);
    } else if (restart_timer_->isActive()) {
        // The run about to start plays.
    } else if (playback_->is_active()) {
        playback_->resume();
    } else {
        restart(position_ms(), false);
    }
}

void WholeVideoController::pause() {
    if (!active_) return;
    set_playing(false);
    playback_->pause();
    check_drops();
}

void WholeVideoController::toggle() {
    if (is_playing()) pause();
    else play();
}

void WholeVideoController::seek(qint64 ms) {
    if (!active_) return;
    at_end_ = false;
    // With no duration known yet the upper bound is ms itself, so only negatives change: -500
    // becomes 0. With a 60000 ms duration, 90000 becomes 60000.
    restart_soon(std::clamp<qint64>(ms, 0, duration_ms_ > 0 ? duration_ms_ : ms));
}

void WholeVideoController::show_row(int row) {
    if (!active_) return;
    // The row's clip: media rows count, transition markers show the clip after them.
    const QList<QueueEntry>& entries = session_->queue().entries();
    int clip = 0;
    // Counts the media rows before row: for rows Video, transition, Image, row 2 gives clip 1, so
    // the marker at row 1 also lands on clip 1.
    for (int i = 0; i < entries.size() && i < row; ++i) {
        const QueueEntry::Kind kind = entries[i].kind;
        if (kind == QueueEntry::Kind::Video || kind == QueueEntry::Kind::Image || kind == QueueEntry::Kind::Untyped)
            ++clip;
    }
    qint64 ms = 0;
    // A row past the last clip falls back to the last clip's start; with no clip times yet it
    // shows 0.
    if (!clip_shown_ms_.empty()) ms = clip_shown_ms_[std::min<size_t>(size_t(clip), clip_shown_ms_.size() - 1)];
    set_playing(false);
    at_end_ = false;
    // Stopping the timer keeps a pending burst restart from replacing this held one.
    restart_timer_->stop();
    restart(ms, true);
}

void WholeVideoController::leave() {
    restart_timer_->stop();
    playback_->stop();
    at_end_ = false;
    set_playing(false);
    if (!active_) return;
    active_ = false;
    emit active_changed(false);
}

void WholeVideoController::restart_soon(qint64 ms) {
    pending_ms_ = ms;
    emit position_changed(ms);
    // A lone seek or edit starts at once; the rest of a burst waits for its end.
    if (!restart_timer_->isActive() && (!last_restart_.isValid() || last_restart_.elapsed() >= kRestartDelayMs)) {
        restart(ms, !playing_);
        return;
    }
    restart_timer_->start();
}

void WholeVideoController::restart(qint64 ms, bool held) {
    if (!active_) return;
    last_restart_.start();
    at_end_ = false;
    drops_noted_ = false;
    if (!cache_) cache_ = std::make_shared<PreviewFactsCache>(ffprobe_);
    // The cards folder is made once and remade only if it became unusable.
    if (!cards_ || !cards_->isValid()) cards_ = std::make_unique<QTemporaryDir>();
    // Each run gets its own RunFacts; an older run's worker keeps its own through the capture and
    // cannot write into the new one.
    run_ = std::make_shared<RunFacts>();
    // A copy of what renders now, made into a request on the worker thread.
    const StitchRequest request = stitch_request_for(session_->contents(), QString());
    WholeVideoPlayback::Prepare prepare = [request, cache = cache_, run = run_, cards = cards_->path(),
                                           ffmpeg = ffmpeg_, height = height_,
                                           start = double(ms) / 1000.0](const std::atomic_bool& cancel, QString*) {
        WholeVideoPlan plan = whole_video_plan(request, *cache, cards, &cancel);
        const double rate = frame_rate_value(plan.request.frame_rate_text);
        {
            std::lock_guard lock(run->mutex);
            run->unplayable = plan.unplayable;
            for (const qint64 frame : plan.clip_shown)
                run->clip_shown_ms.push_back(qint64(double(frame) * 1000.0 / rate + 0.5));
        }
        OnePassPreviewRequest& preview = plan.request;
        preview.ffmpeg = ffmpeg;
        preview.height = height;
        preview.start = start;
        // On two cores the picture's filters take both: decoders of their own only add switching.
        preview.decode_threads = QThread::idealThreadCount() <= 2 ? 1 : 0;
        fill_picture_delays(preview, *cache, &cancel);
        return std::optional(std::move(preview));
    };
    playback_->start(std::move(prepare), ms, held);
}

void WholeVideoController::on_ended() {
    check_drops();
    // At the end position_ms reports the duration and the next play starts again from 0.
    at_end_ = true;
    set_playing(false);
    emit position_changed(duration_ms_);
}

void WholeVideoController::check_drops() {
    const qint64 shown = playback_->frames_shown();
    const qint64 dropped = playback_->frames_dropped();
    // Noted once per run, after 48 frames: 40 shown and 8 dropped give 80 > 48, noted as 16%; 44
    // shown and 4 dropped give 40 <= 48, no note.
    if (drops_noted_ || shown + dropped < kFramesBeforeDropNote || dropped * 10 <= shown + dropped) return;
    drops_noted_ = true;
    emit note(QStringLiteral("The preview dropped %1% of its frames: this computer cannot keep up at full rate. "
                             "The stitched video keeps every frame.")
                  .arg(dropped * 100 / (shown + dropped)));
}

}  // namespace qw
