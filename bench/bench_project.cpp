// Project saves and loads on a large project: a first save against one `cp`
// of the same files, a second save with nothing changed, a save after
// reordering and removing a tenth of the entries, and a load, each with the
// longest stall of the GUI event loop while it ran; and the reading of the
// saved file alone. Prints figures; never fails on a time.
// Run: build/bench/bench_project [--entries N] [--megabytes TOTAL] [--dir FOLDER]
#include "project/project_file.h"
#include "session/queue_model.h"
#include "ui/quiltwick_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qw;

namespace {

// The longest gap between ticks of a 5 ms timer on the GUI thread.
class StallMeter {
public:
    StallMeter() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.restart());
        });
    }
    void start() {
        longest_ = 0;
        clock_.start();
        timer_.start();
    }
    qint64 stop() {
        longest_ = std::max(longest_, clock_.elapsed());
        timer_.stop();
        return longest_;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

void sync_disks() { QProcess::execute(QStringLiteral("sync"), {}); }

template <typename F>
void measure(const char* what, StallMeter& meter, F&& f) {
    sync_disks();
    QElapsedTimer t;
    t.start();
    meter.start();
    f();
    const qint64 stall = meter.stop();
    std::printf("  %-38s %9.3f s   longest stall %5lld ms\n", what, double(t.nsecsElapsed()) / 1e9,
                static_cast<long long>(stall));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home(QDir::tempPath() + "/quiltwick-bench-home-XXXXXX");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    int entries = 200;
    qint64 megabytes = 2000;
    QString base = QDir::tempPath();
    const QStringList args = app.arguments();
    if (const qsizetype i = args.indexOf("--entries"); i >= 0 && i + 1 < args.size()) entries = args[i + 1].toInt();
    if (const qsizetype i = args.indexOf("--megabytes"); i >= 0 && i + 1 < args.size()) megabytes = args[i + 1].toLongLong();
    if (const qsizetype i = args.indexOf("--dir"); i >= 0 && i + 1 < args.size()) base = args[i + 1];

    QTemporaryDir work(base + "/quiltwick-bench-project-XXXXXX");
    const QString sources = work.filePath("sources");
    QDir().mkpath(sources);
    const qint64 each = megabytes * 1024 * 1024 / entries;
    QStringList files;
    QByteArray block(each, Qt::Uninitialized);
    for (int i = 0; i < entries; ++i) {
        for (qint64 k = 0; k < each; k += 4096) block[k] = char(i + k / 4096);
        const QString path = QStringLiteral("%1/clip_%2.mp4").arg(sources).arg(i);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(block) != each) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        files << path;
    }
    std::printf("project of %d entries, %lld MB in all, in %s\n", entries, static_cast<long long>(megabytes),
                qPrintable(work.path()));

    StallMeter meter;
    // The floor is taken before and after the saves: the disk's pace drifts.
    const auto floor = [&] {
        const QString folder = work.filePath("floor");
        QDir().mkpath(folder);
        measure("floor: one cp -p of the sources", meter, [&] {
            QProcess::execute(QStringLiteral("cp"), QStringList{"-p"} + files + QStringList{folder});
        });
        QDir(folder).removeRecursively();
    };
    floor();

    QuiltwickWindow w;
    w.show();
    w.ensure_media_player();
    QueueModel& queue = w.queue();
    for (const QString& path : std::as_const(files))
        queue.append(queue_entry_from_record({{"type", "video"}, {"path", path}, {"duration", 4.0}, {"frame_rate", 30}}));
    QApplication::processEvents();
    const QString project = work.filePath("project/bench.quiltwick");
    QDir().mkpath(work.filePath("project"));

    measure("first save", meter, [&] { w.write_project_file(project); });
    measure("second save, nothing changed", meter, [&] { w.write_project_file(project); });
    // The file alone, read and checked as a load reads it, without the window:
    // the fastest and the median of eleven reads (a shared machine's load
    // scatters single figures).
    {
        std::vector<double> seconds;
        qsizetype read_entries = 0;
        for (int round = 0; round < 11; ++round) {
            QElapsedTimer t;
            t.start();
            read_entries = read_project_document(project).media_items.size();
            seconds.push_back(double(t.nsecsElapsed()) / 1e9);
        }
        std::sort(seconds.begin(), seconds.end());
        std::printf("  %-38s %9.3f s   median %.3f s (%lld entries)\n", "read the project file, fastest", seconds.front(),
                    seconds[seconds.size() / 2], static_cast<long long>(read_entries));
        std::fflush(stdout);
    }
    QList<QueueEntry> reversed(queue.entries().crbegin(), queue.entries().crend());
    queue.reset(reversed);
    QList<int> tenth;
    for (int i = queue.count() - 1; i >= 0; i -= 10) tenth << i;
    queue.remove(tenth);
    measure("save after reverse + removing a tenth", meter, [&] { w.write_project_file(project); });

    floor();  // again before the load starts its thumbnail jobs

    QuiltwickWindow loaded;
    loaded.show();
    measure("load", meter, [&] { loaded.load_project_file(project); });
    std::printf("  entries loaded: %d\n", loaded.queue().count());
    return 0;
}
