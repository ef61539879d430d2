#pragma once

class QProcess;

namespace qw {

// Sets the operating system's launch flags that keep a console window from
// opening (Windows: CREATE_NO_WINDOW, and with hidden_startup_info also
// STARTF_USESHOWWINDOW with the show value 0). Does nothing on other systems.
// One implementation file per operating system, chosen by CMake.
void apply_platform_launch_flags(QProcess& process, bool hidden_startup_info);

}  // namespace qw
