#pragma once

#include "shell/startup_platform.h"

#include <QtGlobal>

class QProcess;

namespace qw {

// Sets the operating system's launch flags of a child process, one
// implementation file per operating system, chosen by CMake:
// - no console window (Windows: CREATE_NO_WINDOW, and with hidden_startup_info
//   also STARTF_USESHOWWINDOW with the show value 0);
// - the child ends when this program ends, however it ends (a crash, kill -9,
//   an out-of-memory kill, a closed terminal): Linux sets the parent-death
//   signal SIGKILL in the child before exec; macOS and other POSIX systems
//   give the child a watchdog (process_lifetime.h); Windows creates the child
//   inside a job object that kills its processes when the program's handle
//   to it closes.
void apply_platform_launch_flags(QProcess& process, bool hidden_startup_info);

// True while a process with this id exists and has not ended (a process that
// has ended but was not yet collected by its parent counts as ended where the
// system tells). A process of another user counts as running.
inline bool process_is_running(qint64 pid) { return platform::process_is_running(pid); }

}  // namespace qw
