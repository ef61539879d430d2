#pragma once

#include <QString>
#include <QTemporaryDir>

// Helpers shared by the shell test files.
namespace qw::test {

// A log set up in a fresh temporary folder for the lifetime of the object.
class LogSession {
public:
    explicit LogSession(bool debug = false);
    ~LogSession();
    LogSession(const LogSession&) = delete;
    LogSession& operator=(const LogSession&) = delete;

    QString dir() const { return dir_.path(); }
    QString file() const;
    QString text() const;  // the log file's whole content

private:
    QTemporaryDir dir_;
};

// Redirects the process's standard output (file descriptor 1) to a temporary
// file until taken() or destruction.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    QString taken();  // restores standard output and returns what was written

private:
    int saved_ = -1;
    int file_ = -1;
    QString text_;
};

// Drops, for the calling thread only, the capabilities that let root ignore
// file permission bits; restores them on destruction. The tests run as root
// in CI, and this lets them provoke real "Permission denied" errors.
class WithoutFileCapabilities {
public:
    WithoutFileCapabilities();
    ~WithoutFileCapabilities();
    WithoutFileCapabilities(const WithoutFileCapabilities&) = delete;
    WithoutFileCapabilities& operator=(const WithoutFileCapabilities&) = delete;

private:
    bool changed_ = false;
    unsigned saved_effective_ = 0;
};

// The line that opens the stack trace of an exception record: traces come from
// the throw where the platform records them, else from where it was logged.
QString trace_header_line();

// The regular expression of one record's first line at `level` ("" for any level).
QString record_line_pattern(const QString& level = QString());

}  // namespace qw::test
