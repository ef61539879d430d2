// QuiltwickWindow: the still preview, playback, volume and the preview's title
// line. Everything here runs on the GUI thread; pictures are decoded by the
// media_jobs child, never here.
#include "ui/quiltwick_window.h"

#include "project/framing.h"
#include "project/transition_style.h"

#include "media/preview_image_cache.h"
#include "media/thumbnail.h"
#include "project/media_item.h"
#include "project/output_options.h"
#include "shell/helpers.h"
#include "stitch/stitch_commands.h"
#include "ui/overlay_preview.h"
#include "session/queue_model.h"
#include "session/project_session.h"
#include "session/activity_gate.h"
#include "session/whole_video_controller.h"
#include "media/tool_location.h"
#include "stitch/onepass_preview.h"
#include "ui/overlay_panel.h"
#include "ui/preview_pane.h"
#include "shell/log.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QTransform>

namespace qw {

namespace {

QString preview_transition_name(const QString& kind) {
    return kind == transition_kind::fade_in    ? QStringLiteral("Fade In")
           : kind == transition_kind::fade_out ? QStringLiteral("Fade Out")
                                               : QStringLiteral("Cross Fade");
}

QString transition_card_text(const QueueEntry& entry) {
    // A cross-fade that does more than dissolve names how it blends.
    const TransitionStyle& style = transition_style(entry.transition_style);
    const QString styled = entry.transition_kind == transition_kind::cross_fade && style.value != DISSOLVE_STYLE
                               ? QStringLiteral("\nStyle: ") + style.name
                               : QString();
    return preview_transition_name(entry.transition_kind) + QStringLiteral(" Transition") + styled + QStringLiteral("\nDuration: ") +
           format_seconds(entry.duration.value_or(DEFAULT_TRANSITION_DURATION)) + QStringLiteral("s");
}

// The time label for a selected entry that does not play: what it is and how
// long it shows, "Image (5.0s)" or "Cross Fade (1.5s)".
QString still_time_text(const QueueEntry& entry) {
    if (entry.kind == QueueEntry::Kind::Transition)
        return preview_transition_name(entry.transition_kind) + QStringLiteral(" (") +
               format_seconds(entry.duration.value_or(DEFAULT_TRANSITION_DURATION)) + QStringLiteral("s)");
    return QStringLiteral("Image (") + format_seconds(entry.duration.value_or(DEFAULT_IMAGE_DURATION)) +
           QStringLiteral("s)");
}

}  // namespace

void QuiltwickWindow::update_image_preview() {
    // 1. This also removes a previous picture.
    preview_pane->clear_picture();

    // 2.
    const QList<int> selected = selected_rows();
    if (selected.size() != 1) return;
    const QueueEntry entry = queue_model->at(selected.first());
    if (entry.kind == QueueEntry::Kind::BareText) return;
    // A still or a transition does not play: the time label tells what it is
    // and how long it shows, also after its duration changed.
    if (entry.kind != QueueEntry::Kind::Video) preview_pane->set_time_text(still_time_text(entry));

    // 3.
    if (entry.kind == QueueEntry::Kind::Transition) {
        preview_pane->show_card(transition_card_text(entry),
                                QStringLiteral("font-size: 16px; font-weight: bold; color: #0078d4;"));
        return;
    }

    // 4.
    const QString path = entry.path.value_or(QString());
    if (path.isEmpty()) return;

    QImage image;
    if (entry.kind == QueueEntry::Kind::Video) {
        // 5. A thumbnail on disk that the cache does not hold (new, or dropped
        //    for room) is decoded in the background; on_still_decoded comes back here.
        const QString thumb = thumbnail_file_path(path, folders.cache);
        if (preview_image_cache->contains(thumb)) {
            image = preview_image_cache->image(thumb);
        } else {
            const QFileInfo info(thumb);
            if (info.isFile() && info.size() > 0) {
                pre_cache_image_in_background(thumb);
                return;
            }
            pre_cache_video_thumbnail(path);
            preview_pane->show_card(QStringLiteral("Generating video preview..."),
                                    QStringLiteral("font-size: 14px; color: #aaaaaa;"));
            return;
        }
    } else if (entry.kind == QueueEntry::Kind::Image) {
        // 6. Never decoded on the GUI thread: a large photo would freeze the window.
        if (!preview_image_cache->contains(path)) {
            pre_cache_image_in_background(path);
            return;
        }
        image = preview_image_cache->image(path);
    }

    // 7. The cache keeps the upright picture; only this copy is turned.
    if (image.isNull()) return;
    if (entry.kind == QueueEntry::Kind::Image && entry.rotation % 360 != 0)
        image = image.transformed(QTransform().rotate(entry.rotation), Qt::SmoothTransformation);
    const QSize box = preview_pane->picture_box();
    // With an overlay the picture is shown as the output frame it becomes, text included.
    const OverlayGeometry overlay = current_overlay();
    const QString framing = framing_of(entry);
    if (!overlay.text.isEmpty() || framing != FIT_FRAMING) {
        preview_pane->show_picture(
            QPixmap::fromImage(output_frame_preview(image, canvas_for(orientation()), box, overlay, framing)));
        return;
    }
    preview_pane->show_picture(QPixmap::fromImage(image).scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

QString QuiltwickWindow::framing_of(const QueueEntry& entry) const {
    return is_framing(entry.framing) ? entry.framing : project_session_->framing();
}

OverlayGeometry QuiltwickWindow::current_overlay() const {
    return overlay_geometry(project_session_->overlay_text(), get_system_font_name(), canvas_for(orientation()));
}

void QuiltwickWindow::update_overlay_preview() {
    const OverlayGeometry overlay = current_overlay();
    overlay_panel->show_cut_off(overlay.cut_off);
    // A playing or paused clip shows the change at once.
    preview_pane->set_output_frame(canvas_for(orientation()), overlay);
    update_image_preview();
}

void QuiltwickWindow::update_playback_overlay() {
    const QUrl source = preview_pane->source();
    const QList<int> selected = selected_rows();
    bool queue_clip = false;
    if (!source.isEmpty() && selected.size() == 1) {
        const QueueEntry& entry = queue_model->at(selected.first());
        queue_clip = entry.kind == QueueEntry::Kind::Video && entry.path &&
                     source == QUrl::fromLocalFile(*entry.path);
        if (queue_clip) preview_pane->set_framing(framing_of(entry));
    }
    preview_pane->set_output_frame_shown(queue_clip);
}

void QuiltwickWindow::ensure_media_player() {
    if (preview_pane->media_player()) return;
    // The overlay as the field has it now; update_overlay_preview keeps it current.
    preview_pane->ensure_media_player(canvas_for(orientation()), current_overlay());
    set_volume(preview_pane->volume_slider_value());
}

void QuiltwickWindow::play_pause_video() {
    if (whole_video_->is_active()) {
        if (!whole_video_->is_playing())
            unmute_computer_if_muted(QStringLiteral("Unmuted computer master audio on playback start."));
        whole_video_->toggle();
        return;
    }
    // 1. Runs off the GUI thread; the transport does not wait for it.
    unmute_computer_if_muted(QStringLiteral("Unmuted computer master audio on playback start."));
    ensure_media_player();

    // 2. and 4.: pause, or play what is loaded.
    if (preview_pane->toggle_playback()) return;
    // 3. Playback starts once the media is loaded.
    const QList<int> selected = selected_rows();
    QString file;
    if (selected.size() == 1) {
        if (queue_model->at(selected.first()).kind == QueueEntry::Kind::Video)
            file = queue_model->at(selected.first()).path.value_or(QString());
    } else {
        file = stitched_result_to_replay();
        // Nothing stitched to replay: the whole queue as it will render.
        if (file.isEmpty()) {
            play_whole_video();
            return;
        }
    }
    if (file.isEmpty()) return;
    preview_pane->load(file, true);
}

void QuiltwickWindow::init_whole_video() {
    whole_video_ = new WholeVideoController(project_session_, gate_, this);
    whole_video_->setObjectName(QStringLiteral("whole_video"));
    whole_video_->set_tools(get_ffmpeg_path(QStringLiteral("ffmpeg")), get_ffmpeg_path(QStringLiteral("ffprobe")));
    auto show_position = [this](qint64) {
        if (whole_video_->is_active())
            preview_pane->show_whole_position(whole_video_->position_ms(), whole_video_->duration_ms());
    };
    connect(whole_video_, &WholeVideoController::frame_ready, preview_pane, &PreviewPane::show_frame);
    connect(whole_video_, &WholeVideoController::position_changed, this, show_position);
    connect(whole_video_, &WholeVideoController::duration_changed, this, show_position);
    connect(whole_video_, &WholeVideoController::playing_changed, preview_pane, &PreviewPane::set_playing);
    connect(whole_video_, &WholeVideoController::active_changed, this, &QuiltwickWindow::on_whole_video_active);
    connect(whole_video_, &WholeVideoController::note, status_label, &QLabel::setText);
    connect(whole_video_, &WholeVideoController::failed, this,
            [this](const QString& message) { status_label->setText(QStringLiteral("Preview: ") + message); });
    connect(preview_pane, &PreviewPane::seek_requested, whole_video_, &WholeVideoController::seek);
    connect(project_session_, &ProjectSession::contents_changed, this, &QuiltwickWindow::update_idle_transport);
    // New rows show the pictures the cache already holds (others come with picture_ready).
    connect(queue_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { show_row_pictures(QString(), first, last); });
    connect(queue_model, &QAbstractItemModel::modelReset, this, [this] { show_row_pictures(QString()); });
}

void QuiltwickWindow::play_whole_video() {
    if (gate_->current() == Activity::Stitching) return;
    unmute_computer_if_muted(QStringLiteral("Unmuted computer master audio on playback start."));
    if (whole_video_->is_active()) {
        whole_video_->play();
        return;
    }
    const bool has_media = std::any_of(queue_model->entries().cbegin(), queue_model->entries().cend(),
                                       [](const QueueEntry& entry) { return entry.is_media(); });
    if (!has_media) {
        status_label->setText(QStringLiteral("Add videos or images to play the whole video."));
        return;
    }
    ensure_media_player();
    preview_pane->release();
    // At most the preview's own height in device pixels: a small window needs no more.
    const QSize box = preview_pane->picture_box();
    whole_video_->set_height(std::min(kPreviewMaxHeight, int(box.height() * preview_pane->devicePixelRatioF()) + 10));
    whole_video_->set_tools(get_ffmpeg_path(QStringLiteral("ffmpeg")), get_ffmpeg_path(QStringLiteral("ffprobe")));
    const int volume = preview_pane->volume_slider_value();
    whole_video_->set_volume(volume <= 0 ? 0.0 : volume / 100.0);
    whole_video_->play();
}

void QuiltwickWindow::on_whole_video_active(bool active) {
    preview_pane->set_whole_video_mode(active);
    if (active) {
        preview_pane->set_playing(whole_video_->is_playing());
        preview_pane->show_whole_position(0, 0);
        status_label->setText(QStringLiteral("Playing the whole video as it will be stitched. Stop leaves it."));
        return;
    }
    preview_pane->set_playing(false);
    preview_pane->show_whole_position(0, 0);
    // Back to what the selection shows.
    handle_selection_changed();
}

void QuiltwickWindow::stop_video() {
    if (whole_video_->is_active()) {
        whole_video_->leave();
        return;
    }
    ensure_media_player();
    preview_pane->stop_playback();
    const QList<int> selected = selected_rows();
    if (selected.size() == 1 && queue_model->at(selected.first()).kind == QueueEntry::Kind::Video) {
        preview_pane->show_picture_page();
        update_image_preview();
    }
}

void QuiltwickWindow::update_time_label(qint64 position, qint64 duration) {
    preview_pane->update_time_label(position, duration);
}

void QuiltwickWindow::set_volume(int val) {
    preview_pane->apply_volume(val);
    whole_video_->set_volume(val <= 0 ? 0.0 : val / 100.0);
    check_system_master_audio_state();
}

void QuiltwickWindow::toggle_mute() {
    // 1.
    unmute_computer_if_muted(QStringLiteral("Unmuted computer system master audio."));
    // 2. Moving the slider runs set_volume.
    const int value = preview_pane->volume_slider_value();
    const QAudioOutput* output = preview_pane->audio_output();
    if ((output && output->isMuted()) || value <= 0) {
        preview_pane->set_volume_slider_value(pre_mute_volume > 0 ? pre_mute_volume : 70);
    } else {
        pre_mute_volume = value;
        preview_pane->set_volume_slider_value(0);
    }
    // 3.
    check_system_master_audio_state();
}

void QuiltwickWindow::update_preview_header() {
    if (!preview_pane) return;
    const OutputShape& shape = output_shape(orientation());
    preview_pane->set_title(QStringLiteral("Media Preview \u00b7 %1\u00d7%2 \u00b7 %3 fps")
                                .arg(shape.width)
                                .arg(shape.height)
                                .arg(project_session_->frame_rate()));
}

}  // namespace qw
