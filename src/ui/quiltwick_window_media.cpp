// QuiltwickWindow: length and frame-rate probes, video thumbnails and the
// decoded-image cache of the preview. The background work belongs to the
// media_jobs child, which reports through signals on the GUI thread; everything
// here runs on the GUI thread.
#include "ui/quiltwick_window.h"

#include "media/fps.h"
#include "media/media_jobs.h"
#include "media/preview_image_cache.h"
#include "media/probe.h"
#include "media/still_image.h"
#include "media/thumbnail.h"
#include "project/queue_entry.h"
#include "session/edit_history.h"
#include "session/queue_model.h"
#include "shell/log.h"

#include <QFileInfo>
#include <QTimer>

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

void QuiltwickWindow::probe_video_duration(const QString& file_path) { media_jobs->probe_video(file_path); }

void QuiltwickWindow::on_duration_probed(const QString& file_path, double duration, const QVariant& frame_rate) {
    const bool has_rate = frame_rate.isValid() && !frame_rate.isNull();
    log_info("Probed video info: %s -> duration=%s, frame_rate=%s", file_path, duration,
             has_rate ? fps_text(frame_rate) : QStringLiteral("None"));
    const std::optional<double> rate = has_rate ? std::optional<double>(frame_rate.toDouble()) : std::nullopt;
    for (int row = 0; row < queue_model->count(); ++row) {
        QueueEntry entry = queue_model->at(row);
        if (take_probe_result(entry, file_path, duration, rate)) queue_model->replace(row, entry);
    }
    // A result is no edit: every state in the undo history gets it too, so an
    // undo never takes a probed length back.
    edit_history->patch([&](QueueEntry& entry) { take_probe_result(entry, file_path, duration, rate); });
    update_ui();
    // Restarting begins the 300 ms anew: a burst of results leads to one check.
    _frame_rate_check_timer->start(300);
}

void QuiltwickWindow::pre_cache_video_thumbnail(const QString& video_path) {
    if (video_path.isEmpty()) return;
    const QString thumb = thumbnail_file_path(video_path, folders.cache);
    if (preview_image_cache->contains(thumb)) return;
    if (non_empty_file(thumb)) {
        pre_cache_image(thumb);
        return;
    }
    // Nothing when one is on its way or its result is less than 2 s old.
    media_jobs->request_thumbnail(video_path, folders.cache);
}

void QuiltwickWindow::pre_cache_image(const QString& path) {
    if (path.isEmpty() || preview_image_cache->contains(path)) return;
    // Only regular files: reading a FIFO named like a picture would never return.
    if (!QFileInfo(path).isFile()) return;
    try {
        // Upright by its EXIF orientation, as the stitch renders it, and no larger
        // than the preview can show, so that many large photos stay cheap.
        preview_image_cache->insert(path, load_preview_image(path));
    } catch (const std::exception& e) {
        log_debug("Could not preload image %s: %s", path, e.what());
    }
}

void QuiltwickWindow::pre_cache_image_in_background(const QString& path) {
    if (path.isEmpty() || preview_image_cache->contains(path)) return;
    media_jobs->decode_still(path);  // one decode per path; still_decoded follows
}

void QuiltwickWindow::on_still_decoded(const QString& path, const QImage& image) {
    // A synchronous decode for the preview may have been quicker.
    if (image.isNull() || preview_image_cache->contains(path)) return;
    preview_image_cache->insert(path, image);
    // The selected entry's own picture, or its video's thumbnail.
    const QString selected = single_selected_path();
    if (!selected.isEmpty() && (selected == path || thumbnail_file_path(selected, folders.cache) == path))
        update_image_preview();
}

void QuiltwickWindow::on_thumbnail_ready(const QString& video_path, const QString& thumbnail_path) {
    // media_jobs keeps the video listed for 2 s more, so that a request now starts nothing.
    // Decoded off the GUI thread: a batch of new videos brings a batch of these.
    // on_still_decoded refreshes the preview when the video is the one selected.
    if (!thumbnail_path.isEmpty() && non_empty_file(thumbnail_path)) pre_cache_image_in_background(thumbnail_path);
    if (single_selected_path() == video_path) update_image_preview();
}

QString QuiltwickWindow::single_selected_path() const {
    const QList<int> selected = selected_rows();
    if (selected.size() != 1) return {};
    const QueueEntry& entry = queue_model->at(selected.first());
    if (entry.kind == QueueEntry::Kind::BareText) return {};  // not a record: no picture to show
    return entry.path.value_or(QString());
}

}  // namespace qw
