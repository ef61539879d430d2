/*
 * Routes the program's log records and Qt's own messages through spdlog, under one channel name
 * and one line format with upper-case level names. current_logger hands out the shared logger and
 * creates a console-only fallback when init_logging has not run. init_logging builds console and
 * file sinks and swaps in a new logger under g_mutex. install_qt_message_handler puts
 * on_qt_message in front of the previous Qt handler; it writes Qt messages to the file logger
 * only, then passes them on. format_log_message and format_exception_record build the text that
 * log_write hands to the logger.
 */
#include "shell/log.h"
#include "shell/text_forms.h"

#include "shell/exception_trace.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace qw {
namespace {

constexpr const char* CHANNEL = "Quiltwick";

// Maps the program's levels onto spdlog's. The return after the switch covers a value outside the
// enum.
spdlog::level::level_enum to_spd(LogLevel level) {
    switch (level) {
    case LogLevel::Debug: return spdlog::level::debug;
    case LogLevel::Info: return spdlog::level::info;
    case LogLevel::Warning: return spdlog::level::warn;
    case LogLevel::Error: return spdlog::level::err;
    case LogLevel::Critical: return spdlog::level::critical;
    }
    return spdlog::level::info;
}

// Writes the upper-case level names DEBUG, INFO, WARNING, ERROR, CRITICAL.
class LevelNameFlag final : public spdlog::custom_flag_formatter {
public:
    // Registered as the '*' flag in make_formatter. trace folds into DEBUG, and any level above
    // err, including critical, prints CRITICAL.
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        std::string_view name;
        switch (msg.level) {
        case spdlog::level::trace:
        case spdlog::level::debug: name = "DEBUG"; break;
        case spdlog::level::info: name = "INFO"; break;
        case spdlog::level::warn: name = "WARNING"; break;
        case spdlog::level::err: name = "ERROR"; break;
        default: name = "CRITICAL"; break;
        }
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelNameFlag>(); }
};

std::unique_ptr<spdlog::formatter> make_formatter() {
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    // Each line carries the date, the time with milliseconds after a comma (%e), the level in
    // brackets, the channel name and the message.
    formatter->add_flag<LevelNameFlag>('*').set_pattern("%Y-%m-%d %H:%M:%S,%e [%*] %n: %v");
    return formatter;
}

std::mutex g_mutex;  // guards g_logger replacement, not writes (spdlog's _mt sinks lock)
std::shared_ptr<spdlog::logger> g_logger;
// The same channel with the file sink alone (null without a file): Qt's own
// messages, which reach standard error by Qt's handler already.
std::shared_ptr<spdlog::logger> g_file_logger;
// The handler installed before on_qt_message. It is called after the file write, so Qt's output
// still reaches where it went before.
QtMessageHandler g_qt_handler_before = nullptr;

LogLevel level_of(QtMsgType type) {
    switch (type) {
    case QtDebugMsg: return LogLevel::Debug;
    case QtInfoMsg: return LogLevel::Info;
    case QtWarningMsg: return LogLevel::Warning;
    // QtCriticalMsg maps to Error and QtFatalMsg to Critical; an unknown type is treated as a
    // warning.
    case QtCriticalMsg: return LogLevel::Error;
    case QtFatalMsg: return LogLevel::Critical;
    }
    return LogLevel::Warning;
}

void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    std::shared_ptr<spdlog::logger> file;
    {
        // Copying the shared_ptr under the lock keeps the file logger alive for this write even if
        // init_logging or shutdown_logging replaces it meanwhile. The write itself runs unlocked.
        std::lock_guard lock(g_mutex);
        file = g_file_logger;
    }
    if (file) {
        // A named category other than "default" appears in the text, as "Qt (qt.network): msg";
        // otherwise the text is "Qt: msg".
        const bool named = context.category && std::strcmp(context.category, "default") != 0;
        const QString text = named ? QStringLiteral("Qt (%1): %2").arg(QString::fromUtf8(context.category), message)
                                   : QStringLiteral("Qt: ") + message;
        const QByteArray utf8 = text.toUtf8();
        file->log(to_spd(level_of(type)), std::string_view(utf8.constData(), size_t(utf8.size())));
        file->flush();  // a fatal message ends the process right after
    }
    if (g_qt_handler_before) g_qt_handler_before(type, context, message);
}

std::shared_ptr<spdlog::logger> current_logger() {
    std::lock_guard lock(g_mutex);
    // In the fallback the logger passes debug, but the stdout sink lets only warnings and above
    // through, so early warnings and errors still reach the console.
    if (!g_logger) {
        // Before init_logging: a console logger with release thresholds.
        auto out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
        out->set_level(spdlog::level::warn);
        g_logger = std::make_shared<spdlog::logger>(CHANNEL, out);
        g_logger->set_formatter(make_formatter());
        g_logger->set_level(spdlog::level::debug);
    }
    return g_logger;
}

}  // namespace

