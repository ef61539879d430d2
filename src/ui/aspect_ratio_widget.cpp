/*
 * Keeps a single child widget centred at a fixed width/height ratio: aspect_fit_rect computes the
 * largest rectangle of that ratio that fits, and update_geometry applies it after every resize and
 * every ratio change. The child is held through a QPointer, so once it is deleted the layout does
 * nothing.
 */
#include "ui/aspect_ratio_widget.h"

#include <QResizeEvent>

namespace qw {

std::optional<QRect> aspect_fit_rect(int w, int h, double ratio) {
    if (w <= 0 || h <= 0) return std::nullopt;
    int child_w = w;
    int child_h = h;
    // For a 400 x 300 area at 16:9, 400/300 = 1.33 is not wider than 1.78, so the height is cut
    // instead: int(400 / 1.78) = 225, giving the rect (0, 37, 400, 225).
    if (static_cast<double>(w) / h > ratio) child_w = static_cast<int>(h * ratio);
    else child_h = static_cast<int>(w / ratio);
    return QRect((w - child_w) / 2, (h - child_h) / 2, child_w, child_h);
}

AspectRatioWidget::AspectRatioWidget(QWidget* child, double ratio, QWidget* parent)
    : QWidget(parent), _child(child), _ratio(ratio) {
    if (_child) _child->setParent(this);
}

void AspectRatioWidget::set_ratio(double ratio) {
    _ratio = ratio;
    update_geometry();
}

void AspectRatioWidget::update_geometry() {
    if (!_child) return;
    if (const auto rect = aspect_fit_rect(width(), height(), _ratio)) _child->setGeometry(*rect);
}

void AspectRatioWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update_geometry();
}

}  // namespace qw

#include "moc_aspect_ratio_widget.cpp"  // compiled here rather than in a file of its own
