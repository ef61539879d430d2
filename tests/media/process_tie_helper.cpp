// Starts a long ffmpeg the way the program starts its tools, prints its
// process id and waits for it: the process tests kill this helper with SIGKILL
// and look whether the ffmpeg lived on.
//   process_tie_helper platform|watchdog|piped main|thread
// piped: a run of the piped runner (the whole-video preview's), its pictures
// read as they come.

#include "media/process.h"
#include "media/process_lifetime.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) return 2;
    const bool watchdog = args.at(1) == QLatin1String("watchdog");
    const bool from_thread = args.at(2) == QLatin1String("thread");
    const bool piped = args.at(1) == QLatin1String("piped");

    auto run_piped = [] {
        qw::PipedRun run;
        run.on_started = [](qint64 pid) {
            std::fprintf(stdout, "%lld\n", static_cast<long long>(pid));
            std::fflush(stdout);
        };
        run.on_output = [](const QByteArray&) {};
        qw::run_piped({QStringLiteral("ffmpeg"), QStringLiteral("-nostdin"), QStringLiteral("-v"),
                       QStringLiteral("quiet"), QStringLiteral("-re"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                       QStringLiteral("-i"), QStringLiteral("testsrc=size=160x120:rate=10"), QStringLiteral("-f"),
                       QStringLiteral("rawvideo"), QStringLiteral("pipe:1")},
                      run);
    };
    auto run = [watchdog, piped, run_piped] {
        if (piped) {
            run_piped();
            return;
        }
        QProcess process;
        // -re: read at the source's own rate, so the encode idles rather than
        // spins. Silent, so that it does not end by writing into a pipe whose
        // reader died: like an encode that runs long between two lines.
        qw::prepare_process(process, {QStringLiteral("ffmpeg"), QStringLiteral("-nostdin"), QStringLiteral("-v"),
                                      QStringLiteral("quiet"), QStringLiteral("-nostats"), QStringLiteral("-re"),
                                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                      QStringLiteral("testsrc=size=160x120:rate=10"), QStringLiteral("-f"),
                                      QStringLiteral("null"), QStringLiteral("-")});
        if (watchdog) qw::tie_child_to_this_process(process, qw::ChildTie::Watchdog);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start();
        if (!process.waitForStarted(-1)) {
            std::fprintf(stdout, "failed\n");
            std::fflush(stdout);
            return;
        }
        std::fprintf(stdout, "%lld\n", static_cast<long long>(process.processId()));
        std::fflush(stdout);
        // Like the stitch worker: the starting thread waits for its child.
        while (process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            process.readAll();
        }
    };
    if (from_thread) {
        std::thread worker(run);
        worker.join();
    } else {
        run();
    }
    return 0;
}