LogSetup init_logging(const QString& log_dir, bool debug, bool console) {
    LogSetup setup;
    std::vector<spdlog::sink_ptr> sinks;
    std::shared_ptr<spdlog::logger> file_logger;
    if (console) {
        auto out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
        // In debug mode the console shows debug and above, otherwise only warnings and above; the
        // file sink below takes debug or info.
        out->set_level(debug ? spdlog::level::debug : spdlog::level::warn);
        sinks.push_back(out);
    }

    if (log_dir.isEmpty()) {
        // No file asked for.
    } else if (setup.log_file = QDir(log_dir).filePath(QStringLiteral("quiltwick.log")); !QDir().mkpath(log_dir)) {
        setup.error = QStringLiteral("could not create the folder %1").arg(log_dir);
    } else {
        try {
            // false means append to an existing log rather than truncate it. A failure to open
            // throws, and the catch turns it into setup.error.
            auto file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(setup.log_file.toStdString(), false);
            file->set_level(debug ? spdlog::level::debug : spdlog::level::info);
            sinks.push_back(file);
            setup.file_attached = true;
            file_logger = std::make_shared<spdlog::logger>(CHANNEL, file);
            file_logger->set_formatter(make_formatter());
            file_logger->set_level(spdlog::level::debug);
        } catch (const std::exception& e) {
            setup.error = QString::fromUtf8(e.what());
        }
    }

    // With neither console nor file the logger has no sinks, and records are dropped.
    auto logger = std::make_shared<spdlog::logger>(CHANNEL, sinks.begin(), sinks.end());
    logger->set_formatter(make_formatter());
    logger->set_level(debug ? spdlog::level::debug : spdlog::level::info);
    // Every record this logger accepts is at debug or above, so each one is flushed as soon as it
    // is written.
    logger->flush_on(spdlog::level::debug);
    {
        std::lock_guard lock(g_mutex);
        // The old logger is flushed before it is replaced, so its buffered records are written
        // before its last reference may go.
        if (g_logger) g_logger->flush();
        g_logger = logger;
        g_file_logger = file_logger;
    }
    // The program carries on without the file: say so where it can still be seen.
    if (!setup.file_attached && !log_dir.isEmpty())
        log_warning("Could not open the log file %s (%s); logging to the console only", setup.log_file, setup.error);
    return setup;
}

void shutdown_logging() {
    std::lock_guard lock(g_mutex);
    if (g_logger) g_logger->flush();
    // After this reset, a later log call recreates the console fallback through current_logger.
    g_logger.reset();
    g_file_logger.reset();
}

void install_qt_message_handler() {
    // Qt 6 answers its own default handler when none was installed before.
    const QtMessageHandler before = qInstallMessageHandler(on_qt_message);
    // A repeated install returns on_qt_message itself; storing that would make the handler call
    // itself without end.
    if (before != on_qt_message) g_qt_handler_before = before;
}

bool log_enabled(LogLevel level) { return current_logger()->should_log(to_spd(level)); }

void log_write(LogLevel level, const QString& message) {
    const QByteArray utf8 = message.toUtf8();
    current_logger()->log(to_spd(level), std::string_view(utf8.constData(), size_t(utf8.size())));
}

QString format_exception_record(const QString& message, const std::exception_ptr& error) {
    bool at_throw = false;
    // at_throw tells whether the frames were taken at the throw site or where the exception was
    // caught, and so picks the heading below.
    const QStringList frames = exception_stack_trace(error, &at_throw);
    QString out = message;
    out += QLatin1Char('\n') + exception_type_name(error) + QStringLiteral(": ") + exception_text(error);
    if (!frames.isEmpty()) {
        out += at_throw ? QStringLiteral("\nStack trace (most recent call first):")
                        : QStringLiteral("\nStack trace where it was caught (most recent call first):");
        for (const QString& frame : frames) out += QStringLiteral("\n  ") + frame;
    }
    return out;
}

void log_exception(LogLevel level, const QString& message, const std::exception_ptr& error) {
    // The level is checked first, so the stack trace is gathered only when the record will be
    // written.
    if (!log_enabled(level)) return;
    log_write(level, format_exception_record(message, error));
}

QString log_text(double v) { return shortest_real(v); }

QString format_log_message(QStringView fmt, const QStringList& args) {
    QString out;
    out.reserve(fmt.size() + 32);
    qsizetype next = 0;
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        // Only "%s" is a placeholder, filled from args in order. Any other "%" sequence, a
        // trailing "%" and any "%s" beyond the arguments stay as written: "a %s b %s" with ["1"]
        // gives "a 1 b %s".
        if (fmt[i] == QLatin1Char('%') && i + 1 < fmt.size() && fmt[i + 1] == QLatin1Char('s') && next < args.size()) {
            out += args[next++];
            ++i;
        } else {
            out += fmt[i];
        }
    }
    return out;
}

}  // namespace qw
