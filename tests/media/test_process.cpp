// The launch convention: decoding, line splitting and the three capture ways.

#include "common/test_main.h"
#include "media/process.h"
#include "media/process_platform.h"
#include "media_test_support.h"

#ifndef _WIN32
#include "media/process_lifetime.h"

#include <csignal>

#include <sys/types.h>
#include <unistd.h>
#endif

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace qw;

using ByteChunks = QList<QByteArray>;

// Line splitting and decoding are tested on bytes alone; the other slots start real programs (sh,
// cat, sleep, ffmpeg), and several read Linux's /proc.
class TestProcess : public QObject {
    Q_OBJECT
private slots:
    void line_splitting_data();
    void line_splitting();
    void decode_replaces_invalid_bytes();
    void collected_keeps_channels_apart();
    void standard_input_is_null_device();
    void missing_program_does_not_start();
    void bounded_run_kills_at_limit();
    void streamed_lines_merged();
    void streamed_stop_ends_long_ffmpeg();
    void piped_output_handed_out_raw();
    void child_ends_with_its_program_data();
    void child_ends_with_its_program();
    void watchdog_ends_with_its_child();
    void running_processes_data();
    void running_processes();
};

// Each ByteChunks entry is fed to the splitter in a separate call, to show that line ends and
// UTF-8 characters split across calls come out whole.
void TestProcess::line_splitting_data() {
    QTest::addColumn<ByteChunks>("chunks");
    QTest::addColumn<QStringList>("lines");

    // U+FFFD, the replacement character that undecodable bytes become.
    const QString fffd(QChar(0xFFFD));
    QTest::newRow("LF") << ByteChunks{"a\nb\n"} << QStringList{"a", "b"};
    QTest::newRow("CRLF") << ByteChunks{"a\r\nb\r\n"} << QStringList{"a", "b"};
    // A bare CR ends a line too, so each progress update arrives as its own line.
    QTest::newRow("CR progress updates") << ByteChunks{"frame=1\rframe=2\rdone\n"}
                                         << QStringList{"frame=1", "frame=2", "done"};
    QTest::newRow("mixed ends") << ByteChunks{"a\rb\nc\r\nd"} << QStringList{"a", "b", "c", "d"};
    // A CR at the end of one chunk and an LF at the start of the next make one line end, not an
    // empty line.
    QTest::newRow("CR LF split over chunks") << ByteChunks{"a\r", "\nb\n"} << QStringList{"a", "b"};
    // Two CRs in a row are two line ends, with an empty line between them.
    QTest::newRow("CR then CR keeps the empty line") << ByteChunks{"a\r", "\rb"} << QStringList{"a", "", "b"};
    // Each LF ends a line, so "\n\n" gives two empty lines and finish() adds nothing.
    QTest::newRow("empty lines") << ByteChunks{"\n\n"} << QStringList{"", ""};
    QTest::newRow("no final line end") << ByteChunks{"last"} << QStringList{"last"};
    QTest::newRow("character split over chunks") << ByteChunks{"caf\xc3", "\xa9\n"} << QStringList{"caf\u00e9"};
    QTest::newRow("4-byte character split thrice") << ByteChunks{"\xf0\x9f", "\x8e", "\xac\n"}
                                                   << QStringList{QString::fromUtf8("\xf0\x9f\x8e\xac")};
    QTest::newRow("invalid byte") << ByteChunks{"a\xffz\n"} << QStringList{"a" + fffd + "z"};
    // An incomplete character still held at the end is flushed by finish() as one replacement
    // character.
    QTest::newRow("truncated character at the end") << ByteChunks{"ok\n\xe2\x82"} << QStringList{"ok", fffd};
    QTest::newRow("chunk of one byte each") << ByteChunks{"x", "\r", "\n", "y"} << QStringList{"x", "y"};
}

