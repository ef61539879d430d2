// QuiltwickWindow: starting, cancelling and finishing a stitch, saving the
// result, and the frame-rate checks. Not built yet: the controls and the timer
// are wired and these do nothing visible.
#include "ui/quiltwick_window.h"

namespace qw {

void QuiltwickWindow::stitch_videos() {}
void QuiltwickWindow::cancel_stitch() {}
void QuiltwickWindow::on_stitch_finished(bool, const QString&) {}
void QuiltwickWindow::save_stitched_video() {}
void QuiltwickWindow::check_uploaded_frame_rates() {}

}  // namespace qw
