// QuiltwickWindow: the operating system's master mute, the update check, the
// About dialog and the desktop shortcut. Not built yet: the timers and controls
// are wired and these do nothing visible.
#include "ui/quiltwick_window.h"

namespace qw {

void QuiltwickWindow::check_system_master_audio_state() {}
void QuiltwickWindow::start_update_check() {}
void QuiltwickWindow::show_about_dialog() {}
void QuiltwickWindow::add_desktop_shortcut() {}

}  // namespace qw
