/*
 * Tests the logging layer: which levels reach the log file and standard output in release and
 * debug mode, how %s placeholders are filled, appending across restarts, whole records under
 * concurrent writers, exception records with a trace from the throw site, falling back to the
 * console when the log folder is unusable, and routing Qt's own messages. Most cases open a
 * LogSession and read its text() as the log's contents. Console output is taken with a
 * StdoutCapture around the call under test. Tests that start logging themselves pair each
 * init_logging with shutdown_logging before reading the file.
 */
#include "test_shell.h"

#include "shell_test_support.h"
#include "shell/exception_trace_hook.h"
#include "shell/log.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>
#include <thread>
#include <vector>

using namespace qw;
using namespace qw::test;

namespace qw::test {
// A class type of its own, so the record's type line can name something other than a standard
// exception; it takes runtime_error's constructors unchanged.
struct CustomError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Not static and not inlined, so its name shows in the trace.
[[gnu::noinline]] void throw_from_named_function(int kind) {
    // Kind 0 throws a standard exception, kind 1 the custom class, and any other value a plain
    // int, matching the three rows of log_exception_record_data.
    if (kind == 0) throw std::runtime_error("disk on fire");
    if (kind == 1) throw CustomError("custom trouble");
    throw 42;
}
}  // namespace qw::test

// Each row gives the debug flag, a level, its printed name, and whether the record must reach the
// file and standard output. Without debug, Debug goes nowhere, Info only to the file, and Warning
// and above to both. With debug, Debug and Info reach both.
void ShellTest::log_line_layout_and_thresholds_data() {
    QTest::addColumn<bool>("debug");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("in_file");
    QTest::addColumn<bool>("on_stdout");

    QTest::newRow("release debug") << false << int(LogLevel::Debug) << "DEBUG" << false << false;
    QTest::newRow("release info") << false << int(LogLevel::Info) << "INFO" << true << false;
    QTest::newRow("release warning") << false << int(LogLevel::Warning) << "WARNING" << true << true;
    QTest::newRow("release error") << false << int(LogLevel::Error) << "ERROR" << true << true;
    QTest::newRow("release critical") << false << int(LogLevel::Critical) << "CRITICAL" << true << true;
    QTest::newRow("debug debug") << true << int(LogLevel::Debug) << "DEBUG" << true << true;
    QTest::newRow("debug info") << true << int(LogLevel::Info) << "INFO" << true << true;
}

void ShellTest::log_line_layout_and_thresholds() {
    QFETCH(bool, debug);
    QFETCH(int, level);
    QFETCH(QString, name);
    QFETCH(bool, in_file);
    QFETCH(bool, on_stdout);

    // The capture starts after the session is set up, so console holds only what is written from
    // then until taken().
    LogSession log(debug);
    StdoutCapture out;
    // The level's own name fills the placeholder, so the Info row logs "threshold probe INFO".
    log_at(LogLevel(level), "threshold probe %s", name);
    const QString console = out.taken();

    // Requires the level's record prefix, then the message, then a newline with nothing after it,
    // so exactly one record ends the text.
    const QRegularExpression line(record_line_pattern(name) + QStringLiteral("threshold probe ") + name +
                                  QStringLiteral("\n$"));
    // Below the file threshold the file must stay wholly empty, not merely lack this line.
    if (in_file)
        QVERIFY2(line.match(log.text()).hasMatch(), qPrintable(log.text()));
    else
        QCOMPARE(log.text(), QString());
    if (on_stdout)
        QVERIFY2(line.match(console).hasMatch(), qPrintable(console));
    else
        QCOMPARE(console, QString());
}

// Each row pairs the expected text with format_log_message's result, computed when the row is
// built. Each %s takes the next argument in order. A %s with no argument left stays literal, and
// surplus arguments are dropped. Other % forms and a trailing % pass through, and substituted text
// is not scanned again.
void ShellTest::log_message_formatting_data() {
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("logged");

    QTest::newRow("texts") << "Copy a.mp4 -> b.mp4" << format_log_message(u"Copy %s -> %s", {"a.mp4", "b.mp4"});
    QTest::newRow("missing argument keeps placeholder") << "x %s" << format_log_message(u"%s %s", {"x"});
    QTest::newRow("extra argument dropped") << "x" << format_log_message(u"%s", {"x", "y"});
    QTest::newRow("other percent forms untouched") << "100% %d 5" << format_log_message(u"100% %d %s", {"5"});
    QTest::newRow("trailing percent") << "a %" << format_log_message(u"%s %", {"a"});
    QTest::newRow("placeholder text in argument not expanded")
        << "%s and b" << format_log_message(u"%s and %s", {"%s", "b"});
    // log_text keeps a ".0" on whole doubles and prints 0.1 and 0.01 as written; integers print
    // plainly and bools as True and False.
    QTest::newRow("whole double") << "0.0 1.0 0.1 0.01" << format_log_message(u"%s %s %s %s",
                                                                         {log_text(0.0), log_text(1.0), log_text(0.1),
                                                                          log_text(0.01)});
    QTest::newRow("integers and bools") << "7 -3 True False" << format_log_message(u"%s %s %s %s",
                                                                                   {log_text(7), log_text(-3),
                                                                                    log_text(true), log_text(false)});
}

