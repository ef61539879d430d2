/*
 * Computes where the text overlay sits in output-frame pixels and paints a scaled preview of an
 * output frame with that overlay. overlay_geometry measures the text once per text, font and
 * canvas. paint_output_frame (into a widget area) and output_frame_preview (into a new image) both
 * pick the largest scale at which the canvas fits, then share paint_frame. paint_frame fills the
 * frame black, draws the picture through framed_picture, and draws the overlay with the same
 * scale, so the overlay keeps its place relative to the frame at any preview size.
 */
#include "ui/overlay_preview.h"

#include "project/framing.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSize>

#include <algorithm>
#include <cmath>

namespace qw {

OverlayGeometry overlay_geometry(const QString& typed_text, const QString& font_family, const Canvas& canvas) {
    OverlayGeometry g;
    g.text = overlay_drawn_text(typed_text);
    // Nothing to draw: the default geometry has empty text, and draw_overlay skips it.
    if (g.text.isEmpty()) return g;
    g.font = QFont(font_family);
    // drawtext's fontsize is the em in pixels, as a pixel size is here.
    g.font.setPixelSize(kOverlayFontSize);
    g.font.setKerning(true);
    const QFontMetricsF metrics(g.font);
    // drawtext's text_w is the glyphs' advances; its text_h the height of
    // their inked boxes, whose top it puts at y.
    g.text_width = metrics.horizontalAdvance(g.text);
    const QRectF tight = metrics.tightBoundingRect(g.text);
    const double text_h = tight.height();
    // Centred on the advance width; with a 1920 wide canvas and 400 of text, x is 760.
    const double x = (canvas.width - g.text_width) / 2.0;
    // Places the bottom of the inked box kOverlayBottomMargin above the frame's bottom edge.
    const double y = canvas.height - text_h - kOverlayBottomMargin;
    g.ink = QRectF(x, y, g.text_width, text_h);
    g.box = g.ink.adjusted(-kOverlayBoxBorder, -kOverlayBoxBorder, kOverlayBoxBorder, kOverlayBoxBorder);
    // tight.top() is negative for glyphs rising above the baseline, so for y 1000 and a top of -30
    // the baseline lands at 1030 and the ink starts at y.
    g.baseline = QPointF(x, y - tight.top());
    // Only the width can overflow; x is then negative and the text spills past both sides equally.
    g.cut_off = g.text_width > canvas.width;
    return g;
}

void draw_overlay(QPainter& painter, const OverlayGeometry& overlay, double scale) {
    // The negated test also rejects a NaN scale.
    if (overlay.text.isEmpty() || !(scale > 0)) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // The geometry is in output pixels, so scaling the painter maps it onto the preview's size.
    painter.scale(scale, scale);
    painter.fillRect(overlay.box, QColor(0, 0, 0, 128));
    painter.setFont(overlay.font);
    painter.setPen(Qt::white);
    painter.drawText(overlay.baseline, overlay.text);
    painter.restore();
}

QRect centred_fit(const QSize& size, const QRect& area) {
    // The remainder of an odd difference goes to the right or bottom; 100x50 in a 200x200 area
    // becomes 200x100 placed 50 down.
    const QSize fitted = size.scaled(area.size(), Qt::KeepAspectRatio);
    return {area.topLeft() + QPoint((area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2),
            fitted};
}

namespace {

double fit_scale(const Canvas& canvas, const QSize& box) {
    // The smaller ratio keeps the whole canvas inside; 1920x1080 in 480x480 gives min(0.25, 0.444)
    // = 0.25.
    return std::min(double(box.width()) / canvas.width, double(box.height()) / canvas.height);
}

// The output frame's size in device pixels at `scale`, never empty.
QSize scaled_frame_size(const Canvas& canvas, double scale) {
    // Rounded, and at least one pixel each way; the example above gives 480x270.
    return {std::max(1, int(std::lround(canvas.width * scale))), std::max(1, int(std::lround(canvas.height * scale)))};
}

// `frame`: where the output frame lands on the device, `scale` its size over the output's.
void paint_frame(QPainter& painter, const QRect& frame, double scale, const QImage& source,
                 const OverlayGeometry& overlay, const QString& framing) {
    painter.save();
    painter.fillRect(frame, Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QImage picture = framed_picture(source, frame.size(), framing);
    if (!picture.isNull()) painter.drawImage(centred_fit(picture.size(), frame), picture);
    // Moved to the frame's corner so the overlay's output coordinates start there.
    painter.translate(frame.topLeft());
    draw_overlay(painter, overlay, scale);
    painter.restore();
}

}  // namespace

void paint_output_frame(QPainter& painter, const QRect& area, const QImage& picture, const Canvas& canvas,
                        const OverlayGeometry& overlay, const QString& framing) {
    // Also keeps fit_scale from dividing by a zero canvas size.
    if (area.isEmpty() || canvas.width <= 0 || canvas.height <= 0) return;
    const double scale = fit_scale(canvas, area.size());
    const QSize size = scaled_frame_size(canvas, scale);
    // The frame is centred in the area, leaving the rest of the area unpainted.
    const QPoint corner = area.topLeft() + QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
    paint_frame(painter, QRect(corner, size), scale, picture, overlay, framing);
}

QImage output_frame_preview(const QImage& picture, const Canvas& canvas, const QSize& box,
                            const OverlayGeometry& overlay, const QString& framing) {
    const double scale = fit_scale(canvas, box);
    // The whole image is covered by paint_frame's black fill, so no undefined pixels remain.
    QImage frame(scaled_frame_size(canvas, scale), QImage::Format_RGB32);
    QPainter painter(&frame);
    paint_frame(painter, frame.rect(), scale, picture, overlay, framing);
    painter.end();
    return frame;
}

QImage framed_picture(const QImage& picture, const QSize& size, const QString& framing) {
    // Any other framing returns the picture as it is, and paint_frame fits it inside black
    // borders.
    if (picture.isNull() || size.isEmpty() || (framing != FILL_FRAMING && framing != BLUR_FRAMING)) return picture;
    // Scaled to cover `to`, cut at the centre.
    const auto cover = [&picture](const QSize& to, Qt::TransformationMode mode) {
        // Expanding keeps the aspect ratio while covering both sides, and the copy cuts away the
        // overflow evenly on each side.
        const QImage scaled = picture.scaled(to, Qt::KeepAspectRatioByExpanding, mode);
        return scaled.copy((scaled.width() - to.width()) / 2, (scaled.height() - to.height()) / 2, to.width(),
                           to.height());
    };
    if (framing == FILL_FRAMING) return cover(size, Qt::SmoothTransformation);
    // As the stitch makes it: an eighth of the size covered, blurred back up,
    // darkened; the picture fitted over it.
    const QSize small(std::max(2, size.width() / 8), std::max(2, size.height() / 8));
    QImage frame = cover(small, Qt::SmoothTransformation)
                       .scaled(std::max(1, small.width() / 6), std::max(1, small.height() / 6), Qt::IgnoreAspectRatio,
                               Qt::SmoothTransformation)
                       .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_RGB32);
    QPainter painter(&frame);
    // A black of alpha 105 darkens the blurred backdrop.
    painter.fillRect(frame.rect(), QColor(0, 0, 0, 105));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The whole picture is fitted over the centre of the backdrop, not cropped.
    painter.drawImage(centred_fit(picture.size(), frame.rect()), picture);
    painter.end();
    return frame;
}

}  // namespace qw
