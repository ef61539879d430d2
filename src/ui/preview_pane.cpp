#include "ui/preview_pane.h"

#include <algorithm>

#include "shell/log.h"
#include "ui/aspect_ratio_widget.h"
#include "ui/styles.h"
#include "ui/video_frame_view.h"

#include <QAudioOutput>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaEnum>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace qw {

namespace {

// "mm:ss", minutes not limited to two digits.
QString minutes_seconds(qint64 ms) {
    // Only whole seconds count and the rest is dropped: 125999 ms gives 125 s, shown as "02:05",
    // and an hour (3600000 ms) shows as "60:00".
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// A position slider that goes where it is clicked, as players do, instead of
// a page towards the click; the handle is still dragged as usual.
class SeekSlider final : public QSlider {
public:
    using QSlider::QSlider;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        QStyleOptionSlider option;
        initStyleOption(&option);
        // The handle's rectangle as the current style lays it out, used to tell a press on the
        // handle from a press on the groove.
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        if (event->button() == Qt::LeftButton && !handle.contains(event->position().toPoint())) {
            // The handle's centre can only travel over the width minus the handle width. The span
            // is at least 1 so the value mapping always has a nonzero span. Example: width 200 and
            // handle 20 give a span of 180, so a click at x 110 gives at 100, which lands a 0 to
            // 9000 range on 5000.
            const int span = std::max(1, width() - handle.width());
            const int at = int(event->position().x()) - handle.width() / 2;
            // setValue emits valueChanged, so a click seeks through set_position just as a drag
            // does.
            setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), std::clamp(at, 0, span), span));
        }
        // Still called so the base slider sees the press, with the handle now already under the
        // pointer.
        QSlider::mousePressEvent(event);
    }
};

}  // namespace

// The volume is stored before build() because the volume slider's start value is read from it.
PreviewPane::PreviewPane(double volume, QWidget* parent) : QWidget(parent), saved_volume_(volume) {
    setObjectName(QStringLiteral("preview_pane"));
    build();
}

PreviewPane::~PreviewPane() {
    // The player goes before its video output, the sink inside the widgets:
    // destroyed right after a stop (a close while paused), the other way round
    // the multimedia back end corrupted the heap.
    delete media_player_;
    // Cleared so that anything reached while the children are destroyed finds no player; source()
    // then reports an empty URL.
    media_player_ = nullptr;
}