void ShellTest::log_message_formatting() {
    QFETCH(QString, expected);
    QFETCH(QString, logged);
    QCOMPARE(logged, expected);
}

// Two start, log and shutdown cycles on one folder; both records must be in the file, so a second
// start appends instead of truncating.
void ShellTest::log_appends_on_second_start() {
    QTemporaryDir dir;
    init_logging(dir.path(), false);
    log_info("first run %s", 1);
    shutdown_logging();
    init_logging(dir.path(), false);
    log_info("second run %s", 2);
    shutdown_logging();

    QFile f(QDir(dir.path()).filePath(QStringLiteral("quiltwick.log")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Empty parts are skipped, so the newline ending the last record does not count as a third
    // line.
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].endsWith(QStringLiteral("first run 1")));
    QVERIFY(lines[1].endsWith(QStringLiteral("second run 2")));
}

void ShellTest::log_records_never_interleave() {
    // Six threads of 400 records each give 2400 lines; thread t pads with letter 'a'+t, so 'a' to
    // 'f'.
    constexpr int THREADS = 6;
    constexpr int RECORDS = 400;
    LogSession log;
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([t] {
                // Long messages make a torn write likely if records were not written whole.
                const QString body = QString(300, QChar(u'a' + t));
                for (int i = 0; i < RECORDS; ++i) log_info("thread %s record %s %s", t, i, body);
            });
        }
        // Every thread is joined before the log is read; destroying a joinable std::thread would
        // end the process.
        for (auto& th : threads) th.join();
    }
    const QStringList lines = log.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), THREADS * RECORDS);
    // The backreference with {299} demands the captured letter plus 299 more of it, so a record
    // cut short or mixed with another thread's bytes fails to match.
    const QRegularExpression record(record_line_pattern(QStringLiteral("INFO")) +
                                    QStringLiteral(R"(thread (\d) record (\d+) ([a-z])\3{299}$)"));
    // next[t] is the record number expected next from thread t. Each matched line must equal it
    // and then raises it by one, so one thread's records keep their order while different threads
    // may interleave.
    QList<int> next(THREADS, 0);
    for (const QString& line : lines) {
        const auto m = record.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line.left(200)));
        const int t = m.captured(1).toInt();
        QCOMPARE(m.captured(3), QString(QChar(u'a' + t)));
        // Each thread's records arrive whole and in its own order.
        QCOMPARE(m.captured(2).toInt(), next[t]++);
    }
}

// The type line is the exception's type, a colon and its message; a thrown int has no message,
// leaving "int: ". The custom class shows with its full namespace.
void ShellTest::log_exception_record_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("type_line");
    QTest::newRow("standard exception") << 0 << "std::runtime_error: disk on fire";
    QTest::newRow("own exception type") << 1 << "qw::test::CustomError: custom trouble";
    QTest::newRow("not a class") << 2 << "int: ";
}

void ShellTest::log_exception_record() {
    QFETCH(int, kind);
    QFETCH(QString, type_line);

    LogSession log;
    try {
        throw_from_named_function(kind);
    } catch (...) {
        // Passing std::current_exception lets the record describe any thrown value, including the
        // int.
        log_exception(LogLevel::Error, QStringLiteral("Failed to save project:"), std::current_exception());
    }
    // A following record marks where the exception record ends, so every line between the trace
    // header and it can be checked as a frame.
    log_info("next record");

    const QStringList lines = log.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Five lines at least: the message, the type line, the trace header, one frame and the next
    // record.
    QVERIFY2(lines.size() >= 5, qPrintable(log.text()));
    QVERIFY(QRegularExpression(record_line_pattern(QStringLiteral("ERROR")) + QStringLiteral("Failed to save project:$"))
                .match(lines[0])
                .hasMatch());
    QCOMPARE(lines[1], type_line);
    QCOMPARE(lines[2], trace_header_line());
    // The trace starts where the exception was thrown, not where it was caught.
    if (qw::detail::throw_recording_available())
        QVERIFY2(lines[3].startsWith(QStringLiteral("  #0 qw::test::throw_from_named_function(int)")),
                 qPrintable(lines[3]));
    // Every line from the first frame up to the final record must be two spaces, "#", a frame
    // number, a space and a non-space character.
    for (int i = 3; i < lines.size() - 1; ++i)
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^  #\d+ \S)")).match(lines[i]).hasMatch(), qPrintable(lines[i]));
    QVERIFY(lines.last().endsWith(QStringLiteral("[INFO] Quiltwick: next record")));
}