void TestProcess::line_splitting() {
    QFETCH(ByteChunks, chunks);
    QFETCH(QStringList, lines);
    OutputLineSplitter splitter;
    QStringList got;
    // feed() returns only lines that have ended; finish() returns whatever is left, including a
    // last line with no end.
    for (const QByteArray& c : chunks) got += splitter.feed(c);
    got += splitter.finish();
    QCOMPARE(got, lines);
}

void TestProcess::decode_replaces_invalid_bytes() {
    // C3 A9 is a valid UTF-8 é, while FE can start no UTF-8 sequence, so only FE is replaced.
    QCOMPARE(decode_process_output("a\xc3\xa9\xfe"), QStringLiteral("a\u00e9\ufffd"));
    // split_output_lines works on text that is already decoded and splits on CR LF, LF and a lone
    // CR alike.
    QCOMPARE(split_output_lines(QStringLiteral("a\r\nb\rc")), (QStringList{"a", "b", "c"}));
}

void TestProcess::collected_keeps_channels_apart() {
    // \377 is printf's octal escape for the byte 0xFF, which is not valid UTF-8.
    const ProcessResult r = run_collected({"sh", "-c", "printf 'out\\377'; printf 'err' >&2; exit 3"});
    QVERIFY(r.started);
    // A program that runs and exits non-zero counts as started but not ok.
    QCOMPARE(r.exit_code, 3);
    QVERIFY(!r.ok());
    // std_out is decoded with replacement, raw_out keeps the byte as written, and stderr stays in
    // its own field.
    QCOMPARE(r.std_out, QStringLiteral("out\ufffd"));
    QCOMPARE(r.std_err, QStringLiteral("err"));
    QCOMPARE(r.raw_out, QByteArray("out\xff"));
}

void TestProcess::standard_input_is_null_device() {
    // cat would wait for ever on an open pipe; the null device ends it at once.
    const ProcessResult r = run_bounded({"cat"}, 20000);
    QVERIFY(!r.timed_out);
    QVERIFY(r.ok());
    QCOMPARE(r.std_out, QString());
}

void TestProcess::missing_program_does_not_start() {
    // A program path that does not exist never starts: started is false and error says why.
    const ProcessResult r = run_collected({"/nonexistent/ffprobe", "-version"});
    QVERIFY(!r.started);
    QVERIFY(!r.ok());
    QVERIFY(!r.error.isEmpty());
}

void TestProcess::bounded_run_kills_at_limit() {
    QTemporaryDir dir;
    const QString pid_file = dir.filePath("pid");
    // exec makes sleep take over the shell's process, so the PID written is the one the limit must
    // end.
    const ProcessResult r = run_bounded({"sh", "-c", "echo $$ > '" + pid_file + "'; exec sleep 30"}, 300);
    QVERIFY(r.started);
    QVERIFY(r.timed_out);
    QVERIFY(!r.ok());
    const QByteArray pid = test::read_file(pid_file).trimmed();
    QVERIFY(!pid.isEmpty());
    // A /proc entry stays while the process lives or lies unreaped, so its absence shows the run
    // was both killed and collected.
    QVERIFY2(!QFileInfo::exists("/proc/" + QString::fromLatin1(pid)), "the process was left running");
}

void TestProcess::streamed_lines_merged() {
    QStringList lines;
    const ProcessResult r = run_streamed({"sh", "-c", "printf 'one\\rtwo\\r\\n'; printf 'err\\n' >&2; printf tail"},
                                         [&](const QString& l) { lines << l; });
    QVERIFY(r.ok());
    // stdout and stderr arrive merged in write order through one callback, CR and CR LF both end a
    // line, and the unended "tail" still comes last.
    QCOMPARE(lines, (QStringList{"one", "two", "err", "tail"}));
}

