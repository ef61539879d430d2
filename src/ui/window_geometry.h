#pragma once

#include <QRect>
#include <QSize>

namespace qw {

// The window's size on a first start (no stored geometry). `needed` is what
// its panels need at their default split (the left panel's controls and a
// 400 px preview); `available` is the screen's area without panels and docks.
// On a screen with room the window opens larger, so that the queue shows more
// than a handful of rows and the preview is bigger: about three quarters of
// the screen's width and nine tenths of its height, up to 1600 x 1000. It is
// never narrower than `needed` and never smaller than `minimum`; on a screen
// shorter than `needed` it keeps to the screen's height (the left panel
// scrolls).
QSize first_start_size(QSize needed, QSize minimum, QRect available);

// A restored window's frame made to fit the screen's available area: no
// larger than it (but not below `minimum`), and moved inside it so that the
// title bar and every edge can be reached. A frame that fits stays as it is.
QRect fitted_frame(QRect frame, QSize minimum, QRect available);

}  // namespace qw
