// QuiltwickWindow: the still preview, playback and volume. Not built yet: the
// player and controls are wired and these do nothing visible.
#include "ui/quiltwick_window.h"

namespace qw {

void QuiltwickWindow::update_image_preview() {}
void QuiltwickWindow::play_pause_video() {}
void QuiltwickWindow::stop_video() {}
void QuiltwickWindow::set_position(int) {}
void QuiltwickWindow::on_position_changed(qint64) {}
void QuiltwickWindow::on_duration_changed(qint64) {}
void QuiltwickWindow::on_playback_state_changed(QMediaPlayer::PlaybackState) {}
void QuiltwickWindow::on_media_status_changed(QMediaPlayer::MediaStatus) {}
void QuiltwickWindow::on_player_error(QMediaPlayer::Error, const QString&) {}
void QuiltwickWindow::update_time_label(qint64, qint64) {}
void QuiltwickWindow::set_volume(int) {}
void QuiltwickWindow::toggle_mute() {}

}  // namespace qw
