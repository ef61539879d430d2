// QuiltwickWindow: the media follower (session/media_follower.h) probes the
// queue's files, marks the unreadable ones and fills the preview's picture
// cache; the window passes requests on and shows what arrives. GUI thread.
#include "ui/quiltwick_window.h"

#include "media/thumbnail.h"
#include "project/queue_entry.h"
#include "session/media_follower.h"
#include "session/queue_model.h"

namespace qw {

void QuiltwickWindow::probe_video_duration(const QString& file_path) {
    media_follower_->probe_video_duration(file_path);
}

void QuiltwickWindow::on_duration_probed(const QString& file_path, double duration, const QVariant& frame_rate) {
    media_follower_->on_duration_probed(file_path, duration, frame_rate);
}

void QuiltwickWindow::pre_cache_video_thumbnail(const QString& video_path) {
    media_follower_->pre_cache_video_thumbnail(video_path);
}

void QuiltwickWindow::pre_cache_image(const QString& path) { media_follower_->pre_cache_image(path); }

void QuiltwickWindow::pre_cache_image_in_background(const QString& path) {
    media_follower_->pre_cache_image_in_background(path);
}

void QuiltwickWindow::on_picture_ready(const QString& path) {
    // The selected entry's own picture, or its video's thumbnail.
    const QString selected = single_selected_path();
    if (!selected.isEmpty() && (selected == path || thumbnail_file_path(selected, folders.cache) == path))
        update_image_preview();
}

QString QuiltwickWindow::single_selected_path() const {
    const QList<int> selected = selected_rows();
    if (selected.size() != 1) return {};
    const QueueEntry& entry = queue_model->at(selected.first());
    if (entry.kind == QueueEntry::Kind::BareText) return {};  // not a record: no picture to show
    return entry.path.value_or(QString());
}

}  // namespace qw
