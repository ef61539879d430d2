#pragma once

#include <QIcon>

// The window's small pictures, painted in code so they need no files: 24x24 for
// the add actions, transitions and queue entries; 16x16 for playback and volume.
// Each returns an icon wrapping one pixmap at device pixel ratio 1.
namespace qw {

QIcon create_video_icon();
QIcon create_image_icon();
QIcon create_fade_in_icon();
QIcon create_fade_out_icon();
QIcon create_cross_fade_icon();
QIcon create_play_icon();
QIcon create_pause_icon();
QIcon create_stop_icon();
QIcon create_volume_icon();
QIcon create_mute_icon();

// The preview's transport and volume icons, made once.
struct PlayerIcons {
    QIcon play = create_play_icon();
    QIcon pause = create_pause_icon();
    QIcon stop = create_stop_icon();
    QIcon volume = create_volume_icon();
    QIcon mute = create_mute_icon();
};

}  // namespace qw
