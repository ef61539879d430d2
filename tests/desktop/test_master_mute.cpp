// The computer's master mute: the commands and answers of each platform through
// an injected runner, the Windows branch's log records, the background probe,
// and the Linux path against a real PulseAudio null sink.
#include "common/test_main.h"
#include "desktop/master_mute.h"
#include "desktop/master_mute_probe.h"
#include "media/process.h"
#include "shell/log.h"

#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

using namespace qw;

// Registers ProcessResult with the meta-type system so it can be a QTest data column in runs_data.
Q_DECLARE_METATYPE(qw::ProcessResult)

namespace {

// A runner that records the command lines and answers with a fixed result.
struct RecordingRunner {
    // One entry per command run, in call order; timeouts is filled in step with it.
    QList<QStringList> commands;
    QList<int> timeouts;
    // Every call returns this same result, whatever the command.
    ProcessResult answer;

    MasterMuteSystem system() {
        MasterMuteSystem s;
        // The lambda captures this, so the returned system is usable only while this runner lives,
        // and it keeps recording into this runner even if the runner is copied.
        s.run = [this](const QStringList& command, int timeout_ms) {
            commands << command;
            timeouts << timeout_ms;
            return answer;
        };
        return s;
    }
};

// A result for a process that started and exited with the given code and output; the other fields
// keep their defaults.
ProcessResult answered(const QString& out, int exit_code = 0) {
    ProcessResult r;
    r.started = true;
    r.exit_code = exit_code;
    r.std_out = out;
    return r;
}

// Runs the real pactl with a ten-second limit and returns false on start failure, timeout or
// non-zero exit; the output is stored only on success.
bool pactl(const QStringList& args, QString* out = nullptr) {
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    if (!p.waitForFinished(10000) || p.exitCode() != 0) return false;
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
    return true;
}

// pactl info succeeds only when a sound server answers; the real-sink slots skip otherwise.
bool sound_server_running() { return pactl({QStringLiteral("info")}); }

// Environment changes undone at the end of a test.
class EnvOverride {
public:
    // had_ records whether the variable existed, so the destructor can tell an unset variable from
    // one set to an empty value.
    EnvOverride(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
        old_ = qgetenv(name);
        qputenv(name, value);
    }
    // Runs on scope exit, so the environment is restored even when a failed check returns early
    // from the slot.
    ~EnvOverride() {
        if (had_) qputenv(name_, old_);
        else qunsetenv(name_);
    }

private:
    // The pointer is stored, not the text, so the name must outlive the object, as string literals
    // do.
    const char* name_;
    bool had_;
    QByteArray old_;
};

}  // namespace

// Slots test the pure command and parse functions, then runs through RecordingRunner or injected
// Windows callbacks, then the background probe; the real-sink slots need pactl and a running sound
// server.
class MasterMuteTest : public QObject {
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void answers_data();
    void answers();
    void runs_data();
    void runs();
    void windows_branch_data();
    void windows_branch();

    void probe_runs_off_the_gui_thread();
    void probe_unmutes_only_when_muted_data();
    void probe_unmutes_only_when_muted();

    void real_sink();
    void real_sink_through_probe();
    void no_sound_server();
    void hanging_tool_is_abandoned();
    void missing_tool();
};

void MasterMuteTest::commands_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QStringList>("query");
    QTest::addColumn<QStringList>("mute");
    QTest::addColumn<QStringList>("unmute");

    // On macOS every command is osascript -e followed by one AppleScript line.
    const QStringList osa{"osascript", "-e"};
    QTest::newRow("macos") << "darwin" << osa + QStringList{"output muted of (get volume settings)"}
                           << osa + QStringList{"set volume with output muted"}
                           << osa + QStringList{"set volume without output muted"};
    const QStringList pa_query{"pactl", "get-sink-mute", "@DEFAULT_SINK@"};
    const QStringList pa_set{"pactl", "set-sink-mute", "@DEFAULT_SINK@"};
    // Linux targets the default sink; the set command ends in "1" to mute and "0" to unmute.
    QTest::newRow("linux") << "linux" << pa_query << pa_set + QStringList{"1"} << pa_set + QStringList{"0"};
    QTest::newRow("linux2 counts as linux") << "linux2" << pa_query << pa_set + QStringList{"1"}
                                            << pa_set + QStringList{"0"};
    // An empty list is the expected answer where no command line is run.
    QTest::newRow("windows runs no command") << "win32" << QStringList() << QStringList() << QStringList();
    QTest::newRow("other platform") << "freebsd14" << QStringList() << QStringList() << QStringList();
}