void TestProcess::streamed_stop_ends_long_ffmpeg() {
    // Shared with the runner thread, hence atomic.
    std::atomic_bool cancel{false};
    std::atomic_int seen{0};
    QElapsedTimer since_cancel;
    ProcessResult r;
    // run_streamed blocks, so it runs on its own thread while this one raises the cancel flag; r
    // is read only after join().
    std::thread runner([&] {
        // testsrc with no duration never ends, so only the cancel can stop this ffmpeg.
        r = run_streamed({"ffmpeg", "-nostdin", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", "-f", "null",
                          "-"},
                         [&](const QString&) { ++seen; }, &cancel);
    });
    // Waiting for the first line means the cancel reaches a running ffmpeg rather than one still
    // starting.
    QTRY_VERIFY_WITH_TIMEOUT(seen.load() > 0, 20000);
    since_cancel.start();
    cancel = true;
    runner.join();
    const qint64 ms = since_cancel.elapsed();
    qInfo("stop took %lld ms", ms);
    QVERIFY(r.started);
    // A cancelled run reports cancelled and is not ok even though it started.
    QVERIFY(r.cancelled);
    QVERIFY(!r.ok());
    QVERIFY2(ms < 5000, "the stop did not end the run");  // generous: the read loop waits 50 ms slices
}

void TestProcess::piped_output_handed_out_raw() {
    // Bytes that are not text (an invalid UTF-8 byte, CR LF) reach the caller as
    // they were written, and only the caller keeps them.
    QByteArray out;
    qint64 pid = 0;
    PipedRun piped;
    // on_started gets the child's PID once it is up; on_output gets each stdout chunk undecoded.
    piped.on_started = [&](qint64 id) { pid = id; };
    piped.on_output = [&](const QByteArray& chunk) { out += chunk; };
    const ProcessResult r = run_piped({"sh", "-c", "printf 'a\\377\\r\\nb'; printf err >&2"}, piped);
    QVERIFY(r.ok());
    QVERIFY(pid > 0);
    QCOMPARE(out, QByteArray("a\xff\r\nb"));
    // raw_out stays empty because stdout went only to on_output, while stderr is still collected
    // and decoded.
    QVERIFY(r.raw_out.isEmpty());
    QCOMPARE(r.std_err, QStringLiteral("err"));
}

void TestProcess::child_ends_with_its_program_data() {
    QTest::addColumn<QString>("tie");    // "platform": as every tool is started; "watchdog": the macOS way; "piped": run_piped
    QTest::addColumn<QString>("where");  // the thread that starts and waits for the child
    QTest::newRow("platform, main thread") << "platform" << "main";
    QTest::newRow("platform, worker thread") << "platform" << "thread";
    QTest::newRow("watchdog, main thread") << "watchdog" << "main";
    QTest::newRow("watchdog, worker thread") << "watchdog" << "thread";
    QTest::newRow("piped run, worker thread (the preview's)") << "piped" << "thread";
}

// kill -9 of the program that started an ffmpeg: the ffmpeg must not live on.
void TestProcess::child_ends_with_its_program() {
#ifndef __linux__
    QSKIP("reads the process table from /proc");
#else
    QFETCH(QString, tie);
    QFETCH(QString, where);
    QProcess helper;
    // The helper starts ffmpeg with the chosen tie from the chosen thread and prints ffmpeg's PID
    // on one line; PROCESS_TIE_HELPER is a path fixed when the test is compiled.
    helper.start(QStringLiteral(PROCESS_TIE_HELPER), {tie, where});
    QVERIFY(helper.waitForStarted());
    QByteArray line;
    // Output may arrive in pieces, so it is gathered until a newline shows the full PID line.
    QTRY_VERIFY_WITH_TIMEOUT((line += helper.readAllStandardOutput()).contains('\n'), 30000);
    const qint64 ffmpeg = line.trimmed().toLongLong();
    QVERIFY2(ffmpeg > 0, line.constData());
    QVERIFY(process_is_running(ffmpeg));
    QCOMPARE(test::process_name(ffmpeg), QStringLiteral("ffmpeg"));
    // With the watchdog tie, ffmpeg has exactly one child, the watchdog; the other ties add none.
    const QList<qint64> watchdogs = test::child_processes(ffmpeg);
    QCOMPARE(watchdogs.size(), tie == "watchdog" ? 1 : 0);

    ::kill(pid_t(helper.processId()), SIGKILL);
    QVERIFY(helper.waitForFinished(30000));
    QElapsedTimer since_kill;
    since_kill.start();
    QTRY_VERIFY_WITH_TIMEOUT(!process_is_running(ffmpeg), 20000);
    qInfo("ffmpeg ended %lld ms after its program was killed", since_kill.elapsed());
    // Each watchdog must end too once the process it watched is gone.
    for (qint64 watchdog : watchdogs) QTRY_VERIFY_WITH_TIMEOUT(!process_is_running(watchdog), 20000);
#endif
}

