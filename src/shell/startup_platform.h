#pragma once

#include <string>

// The few operating-system calls of start-up, one implementation file per
// platform (startup_platform_win.cpp / startup_platform_posix.cpp). Free of Qt
// so that the Windows file builds with a plain cross compiler.
namespace qw::platform {

// Full path of the running executable (UTF-8), "" when it cannot be told.
std::string executable_path();

// Windows: adds `dir` (UTF-8) to the process's DLL search path. Elsewhere it
// does nothing. Returns false on failure; callers ignore failures.
bool add_dll_directory(const std::string& dir);

// Windows: sets the process's explicit application user model id (the taskbar
// identity). Returns "" on success, else the error's description. Elsewhere "".
std::string set_app_user_model_id(const std::string& id);

// True while a process with this id runs (also one of another user's; one
// that has ended but was not yet collected by its parent counts as ended where
// the system tells). Used to tell working files of a live process from those a
// dead one left.
bool process_is_running(long long pid);

}  // namespace qw::platform