void MasterMuteTest::commands() {
    QFETCH(QString, platform);
    QFETCH(QStringList, query);
    QFETCH(QStringList, mute);
    QFETCH(QStringList, unmute);
    QCOMPARE(master_mute_query_command(platform), query);
    QCOMPARE(master_mute_set_command(platform, true), mute);
    QCOMPARE(master_mute_set_command(platform, false), unmute);
}

void MasterMuteTest::answers_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("out");
    QTest::addColumn<bool>("muted");

    QTest::newRow("pactl yes") << "linux" << "Mute: yes\n" << true;
    QTest::newRow("pactl no") << "linux" << "Mute: no\n" << false;
    // Case and surrounding blanks are expected not to matter.
    QTest::newRow("pactl upper case") << "linux" << "  MUTE: YES  " << true;
    // A translated answer is read as not muted.
    QTest::newRow("pactl translated") << "linux" << "Stumm: ja\n" << false;
    QTest::newRow("pactl nothing") << "linux" << "" << false;
    QTest::newRow("osascript true") << "darwin" << "true\n" << true;
    QTest::newRow("osascript false") << "darwin" << "false\n" << false;
    // Only "true" counts as muted on macOS.
    QTest::newRow("osascript no mute control") << "darwin" << "missing value\n" << false;
    // Output is ignored on a platform with no command.
    QTest::newRow("other platform") << "sunos5" << "yes true" << false;
}

void MasterMuteTest::answers() {
    QFETCH(QString, platform);
    QFETCH(QString, out);
    QFETCH(bool, muted);
    QCOMPARE(parse_master_mute_answer(platform, out), muted);
}

void MasterMuteTest::runs_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<ProcessResult>("answer");
    QTest::addColumn<bool>("get");
    QTest::addColumn<bool>("set");
    QTest::addColumn<int>("commands");  // how many command lines a get and a set ran

    // not_started keeps started false and carries only an error text.
    ProcessResult not_started;
    not_started.error = QStringLiteral("No such file or directory");
    // The timed-out result still carries a "true" answer, so the false results show that the
    // timeout outweighs the output.
    ProcessResult timed_out = answered(QStringLiteral("true"));
    timed_out.timed_out = true;

    QTest::newRow("macos muted") << "darwin" << answered("true\n") << true << true << 2;
    QTest::newRow("macos, exit code not consulted") << "darwin" << answered("true\n", 1) << true << true << 2;
    QTest::newRow("macos hangs past the limit") << "darwin" << timed_out << false << false << 2;
    QTest::newRow("linux muted") << "linux" << answered("Mute: yes\n") << true << true << 2;
    // Even when pactl cannot start, get and set each still try one command, so the count stays 2.
    QTest::newRow("linux without pactl") << "linux" << not_started << false << false << 2;
    QTest::newRow("other platform runs nothing") << "haiku" << answered("yes true") << false << false << 0;
}

