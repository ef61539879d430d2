#include "ui/video_frame_view.h"

#include "project/framing.h"

#include <QPaintEvent>
#include <QPainter>

namespace qw {

VideoFrameView::VideoFrameView(QWidget* parent) : QWidget(parent), _sink(new QVideoSink(this)) {
    // Every pixel is painted here: nothing behind needs drawing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(_sink, &QVideoSink::videoFrameChanged, this, &VideoFrameView::take_frame);
}

void VideoFrameView::set_output_frame(const Canvas& canvas, const OverlayGeometry& overlay) {
    _canvas = canvas;
    _overlay = overlay;
    if (_output_shown) update();
}

void VideoFrameView::set_output_frame_shown(bool shown) {
    if (_output_shown == shown) return;
    _output_shown = shown;
    update();
}

bool VideoFrameView::draws_overlay() const {
    // Fitted on black with no text, a frame is just the picture fitted.
    return _output_shown && (!_overlay.text.isEmpty() || framing_value(_framing) != FIT_FRAMING);
}

void VideoFrameView::set_framing(const QString& framing) {
    if (_framing == framing) return;
    _framing = framing;
    update();
}

void VideoFrameView::take_frame(const QVideoFrame& frame) {
    // Only kept here: frames that come faster than the screen is painted are
    // dropped unconverted.
    _frame = frame;
    _picture_stale = true;
    update();
}

void VideoFrameView::show_image(const QImage& image) {
    _frame = QVideoFrame();
    _picture = image;
    _picture_stale = false;
    update();
}

void VideoFrameView::paintEvent(QPaintEvent*) {
    if (_picture_stale) {
        _picture = _frame.isValid() ? _frame.toImage() : QImage();
        _picture_stale = false;
    }
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    // No picture (none yet, or the player let go of it): only black.
    if (_picture.isNull()) return;
    if (draws_overlay()) {
        paint_output_frame(painter, rect(), _picture, _canvas, _overlay, _framing);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(centred_fit(_picture.size(), rect()), _picture);
}

}  // namespace qw
