/*
 * Sets the Windows flags that keep a child process from opening a window; a null pointer is
 * skipped.
 */
#include "media/win32_launch.h"

namespace qw::win32 {

void apply_no_window(unsigned long* creation_flags, STARTUPINFOW* startup_info, bool hidden_startup_info) {
    if (creation_flags) *creation_flags |= CREATE_NO_WINDOW;
    if (hidden_startup_info && startup_info) {
        startup_info->dwFlags |= STARTF_USESHOWWINDOW;
        startup_info->wShowWindow = 0;  // SW_HIDE
    }
}

}  // namespace qw::win32