void PreviewPane::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    preview_header = new QLabel(QStringLiteral("Media Preview"), this);
    preview_header->setAlignment(Qt::AlignCenter);
    preview_header->setStyleSheet(styles::preview_header_style_sheet());
    layout->addWidget(preview_header);

    // Page order matters: 0 is the placeholder, 1 the video page and 2 the picture.
    // show_video_page() and ensure_media_player() address the video page by index 1.
    stacked_preview = new QStackedWidget;
    placeholder_label = new QLabel(QStringLiteral("Select a single video or image file to preview."));
    placeholder_label->setAlignment(Qt::AlignCenter);
    placeholder_label->setWordWrap(true);
    // Page 1 stands in for the video widget until the player is built.
    auto* video_page_stand_in = new QWidget;
    image_label = new QLabel;
    image_label->setAlignment(Qt::AlignCenter);
    stacked_preview->addWidget(placeholder_label);
    stacked_preview->addWidget(video_page_stand_in);
    stacked_preview->addWidget(image_label);
    preview_container = new AspectRatioWidget(stacked_preview, PORTRAIT_RATIO, this);
    layout->addWidget(preview_container, 1);
    // Their own sheets once they are inside the styled window: a widget with a
    // sheet of its own is polished again each time it moves to a new parent.
    stacked_preview->setStyleSheet(styles::preview_stack_style_sheet());
    placeholder_label->setStyleSheet(styles::placeholder_label_style_sheet());
    image_label->setStyleSheet(styles::image_label_style_sheet());

    // Position slider and time.
    auto* slider_row = new QHBoxLayout;
    // Values are milliseconds, the unit in which the player's position and duration arrive.
    slider = new SeekSlider(Qt::Horizontal, this);
    slider->setEnabled(false);
    // The arrow keys step a second, Page Up and Down five.
    slider->setSingleStep(1000);
    slider->setPageStep(5000);
    slider->setStyleSheet(styles::position_slider_style_sheet());
    // Every move the user makes (a drag, a click on the groove, the keys);
    // the pane's own updates are made with the signals blocked.
    connect(slider, &QSlider::valueChanged, this, &PreviewPane::set_position);
    time_label = new QLabel(QStringLiteral("00:00 / 00:00"), this);
    time_label->setStyleSheet(styles::time_label_style_sheet());
    slider_row->addWidget(slider);
    slider_row->addWidget(time_label);
    layout->addLayout(slider_row);

    // Transport and volume.
    auto* playback_row = new QHBoxLayout;
    btn_play = new QPushButton(this);
    btn_play->setIcon(icons_.play);
    // Play and stop start disabled; load() or set_transport() turns them on.
    btn_play->setEnabled(false);
    connect(btn_play, &QPushButton::clicked, this, &PreviewPane::play_pressed);
    btn_stop = new QPushButton(this);
    btn_stop->setIcon(icons_.stop);
    btn_stop->setEnabled(false);
    connect(btn_stop, &QPushButton::clicked, this, &PreviewPane::stop_pressed);
    btn_vol = new QToolButton(this);
    btn_vol->setIcon(icons_.volume);
    btn_vol->setCursor(Qt::PointingHandCursor);
    btn_vol->setToolTip(QStringLiteral("Mute / Unmute Audio"));
    btn_vol->setStyleSheet(styles::volume_button_style_sheet());
    connect(btn_vol, &QToolButton::clicked, this, &PreviewPane::mute_pressed);
    vol_slider = new QSlider(Qt::Horizontal, this);
    vol_slider->setRange(0, 100);
    // Rounded, not cut: 0.7 comes back from the audio output as 0.699999988.
    vol_slider->setValue(qRound(saved_volume_ * 100));
    vol_slider->setFixedWidth(80);
    vol_slider->setStyleSheet(styles::volume_slider_style_sheet());
    // This connects a signal to a signal, so the pane does not apply the volume itself; the window
    // decides and calls apply_volume().
    connect(vol_slider, &QSlider::valueChanged, this, &PreviewPane::volume_moved);
    playback_row->addWidget(btn_play);
    playback_row->addWidget(btn_stop);
    playback_row->addSpacing(10);
    playback_row->addWidget(btn_vol);
    playback_row->addWidget(vol_slider);
    playback_row->addStretch();
    layout->addLayout(playback_row);

    const std::pair<QObject*, const char*> parts[] = {
        {preview_header, "preview_header"}, {stacked_preview, "stacked_preview"},
        {placeholder_label, "placeholder_label"}, {image_label, "image_label"},
        {preview_container, "preview_container"}, {slider, "slider"},
        {time_label, "time_label"}, {btn_play, "btn_play"},
        {btn_stop, "btn_stop"}, {btn_vol, "btn_vol"},
        {vol_slider, "vol_slider"},
    };
    // Names are set in one pass after construction; the window finds the parts by these names.
    for (const auto& [part, name] : parts) part->setObjectName(QLatin1String(name));

    // What a screen reader says of the controls that show no text.
    set_playing(false);
    btn_stop->setToolTip(QStringLiteral("Stop"));
    btn_stop->setAccessibleName(QStringLiteral("Stop"));
    btn_vol->setAccessibleName(QStringLiteral("Mute"));
    // Kept equal to the tooltip; set_volume_button() keeps the two in step later.
    btn_vol->setAccessibleDescription(btn_vol->toolTip());
    btn_vol->setFocusPolicy(Qt::StrongFocus);
    slider->setAccessibleName(QStringLiteral("Position"));
    vol_slider->setAccessibleName(QStringLiteral("Volume"));
    preview_container->setAccessibleName(QStringLiteral("Preview"));
}

void PreviewPane::ensure_media_player(const Canvas& canvas, const OverlayGeometry& overlay) {
    // Runs only once. Later calls keep the existing player and view and ignore the frame they
    // pass.
    if (media_player_) return;
    // Without any audio device the player still shows pictures.
    QWidget* stand_in = stacked_preview->widget(1);
    // Remembered before the swap so the video page stays on screen if it was showing.
    const bool stand_in_current = stacked_preview->currentWidget() == stand_in;
    video_widget_ = new VideoFrameView;
    video_widget_->setObjectName(QStringLiteral("video_widget"));
    video_widget_->set_output_frame(canvas, overlay);
    stacked_preview->insertWidget(1, video_widget_);
    stacked_preview->removeWidget(stand_in);
    stand_in->deleteLater();
    if (stand_in_current) stacked_preview->setCurrentWidget(video_widget_);

    audio_output_ = new QAudioOutput(this);
    audio_output_->setObjectName(QStringLiteral("audio_output"));
    audio_output_->setMuted(false);
    // Starts from the remembered volume, not from the slider's current value.
    audio_output_->setVolume(static_cast<float>(saved_volume_));
    media_player_ = new QMediaPlayer(this);
    media_player_->setObjectName(QStringLiteral("media_player"));
    media_player_->setAudioOutput(audio_output_);
    media_player_->setVideoOutput(video_widget_->video_sink());
    connect(media_player_, &QMediaPlayer::sourceChanged, this, &PreviewPane::source_changed);
    connect(media_player_, &QMediaPlayer::positionChanged, this, &PreviewPane::on_position_changed);
    connect(media_player_, &QMediaPlayer::durationChanged, this, &PreviewPane::on_duration_changed);
    connect(media_player_, &QMediaPlayer::playbackStateChanged, this, &PreviewPane::on_playback_state_changed);
    connect(media_player_, &QMediaPlayer::mediaStatusChanged, this, &PreviewPane::on_media_status_changed);
    connect(media_player_, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& message) { emit player_error(message); });
}

