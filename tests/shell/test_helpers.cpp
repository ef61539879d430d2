/*
 * Tests the shell's small helpers: path normalisation, asset lookup, QPointer and thread guards,
 * stopping a thread, the system font name and plain wording of JSON parse errors. Most cases are
 * data-driven: each _data function declares columns and rows, and QTest runs the matching test
 * once per row, reading the values with QFETCH. The asset and thread tests build real folder trees
 * and real threads.
 */
#include "test_shell.h"

#include "shell/helpers.h"
#include "shell_test_support.h"
#include "shell/plain_errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>

using namespace qw;

void ShellTest::normalize_project_path_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // Relative paths are made absolute against the current folder, so expected values are built
    // from it when the test runs.
    const QString cwd = QDir::currentPath();
    QTest::newRow("empty") << "" << "";
    // The ".." cancels "a", so "a/../b.quiltwick" becomes the current folder plus "/b.quiltwick".
    QTest::newRow("relative with ..") << "a/../b.quiltwick" << cwd + "/b.quiltwick";
    QTest::newRow("relative plain") << "trip.quiltwick" << cwd + "/trip.quiltwick";
    QTest::newRow("doubled separators and dot") << "/work//x/./trip.quiltwick" << "/work/x/trip.quiltwick";
    QTest::newRow("letter case kept") << "/Work/Trip.QUILTWICK" << "/Work/Trip.QUILTWICK";
    QTest::newRow("trailing separator") << "/work/projects/" << "/work/projects";
}

void ShellTest::normalize_project_path() {
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(qw::normalize_project_path(path), expected);
}

void ShellTest::normalize_separators_and_drive_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // Backslashes become slashes and the drive letter is upper-cased: "c:\work\trip.quiltwick"
    // gives "C:/work/trip.quiltwick".
    QTest::newRow("lower-case drive") << "c:\\work\\trip.quiltwick" << "C:/work/trip.quiltwick";
    QTest::newRow("upper-case drive") << "D:/Work/Trip.quiltwick" << "D:/Work/Trip.quiltwick";
    QTest::newRow("drive only") << "e:" << "E:";
    // A UNC path keeps both leading separators, turned into slashes.
    QTest::newRow("unc path") << "\\\\server\\share\\a.quiltwick" << "//server/share/a.quiltwick";
    QTest::newRow("posix root") << "/" << "/";
    // Only a leading letter followed by a colon counts as a drive; a bare letter or a colon later
    // in the path is left as it is.
    QTest::newRow("single letter") << "c" << "c";
    QTest::newRow("colon elsewhere") << "/a:b" << "/a:b";
}

void ShellTest::normalize_separators_and_drive() {
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(qw::normalize_separators_and_drive(path), expected);
}

void ShellTest::asset_lookup_order_data() {
    QTest::addColumn<QStringList>("present");  // of "installed", "root", "program"
    QTest::addColumn<QString>("expected");
    // Candidates are tried in the order installed share folder, assets beside the program's
    // parent, then assets inside the program folder.
    QTest::newRow("everywhere: installed first") << QStringList{"installed", "root", "program"} << "installed";
    QTest::newRow("root and program: root") << QStringList{"root", "program"} << "root";
    QTest::newRow("program only") << QStringList{"program"} << "program";
    QTest::newRow("installed only") << QStringList{"installed"} << "installed";
    // With the file nowhere, the root candidate is still returned, so callers get a path even
    // though it does not exist.
    QTest::newRow("nowhere: root candidate") << QStringList{} << "root";
}