void MasterMuteTest::runs() {
    QFETCH(QString, platform);
    QFETCH(ProcessResult, answer);
    QFETCH(bool, get);
    QFETCH(bool, set);
    QFETCH(int, commands);

    RecordingRunner runner;
    runner.answer = answer;
    const MasterMuteSystem system = runner.system();
    // get runs the query first and set runs the unmute second, which is the order checked in
    // commands[0] and commands[1].
    QCOMPARE(get_system_master_muted(platform, system), get);
    QCOMPARE(set_system_master_muted(false, platform, system), set);
    QCOMPARE(int(runner.commands.size()), commands);
    if (commands) {
        QCOMPARE(runner.commands[0], master_mute_query_command(platform));
        QCOMPARE(runner.commands[1], master_mute_set_command(platform, false));
        // Each run is given a 1000 ms limit.
        QCOMPARE(runner.timeouts, (QList<int>{1000, 1000}));
    }
}

void MasterMuteTest::windows_branch_data() {
    QTest::addColumn<bool>("value");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("get");
    QTest::addColumn<bool>("set");
    QTest::addColumn<QStringList>("log");

    QTest::newRow("muted") << true << "" << true << true << QStringList();
    QTest::newRow("not muted") << false << "" << false << false << QStringList();
    // With an error text both calls return false and each writes one DEBUG line; the set line
    // repeats the same text because both callbacks return the same error string.
    QTest::newRow("failure code") << false << "GetMute failed: [HRESULT 0x88890004]" << false << false
                                  << QStringList{
                                         "[DEBUG] Quiltwick: Failed to query Windows system master mute state: "
                                         "GetMute failed: [HRESULT 0x88890004]",
                                         "[DEBUG] Quiltwick: Failed to set Windows system master mute state: "
                                         "GetMute failed: [HRESULT 0x88890004]"};
}

