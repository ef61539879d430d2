#include "ui/overlay_preview.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QSize>

#include <algorithm>
#include <cmath>

namespace qw {

OverlayGeometry overlay_geometry(const QString& typed_text, const QString& font_family, const Canvas& canvas) {
    OverlayGeometry g;
    g.text = overlay_drawn_text(typed_text);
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
    const double x = (canvas.width - g.text_width) / 2.0;
    const double y = canvas.height - text_h - kOverlayBottomMargin;
    g.ink = QRectF(x, y, g.text_width, text_h);
    g.box = g.ink.adjusted(-kOverlayBoxBorder, -kOverlayBoxBorder, kOverlayBoxBorder, kOverlayBoxBorder);
    g.baseline = QPointF(x, y - tight.top());
    g.cut_off = g.text_width > canvas.width;
    return g;
}

void draw_overlay(QPainter& painter, const OverlayGeometry& overlay, double scale) {
    if (overlay.text.isEmpty() || !(scale > 0)) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.scale(scale, scale);
    painter.fillRect(overlay.box, QColor(0, 0, 0, 128));
    painter.setFont(overlay.font);
    painter.setPen(Qt::white);
    painter.drawText(overlay.baseline, overlay.text);
    painter.restore();
}

QImage output_frame_preview(const QImage& picture, const Canvas& canvas, const QSize& box,
                            const OverlayGeometry& overlay) {
    const double scale = std::min(double(box.width()) / canvas.width, double(box.height()) / canvas.height);
    const QSize size(std::max(1, int(std::lround(canvas.width * scale))),
                     std::max(1, int(std::lround(canvas.height * scale))));
    QImage frame(size, QImage::Format_RGB32);
    frame.fill(Qt::black);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (!picture.isNull()) {
        const QSize fitted = picture.size().scaled(size, Qt::KeepAspectRatio);
        painter.drawImage(QRect(QPoint((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2), fitted),
                          picture);
    }
    draw_overlay(painter, overlay, scale);
    painter.end();
    return frame;
}

}  // namespace qw
