// QuiltwickWindow: the custom audio track panel. Not built yet: the buttons are
// wired and these do nothing visible.
#include "ui/quiltwick_window.h"

namespace qw {

void QuiltwickWindow::browse_audio_clicked() {}
void QuiltwickWindow::clear_audio_clicked() {}

}  // namespace qw