void MasterMuteTest::windows_branch() {
    QFETCH(bool, value);
    QFETCH(QString, error);
    QFETCH(bool, get);
    QFETCH(bool, set);
    QFETCH(QStringList, log);

    QTemporaryDir log_dir;
    // A fresh folder means the log file holds only this slot's records.
    init_logging(log_dir.path(), true);
    RecordingRunner runner;
    MasterMuteSystem system = runner.system();
    QList<bool> set_requests;
    system.windows_query = [&] { return native::MuteAnswer{value, error.toStdString()}; };
    system.windows_set = [&](bool muted) {
        set_requests << muted;
        // Set reports success only with no error and value true, so the "muted" row yields true
        // and "not muted" false.
        return native::MuteAnswer{error.isEmpty() && value, error.toStdString()};
    };
    const bool got = get_system_master_muted(QStringLiteral("win32"), system);
    const bool was_set = set_system_master_muted(false, QStringLiteral("win32"), system);
    shutdown_logging();

    QCOMPARE(got, get);
    QCOMPARE(was_set, set);
    // Set is called exactly once, with false, in every row, failing ones included.
    QCOMPARE(set_requests, QList<bool>{false});
    // On win32 the command runner is never used.
    QVERIFY(runner.commands.isEmpty());
    QFile f(log_dir.filePath(QStringLiteral("quiltwick.log")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QStringList lines;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines << line.mid(line.indexOf(QLatin1Char('[')));  // without the time stamp
    QCOMPARE(lines, log);
}

void MasterMuteTest::probe_runs_off_the_gui_thread() {
    // The query blocks on this semaphore until the test releases it, keeping the background job
    // open while the GUI thread checks the pending state.
    QSemaphore release;
    QThread* query_thread = nullptr;
    MasterMuteProbe probe(
        [&] {
            query_thread = QThread::currentThread();
            release.acquire();
            return true;
        },
        [](bool) { return true; });
    QThread* delivered_on = nullptr;
    // With this as context, the slot runs on the test's thread; delivered_on shows the signal was
    // delivered back there.
    connect(&probe, &MasterMuteProbe::master_mute_state, this, [&] { delivered_on = QThread::currentThread(); });
    QSignalSpy spy(&probe, &MasterMuteProbe::master_mute_state);

    // true means a job was started.
    QVERIFY(probe.request_state());
    // The GUI thread is free while the query blocks; a second poll does not pile up.
    QVERIFY(probe.state_pending());
    // false while a job is pending: no second job is queued.
    QVERIFY(!probe.request_state());
    release.release();
    QVERIFY(spy.wait(10000));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    // The query ran on a thread other than the test's.
    QVERIFY(query_thread && query_thread != QThread::currentThread());
    QCOMPARE(delivered_on, QThread::currentThread());
    QVERIFY(!probe.state_pending());
    // After delivery a new request is accepted again; the second release lets that job finish so
    // the probe is not destroyed while its query is still blocked.
    QVERIFY(probe.request_state());  // the next poll starts again
    release.release();
    QVERIFY(spy.wait(10000));
}

void MasterMuteTest::probe_unmutes_only_when_muted_data() {
    QTest::addColumn<bool>("muted");
    QTest::addColumn<bool>("set_answer");
    QTest::addColumn<QList<bool>>("set_calls");
    QTest::addColumn<int>("unmuted_signals");

    // When muted, set is called once with false and computer_unmuted fires once carrying the set's
    // result; when not muted, neither happens.
    QTest::newRow("muted") << true << true << QList<bool>{false} << 1;
    QTest::newRow("muted, unmute fails") << true << false << QList<bool>{false} << 1;
    QTest::newRow("not muted") << false << true << QList<bool>() << 0;
}

void MasterMuteTest::probe_unmutes_only_when_muted() {
    QFETCH(bool, muted);
    QFETCH(bool, set_answer);
    QFETCH(QList<bool>, set_calls);
    QFETCH(int, unmuted_signals);

    QList<bool> calls;  // written on the pool's thread, read after the barrier below
    MasterMuteProbe probe([muted] { return muted; },
                          [&calls, set_answer](bool m) {
                              calls << m;
                              return set_answer;
                          });
    QSignalSpy unmuted(&probe, &MasterMuteProbe::computer_unmuted);
    QSignalSpy state(&probe, &MasterMuteProbe::master_mute_state);
    QList<bool> callbacks;
    // The callback must run on the application's main thread, and its argument mirrors the
    // computer_unmuted signal's value.
    probe.request_unmute_if_muted([&](bool handed_over) {
        QCOMPARE(QThread::currentThread(), qApp->thread());
        callbacks << handed_over;
    });
    // The pool runs one job at a time in order: the state answer comes after the unmute.
    QVERIFY(probe.request_state());
    // Because the state job runs after the unmute job, waiting for it also waits for the unmute,
    // so calls and the spies can be read without further synchronisation.
    QVERIFY(state.wait(10000));
    QCOMPARE(calls, set_calls);
    QCOMPARE(int(unmuted.size()), unmuted_signals);
    QCOMPARE(int(callbacks.size()), unmuted_signals);
    if (unmuted_signals) {
        // The signal fires even when the unmute fails, carrying false.
        QCOMPARE(unmuted.at(0).at(0).toBool(), set_answer);
        QCOMPARE(callbacks.at(0), set_answer);
    }
}

void MasterMuteTest::real_sink() {
    if (!sound_server_running()) QSKIP("no sound server: run under scripts/test-env.sh");
    // Mutes the default sink directly through pactl so the starting state does not depend on the
    // machine.
    QVERIFY(pactl({"set-sink-mute", "@DEFAULT_SINK@", "1"}));
    // The explicit linux system and the no-argument overload are both expected to report the same
    // state.
    QCOMPARE(get_system_master_muted(QStringLiteral("linux"), default_master_mute_system()), true);
    QCOMPARE(get_system_master_muted(), true);

    // Unmutes through the code under test, then confirms it independently with pactl.
    QVERIFY(set_system_master_muted(false));
    QString out;
    QVERIFY(pactl({"get-sink-mute", "@DEFAULT_SINK@"}, &out));
    // trimmed drops pactl's trailing newline.
    QCOMPARE(out.trimmed(), QStringLiteral("Mute: no"));
    QCOMPARE(get_system_master_muted(), false);

    QVERIFY(set_system_master_muted(true));
    QCOMPARE(get_system_master_muted(), true);
    // Leaves the sink unmuted for the slots that follow.
    QVERIFY(pactl({"set-sink-mute", "@DEFAULT_SINK@", "0"}));
}

void MasterMuteTest::real_sink_through_probe() {
    if (!sound_server_running()) QSKIP("no sound server: run under scripts/test-env.sh");
    QVERIFY(pactl({"set-sink-mute", "@DEFAULT_SINK@", "1"}));
    // The default-constructed probe is expected to reach the real sink, as the true state answer
    // below shows.
    MasterMuteProbe probe;
    QSignalSpy state(&probe, &MasterMuteProbe::master_mute_state);
    QSignalSpy unmuted(&probe, &MasterMuteProbe::computer_unmuted);
    QVERIFY(probe.request_state());
    QVERIFY(state.wait(10000));
    QCOMPARE(state.at(0).at(0).toBool(), true);

    probe.request_unmute_if_muted();
    QVERIFY(unmuted.wait(10000));
    QCOMPARE(unmuted.at(0).at(0).toBool(), true);
    QVERIFY(probe.request_state());
    QVERIFY(state.wait(10000));
    // The second state answer, taken after the unmute.
    QCOMPARE(state.at(1).at(0).toBool(), false);
}

void MasterMuteTest::no_sound_server() {
    QTemporaryDir nowhere;
    // PULSE_SERVER names a socket path inside an empty temporary folder, so pactl cannot connect;
    // both calls must then report not muted.
    EnvOverride server("PULSE_SERVER", ("unix:" + nowhere.filePath(QStringLiteral("no-socket"))).toUtf8());
    QCOMPARE(get_system_master_muted(), false);
    QCOMPARE(get_system_master_muted(QStringLiteral("linux"), default_master_mute_system()), false);
}

void MasterMuteTest::hanging_tool_is_abandoned() {
    // A pactl that never answers: the query is abandoned at the limit and answers false.
    QTemporaryDir bin;
    QFile tool(bin.filePath(QStringLiteral("pactl")));
    QVERIFY(tool.open(QIODevice::WriteOnly));
    // The script prints a muted answer at once, then sleeps far past the 1000 ms limit; exec
    // replaces the shell with sleep.
    tool.write("#!/bin/sh\necho 'Mute: yes'\nexec sleep 60\n");
    tool.close();
    // Owner read and execute are enough once the file is written and closed.
    QVERIFY(tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // The temporary folder is searched first, so this pactl shadows any real one, while /usr/bin
    // and /bin stay on PATH for sleep.
    EnvOverride path("PATH", bin.path().toUtf8() + ":/usr/bin:/bin");

    MasterMuteSystem system = default_master_mute_system();
    QList<ProcessResult> results;
    // Wraps the real runner to keep each ProcessResult for inspection.
    const auto real_run = system.run;
    system.run = [&](const QStringList& command, int timeout_ms) {
        results << real_run(command, timeout_ms);
        return results.last();
    };
    QCOMPARE(get_system_master_muted(QStringLiteral("linux"), system), false);
    // Only the query runs.
    QCOMPARE(results.size(), 1);
    QVERIFY(results[0].timed_out);
    QVERIFY(results[0].std_out.contains(QLatin1String("yes")));  // the early answer does not count
}

void MasterMuteTest::missing_tool() {
    QTemporaryDir empty;
    // PATH holds only an empty folder, so pactl cannot be found and both get and set return false.
    EnvOverride path("PATH", empty.path().toUtf8());
    QCOMPARE(get_system_master_muted(QStringLiteral("linux"), default_master_mute_system()), false);
    QCOMPARE(set_system_master_muted(false, QStringLiteral("linux"), default_master_mute_system()), false);
}

QW_TEST_GUILESS_MAIN(MasterMuteTest)
#include "test_master_mute.moc"
