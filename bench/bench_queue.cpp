// Queue editing on a long queue: how long the window's commands take when every
// entry is selected (each removed or pasted entry changes the selection, and
// every selection change refreshes the status line over the whole queue); then
// undo and redo of a large removal, what a full history costs in memory, and
// what it adds to a save.
// Prints figures; never fails on a time.
// Run: build/bench/bench_queue [--entries N] [--rounds N]
#include "session/queue_model.h"
#include "ui/quiltwick_window.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QItemSelection>
#include <QListView>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace qw;

namespace {

void fill(QuiltwickWindow& w, int n) {
    QList<QueueEntry> entries;
    for (int i = 0; i < n; ++i) entries << image_entry(QStringLiteral("/pics/%1.png").arg(i), 5.0);
    w.queue().insert(w.queue().count(), entries);
}

template <typename F>
double ms(F&& f) {
    QElapsedTimer t;
    t.start();
    f();
    QApplication::processEvents();
    return double(t.nsecsElapsed()) / 1e6;
}

// Every event the call left behind (repaints, queued slots), handled.
void until_idle() {
    QCoreApplication::sendPostedEvents();
    for (int i = 0; i < 100 && QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents); ++i) {
    }
}

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Cost {
    double wall_ms;
    double cpu_ms;  // of the GUI thread
};

// Wall and GUI-thread CPU time of the call and of the events it set off.
template <typename F>
Cost gui_time(F&& f) {
    QElapsedTimer t;
    const double cpu = thread_cpu_ms();
    t.start();
    f();
    until_idle();
    return {double(t.nsecsElapsed()) / 1e6, thread_cpu_ms() - cpu};
}

void print_spread(const char* what, std::vector<Cost> costs) {
    const auto spread = [&](double Cost::*field) {
        std::vector<double> v;
        for (const Cost& c : costs) v.push_back(c.*field);
        std::sort(v.begin(), v.end());
        return std::pair{v[v.size() / 2], v.back()};
    };
    const auto [wall_median, wall_max] = spread(&Cost::wall_ms);
    const auto [cpu_median, cpu_max] = spread(&Cost::cpu_ms);
    std::printf("  %-28s wall median %7.1f ms, max %7.1f ms; CPU median %7.1f ms, max %7.1f ms\n", what,
                wall_median, wall_max, cpu_median, cpu_max);
}

double rss_mb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

double heap_mb() { return double(mallinfo2().uordblks) / (1024.0 * 1024.0); }

// Rows 0, 2, 4, ...: half the queue, as many separate runs as can be.
void select_every_other(QListView* list) {
    QItemSelection rows;
    for (int row = 0; row < list->model()->rowCount(); row += 2)
        rows.select(list->model()->index(row, 0), list->model()->index(row, 0));
    list->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
}

// Undo and redo of removing every other entry, `rounds` times each.
void undo_redo_of_removal(int n, int rounds) {
    QuiltwickWindow w;
    w.show();
    fill(w, n);
    w.clear_history();
    until_idle();
    auto* list = w.findChild<QListView*>("queue_view");
    select_every_other(list);
    const Cost removal = gui_time([&] { w.remove_videos(); });
    std::printf("queue of %d image entries, every other one removed (%d left)\n", n, list->model()->rowCount());
    std::printf("  %-28s wall %7.1f ms, CPU %7.1f ms\n", "removal:", removal.wall_ms, removal.cpu_ms);
    std::vector<Cost> undos;
    std::vector<Cost> redos;
    for (int i = 0; i < rounds; ++i) {
        undos.push_back(gui_time([&] { w.undo(); }));
        if (list->model()->rowCount() != n) std::printf("  undo left %d entries, not %d\n", list->model()->rowCount(), n);
        redos.push_back(gui_time([&] { w.redo(); }));
    }
    print_spread("undo of the removal:", undos);
    print_spread("redo of the removal:", redos);
}

// Memory the history holds after `steps` edits of an n-entry queue, for three
// kinds of step: every image entry changed in place (select all, rotate), one
// entry moved, and the two in turn with the last entry removed.
void history_memory(int n, int steps) {
    using Step = std::function<void(QuiltwickWindow&, QListView*, int)>;
    const std::pair<const char*, Step> kinds[] = {
        {"each rotating all:", [](QuiltwickWindow& w, QListView* list, int) {
             list->selectAll();
             w.rotate_image_clicked();
         }},
        {"each moving one:", [n](QuiltwickWindow& w, QListView* list, int) {
             if (list->currentIndex().row() <= 0) w.select_row(n - 1);
             w.move_up();
         }},
        {"rotate all, remove one:", [](QuiltwickWindow& w, QListView* list, int i) {
             if (i % 2 == 0) {
                 list->selectAll();
                 w.rotate_image_clicked();
             } else {
                 w.select_row(list->model()->rowCount() - 1);
                 w.remove_videos();
             }
         }},
    };
    for (const auto& [name, step] : kinds) {
        QuiltwickWindow w;
        w.show();
        fill(w, n);
        w.clear_history();
        auto* list = w.findChild<QListView*>("queue_view");
        until_idle();
        malloc_trim(0);
        const double rss = rss_mb();
        const double heap = heap_mb();
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < steps; ++i) step(w, list, i);
        until_idle();
        const double elapsed = double(t.nsecsElapsed()) / 1e6;
        malloc_trim(0);
        const double grown_rss = rss_mb() - rss;
        const double grown_heap = heap_mb() - heap;
        const double full_heap = heap_mb();
        w.clear_history();
        malloc_trim(0);
        std::printf("  %d steps, %-24s RSS +%6.1f MB, heap in use +%6.1f MB, of it the history's %6.1f MB (%.0f ms)\n",
                    steps, name, grown_rss, grown_heap, full_heap - heap_mb(), elapsed);
    }
}