void ShellTest::asset_lookup_order() {
    QFETCH(QStringList, present);
    QFETCH(QString, expected);

    QTemporaryDir tree;
    const QString program = tree.filePath(QStringLiteral("app/bin"));
    const QMap<QString, QString> bases{
        {QStringLiteral("installed"), tree.filePath(QStringLiteral("app/share/quiltwick/assets"))},
        {QStringLiteral("root"), tree.filePath(QStringLiteral("app/assets"))},
        {QStringLiteral("program"), tree.filePath(QStringLiteral("app/bin/assets"))},
    };
    QVERIFY(QDir().mkpath(program));
    for (const QString& where : present) {
        // Each present location gets an empty icons/icon.ico; only its existence matters to the
        // lookup.
        QVERIFY(QDir().mkpath(bases[where] + QStringLiteral("/icons")));
        QFile f(bases[where] + QStringLiteral("/icons/icon.ico"));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // The candidates are derived from the program folder app/bin as app/share/quiltwick/assets,
    // app/assets and app/bin/assets.
    QCOMPARE(get_asset_path(QStringLiteral("icons/icon.ico"), program), bases[expected] + QStringLiteral("/icons/icon.ico"));
}

void ShellTest::asset_lookup_in_build_tree() {
    // The build links <build>/tests/assets to the source tree's folder.
    const QString source_assets = QStringLiteral(QUILTWICK_SOURCE_DIR "/assets");
    if (!QFileInfo::exists(source_assets)) QSKIP("the source tree has no assets folder");
    const QString found = get_asset_path(QString());
    QCOMPARE(QFileInfo(found).canonicalFilePath(), QFileInfo(source_assets).canonicalFilePath());
    // The returned path is the cleaned ../assets beside the binary's folder, not the link's
    // target; the canonical comparison above shows where it leads.
    QCOMPARE(found, QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../assets")));
}

void ShellTest::thread_guards() {
    // Null pointers count as neither a valid object nor an active thread.
    QVERIFY(!is_valid_qobject(QPointer<QObject>()));
    QVERIFY(!is_thread_active(QPointer<QThread>()));

    // A running thread, then one that has deleted itself after finishing.
    QSemaphore release;
    QThread* thread = QThread::create([&release] { release.acquire(); });
    // deleteLater on finished lets the QPointer turn null once the event loop deletes the thread,
    // which QTRY_VERIFY's event processing allows.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QPointer<QThread> guard(thread);
    thread->start();
    // isRunning turns true only after the new thread has started, so it is polled.
    QTRY_VERIFY(thread->isRunning());
    QVERIFY(is_valid_qobject(QPointer<QObject>(guard.data())));
    QVERIFY(is_thread_active(guard));

    // Releasing the semaphore lets the thread's function return, so the thread finishes and is
    // deleted.
    release.release();
    QTRY_VERIFY(guard.isNull());
    QVERIFY(!is_thread_active(guard));
    QVERIFY(!is_valid_qobject(guard));  // through the subclass overload

    // A thread object that exists but has not started (or has finished) is not active.
    QThread idle;
    // A stack QThread that was never started is a valid object but not active.
    QVERIFY(is_valid_qobject(QPointer<QThread>(&idle)));
    QVERIFY(!is_thread_active(QPointer<QThread>(&idle)));
}

void ShellTest::stopping_a_thread_waits_for_its_end_data() {
    QTest::addColumn<int>("after_stop_ms");  // how long the thread still works once asked to stop
    QTest::addColumn<int>("wait_ms");
    QTest::addColumn<bool>("warned");
    QTest::newRow("ends within its wait") << 0 << 1000 << false;
    // Never terminated: it is waited for to its own end.
    QTest::newRow("outlives its wait") << 600 << 100 << true;
}

void ShellTest::stopping_a_thread_waits_for_its_end() {
    QFETCH(int, after_stop_ms);
    QFETCH(int, wait_ms);
    QFETCH(bool, warned);
    const test::LogSession log;
    std::atomic_bool asked{false};
    std::atomic_bool completed{false};
    std::unique_ptr<QThread> thread(QThread::create([&] {
        while (!asked.load()) QThread::msleep(5);
        QThread::msleep(after_stop_ms);
        completed.store(true);
    }));
    thread->start();
    // The callback asks the thread to stop; the helper then waits wait_ms, logs a warning if the
    // thread still runs, and waits on until it ends: 600 ms of work against a 100 ms wait gives
    // the warning, 0 against 1000 does not.
    stop_and_wait_thread(thread.get(), wait_ms, [&] { asked.store(true); });
    QVERIFY(asked.load());
    // completed being true shows the wait lasted until the thread's own end.
    QVERIFY(completed.load());
    QVERIFY(thread->isFinished());
    const QString text = log.text();
    QCOMPARE(text.contains(QStringLiteral("Thread did not stop cleanly within %1ms; waiting for it to end...").arg(wait_ms)),
             warned);
    QVERIFY2(!text.contains("termination"), qPrintable(text));

    // A thread that is not running is left alone: its stop is not called.
    bool called = false;
    // The thread has finished and the second call gets no thread, so neither callback may run.
    stop_and_wait_thread(thread.get(), wait_ms, [&] { called = true; });
    stop_and_wait_thread(nullptr, wait_ms, [&] { called = true; });
    QVERIFY(!called);
}

void ShellTest::system_font_name_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("font");
    QTest::newRow("windows") << "win32" << "Arial";
    QTest::newRow("macos") << "darwin" << "Helvetica";
    QTest::newRow("linux") << "linux" << "Sans";
    // Any platform other than win32 and darwin gets "Sans".
    QTest::newRow("anything else") << "freebsd" << "Sans";
}

void ShellTest::system_font_name() {
    QFETCH(QString, platform);
    QFETCH(QString, font);
    QCOMPARE(get_system_font_name(platform), font);
}

// The parser's real messages for broken project files, in a person's words.
void ShellTest::plain_json_error_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("plain");
    QTest::newRow("a comma too many")
        << QByteArray("{\n  \"media_items\": [],\n}\n") << "not a valid project file: its text goes wrong at line 3, column 1";
    QTest::newRow("cut off")
        << QByteArray("{\"media_items\": [1, ")
        << "not a valid project file: it ends early, at line 1, column 21 (the file may not have been written or "
           "copied to the end)";
    QTest::newRow("empty")
        << QByteArray() << "not a valid project file: it ends early, at line 1, column 1 (the file may not have been "
                           "written or copied to the end)";
    // A byte that is not valid UTF-8 inside the string is reported at column 15.
    QTest::newRow("Latin-1 text") << QByteArray("{\"text\": \"caf\xe9\"}")
                                  << "not a valid project file: it holds text that is not UTF-8, at line 1, column 15";
    QTest::newRow("not JSON at all") << QByteArray("<html>") << "not a valid project file: its text goes wrong at line 1, column 1";
}

void ShellTest::plain_json_error() {
    QFETCH(QByteArray, text);
    QString raw;
    try {
        // Every row is malformed, so parse throws and raw always receives the library's message.
        const nlohmann::json parsed = nlohmann::json::parse(text.constBegin(), text.constEnd());
        Q_UNUSED(parsed);
    } catch (const nlohmann::json::exception& e) {
        raw = QString::fromUtf8(e.what());
    }
    // The library's message starts with its exception id, which plain_json_error must leave out.
    QVERIFY2(raw.startsWith("[json.exception."), qPrintable(raw));
    const QString plain = qw::plain_json_error(raw);
    QVERIFY2(!plain.contains("json.exception"), qPrintable(plain));
    // QTEST compares plain against the current row's "plain" column, fetched by name.
    QTEST(plain, "plain");
}
