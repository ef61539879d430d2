// Queue editing on a long queue: how long the window's commands take when every
// entry is selected (each removed or pasted entry changes the selection, and
// every selection change refreshes the status line over the whole queue).
// Prints figures; never fails on a time.
// Run: build/bench/bench_queue [--entries N]
#include "ui/quiltwick_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTemporaryDir>

#include <cstdio>

using namespace qw;

namespace {

void fill(QuiltwickWindow& w, int n) {
    for (int i = 0; i < n; ++i) {
        auto* item = new QListWidgetItem;
        item->setData(Qt::UserRole, QVariantMap{{"type", "image"},
                                                {"path", QStringLiteral("/pics/%1.png").arg(i)},
                                                {"duration", 5.0}});
        w.findChild<QListWidget*>("list_widget")->addItem(item);
        w.update_item_display(item);
    }
}

template <typename F>
double ms(F&& f) {
    QElapsedTimer t;
    t.start();
    f();
    QApplication::processEvents();
    return double(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home(QDir::tempPath() + "/quiltwick-bench-home-XXXXXX");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    int n = 500;
    const QStringList args = app.arguments();
    if (const qsizetype i = args.indexOf("--entries"); i >= 0 && i + 1 < args.size()) n = args[i + 1].toInt();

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
                    w.findChild<QListWidget*>("list_widget")->selectAll();
                    w.copy_items();
                }));
    std::printf("  paste %d below them:       %8.1f ms\n", n, ms([&] { w.paste_items(); }));
    std::printf("  transition below selection: %8.1f ms\n", ms([&] { w.insert_transition("cross_fade", 1.0); }));
    std::printf("  move up x 100:              %8.1f ms\n", ms([&] {
                    for (int i = 0; i < 100; ++i) w.move_up();
                }));
    std::printf("  select all + rotate:        %8.1f ms\n", ms([&] {
                    w.findChild<QListWidget*>("list_widget")->selectAll();
                    w.rotate_image_clicked();
                }));
    const int count = w.findChild<QListWidget*>("list_widget")->count();
    std::printf("  remove all %d selected:    %8.1f ms\n", count, ms([&] {
                    w.findChild<QListWidget*>("list_widget")->selectAll();
                    w.remove_videos();
                }));
    return 0;
}
