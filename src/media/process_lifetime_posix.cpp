#include "media/process_lifetime.h"

#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace qw {
namespace {

// The pipe the watchdogs watch. Both ends are close-on-exec, so no program
// started by exec keeps a copy; the write end stays open here for the
// program's whole life and closes only when the program ends.
struct WatchPipe {
    int read_fd = -1;
    int write_fd = -1;
    int fd_limit = 1024;  // how far a watchdog closes inherited descriptors
};

const WatchPipe& watch_pipe() {
    static WatchPipe pipe_fds;
    static std::once_flag once;
    std::call_once(once, [] {
        int fds[2] = {-1, -1};
#ifdef __linux__
        const bool made = ::pipe2(fds, O_CLOEXEC) == 0;
#else
        const bool made = ::pipe(fds) == 0;
        if (made) {
            ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
            ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
        }
#endif
        if (made) {
            pipe_fds.read_fd = fds[0];
            pipe_fds.write_fd = fds[1];
        }
        // Worked out here: sysconf is not safe to call between fork and exec.
        const long open_max = ::sysconf(_SC_OPEN_MAX);
        pipe_fds.fd_limit = int(std::clamp<long>(open_max, 256, 65536));
    });
    return pipe_fds;
}

// Everything below runs in a forked child before exec: only async-signal-safe
// calls, no allocation, no locks.

void close_all_but(int keep, int fd_limit) noexcept {
#if defined(__linux__) && defined(SYS_close_range)
    const bool low = keep == 0 || ::syscall(SYS_close_range, 0U, unsigned(keep - 1), 0U) == 0;
    if (low && ::syscall(SYS_close_range, unsigned(keep + 1), ~0U, 0U) == 0) return;
#endif
    for (int fd = 0; fd < fd_limit; ++fd)
        if (fd != keep) ::close(fd);
}

// Forks the watchdog of the calling process (the child about to exec the tool).
void start_watchdog(int read_fd, int fd_limit) noexcept {
    const pid_t tool = ::getpid();
    if (::fork() != 0) return;  // the tool goes on to exec; a failed fork leaves it unwatched

    close_all_but(read_fd, fd_limit);
    // A terminal's Ctrl+C, Ctrl+\ or hang-up reaches the whole process group;
    // the watchdog outlives them to do its work once the program is gone.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, nullptr);
    ::sigaction(SIGQUIT, &ignore, nullptr);
    ::sigaction(SIGHUP, &ignore, nullptr);
    for (;;) {
        pollfd watched{read_fd, POLLIN, 0};
        const int ready = ::poll(&watched, 1, 250);
        if (ready > 0) {
            // End of file: the program that started the tool has ended.
            ::kill(tool, SIGKILL);
            ::_exit(0);
        }
        if (ready < 0 && errno != EINTR) ::_exit(1);
        // Re-parented: the tool has ended by itself.
        if (::getppid() != tool) ::_exit(0);
    }
}

}  // namespace

ChildTie platform_child_tie() {
#ifdef __linux__
    return ChildTie::ParentDeathSignal;
#else
    return ChildTie::Watchdog;
#endif
}

void tie_child_to_this_process(QProcess& process, ChildTie tie) {
#ifdef __linux__
    if (tie == ChildTie::ParentDeathSignal) {
        const pid_t parent = ::getpid();
        process.setChildProcessModifier([parent] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The program may have died before the signal was armed.
            if (::getppid() != parent) ::_exit(127);
        });
        return;
    }
#endif
    const WatchPipe& pipe_fds = watch_pipe();
    if (pipe_fds.read_fd < 0) return;  // no pipe: the child runs untied, as before
    const int read_fd = pipe_fds.read_fd;
    const int fd_limit = pipe_fds.fd_limit;
    process.setChildProcessModifier([read_fd, fd_limit] { start_watchdog(read_fd, fd_limit); });
}

}  // namespace qw