// ---- Title and pages ----

void PreviewPane::set_title(const QString& text) { preview_header->setText(text); }

void PreviewPane::set_ratio(double width_over_height) { preview_container->set_ratio(width_over_height); }

void PreviewPane::show_placeholder() { stacked_preview->setCurrentWidget(placeholder_label); }

void PreviewPane::show_picture_page() { stacked_preview->setCurrentWidget(image_label); }

void PreviewPane::show_video_page() { stacked_preview->setCurrentIndex(1); }

void PreviewPane::clear_picture() {
    image_label->setStyleSheet(QString());
    // An empty text replaces whatever the label held, including a pixmap, so this also clears a
    // shown picture.
    image_label->setText(QString());
}

void PreviewPane::show_card(const QString& text, const QString& style_sheet) {
    image_label->setText(text);
    image_label->setAlignment(Qt::AlignCenter);
    image_label->setStyleSheet(style_sheet);
}

void PreviewPane::show_picture(const QPixmap& picture) { image_label->setPixmap(picture); }

QSize PreviewPane::picture_box() const {
    // Ten pixels smaller than the stack each way, but never under 10 by 10. A 400 by 700 stack
    // gives 390 by 690; a 15 by 5 stack gives 10 by 10.
    return {qMax(10, stacked_preview->width() - 10), qMax(10, stacked_preview->height() - 10)};
}

void PreviewPane::set_output_frame(const Canvas& canvas, const OverlayGeometry& overlay) {
    // Dropped before the view exists; ensure_media_player() gives the view its first frame when it
    // creates it.
    if (video_widget_) video_widget_->set_output_frame(canvas, overlay);
}

void PreviewPane::set_output_frame_shown(bool shown) {
    if (video_widget_) video_widget_->set_output_frame_shown(shown);
}

void PreviewPane::set_framing(const QString& framing) {
    if (video_widget_) video_widget_->set_framing(framing);
}

// ---- Playback ----

void PreviewPane::load(const QString& file, bool autoplay) {
    // The player must already exist, so ensure_media_player() has to have run first.
    show_video_page();
    // Set before the source so the flag is in place for whatever status report the new source
    // brings.
    autoplay_on_load_ = autoplay;
    media_player_->setSource(QUrl::fromLocalFile(file));
    btn_play->setEnabled(true);
    btn_stop->setEnabled(true);
    slider->setEnabled(true);
}

void PreviewPane::release() {
    if (!media_player_) return;
    media_player_->stop();
    media_player_->setSource(QUrl());  // also lets go of the file
}

bool PreviewPane::toggle_playback() {
    // Playing pauses, and paused or stopped with a source plays; with no source it returns false.
    // This also needs the player to exist.
    if (media_player_->playbackState() == QMediaPlayer::PlayingState) {
        media_player_->pause();
        return true;
    }
    if (media_player_->source().isEmpty()) return false;
    media_player_->play();
    return true;
}

void PreviewPane::stop_playback() {
    release();
    btn_stop->setEnabled(false);
    slider->setEnabled(false);
}

QUrl PreviewPane::source() const { return media_player_ ? media_player_->source() : QUrl(); }

void PreviewPane::set_transport(bool play_enabled, bool stop_enabled) {
    btn_play->setEnabled(play_enabled);
    btn_stop->setEnabled(stop_enabled);
    slider->setEnabled(stop_enabled);
}

void PreviewPane::lock_for_stitch(bool stitching) {
    vol_slider->setEnabled(!stitching);
    // Unlocking gives back only the volume slider; the transport stays off until set_transport()
    // is called again.
    if (stitching) set_transport(false, false);
}

void PreviewPane::set_time_text(const QString& text) { time_label->setText(text); }

QString PreviewPane::time_text() const { return time_label->text(); }

void PreviewPane::set_position(int position) {
    // Reached from the slider's valueChanged. In whole-video mode the player is not moved and the
    // window gets the position instead. Outside that mode, moves made before the player exists are
    // ignored.
    if (whole_video_mode_) emit seek_requested(position);
    else if (media_player_) media_player_->setPosition(position);
}

