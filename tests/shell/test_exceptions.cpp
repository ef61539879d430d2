/*
 * Checks how exceptions escaping code are logged. Inside the running event loop, an exception
 * thrown from a queued slot or an event handler becomes a CRITICAL record with the exception's
 * type line and a trace header, and the loop keeps going. Outside the loop, the helper process is
 * started in each mode and must stop before printing its success line, leaving a log that opens
 * with its start record and then the exception record.
 */
#include "test_shell.h"

#include "shell_test_support.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace qw::test;

namespace {

// An event handler that fails.
class FailingReceiver : public QObject {
public:
    // Only the user event type throws; every other event reaches the base class, so the object
    // still handles timers and deletion.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) throw std::logic_error("handler failed");
        return QObject::event(e);
    }
};

}  // namespace

void ShellTest::exception_escaping_event_loop_is_logged_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("type_line");
    QTest::newRow("slot") << "slot" << "std::runtime_error: slot failed";
    QTest::newRow("event handler") << "event" << "std::logic_error: handler failed";
}

void ShellTest::exception_escaping_event_loop_is_logged() {
    QFETCH(QString, source);
    QFETCH(QString, type_line);

    LogSession log;
    FailingReceiver receiver;
    if (source == QLatin1String("slot"))
        QTimer::singleShot(0, &receiver, [] { throw std::runtime_error("slot failed"); });
    else
        QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    bool carried_on = false;
    // Fires 10 ms after the failing callback was queued, so its running shows the loop survived
    // the failure.
    QTimer::singleShot(10, &receiver, [&] { carried_on = true; });

    // QTRY_VERIFY processes events while it polls, which is what delivers both the failing
    // callback and this one.
    QTRY_VERIFY(carried_on);  // the loop kept running after the failure
    const QStringList lines = log.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.size() >= 3, qPrintable(log.text()));
    // First line: timestamp, CRITICAL level, and the fixed text ending the line; the second holds
    // the exception's type and message; the third opens the stack trace.
    QVERIFY2(QRegularExpression(record_line_pattern(QStringLiteral("CRITICAL")) +
                                QStringLiteral("Unhandled exception caught:$"))
                 .match(lines[0])
                 .hasMatch(),
             qPrintable(lines[0]));
    QCOMPARE(lines[1], type_line);
    QCOMPARE(lines[2], trace_header_line());
}

void ShellTest::exception_outside_event_loop_ends_process_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("crashes");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("type_line");
    QTest::newRow("escapes start-up") << "startup" << false << 1 << "std::runtime_error: start-up failed";
    // A thrown int carries no message, so its type line is the type name followed by a colon and a
    // space.
    QTest::newRow("escapes start-up, not a class") << "startup-int" << false << 1 << "int: ";
    // An exception leaving a std::thread's function leads to std::terminate, so a crash exit is
    // expected and no exit code is checked.
    QTest::newRow("escapes a thread") << "thread" << true << 0 << "std::logic_error: thread failed";
}

void ShellTest::exception_outside_event_loop_ends_process() {
    QFETCH(QString, mode);
    QFETCH(bool, crashes);
    QFETCH(int, exit_code);
    QFETCH(QString, type_line);

    QTemporaryDir dir;
    QProcess helper;
    helper.setProcessChannelMode(QProcess::MergedChannels);
    // Merged channels put the helper's standard error into the same output that is searched and
    // printed on failure.
    helper.start(QStringLiteral(SHELL_EXIT_HELPER), {mode, dir.path()});
    QVERIFY(helper.waitForFinished(30000));
    const QString output = QString::fromUtf8(helper.readAll());
    if (crashes) {
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
    } else {
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), exit_code);
    }
    // The helper prints this line only after all its steps, so its absence shows the exception
    // stopped them.
    QVERIFY2(!output.contains(QStringLiteral("steps finished")), qPrintable(output));

    QFile f(QDir(dir.path()).filePath(QStringLiteral("quiltwick.log")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.size() >= 3, qPrintable(output));
    QVERIFY(lines[0].endsWith(QStringLiteral("[INFO] Quiltwick: helper started")));
    QVERIFY2(lines[1].endsWith(QStringLiteral("[CRITICAL] Quiltwick: Unhandled exception caught:")), qPrintable(lines[1]));
    QCOMPARE(lines[2], type_line);
}
