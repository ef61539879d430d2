#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <string>
#include <string_view>

// The application log: one channel "Quiltwick" with a file sink and a console
// sink. Records are written printf-style: each "%s" takes the text form of the
// next argument. Safe to call from any thread; a record is written whole.
namespace qw {

enum class LogLevel { Debug, Info, Warning, Error, Critical };

struct LogSetup {
    bool file_attached = false;  // false when the folder or file could not be opened
    QString log_file;            // the file path that was tried
    QString error;               // why the file sink is missing, when it is
};

// Attaches the file sink (log_dir/quiltwick.log, appended) and the standard-output
// sink with the thresholds of the debug switch. Creates log_dir with its parents.
// Without a usable file the log keeps running with the console sink only. An
// empty log_dir asks for no file (and no warning about one); console false
// leaves the console out (a command-line tool that prints its own messages).
LogSetup init_logging(const QString& log_dir, bool debug, bool console = true);

// Flushes and drops all sinks (used by tests and at exit).
void shutdown_logging();

// Qt's own messages (a platform plugin that cannot load, a multimedia
// backend's trouble) become records of their level in the log file, named by
// their category ("Qt (qt.qpa.plugin): ..."), and still reach standard error
// as Qt writes them. Which of them Qt lets through is the logging rules'
// choice (qt_release_logging_rules). Any thread.
void install_qt_message_handler();

// The QT_LOGGING_RULES of release builds: Qt's debug and info chatter off, its
// warnings, critical and fatal messages kept.
inline constexpr char QT_RELEASE_LOGGING_RULES[] = "*.debug=false;*.info=false";

bool log_enabled(LogLevel level);
void log_write(LogLevel level, const QString& message);
// A record followed by the exception's type, text and stack trace.
void log_exception(LogLevel level, const QString& message, const std::exception_ptr& error);

// The text of an exception record: `message`, then a line with the exception's
// type and text, then its stack trace, one frame a line.
QString format_exception_record(const QString& message, const std::exception_ptr& error);

// Text forms of log arguments.
inline QString log_text(const QString& v) { return v; }
inline QString log_text(QStringView v) { return v.toString(); }
inline QString log_text(const char* v) { return QString::fromUtf8(v); }
inline QString log_text(const std::string& v) { return QString::fromStdString(v); }
inline QString log_text(std::string_view v) { return QString::fromUtf8(v.data(), qsizetype(v.size())); }
QString log_text(double v);  // shortest round-trip form, whole numbers with ".0"
inline QString log_text(float v) { return log_text(double(v)); }
inline QString log_text(bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); }
inline QString log_text(const QStringList& v) { return v.join(QLatin1Char(' ')); }
template <typename T>
    requires std::is_integral_v<T>
QString log_text(T v) { return QString::number(v); }

// Replaces each "%s" of fmt by the next argument; extra "%s" stay as they are.
QString format_log_message(QStringView fmt, const QStringList& args);

template <typename... A>
void log_at(LogLevel level, const char* fmt, const A&... args) {
    if (!log_enabled(level)) return;
    log_write(level, format_log_message(QString::fromUtf8(fmt), QStringList{log_text(args)...}));
}

template <typename... A> void log_debug(const char* fmt, const A&... a) { log_at(LogLevel::Debug, fmt, a...); }
template <typename... A> void log_info(const char* fmt, const A&... a) { log_at(LogLevel::Info, fmt, a...); }
template <typename... A> void log_warning(const char* fmt, const A&... a) { log_at(LogLevel::Warning, fmt, a...); }
template <typename... A> void log_error(const char* fmt, const A&... a) { log_at(LogLevel::Error, fmt, a...); }
template <typename... A> void log_critical(const char* fmt, const A&... a) { log_at(LogLevel::Critical, fmt, a...); }

}  // namespace qw