void PreviewPane::on_position_changed(qint64 position) {
    {
        // Blocked so the player's own progress does not come back through set_position() as a seek
        // to where it already is.
        const QSignalBlocker blocker(slider);
        slider->setValue(static_cast<int>(position));
    }
    update_time_label(position, media_player_ ? media_player_->duration() : 0);
}

void PreviewPane::on_duration_changed(qint64 duration) {
    {
        const QSignalBlocker blocker(slider);
        // The range spans the duration in milliseconds and is set with the signals blocked for the
        // same reason. The label then pairs it with the player's current position.
        slider->setRange(0, static_cast<int>(duration));
    }
    update_time_label(media_player_ ? media_player_->position() : 0, duration);
}

void PreviewPane::on_playback_state_changed(QMediaPlayer::PlaybackState state) {
    set_playing(state == QMediaPlayer::PlayingState);
}

void PreviewPane::on_media_status_changed(QMediaPlayer::MediaStatus status) {
    // valueToKey() returns null for a value the enum does not name, and such a value is logged as
    // "Unknown".
    const char* name = QMetaEnum::fromType<QMediaPlayer::MediaStatus>().valueToKey(status);
    log_info("Media player status changed: %s", QString::fromLatin1(name ? name : "Unknown"));
    if (status == QMediaPlayer::EndOfMedia) {
        emit ended();
    } else if (status == QMediaPlayer::LoadedMedia && autoplay_on_load_) {
        // Cleared first, so later LoadedMedia reports for the same file do not start it again;
        // autoplay fires once per load().
        autoplay_on_load_ = false;
        log_info("Autoplay triggered on LoadedMedia status.");
        media_player_->play();
    }
}

void PreviewPane::update_time_label(qint64 position, qint64 duration) {
    // Example: 65000 and 185000 ms give "01:05 / 03:05".
    time_label->setText(minutes_seconds(position) + QStringLiteral(" / ") + minutes_seconds(duration));
}

// ---- The whole-video mode ----

void PreviewPane::set_whole_video_mode(bool on) {
    whole_video_mode_ = on;
    // Turning the mode on hides the view's output frame, shows the video page and enables the
    // transport. Turning it off only clears the flag and leaves the page, the frame and the
    // transport as they are.
    if (video_widget_ && on) video_widget_->set_output_frame_shown(false);
    if (on) {
        show_video_page();
        set_transport(true, true);
    }
}

void PreviewPane::show_frame(const QImage& frame) {
    // Frames handed in before the view exists are dropped, and the page is switched only when
    // another page is showing.
    if (!video_widget_) return;
    if (stacked_preview->currentWidget() != video_widget_) show_video_page();
    video_widget_->show_image(frame);
}

void PreviewPane::show_whole_position(qint64 position, qint64 duration) {
    {
        const QSignalBlocker blocker(slider);
        // Range and value are set with the slider's signals blocked, so these updates never come
        // back as seek_requested.
        slider->setRange(0, static_cast<int>(duration));
        // A slider held by the user stays where it is held.
        if (!slider->isSliderDown()) slider->setValue(static_cast<int>(position));
    }
    // The label follows the reported position even while the slider is held.
    update_time_label(position, duration);
}

void PreviewPane::set_playing(bool playing) {
    // The button says what a press does, to the eye and to a screen reader.
    btn_play->setIcon(playing ? icons_.pause : icons_.play);
    const QString does = playing ? QStringLiteral("Pause") : QStringLiteral("Play");
    btn_play->setToolTip(does);
    btn_play->setAccessibleName(does);
}

// ---- Volume ----

int PreviewPane::volume_slider_value() const { return vol_slider->value(); }

void PreviewPane::set_volume_slider_value(int value) { vol_slider->setValue(value); }

void PreviewPane::apply_volume(int value) {
    if (!audio_output_) return;
    // Zero or below mutes and sets the volume to 0; otherwise the volume is value / 100, so 70
    // gives 0.7. The call is ignored before the audio output exists.
    audio_output_->setMuted(value <= 0);
    audio_output_->setVolume(value <= 0 ? 0.0f : static_cast<float>(value) / 100.0f);
}

double PreviewPane::volume() const {
    // Closed before the player was built: the volume is still the stored one.
    return audio_output_ ? static_cast<double>(audio_output_->volume()) : saved_volume_;
}

void PreviewPane::set_volume_button(const QIcon& icon, const QString& tool_tip) {
    btn_vol->setIcon(icon);
    btn_vol->setToolTip(tool_tip);
    btn_vol->setAccessibleDescription(tool_tip);
}

}  // namespace qw
