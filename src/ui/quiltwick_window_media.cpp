// QuiltwickWindow: the media follower (session/media_follower.h) probes the
// queue's files, marks the unreadable ones and fills the preview's picture
// cache; the window passes requests on and shows what arrives. GUI thread.
#include "ui/quiltwick_window.h"

#include <algorithm>

#include <QFileInfo>

#include "media/preview_image_cache.h"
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
    show_row_pictures(path);
    // The selected entry's own picture, or its video's thumbnail.
    const QString selected = single_selected_path();
    if (!selected.isEmpty() && (selected == path || thumbnail_file_path(selected, folders.cache) == path))
        update_image_preview();
}

void QuiltwickWindow::show_row_pictures(const QString& ready, int first_row, int last_row) {
    // The rows' small pictures: a still's own, a video's thumbnail. One on
    // disk that the cache does not hold is decoded in the background, once.
    const QList<QueueEntry>& entries = queue_model->entries();
    last_row = last_row < 0 ? int(entries.size()) - 1 : std::min(last_row, int(entries.size()) - 1);
    for (int row = std::max(0, first_row); row <= last_row; ++row) {
        const QueueEntry& entry = entries[row];
        if (!entry.is_media() || !entry.path || queue_model->has_thumbnail(*entry.path)) continue;
        const bool image = entry.kind == QueueEntry::Kind::Image;
        const QString picture = image ? *entry.path : thumbnail_file_path(*entry.path, folders.cache);
        if (preview_image_cache->contains(picture)) {
            queue_model->set_thumbnail(*entry.path, preview_image_cache->image(picture));
            continue;
        }
        // The one that is ready but not kept (a thumbnail announced from disk),
        // or a thumbnail on disk: decoded in the background, once.
        const bool wanted = ready.isEmpty() ? !image && QFileInfo(picture).size() > 0 : picture == ready;
        if (wanted && !row_pictures_asked_.contains(picture)) {
            row_pictures_asked_.insert(picture);
            pre_cache_image_in_background(picture);
        }
    }
}

QString QuiltwickWindow::single_selected_path() const {
    const QList<int> selected = selected_rows();
    if (selected.size() != 1) return {};
    const QueueEntry& entry = queue_model->at(selected.first());
    if (entry.kind == QueueEntry::Kind::BareText) return {};  // not a record: no picture to show
    return entry.path.value_or(QString());
}

}  // namespace qw
