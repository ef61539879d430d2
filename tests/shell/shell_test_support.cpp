/*
 * Implements the shared test helpers: a log bound to a temporary folder, a capture of file
 * descriptor 1 through an unlinked temporary file, a per-thread drop of the file-permission
 * capabilities, and two builders of expected log text. Each class sets its state in the
 * constructor and puts it back in the destructor, so logging, standard output and capabilities
 * return even when a check ends a test early. StdoutCapture::taken may run before destruction; the
 * destructor's call then only returns the stored text.
 */
#include "shell_test_support.h"

#include "shell/exception_trace_hook.h"
#include "shell/log.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qw::test {

LogSession::LogSession(bool debug) { init_logging(dir_.path(), debug); }

LogSession::~LogSession() { shutdown_logging(); }

// The log file name is fixed; text() reads this file back whole and gives an empty string when it
// cannot be opened.
QString LogSession::file() const { return QDir(dir_.path()).filePath(QStringLiteral("quiltwick.log")); }

QString LogSession::text() const {
    QFile f(file());
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

StdoutCapture::StdoutCapture() {
    // Flushing first sends output already buffered by stdio to the real standard output rather
    // than into the capture.
    std::fflush(stdout);
    char name[] = "/tmp/quiltwick-stdout-XXXXXX";
    // mkstemp fills in the X's and opens the file; unlinking the name at once leaves it reachable
    // only through the descriptor, so it disappears when closed.
    file_ = ::mkstemp(name);
    ::unlink(name);
    saved_ = ::dup(1);
    ::dup2(file_, 1);
}

StdoutCapture::~StdoutCapture() { taken(); }

QString StdoutCapture::taken() {
    // saved_ is -1 once standard output has been restored, so repeated calls return the stored
    // text.
    if (saved_ < 0) return text_;
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
    saved_ = -1;
    QByteArray data;
    ::lseek(file_, 0, SEEK_SET);
    char buf[4096];
    for (ssize_t n; (n = ::read(file_, buf, sizeof buf)) > 0;) data.append(buf, n);
    ::close(file_);
    text_ = QString::fromUtf8(data);
    return text_;
}

namespace {
// All three capabilities lie in the low 32-bit word, so only data[0] is changed.
constexpr unsigned FILE_CAPS =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
}

WithoutFileCapabilities::WithoutFileCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return;
    saved_effective_ = data[0].effective;
    // changed_ stays false here, so the destructor restores nothing.
    if (!(data[0].effective & FILE_CAPS)) return;  // not privileged: bits apply already
    data[0].effective &= ~FILE_CAPS;
    // The raw system call changes this thread only (glibc's wrappers would
    // change every thread of the process).
    changed_ = ::syscall(SYS_capset, &header, data) == 0;
}

WithoutFileCapabilities::~WithoutFileCapabilities() {
    if (!changed_) return;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    // The sets are read again so that only the effective word is replaced and the others keep
    // their current values.
    if (::syscall(SYS_capget, &header, data) != 0) return;
    data[0].effective = saved_effective_;
    ::syscall(SYS_capset, &header, data);
}

QString trace_header_line() {
    return detail::throw_recording_available()
               ? QStringLiteral("Stack trace (most recent call first):")
               : QStringLiteral("Stack trace where it was caught (most recent call first):");
}

QString record_line_pattern(const QString& level) {
    // An empty level matches any of the five level names.
    const QString lvl = level.isEmpty() ? QStringLiteral("(DEBUG|INFO|WARNING|ERROR|CRITICAL)")
                                        : QRegularExpression::escape(level);
    // A matching line starts with a date, a time with milliseconds after a comma, the bracketed
    // level and "Quiltwick: ".
    return QStringLiteral(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} \[)") + lvl + QStringLiteral(R"(\] Quiltwick: )");
}

}  // namespace qw::test
