#pragma once

#include "ui/painted_icons.h"

#include <QMediaPlayer>
#include <QWidget>

class QAudioOutput;
class QLabel;
class QPushButton;
class QSlider;
class QStackedWidget;
class QToolButton;

namespace qw {

class AspectRatioWidget;
class VideoFrameView;
struct Canvas;
struct OverlayGeometry;

// The preview side of the window: its title line, three pages (the
// placeholder, the video and a picture), and the player with its position
// slider, time label, transport and volume. It shows what it is handed and
// plays what it is told to; which entry or file that is, and what the
// computer's mute does, is the window's business (it hears play_pressed,
// stop_pressed, mute_pressed and volume_moved). GUI thread only.
//
// The parts keep the object names the window always gave them
// ("stacked_preview", "btn_play", "media_player", ...), so they are found
// from the window as before.
class PreviewPane : public QWidget {
    Q_OBJECT
public:
    // volume: the remembered volume, 0 to 1.
    PreviewPane(double volume, QWidget* parent = nullptr);
    ~PreviewPane() override;

    // Builds the video view, audio output and player once (the multimedia back
    // end takes half a second to start, so this waits for the first paint);
    // null before. The view starts with the given output frame.
    void ensure_media_player(const Canvas& canvas, const OverlayGeometry& overlay);
    QMediaPlayer* media_player() const { return media_player_; }
    QAudioOutput* audio_output() const { return audio_output_; }
    VideoFrameView* video_view() const { return video_widget_; }

    // ---- Title and shape ----
    void set_title(const QString& text);
    void set_ratio(double width_over_height);

    // ---- Pages ----
    void show_placeholder();
    void show_picture_page();
    // The video page (the stand-in until the player is built).
    void show_video_page();
    // The picture page's contents: nothing, a text card, or a picture.
    void clear_picture();
    void show_card(const QString& text, const QString& style_sheet);
    void show_picture(const QPixmap& picture);
    // The room a picture gets on the picture page.
    QSize picture_box() const;
    // The overlay as the output shows it, drawn over the video page when shown.
    void set_output_frame(const Canvas& canvas, const OverlayGeometry& overlay);
    void set_output_frame_shown(bool shown);
    // How a clip of the queue fills the output frame it is shown as.
    void set_framing(const QString& framing);

    // ---- Playback ----
    // Puts the file into the player on the video page; it starts by itself
    // once loaded when autoplay is set. Play, stop and the slider are enabled.
    void load(const QString& file, bool autoplay);
    // Stops and lets go of the file (nothing happens before the player exists).
    void release();
    // Pauses, or plays what is loaded; false when nothing is loaded.
    bool toggle_playback();
    // Stops, lets go of the file and disables stop and the slider.
    void stop_playback();
    QUrl source() const;
    // The transport as a selection wants it: play, and stop with the slider.
    void set_transport(bool play_enabled, bool stop_enabled);
    // While a stitch runs the transport and the volume are locked.
    void lock_for_stitch(bool stitching);
    void set_time_text(const QString& text);
    QString time_text() const;

    // The player's handlers and the slider's.
    void set_position(int position);
    void on_position_changed(qint64 position);
    void on_duration_changed(qint64 duration);
    void on_playback_state_changed(QMediaPlayer::PlaybackState state);
    void on_media_status_changed(QMediaPlayer::MediaStatus status);
    // "mm:ss / mm:ss", minutes not limited to two digits.
    void update_time_label(qint64 position, qint64 duration);

    // ---- Volume ----
    int volume_slider_value() const;
    void set_volume_slider_value(int value);
    // The audio output follows the slider's value (0: muted).
    void apply_volume(int value);
    // The volume to remember: the output's, or the start value before the player exists.
    double volume() const;
    void set_volume_button(const QIcon& icon, const QString& tool_tip);
    const PlayerIcons& icons() const { return icons_; }

    // ---- The whole-video mode ----
    // On: the slider and the time label span the whole video and a slider
    // move asks for a seek (seek_requested) instead of moving the player; the
    // video page shows the frames handed to show_frame.
    void set_whole_video_mode(bool on);
    bool whole_video_mode() const { return whole_video_mode_; }
    void show_frame(const QImage& frame);
    void show_whole_position(qint64 position, qint64 duration);
    void set_playing(bool playing);

    // What the window's session() reports.
    bool autoplay_on_load() const { return autoplay_on_load_; }
    double saved_volume() const { return saved_volume_; }

signals:
    void play_pressed();
    void stop_pressed();
    void mute_pressed();
    void volume_moved(int value);
    // The loaded file played to its end.
    void ended();
    void source_changed();
    void player_error(const QString& message);
    // The slider was moved in the whole-video mode.
    void seek_requested(qint64 position);

private:
    void build();

    PlayerIcons icons_;
    double saved_volume_;
    bool autoplay_on_load_ = false;
    bool whole_video_mode_ = false;

    QLabel* preview_header = nullptr;
    QStackedWidget* stacked_preview = nullptr;
    QLabel* placeholder_label = nullptr;
    QLabel* image_label = nullptr;
    AspectRatioWidget* preview_container = nullptr;
    VideoFrameView* video_widget_ = nullptr;  // null until ensure_media_player()
    QMediaPlayer* media_player_ = nullptr;    // null until ensure_media_player()
    QAudioOutput* audio_output_ = nullptr;    // null until ensure_media_player()
    QSlider* slider = nullptr;
    QLabel* time_label = nullptr;
    QPushButton* btn_play = nullptr;
    QPushButton* btn_stop = nullptr;
    QToolButton* btn_vol = nullptr;  // a tool button: the push buttons' 80 px minimum does not apply
    QSlider* vol_slider = nullptr;
};

}  // namespace qw
