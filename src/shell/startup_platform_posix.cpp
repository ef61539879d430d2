#include "shell/startup_platform.h"

#include <cerrno>
#include <climits>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <string>
#include <unistd.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace qw::platform {

std::string executable_path() {
#if defined(__APPLE__)
    char buf[PATH_MAX];
    uint32_t size = sizeof(buf);
    if (_NSGetExecutablePath(buf, &size) == 0) return buf;
    return {};
#else
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return {};
    return std::string(buf, size_t(n));
#endif
}

bool add_dll_directory(const std::string&) { return true; }

std::string set_app_user_model_id(const std::string&) { return {}; }

bool process_is_running(long long pid) {
    if (pid <= 0 || pid != static_cast<long long>(pid_t(pid))) return false;
    // Signal 0 checks only; EPERM means it exists but belongs to someone else.
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM) return false;
#ifdef __linux__
    // A zombie (ended, not yet collected) answers kill() too. The state is the
    // field after the command name, which is in parentheses and may hold any byte.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close != std::string::npos && close + 2 < text.size() && (text[close + 2] == 'Z' || text[close + 2] == 'X'))
        return false;
#endif
    return true;
}

}  // namespace qw::platform
