#pragma once

class QWidget;

namespace qw {

// "Add Desktop Shortcut": creates or replaces the launcher on the desktop (see
// desktop/desktop_shortcut.h). With a parent, the outcome is shown in a message
// box on it. A failure is logged at ERROR. Blocks the GUI thread while it runs.
bool create_desktop_shortcut(QWidget* parent = nullptr);

}  // namespace qw
