#pragma once

#include "stitch/stitch_commands.h"

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

class QImage;
class QPainter;
class QRect;
class QSize;

// Where and how the stitch burns the text overlay into a frame of the output,
// in the output's pixels, so that the preview can draw the same at its scale.
// Measured with the font the stitch names; needs a GUI application (fonts).
namespace qw {

struct OverlayGeometry {
    QString text;        // what is drawn (empty: nothing)
    QFont font;          // the stitch's font at kOverlayFontSize pixels
    double text_width = 0.0;
    QRectF ink;          // the text's inked area (drawtext's text_w by its text_h)
    QRectF box;          // the half-black box around it
    QPointF baseline;    // where the text's baseline starts
    bool cut_off = false;  // the text is wider than the frame
};

OverlayGeometry overlay_geometry(const QString& typed_text, const QString& font_family, const Canvas& canvas);

// Draws the overlay onto a painter whose device shows the output frame scaled
// by `scale` (frame pixel x is device pixel x * scale).
void draw_overlay(QPainter& painter, const OverlayGeometry& overlay, double scale);

// `size` scaled to fit `area`, its shape kept, centred in it.
QRect centred_fit(const QSize& size, const QRect& area);

// Paints one output frame fitted and centred in `area`: black in the output's
// shape, the picture fitted and centred in it as the stitch pads it, and the
// overlay on top. Measures nothing: cheap enough for every video frame.
void paint_output_frame(QPainter& painter, const QRect& area, const QImage& picture, const Canvas& canvas,
                        const OverlayGeometry& overlay, const QString& framing = QString());

// A preview of one output frame that fits `box`: the picture fitted and
// centred on black in the output's shape, as the stitch pads it, with the
// overlay on top.
// framing ("fill", "blur"; else fitted on black) frames the picture as the
// stitch does.
QImage output_frame_preview(const QImage& picture, const Canvas& canvas, const QSize& box,
                            const OverlayGeometry& overlay, const QString& framing = QString());

// The picture as one frame of `size` in the output: scaled to cover it and cut
// at the centre ("fill"), or fitted over a blurred, darkened copy covering it
// ("blur"); anything else gives the picture as it is (fitted on black later).
QImage framed_picture(const QImage& picture, const QSize& size, const QString& framing);

// The field's warning for a text that does not fit.
inline constexpr char kOverlayCutOffWarning[] = "The text is wider than the video and will be cut off";

}  // namespace qw