// Two ways to make the log folder unusable: a plain file blocking a parent folder, or a folder
// sitting at the log file's own path.
void ShellTest::log_without_usable_folder_data() {
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("file where the folder should be") << "file_in_the_way";
    QTest::newRow("folder where the log file should be") << "folder_as_log_file";
}

void ShellTest::log_without_usable_folder() {
    QFETCH(QString, obstacle);
    QTemporaryDir home;
    QString log_dir;
    // A file named Videos makes creating the nested log folder under it fail.
    if (obstacle == QLatin1String("file_in_the_way")) {
        QFile blocker(home.filePath(QStringLiteral("Videos")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        log_dir = home.filePath(QStringLiteral("Videos/Quiltwick/logs"));
    } else {
        log_dir = home.filePath(QStringLiteral("logs"));
        // mkpath makes a directory at the log file's path, so the folder exists but the log file
        // cannot be opened.
        QVERIFY(QDir().mkpath(log_dir + QStringLiteral("/quiltwick.log")));
    }

    StdoutCapture out;
    const LogSetup setup = init_logging(log_dir, false);
    // With no file attached, the warning must still reach the console and the info record must
    // not.
    log_warning("still logging %s", 1);
    log_info("not shown on the console");
    const QString console = out.taken();
    shutdown_logging();

    // The failure shows both as a false flag and a non-empty error text, and a warning about the
    // log file is printed on the console.
    QVERIFY(!setup.file_attached);
    QVERIFY(!setup.error.isEmpty());
    QVERIFY2(console.contains(QStringLiteral("[WARNING] Quiltwick: Could not open the log file")), qPrintable(console));
    QVERIFY(QRegularExpression(record_line_pattern(QStringLiteral("WARNING")) + QStringLiteral("still logging 1$"),
                               QRegularExpression::MultilineOption)
                .match(console)
                .hasMatch());
    QVERIFY(!console.contains(QStringLiteral("not shown")));
}

// Qt's own warnings and errors (a platform plugin that cannot load) reach the
// log file and standard error; its debug and info chatter stays off.
void ShellTest::qt_warnings_reach_the_log() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess helper;
    // Runs the helper program in its qt-messages mode with the temporary folder for its log. The
    // test allows 30 seconds and needs exit code 0.
    helper.start(QStringLiteral(SHELL_EXIT_HELPER), {QStringLiteral("qt-messages"), dir.path()});
    QVERIFY(helper.waitForFinished(30000));
    QCOMPARE(helper.exitCode(), 0);
    const QString err = QString::fromUtf8(helper.readAllStandardError());
    const QString out = QString::fromUtf8(helper.readAllStandardOutput());
    QFile f(QDir(dir.path()).filePath(QStringLiteral("quiltwick.log")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(f.readAll());
    // A Qt warning becomes a WARNING record naming its category in parentheses; a critical message
    // becomes an ERROR record with no category shown.
    const QRegularExpression warning(record_line_pattern(QStringLiteral("WARNING")) +
                                     QStringLiteral("Qt \\(qt\\.something\\.plugin\\): plugin trouble$"),
                                     QRegularExpression::MultilineOption);
    const QRegularExpression critical(record_line_pattern(QStringLiteral("ERROR")) + QStringLiteral("Qt: critical trouble$"),
                                      QRegularExpression::MultilineOption);
    QVERIFY2(warning.match(log).hasMatch(), qPrintable(log));
    QVERIFY2(critical.match(log).hasMatch(), qPrintable(log));
    QVERIFY2(!log.contains(QStringLiteral("chatter")), qPrintable(log));
    // Both messages are also echoed to standard error, and the chatter never is.
    QVERIFY2(err.contains(QStringLiteral("plugin trouble")) && err.contains(QStringLiteral("critical trouble")),
             qPrintable(err));
    QVERIFY2(!err.contains(QStringLiteral("chatter")), qPrintable(err));
    QVERIFY2(!out.contains(QStringLiteral("trouble")), qPrintable(out));  // once, on standard error
}
