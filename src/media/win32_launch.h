#pragma once

// Windows API layer for child-process creation; free of Qt so that it builds
// with a plain MinGW compiler too.
#include <windows.h>

namespace qw::win32 {

// Adds CREATE_NO_WINDOW to the creation flags; with hidden_startup_info also
// sets STARTF_USESHOWWINDOW with wShowWindow 0 (SW_HIDE) in the start-up information.
void apply_no_window(unsigned long* creation_flags, STARTUPINFOW* startup_info, bool hidden_startup_info);

}  // namespace qw::win32
