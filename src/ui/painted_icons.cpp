/*
 * Paints the window's icons with QPainter on transparent square pixmaps. paint_icon prepares each
 * canvas and runs a drawing lambda on it. The helpers draw the parts that several icons share: the
 * rounded frame, the two transition halves and the speaker outline. Helpers leave their last pen
 * and brush set, so what the caller draws next depends on the order of calls. Coordinates are
 * whole pixels in a 24 or 16 pixel square.
 */
#include "ui/painted_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>
#include <initializer_list>

namespace qw {

namespace {

const QColor kWhite(0xff, 0xff, 0xff);
const QColor kOutline(0x22, 0x22, 0x22);
const QColor kFrame(0x44, 0x44, 0x44);
const QColor kBlue(0x00, 0x78, 0xd4);
const QColor kGreen(0x10, 0x7c, 0x41);
const QColor kRed(0xff, 0x55, 0x55);

// Every icon: a transparent canvas, an antialiased painter, the shapes.
QIcon paint_icon(int size, const std::function<void(QPainter&)>& draw) {
    // A ratio of 1 makes the pixmap's pixels match the drawing coordinates, so a 24 canvas holds
    // shapes up to 24 wide.
    QPixmap pixmap(size, size);
    pixmap.setDevicePixelRatio(1.0);
    // Filled before painting so everything the shapes leave untouched stays see-through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    draw(painter);
    // Ended before the pixmap is wrapped, so every shape is on it.
    painter.end();
    return QIcon(pixmap);
}

// The first point starts the outline and each later one extends it. closeSubpath then joins the
// last point back to the first, so a triangle needs only its three corners.
QPainterPath closed_path(std::initializer_list<QPoint> points) {
    QPainterPath path;
    bool first = true;
    for (const QPoint& p : points) {
        if (first) path.moveTo(p);
        else path.lineTo(p);
        first = false;
    }
    path.closeSubpath();
    return path;
}

// The frame shared by the video and image icons.
void draw_rounded_frame(QPainter& p) {
    p.setBrush(kFrame);
    p.setPen(QPen(kOutline, 1));
    p.drawRoundedRect(QRect(0, 0, 24, 24), 3, 3, Qt::AbsoluteSize);
}

// The blue and green halves shared by the three transition icons; leaves the
// white 2-pixel pen set for the mark drawn on top.
void draw_transition_halves(QPainter& p) {
    p.setPen(QPen(kOutline, 1));
    p.setBrush(kBlue);
    // The two 12 by 18 halves meet at x 12, leaving 3 transparent pixels above and below.
    p.drawRect(QRect(0, 3, 12, 18));
    p.setBrush(kGreen);
    p.drawRect(QRect(12, 3, 12, 18));
    p.setPen(QPen(kWhite, 2));
}

QPainterPath speaker_path() { return closed_path({{2, 5}, {5, 5}, {9, 2}, {9, 14}, {5, 11}, {2, 11}}); }

}  // namespace

QIcon create_video_icon() {
    return paint_icon(24, [](QPainter& p) {
        draw_rounded_frame(p);
        p.setBrush(kWhite);
        p.setPen(Qt::NoPen);
        // Five film holes sit 5 pixels apart along the top and bottom edges. The blue picture
        // below is centred: 4 pixels in from each side and 7 from the top and bottom.
        for (int x : {2, 7, 12, 17, 22}) {
            p.drawRect(QRect(x, 2, 2, 3));
            p.drawRect(QRect(x, 19, 2, 3));
        }
        p.setBrush(kBlue);
        p.drawRect(QRect(4, 7, 16, 10));
    });
}

QIcon create_image_icon() {
    return paint_icon(24, [](QPainter& p) {
        draw_rounded_frame(p);
        // The outline pen from draw_rounded_frame is still set, so the grey ground, the hill and
        // the circle are all outlined.
        p.setBrush(QColor(0xe1, 0xe1, 0xe1));
        p.drawRect(QRect(2, 2, 20, 20));
        p.setBrush(kGreen);
        p.drawPath(closed_path({{2, 22}, {9, 11}, {15, 17}, {22, 22}}));
        p.setBrush(QColor(0xff, 0xb9, 0x00));
        p.drawEllipse(QRect(14, 6, 4, 4));
    });
}

QIcon create_fade_in_icon() {
    return paint_icon(24, [](QPainter& p) {
        draw_transition_halves(p);
        // An arrow along the middle row with its head at the right end; the fade-out icon puts the
        // head at the left end.
        p.drawLine(QPoint(6, 12), QPoint(18, 12));
        p.drawLine(QPoint(15, 9), QPoint(18, 12));
        p.drawLine(QPoint(15, 15), QPoint(18, 12));
    });
}

QIcon create_fade_out_icon() {
    return paint_icon(24, [](QPainter& p) {
        draw_transition_halves(p);
        p.drawLine(QPoint(6, 12), QPoint(18, 12));
        p.drawLine(QPoint(9, 9), QPoint(6, 12));
        p.drawLine(QPoint(9, 15), QPoint(6, 12));
    });
}

QIcon create_cross_fade_icon() {
    return paint_icon(24, [](QPainter& p) {
        draw_transition_halves(p);
        p.drawLine(QPoint(8, 8), QPoint(16, 16));
        p.drawLine(QPoint(16, 8), QPoint(8, 16));
    });
}

QIcon create_play_icon() {
    return paint_icon(16, [](QPainter& p) {
        p.setBrush(kWhite);
        p.setPen(Qt::NoPen);
        // The tip at (13, 8) is level with the middle of the base, which runs from 2 to 14.
        p.drawPath(closed_path({{4, 2}, {13, 8}, {4, 14}}));
    });
}

QIcon create_pause_icon() {
    return paint_icon(16, [](QPainter& p) {
        p.setBrush(kWhite);
        p.setPen(Qt::NoPen);
        p.drawRect(QRect(4, 2, 3, 12));
        p.drawRect(QRect(9, 2, 3, 12));
    });
}

QIcon create_stop_icon() {
    return paint_icon(16, [](QPainter& p) {
        p.setBrush(kWhite);
        p.setPen(Qt::NoPen);
        p.drawRect(QRect(3, 3, 10, 10));
    });
}

QIcon create_volume_icon() {
    return paint_icon(16, [](QPainter& p) {
        p.setBrush(kWhite);
        p.setPen(Qt::NoPen);
        p.drawPath(speaker_path());
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kWhite, 1.5));
        // Angles are in sixteenths of a degree, so each arc starts at -30 degrees and sweeps 60,
        // to the right of the speaker. Both arcs share the centre (10, 8), the speaker's own
        // vertical middle.
        p.drawArc(QRect(6, 4, 8, 8), -480, 960);
        p.drawArc(QRect(4, 2, 12, 12), -480, 960);
    });
}

QIcon create_mute_icon() {
    return paint_icon(16, [](QPainter& p) {
        p.setBrush(kRed);
        p.setPen(Qt::NoPen);
        p.drawPath(speaker_path());
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kRed, 2));
        // A cross of two diagonals to the right of the speaker, centred at (13, 7).
        p.drawLine(QPoint(11, 5), QPoint(15, 9));
        p.drawLine(QPoint(15, 5), QPoint(11, 9));
    });
}

}  // namespace qw