// A save of an n-entry queue of real (tiny) pictures with a full history,
// against the same save with none: the history's share of a save's time and
// whether the save makes the history bigger. Half the steps change every
// entry in place (select all, rotate), half remove the last entry.
void save_with_history(int n, int steps) {
    QTemporaryDir dir;
    QImage picture(4, 2, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QuiltwickWindow w;
    w.show();
    auto* list = w.findChild<QListView*>("queue_view");
    for (int i = 0; i < n; ++i) {
        const QString path = dir.filePath(QStringLiteral("pic_%1.png").arg(i));
        picture.save(path);
        w.queue().append(image_entry(path, 5.0));
    }
    w.clear_history();
    for (int i = 0; i < steps; ++i) {
        if (i % 2 == 0) {
            list->selectAll();
            w.rotate_image_clicked();  // four of them turn every picture full circle
        } else {
            w.select_row(list->model()->rowCount() - 1);
            w.remove_videos();
        }
    }
    until_idle();
    const auto save = [&](const char* what, const QString& project) {
        malloc_trim(0);
        const double heap = heap_mb();
        const Cost cost = gui_time([&] { w.write_project_file(dir.filePath(project)); });
        malloc_trim(0);
        std::printf("  %-30s wall %7.0f ms, CPU %7.0f ms, heap in use %+6.1f MB\n", what, cost.wall_ms, cost.cpu_ms,
                    heap_mb() - heap);
    };
    std::printf("save of %d pictures with %d steps of history (%d entries left)\n", n, steps, list->model()->rowCount());
    save("with the history:", QStringLiteral("a/with.quiltwick"));
    w.clear_history();
    save("without:", QStringLiteral("b/without.quiltwick"));
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home(QDir::tempPath() + "/quiltwick-bench-home-XXXXXX");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    int n = 500;
    int rounds = 7;
    const QStringList args = app.arguments();
    if (const qsizetype i = args.indexOf("--entries"); i >= 0 && i + 1 < args.size()) n = args[i + 1].toInt();
    if (const qsizetype i = args.indexOf("--rounds"); i >= 0 && i + 1 < args.size()) rounds = args[i + 1].toInt();

    QuiltwickWindow w;
    w.show();
    fill(w, n);
    std::printf("queue of %d image entries\n", n);

    std::printf("  selection handling x 100:   %8.1f ms\n", ms([&] {
                    for (int i = 0; i < 100; ++i) w.handle_selection_changed();
                }));
    std::printf("  status refresh x 100:       %8.1f ms\n", ms([&] {
                    for (int i = 0; i < 100; ++i) w.update_ui();
                }));
    std::printf("  select all + copy:          %8.1f ms\n", ms([&] {
                    w.findChild<QListView*>("queue_view")->selectAll();
                    w.copy_items();
                }));
    std::printf("  paste %d below them:       %8.1f ms\n", n, ms([&] { w.paste_items(); }));
    std::printf("  transition below selection: %8.1f ms\n", ms([&] { w.insert_transition("cross_fade", 1.0); }));
    std::printf("  move up x 100:              %8.1f ms\n", ms([&] {
                    for (int i = 0; i < 100; ++i) w.move_up();
                }));
    std::printf("  select all + rotate:        %8.1f ms\n", ms([&] {
                    w.findChild<QListView*>("queue_view")->selectAll();
                    w.rotate_image_clicked();
                }));
    const int count = w.findChild<QListView*>("queue_view")->model()->rowCount();
    std::printf("  remove all %d selected:    %8.1f ms\n", count, ms([&] {
                    w.findChild<QListView*>("queue_view")->selectAll();
                    w.remove_videos();
                }));

    // Undo on a queue of 1,000 entries, whatever --entries says.
    undo_redo_of_removal(1000, rounds);
    std::printf("history of %d steps on a queue of 1000 image entries\n", 200);
    history_memory(1000, 200);
    save_with_history(1000, 200);
    return 0;
}
