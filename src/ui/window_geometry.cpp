#include "ui/window_geometry.h"

#include <algorithm>

namespace qw {

namespace {

// Beyond this the window only spreads its controls out.
constexpr QSize LARGEST_FIRST_SIZE{1600, 1000};

}  // namespace

QSize first_start_size(QSize needed, QSize minimum, QRect available) {
    const QSize floor = needed.expandedTo(minimum);
    if (!available.isValid()) return floor;
    const int width = std::min(available.width() * 3 / 4, LARGEST_FIRST_SIZE.width());
    const int height = std::min(available.height() * 9 / 10, LARGEST_FIRST_SIZE.height());
    QSize size = QSize(width, height).expandedTo(floor);
    // On a screen shorter than the panels the left panel scrolls: the window
    // keeps to the screen's height, though not below its minimum.
    size.setHeight(std::min(size.height(), std::max(minimum.height(), available.height())));
    return size;
}

QRect fitted_frame(QRect frame, QSize minimum, QRect available) {
    if (!available.isValid() || available.contains(frame)) return frame;
    const int width = std::max(minimum.width(), std::min(frame.width(), available.width()));
    const int height = std::max(minimum.height(), std::min(frame.height(), available.height()));
    // Inside the area where it can be; the top left first, so that the title bar stays reachable.
    const int x = std::max(available.left(), std::min(frame.left(), available.right() + 1 - width));
    const int y = std::max(available.top(), std::min(frame.top(), available.bottom() + 1 - height));
    return {x, y, width, height};
}

}  // namespace qw