// The watchdog of a child that ends by itself ends too, and is no obstacle to
// reading the child's whole output.
void TestProcess::watchdog_ends_with_its_child() {
#ifndef __linux__
    QSKIP("reads the process table from /proc");
#else
    QProcess process;
    prepare_process(process, {"sh", "-c", "echo started; sleep 1; echo done"});
    tie_child_to_this_process(process, ChildTie::Watchdog);
    process.start();
    QVERIFY(process.waitForStarted());
    // Waiting for the "started" line makes sure sh is running before its children are looked for.
    QVERIFY(process.waitForReadyRead(30000));
    QList<qint64> watchdogs;
    // The watchdog shows up as a child of the started process, possibly after a short delay, so
    // the list is polled until it is not empty.
    QTRY_VERIFY_WITH_TIMEOUT(!(watchdogs = test::child_processes(process.processId())).isEmpty(), 10000);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    // The whole output, including what came after the watchdog began, is read in full once the
    // process ends.
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), QStringLiteral("started\ndone\n"));
    for (qint64 watchdog : watchdogs) QTRY_VERIFY_WITH_TIMEOUT(!process_is_running(watchdog), 20000);
#endif
}

void TestProcess::running_processes_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<bool>("running");
    QTest::newRow("this program") << "self" << true;
    QTest::newRow("a running child") << "running" << true;
    QTest::newRow("a child that ended") << "ended" << false;
    QTest::newRow("an ended child nobody collected (zombie)") << "zombie" << false;
    QTest::newRow("id 0") << "zero" << false;
    QTest::newRow("negative id") << "negative" << false;
}

void TestProcess::running_processes() {
#ifndef __linux__
    QSKIP("uses sh and /proc");
#else
    QFETCH(QString, which);
    QFETCH(bool, running);
    QProcess child;
    qint64 pid = 0;
    // which picks the PID: this program, a live or ended child, an uncollected zombie, 0 or -1;
    // "zero" needs no branch because pid starts at 0.
    if (which == "self") {
        pid = QCoreApplication::applicationPid();
    } else if (which == "running" || which == "ended") {
        child.start("sleep", {which == "running" ? "30" : "0"});
        QVERIFY(child.waitForStarted());
        pid = child.processId();
        if (which == "ended") QVERIFY(child.waitForFinished(30000));
    } else if (which == "zombie") {
        // sh starts a short sleep and becomes a long one, which never collects it.
        child.start("sh", {"-c", "sleep 0 & exec sleep 30"});
        QVERIFY(child.waitForStarted());
        QList<qint64> orphans;
        // After exec the short sleep is the only child left; once it ends it stays a zombie,
        // because its parent never waits for it.
        QTRY_VERIFY_WITH_TIMEOUT(!(orphans = test::child_processes(child.processId())).isEmpty(), 10000);
        pid = orphans.first();
        // In /proc/<pid>/stat the state letter follows the command name in parentheses, and Z
        // marks a zombie.
        QTRY_VERIFY_WITH_TIMEOUT(test::read_file(QString("/proc/%1/stat").arg(pid)).contains(") Z "), 10000);
    } else if (which == "negative") {
        pid = -1;
    }
    // Only live processes count as running: ended children, zombies, 0 and negative IDs all give
    // false.
    QCOMPARE(process_is_running(pid), running);
    // Kills the 30 s sleep left by the running and zombie rows so the next row does not wait on
    // it.
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished(30000);
    }
#endif
}

QW_TEST_GUILESS_MAIN(TestProcess)
#include "test_process.moc"
