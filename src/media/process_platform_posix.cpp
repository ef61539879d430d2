#include "media/process_platform.h"

#include "media/process_lifetime.h"

#include <QFile>

#include <cerrno>
#include <csignal>

#include <sys/types.h>

namespace qw {

// Linux and macOS open no console window for a child process; the child is
// tied to this program's life.
void apply_platform_launch_flags(QProcess& process, bool) {
    tie_child_to_this_process(process, platform_child_tie());
}

bool process_is_running(qint64 pid) {
    if (pid <= 0 || pid != qint64(pid_t(pid))) return false;
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM) return false;
#ifdef __linux__
    // A zombie (ended, not yet collected) answers kill() too. The state is the
    // field after the command name, which is in parentheses and may hold any byte.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        if (close >= 0 && close + 2 < text.size() && (text[close + 2] == 'Z' || text[close + 2] == 'X')) return false;
    }
#endif
    return true;
}

}  // namespace qw
