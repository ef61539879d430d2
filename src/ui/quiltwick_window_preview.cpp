// QuiltwickWindow: the still preview, playback, volume and the preview's title
// line. Everything here runs on the GUI thread; pictures are decoded by the
// media_jobs child, never here.
#include "ui/quiltwick_window.h"

#include "media/preview_image_cache.h"
#include "media/thumbnail.h"
#include "project/media_item.h"
#include "project/output_options.h"
#include "shell/helpers.h"
#include "stitch/stitch_commands.h"
#include "ui/overlay_preview.h"
#include "session/queue_model.h"
#include "ui/video_frame_view.h"
#include "shell/log.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QLabel>
#include <QMetaEnum>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QTransform>
#include <QUrl>

namespace qw {

namespace {

QString preview_transition_name(const QString& kind) {
    return kind == transition_kind::fade_in    ? QStringLiteral("Fade In")
           : kind == transition_kind::fade_out ? QStringLiteral("Fade Out")
                                               : QStringLiteral("Cross Fade");
}

QString transition_card_text(const QueueEntry& entry) {
    return preview_transition_name(entry.transition_kind) + QStringLiteral(" Transition\nDuration: ") +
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

// "mm:ss", minutes not limited to two digits.
QString minutes_seconds(qint64 ms) {
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

void QuiltwickWindow::update_image_preview() {
    // 1. This also removes a previous picture.
    image_label->setStyleSheet(QString());
    image_label->setText(QString());

    // 2.
    const QList<int> selected = selected_rows();
    if (selected.size() != 1) return;
    const QueueEntry entry = queue_model->at(selected.first());
    if (entry.kind == QueueEntry::Kind::BareText) return;
    // A still or a transition does not play: the time label tells what it is
    // and how long it shows, also after its duration changed.
    if (entry.kind != QueueEntry::Kind::Video) time_label->setText(still_time_text(entry));

    // 3.
    if (entry.kind == QueueEntry::Kind::Transition) {
        image_label->setText(transition_card_text(entry));
        image_label->setAlignment(Qt::AlignCenter);
        image_label->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; color: #0078d4;"));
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
            image_label->setText(QStringLiteral("Generating video preview..."));
            image_label->setAlignment(Qt::AlignCenter);
            image_label->setStyleSheet(QStringLiteral("font-size: 14px; color: #aaaaaa;"));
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
    const QSize box(qMax(10, stacked_preview->width() - 10), qMax(10, stacked_preview->height() - 10));
    // With an overlay the picture is shown as the output frame it becomes, text included.
    const OverlayGeometry overlay =
        overlay_geometry(overlay_text_edit->text(), get_system_font_name(), canvas_for(orientation()));
    if (!overlay.text.isEmpty()) {
        image_label->setPixmap(
            QPixmap::fromImage(output_frame_preview(image, canvas_for(orientation()), box, overlay)));
        return;
    }
    image_label->setPixmap(QPixmap::fromImage(image).scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void QuiltwickWindow::update_overlay_preview() {
    const Canvas canvas = canvas_for(orientation());
    const OverlayGeometry overlay = overlay_geometry(overlay_text_edit->text(), get_system_font_name(), canvas);
    if (auto* warning = findChild<QLabel*>(QStringLiteral("overlay_warning"))) warning->setVisible(overlay.cut_off);
    // A playing or paused clip shows the change at once.
    if (video_widget) video_widget->set_output_frame(canvas, overlay);
    update_image_preview();
}

void QuiltwickWindow::update_playback_overlay() {
    if (!video_widget || !media_player) return;
    const QUrl source = media_player->source();
    const QList<int> selected = selected_rows();
    bool queue_clip = false;
    if (!source.isEmpty() && selected.size() == 1) {
        const QueueEntry& entry = queue_model->at(selected.first());
        queue_clip = entry.kind == QueueEntry::Kind::Video && entry.path &&
                     source == QUrl::fromLocalFile(*entry.path);
    }
    video_widget->set_output_frame_shown(queue_clip);
}

void QuiltwickWindow::play_pause_video() {
    // 1. Runs off the GUI thread; the transport does not wait for it.
    unmute_computer_if_muted(QStringLiteral("Unmuted computer master audio on playback start."));
    ensure_media_player();

    // 2.
    if (media_player->playbackState() == QMediaPlayer::PlayingState) {
        media_player->pause();
        return;
    }
    // 4.
    if (!media_player->source().isEmpty()) {
        media_player->play();
        return;
    }
    // 3. Playback starts in on_media_status_changed once the media is loaded.
    const QList<int> selected = selected_rows();
    QString file;
    if (selected.size() == 1) {
        if (queue_model->at(selected.first()).kind == QueueEntry::Kind::Video) file = queue_model->at(selected.first()).path.value_or(QString());
    } else {
        file = stitched_result_to_replay();
    }
    if (file.isEmpty()) return;
    stacked_preview->setCurrentWidget(video_widget);
    autoplay_on_load = true;
    media_player->setSource(QUrl::fromLocalFile(file));
    btn_stop->setEnabled(true);
    slider->setEnabled(true);
}

void QuiltwickWindow::stop_video() {
    ensure_media_player();
    media_player->stop();
    media_player->setSource(QUrl());  // also lets go of the file
    btn_stop->setEnabled(false);
    slider->setEnabled(false);
    const QList<int> selected = selected_rows();
    if (selected.size() == 1 && queue_model->at(selected.first()).kind == QueueEntry::Kind::Video) {
        stacked_preview->setCurrentWidget(image_label);
        update_image_preview();
    }
}

void QuiltwickWindow::set_position(int position) {
    if (media_player) media_player->setPosition(position);
}

void QuiltwickWindow::on_position_changed(qint64 position) {
    {
        const QSignalBlocker blocker(slider);
        slider->setValue(static_cast<int>(position));
    }
    update_time_label(position, media_player ? media_player->duration() : 0);
}

void QuiltwickWindow::on_duration_changed(qint64 duration) {
    slider->setRange(0, static_cast<int>(duration));
    update_time_label(media_player ? media_player->position() : 0, duration);
}

void QuiltwickWindow::on_playback_state_changed(QMediaPlayer::PlaybackState state) {
    btn_play->setIcon(state == QMediaPlayer::PlayingState ? player_icons.pause : player_icons.play);
}

void QuiltwickWindow::on_media_status_changed(QMediaPlayer::MediaStatus status) {
    const char* name = QMetaEnum::fromType<QMediaPlayer::MediaStatus>().valueToKey(status);
    log_info("Media player status changed: %s", QString::fromLatin1(name ? name : "Unknown"));
    if (status == QMediaPlayer::EndOfMedia) {
        stop_video();
    } else if (status == QMediaPlayer::LoadedMedia && autoplay_on_load) {
        autoplay_on_load = false;
        log_info("Autoplay triggered on LoadedMedia status.");
        media_player->play();
    }
}

void QuiltwickWindow::on_player_error(QMediaPlayer::Error, const QString& error_string) {
    status_label->setText(QStringLiteral("Player error: ") + error_string);
}

void QuiltwickWindow::update_time_label(qint64 position, qint64 duration) {
    time_label->setText(minutes_seconds(position) + QStringLiteral(" / ") + minutes_seconds(duration));
}

void QuiltwickWindow::set_volume(int val) {
    if (audio_output) {
        audio_output->setMuted(val <= 0);
        audio_output->setVolume(val <= 0 ? 0.0f : static_cast<float>(val) / 100.0f);
    }
    check_system_master_audio_state();
}

void QuiltwickWindow::toggle_mute() {
    // 1.
    unmute_computer_if_muted(QStringLiteral("Unmuted computer system master audio."));
    // 2. Moving the slider runs set_volume.
    if ((audio_output && audio_output->isMuted()) || vol_slider->value() <= 0) {
        vol_slider->setValue(pre_mute_volume > 0 ? pre_mute_volume : 70);
    } else {
        pre_mute_volume = vol_slider->value();
        vol_slider->setValue(0);
    }
    // 3.
    check_system_master_audio_state();
}

void QuiltwickWindow::update_preview_header() {
    if (!preview_header) return;
    const OutputShape& shape = output_shape(orientation());
    preview_header->setText(QStringLiteral("Media Preview \u00b7 %1\u00d7%2 \u00b7 %3 fps")
                                .arg(shape.width)
                                .arg(shape.height)
                                .arg(project_session_->frame_rate()));
}

}  // namespace qw
