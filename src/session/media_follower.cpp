#include "session/media_follower.h"

#include "media/fps.h"
#include "media/media_jobs.h"
#include "media/preview_image_cache.h"
#include "media/still_image.h"
#include "media/thumbnail.h"
#include "project/media_item.h"
#include "project/queue_entry.h"
#include "session/activity_gate.h"
#include "session/edit_history.h"
#include "session/project_session.h"
#include "session/queue_model.h"
#include "shell/log.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <optional>

namespace qw {

namespace {

// A probe's result written into an entry of that file: its length and, when
// known, its frame rate. False (and nothing written) for other entries.
bool take_probe_result(QueueEntry& entry, const QString& file_path, double duration,
                       const std::optional<double>& frame_rate) {
    if (entry.kind == QueueEntry::Kind::BareText || entry.path.value_or(QString()) != file_path) return false;
    entry.duration = duration;
    if (frame_rate) entry.frame_rate = frame_rate;
    return true;
}

bool non_empty_file(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

}  // namespace

std::set<double> video_rates(const QList<QueueEntry>& entries) {
    std::set<double> rates;
    for (const QueueEntry& entry : entries)
        if (entry.kind == QueueEntry::Kind::Video && entry.frame_rate) rates.insert(*entry.frame_rate);
    return rates;
}

QString rate_text(double rate) { return format_frame_rate(rate); }

QString rates_text(const std::set<double>& rates) {
    QStringList parts;
    for (double rate : rates) parts.append(rate_text(rate) + QStringLiteral(" fps"));
    return parts.join(QStringLiteral(", "));
}

MediaFollower::MediaFollower(ProjectSession& session, ActivityGate& gate, MediaJobs& jobs,
                             PreviewImageCache& pictures, QString thumbnail_folder, QObject* parent)
    : QObject(parent),
      session_(session),
      gate_(gate),
      jobs_(jobs),
      pictures_(pictures),
      thumbnail_folder_(std::move(thumbnail_folder)),
      check_timer_(new QTimer(this)) {
    check_timer_->setObjectName(QStringLiteral("_frame_rate_check_timer"));
    check_timer_->setSingleShot(true);
    check_timer_->setInterval(300);
    connect(check_timer_, &QTimer::timeout, this, &MediaFollower::frame_rate_check_due);
    connect(&gate_, &ActivityGate::changed, this, &MediaFollower::on_gate_changed);

    connect(&jobs_, &MediaJobs::probe_finished, this, &MediaFollower::on_duration_probed);
    connect(&jobs_, &MediaJobs::thumbnail_ready, this, &MediaFollower::on_thumbnail_ready);
    connect(&jobs_, &MediaJobs::still_decoded, this, &MediaFollower::on_still_decoded);
    // Files the queue cannot use are flagged as soon as that is known.
    connect(&jobs_, &MediaJobs::probe_failed, this, &MediaFollower::on_probe_failed);
    connect(&jobs_, &MediaJobs::probe_finished, this,
            [this](const QString& path, double, const QVariant& rate) { on_probe_result_checked(path, rate); });
    connect(&jobs_, &MediaJobs::still_decoded, this, &MediaFollower::on_still_checked);
    connect(&jobs_, &MediaJobs::picture_checked, this, &MediaFollower::on_picture_checked);
}

// ---- Lengths and frame rates ----

void MediaFollower::probe_video_duration(const QString& file_path) {
    probes_waiting_.insert(file_path);
    jobs_.probe_video(file_path);
}

bool MediaFollower::probes_waiting() const { return !probes_waiting_.isEmpty(); }

void MediaFollower::on_duration_probed(const QString& file_path, double duration, const QVariant& frame_rate) {
    const bool has_rate = frame_rate.isValid() && !frame_rate.isNull();
    log_info("Probed video info: %s -> duration=%s, frame_rate=%s", file_path, duration,
             has_rate ? fps_text(frame_rate) : QStringLiteral("None"));
    probes_waiting_.remove(file_path);
    const std::optional<double> rate = has_rate ? std::optional<double>(frame_rate.toDouble()) : std::nullopt;
    QueueModel& queue = session_.queue();
    for (int row = 0; row < queue.count(); ++row) {
        QueueEntry entry = queue.at(row);
        if (take_probe_result(entry, file_path, duration, rate)) queue.replace(row, entry);
    }
    // A result is no edit: every state in the undo history gets it too, so an
    // undo never takes a probed length back.
    session_.history().patch([&](QueueEntry& entry) { take_probe_result(entry, file_path, duration, rate); });
    emit entries_refreshed();
    // Restarting begins the 300 ms anew: a burst of results leads to one check.
    check_timer_->start();
}

bool MediaFollower::frame_rate_check_may_run() {
    // A box now would sit over the running stitch, or open while a save or a
    // load holds the project, where the output rate it may change would be
    // taken by the save's end as saved. It comes once the window is idle.
    if (stopped_) return false;
    // One check for a whole add: it comes with the last probe's answer.
    if (probes_waiting()) return false;
    if (gate_.is_idle()) return true;
    check_pending_ = true;
    return false;
}

void MediaFollower::check_frame_rates_later() {
    if (!stopped_) check_timer_->start();
}

void MediaFollower::stop_checks() {
    stopped_ = true;
    probes_waiting_.clear();
    check_pending_ = false;
    check_timer_->stop();
}

void MediaFollower::on_gate_changed() {
    if (!check_pending_ || !gate_.is_idle() || stopped_) return;
    check_pending_ = false;
    check_timer_->start();
}

// ---- Pictures ----

void MediaFollower::pre_cache_video_thumbnail(const QString& video_path) {
    if (video_path.isEmpty()) return;
    const QString thumb = thumbnail_file_path(video_path, thumbnail_folder_);
    if (pictures_.contains(thumb)) return;
    if (non_empty_file(thumb)) {
        pre_cache_image(thumb);
        return;
    }
    // Nothing when one is on its way or its result is less than 2 s old.
    jobs_.request_thumbnail(video_path, thumbnail_folder_);
}

void MediaFollower::pre_cache_image(const QString& path) {
    if (path.isEmpty() || pictures_.contains(path)) return;
    // Only regular files: reading a FIFO named like a picture would never return.
    if (!QFileInfo(path).isFile()) return;
    try {
        // Upright by its EXIF orientation, as the stitch renders it, and no larger
        // than the preview can show, so that many large photos stay cheap.
        pictures_.insert(path, load_preview_image(path));
    } catch (const std::exception& e) {
        log_debug("Could not preload image %s: %s", path, e.what());
    }
}

void MediaFollower::pre_cache_image_in_background(const QString& path) {
    if (path.isEmpty() || pictures_.contains(path)) return;
    jobs_.decode_still(path);  // one decode per path; still_decoded follows
}

void MediaFollower::on_still_decoded(const QString& path, const QImage& image) {
    // A synchronous decode for the preview may have been quicker.
    if (image.isNull() || pictures_.contains(path)) return;
    pictures_.insert(path, image);
    emit picture_ready(path);
}

void MediaFollower::on_thumbnail_ready(const QString& video_path, const QString& thumbnail_path) {
    // The media jobs keep the video listed for 2 s more, so that a request now
    // starts nothing. Decoded off the GUI thread: a batch of new videos brings
    // a batch of these.
    if (!thumbnail_path.isEmpty() && non_empty_file(thumbnail_path)) pre_cache_image_in_background(thumbnail_path);
    emit picture_ready(video_path);
}

// ---- Files the queue cannot read ----

QStringList MediaFollower::unreadable_queue_files() const {
    const QueueModel& queue = session_.queue();
    QStringList lines;
    QSet<QString> seen;
    for (const QueueEntry& entry : queue.entries()) {
        const QString reason = queue.unreadable_reason(entry);
        if (reason.isEmpty() || seen.contains(*entry.path)) continue;
        seen.insert(*entry.path);
        lines.append(QDir::toNativeSeparators(*entry.path) + QStringLiteral(": ") + reason);
    }
    return lines;
}

QString MediaFollower::unreadable_status_text() const {
    const QueueModel& queue = session_.queue();
    if (queue.unreadable().isEmpty()) return {};
    QStringList names;
    for (const QueueEntry& entry : queue.entries()) {
        if (queue.unreadable_reason(entry).isEmpty()) continue;
        const QString name = QFileInfo(*entry.path).fileName();
        if (!names.contains(name)) names.append(name);
    }
    if (names.isEmpty()) return {};
    return QStringLiteral("Cannot read ") + names.join(QStringLiteral(", ")) +
           QStringLiteral(": remove or replace before stitching.");
}

void MediaFollower::flag_unreadable(const QString& path, const QString& reason) {
    QueueModel& queue = session_.queue();
    queue.mark_unreadable(path, reason);
    const QList<QueueEntry>& entries = queue.entries();
    if (std::none_of(entries.cbegin(), entries.cend(),
                     [&](const QueueEntry& entry) { return entry.is_media() && entry.path == path; }))
        return;
    log_warning("Cannot read %s: %s", path, reason);
    emit entries_refreshed();
}

void MediaFollower::on_probe_failed(const QString& file_path, const QString& error) {
    // A cancelled probe ends without this signal: every failure here is the file's.
    flag_unreadable(file_path, error);  // in plain words; ffprobe's own are in the log
    // The check waits for the last answer of a batch: a failure is one too.
    if (probes_waiting_.remove(file_path) && probes_waiting_.isEmpty()) check_timer_->start();
}

void MediaFollower::on_probe_result_checked(const QString& file_path, const QVariant& frame_rate) {
    // A length without any frame rate: perhaps a file with sound only.
    if (!frame_rate.isValid() || frame_rate.isNull()) jobs_.check_picture(file_path);
    else session_.queue().clear_unreadable(file_path);
}

void MediaFollower::on_still_checked(const QString& path, const QImage& image) {
    bool is_still = false;
    for (const QueueEntry& entry : session_.queue().entries())
        if (entry.kind == QueueEntry::Kind::Image && entry.path == path) is_still = true;
    if (!is_still) return;
    // The preview's decoder may lack a format ffmpeg reads; ffprobe decides.
    if (image.isNull()) jobs_.check_picture(path);
    else session_.queue().clear_unreadable(path);
}

void MediaFollower::on_picture_checked(const QString& path, bool has_picture) {
    if (has_picture) session_.queue().clear_unreadable(path);
    else flag_unreadable(path, QStringLiteral("it holds no picture ffmpeg can read"));
}

}  // namespace qw
