#pragma once

#include "stitch/stitch_commands.h"
#include "ui/overlay_preview.h"

#include <QImage>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWidget>

namespace qw {

// The preview's video page: paints the frames a media player hands to its sink,
// fitted and centred on black. While it is told to, it shows each frame as the
// output frame it becomes instead: fitted and padded on black in the output's
// shape, the overlay on top, as the still preview does.
// GUI thread only; the sink is its child.
class VideoFrameView final : public QWidget {
    Q_OBJECT

public:
    explicit VideoFrameView(QWidget* parent = nullptr);

    // What QMediaPlayer::setVideoOutput takes.
    QVideoSink* video_sink() const { return _sink; }

    // The output's shape and the overlay (measured once by the caller), kept
    // until they change.
    void set_output_frame(const Canvas& canvas, const OverlayGeometry& overlay);
    // On: frames (the one shown too) appear as the output frames they become
    // when there is overlay text. Off, or without text: just fitted.
    void set_output_frame_shown(bool shown);
    // How the clip fills the output frame while it is shown ("fill", "blur";
    // else fitted with black bars).
    void set_framing(const QString& framing);
    bool draws_overlay() const;

    // Shows a picture made elsewhere (the whole-video preview's frames, already
    // the output frame) until the sink hands over the next one.
    void show_image(const QImage& image);

    // The sink has handed over a picture (the next paint shows it).
    bool has_frame() const { return _frame.isValid(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void take_frame(const QVideoFrame& frame);

    QVideoSink* _sink = nullptr;
    QVideoFrame _frame;           // the latest from the sink
    QImage _picture;              // _frame converted, once, by the first paint that shows it
    bool _picture_stale = false;  // _frame is newer than _picture
    Canvas _canvas;
    OverlayGeometry _overlay;
    bool _output_shown = false;
    QString _framing;
};

}  // namespace qw
