// The queue editing commands, driven through the window as a user drives them:
// clicks and key presses on the queue, the buttons and the shortcuts, with the
// file dialogs, prompts, the image duration dialog and the context menu answered
// by the test through the window's dialog provider.
#include "common/test_main.h"
#include "common/fake_dialogs.h"
#include "common/window_parts.h"
#include "media/media_test_support.h"
#include "project/framing.h"
#include "project/media_item.h"
#include "session/project_session.h"
#include "ui/dialog_provider.h"
#include "ui/image_duration_dialog.h"
#include "ui/trim_dialog.h"
#include "ui/quiltwick_window.h"

#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <optional>

using namespace qw;
using namespace qw::test;

namespace {


// Drives the queue editing commands of a shown main window the way a user would, then checks the
// stored records, row texts, tooltips, selection, status line and the "*" that marks an unsaved
// edit in the title. The image, video and transition builders make the plain maps the queue
// stores, so expected records can be compared directly. Session owns one window wired to
// FakeDialogs, whose queued answers stand in for every dialog, prompt and menu choice and whose
// call lists record what was asked. Each test slot builds a fresh Session, seeds it with put, acts
// through clicks, keys or direct slot calls, and asserts. init runs before every slot and empties
// the stored settings, so remembered folders never carry over from one test to the next.
QVariantMap image(const QString& name, double duration) {
    return {{"type", "image"}, {"path", "/pics/" + name}, {"duration", duration}};
}
// The duration defaults to a null value made from nullptr, which is how an unprobed clip is
// stored. frame_rate is written only when one is given, so video("v.mp4") has no frame_rate key at
// all, matching what the add test expects right after a file is chosen.
QVariantMap video(const QString& name, const QVariant& duration = QVariant::fromValue(nullptr),
                  const QVariant& frame_rate = QVariant()) {
    QVariantMap v{{"type", "video"}, {"path", "/clips/" + name}, {"duration", duration}};
    if (frame_rate.isValid()) v.insert("frame_rate", frame_rate);
    return v;
}
// Transition records carry no path, which is why the tests expect an empty tooltip on their rows.
QVariantMap transition(const QString& kind, double duration) {
    return {{"type", "transition"}, {"transition_type", kind}, {"duration", duration}};
}

// The submenu of menu titled text, or none.
QMenu* submenu(const QMenu* menu, const QString& text) {
    // Only actions that own a submenu can match, and the first one whose text matches exactly
    // wins. The tests rely on the null result to assert that a transition row has no Framing
    // submenu.
    for (QAction* a : menu->actions())
        if (a->menu() && a->text() == text) return a->menu();
    return nullptr;
}

// Separators become "---" so expected lists can state the menu by position. For example, an image
// row's menu is Copy, Paste, ---, and then "Set Duration..." at index 3.
QStringList menu_texts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("---") : a->text());
    return texts;
}

// One window with the fake dialogs, shown so that clicks and shortcuts reach it.
struct Session {
    // fake is built before w, so the constructor can hand it to the window. Members are destroyed
    // in reverse order, so the window goes first on teardown.
    std::shared_ptr<FakeDialogs> fake = std::make_shared<FakeDialogs>();
    std::unique_ptr<QuiltwickWindow> w = std::make_unique<QuiltwickWindow>();

    // The provider must be set before any command runs, or real dialogs would block. The window is
    // shown and must become active, because key clicks and shortcuts only reach a focused window.
    // A failed QVERIFY returns from this constructor only, after recording the failure.
    Session() {
        w->set_dialog_provider(fake);
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }

    QListView* list() const { return ui(*w).queue_view(); }
    QueueModel& queue() const { return w->queue(); }
    int count() const { return queue().count(); }
    int current_row() const { return list()->currentIndex().row(); }
    bool is_selected(int row) const { return list()->selectionModel()->isSelected(queue().index(row)); }
    // Every test reads "was this an edit?" from the title, not from the model. Seeding with put
    // leaves the title without the "*".
    bool modified() const { return w->windowTitle().endsWith(QLatin1Char('*')); }

    // Entries as they stand after loading a queue: not an edit, no "*".
    void put(const QVariantList& records) {
        // The records are taken as raw QVariants, so a test can seed a row that is not a map at
        // all (the "junk" rows) and see how menus treat it.
        for (const QVariant& r : records) add_entry(*w, r);
        w->update_ui();
    }

    MediaItem record(int row) const { return record_at(*w, row); }
    QString text(int row) const { return row_text(*w, row); }
    QString tooltip(int row) const { return row_tooltip(*w, row); }
    QStringList texts() const {
        QStringList t;
        for (int r = 0; r < count(); ++r) t << text(r);
        return t;
    }
    // The selection_order_table expectations depend on this order, not on the row order.
    QList<int> selected_rows() const { return w->selected_rows(); }  // in selection order

    QPoint centre(int row) const {
        // Scrolling first keeps the visual rect inside the viewport, so a click at its centre
        // lands on the intended row even in a long queue.
        list()->scrollTo(queue().index(row));
        return list()->visualRect(queue().index(row)).center();
    }

    // "4 c1 s3": click row 4, Ctrl+click row 1, Shift+click row 3. Empty: no selection.
    void select(const QString& clicks) {
        // Only the selection is cleared, not the current index. The moves test clears that
        // separately when its click script is empty.
        list()->clearSelection();
        // Example: "4 s5 c0" clicks row 4, Shift+clicks row 5 to extend to rows 4–5, then
        // Ctrl+clicks row 0 to add it. Any other token is a plain click, and a token that is not a
        // number clicks row 0.
        for (const QString& token : clicks.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            Qt::KeyboardModifiers mods = Qt::NoModifier;
            QString row = token;
            if (token.startsWith(QLatin1Char('c'))) mods = Qt::ControlModifier, row = token.mid(1);
            if (token.startsWith(QLatin1Char('s'))) mods = Qt::ShiftModifier, row = token.mid(1);
            QTest::mouseClick(list()->viewport(), Qt::LeftButton, mods, centre(row.toInt()));
        }
    }

    // A right-click as the platform delivers it.
    void right_click(const QPoint& viewport_pos) {
        // The event is sent straight to the viewport with reason Mouse. The global position is
        // mapped from the same viewport, and context_menu_on_empty_space compares the recorded
        // menu position against that same mapping.
        QContextMenuEvent event(QContextMenuEvent::Mouse, viewport_pos, list()->viewport()->mapToGlobal(viewport_pos));
        QApplication::sendEvent(list()->viewport(), &event);
    }
    void right_click_row(int row) { right_click(centre(row)); }

    // Press, release, double-click, release, as a mouse delivers them.
    void double_click_row(int row) {
        // The single click makes the row current and selected before the double-click arrives, as
        // a real mouse would.
        const QPoint pos = centre(row);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
        QTest::mouseDClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
        QTest::mouseRelease(list()->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
    }

    void key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // Keys go to the list itself, so Delete, Ctrl+C and Ctrl+V are tested as they work while
        // the queue has focus.
        QTest::keyClick(list(), Qt::Key(key), mods);
    }
};

// Six images a.png .. f.png in rows 0 to 5.
QVariantList six_images() {
    QVariantList r;
    // Each image lasts 5.0 s, so the six together make the "30.0s total" that appears in the
    // status line.
    for (const char* n : {"a", "b", "c", "d", "e", "f"}) r << image(QString::fromLatin1(n) + ".png", 5.0);
    return r;
}

// Where a new transition and a paste land for a selection made by these clicks
// in a queue of six entries.
void selection_order_table() {
    // A transition goes below the last entry in selection order. A paste goes below the
    // bottom-most selected row. With nothing selected, both go to the end, which is row 6.
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<int>("transition_row");
    QTest::addColumn<int>("paste_row");
    QTest::newRow("nothing selected") << "" << 6 << 6;
    QTest::newRow("row 4 then row 1") << "4 c1" << 2 << 5;
    QTest::newRow("row 1 then row 4") << "1 c4" << 5 << 5;
    QTest::newRow("range 1-3") << "1 s3" << 4 << 4;
    // A Shift range lists its anchor first and then the other rows in row order: 3, 1, 2. Row 2 is
    // therefore last, so the transition lands at row 3, while the paste lands below row 3, at row
    // 4.
    QTest::newRow("range from 3 up to 1: the anchor row first") << "3 s1" << 3 << 4;
    // The selection order is 4, 5, 0, so the transition goes below row 0, at row 1. Row 5 is the
    // lowest selected row, so the paste goes to the end, at row 6.
    QTest::newRow("range 4-5 then row 0") << "4 s5 c0" << 1 << 6;
    QTest::newRow("rows 0, 4, 2") << "0 c4 c2" << 3 << 5;
    QTest::newRow("last row") << "5" << 6 << 6;
}

}  // namespace

// Qt Test runs each private slot as a test case. Each "x_data" slot fills a table that "x" reads
// row by row with QFETCH or QTEST.
class TestQueueEditing : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // Removing every stored key before each case matters: the add tests assert that cancelling
        // writes no folder key, which only holds if no earlier test left one behind.
        QSettings s(QStringLiteral("Lanternfell"), QStringLiteral("Quiltwick"));
        s.clear();
        // sync writes the cleared store out at once, so a window created next reads it empty.
        s.sync();
    }

    // ---- Adding ----

    void add_video_probes_and_remembers_folder() {
        QTemporaryDir dir;
        // The space in the file name checks that the row text and tooltip keep the name exactly as
        // written.
        const QString clip = dir.filePath("clip one.mp4");
        // Encodes a one-second 25 fps test clip, which the row text later reports as "(1.0s, 25
        // fps)".
        QVERIFY(qw::test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-pix_fmt", "yuv420p",
                            "-c:v", "libx264", clip}));
        Session s;
        const QString start_folder = ui(*s.w).last_video_folder();
        // One file dialog answers with the same path twice, so the queue gets two rows, and both
        // must finish probing before the test ends.
        s.fake->file_answers = {{clip, clip}};
        ui(*s.w).btn_add_video()->trigger();

        QCOMPARE(s.fake->file_calls.size(), 1);
        QCOMPARE(s.fake->file_calls[0].title, QStringLiteral("Select Video Files"));
        // The dialog opens at whatever folder the window remembers. After init clears the
        // settings, that is the window's default.
        QCOMPARE(s.fake->file_calls[0].dir, start_folder);
        QCOMPARE(s.fake->file_calls[0].filter,
                 QStringLiteral("Video Files (*.mp4 *.mov *.mkv *.avi);;All Files (*.*)"));
        QCOMPARE(s.count(), 2);
        const MediaItem r = s.record(0);
        QCOMPARE(r.value("type").toString(), QStringLiteral("video"));
        QCOMPARE(r.value("path").toString(), clip);
        QVERIFY(r.contains("duration"));
        // The duration key is present but null until a probe result arrives, and no frame_rate key
        // is written yet.
        QVERIFY(is_null_value(r.value("duration")));
        QVERIFY(!r.contains("frame_rate"));
        QCOMPARE(s.text(0), QStringLiteral("clip one.mp4"));
        QCOMPARE(s.tooltip(0), clip);
        // The remembered folder is the chosen file's directory, held both in the window and in the
        // settings.
        QCOMPARE(ui(*s.w).last_video_folder(), dir.path());
        QCOMPARE(QSettings("Lanternfell", "Quiltwick").value("last_video_folder").toString(), dir.path());
        QVERIFY(s.modified());
        // Both durations are still null at this point, and the expected status has no total,
        // unlike the image case below.
        QCOMPARE(ui(*s.w).status_label()->text(), QStringLiteral("2 media files queued. Drag to reorder."));

        // Results come back queued, so until the event loop runs the menu says so.
        s.select("0");
        // Index 3 is the first entry after Copy, Paste and the separator: the read-only line
        // showing the clip's duration and rate.
        auto menu = s.w->build_context_menu(0);
        QCOMPARE(menu_texts(menu.get()).at(3), QStringLiteral("Duration: Probing... | FPS: Probing..."));

        // The long timeouts give the probes time to run. Both rows are awaited, and the final wait
        // until no probe is listed keeps the window from being destroyed with probes still queued.
        QTRY_VERIFY_WITH_TIMEOUT(!is_null_value(s.record(0).value("duration")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!is_null_value(s.record(1).value("duration")), 30000);
        QCOMPARE(s.text(0), QStringLiteral("clip one.mp4 (1.0s, 25 fps)"));
        menu = s.w->build_context_menu(0);
        QCOMPARE(menu_texts(menu.get()).at(3), QStringLiteral("Duration: 1.0s | FPS: 25 fps"));
        QTRY_VERIFY_WITH_TIMEOUT(ui(*s.w).media_jobs()->probes_listed() == 0, 30000);
    }

    void add_video_cancelled_still_refreshes_status() {
        Session s;
        const QString folder = ui(*s.w).last_video_folder();
        // Setting a stale text first proves that a cancelled dialog still rewrites the status
        // line.
        ui(*s.w).status_label()->setText("stale");
        // No file answer is queued, so the fake dialog returns nothing chosen.
        ui(*s.w).btn_add_video()->trigger();
        QCOMPARE(s.count(), 0);
        QCOMPARE(ui(*s.w).status_label()->text(), QStringLiteral("Ready. Add files and drag to reorder."));
        QCOMPARE(ui(*s.w).last_video_folder(), folder);
        QVERIFY(!QSettings("Lanternfell", "Quiltwick").contains("last_video_folder"));
        QVERIFY(!s.modified());
    }

    void add_images_with_one_prompt() {
        QTemporaryDir dir;
        Session s;
        const QString folder = ui(*s.w).last_image_folder();
        // The two paths come from different folders. The remembered folder comes from the first
        // path (dir) and ignores "/elsewhere".
        s.fake->file_answers = {{dir.filePath("b.png"), "/elsewhere/a.jpg"}};
        s.fake->double_answers = {2.5};
        // One double answer is queued, and one duration prompt serves every image chosen in this
        // dialog.
        ui(*s.w).btn_add_image()->trigger();

        QCOMPARE(s.fake->file_calls[0].title, QStringLiteral("Select Image Files"));
        QCOMPARE(s.fake->file_calls[0].dir, folder);
        QCOMPARE(s.fake->file_calls[0].filter,
                 QStringLiteral("Image Files (*.png *.jpg *.jpeg *.webp);;All Files (*.*)"));
        QCOMPARE(s.fake->double_calls.size(), 1);
        const FakeDialogs::DoubleCall& p = s.fake->double_calls[0];
        QCOMPARE(p.title, QStringLiteral("Image Duration"));
        QCOMPARE(p.label, QStringLiteral("Set display duration for the added image(s) (seconds):"));
        QCOMPARE(p.value, 5.0);
        QCOMPARE(p.minimum, 0.1);
        QCOMPARE(p.maximum, 3600.0);
        QCOMPARE(p.decimals, 1);

        QCOMPARE(s.texts(), (QStringList{"b.png (2.5s)", "a.jpg (2.5s)"}));
        QCOMPARE(s.record(1), (MediaItem{{"type", "image"}, {"path", "/elsewhere/a.jpg"}, {"duration", 2.5}}));
        QCOMPARE(s.tooltip(1), QStringLiteral("/elsewhere/a.jpg"));
        QCOMPARE(ui(*s.w).last_image_folder(), dir.path());
        QCOMPARE(QSettings("Lanternfell", "Quiltwick").value("last_image_folder").toString(), dir.path());
        QVERIFY(s.modified());
        // Two images of 2.5 s each give the 5.0 s total.
        QCOMPARE(ui(*s.w).status_label()->text(), QStringLiteral("2 media files queued. Drag to reorder. (5.0s total)"));
    }

    void add_images_cancelled_changes_nothing_data() {
        QTest::addColumn<bool>("choose_files");
        // With no files answered the prompt is never reached. With files chosen but no double
        // answer queued, the prompt is cancelled instead.
        QTest::newRow("file dialog cancelled") << false;
        QTest::newRow("duration prompt cancelled") << true;
    }
    void add_images_cancelled_changes_nothing() {
        QFETCH(bool, choose_files);
        Session s;
        const QString folder = ui(*s.w).last_image_folder();
        if (choose_files) s.fake->file_answers = {{"/elsewhere/a.png", "/elsewhere/b.png"}};
        ui(*s.w).btn_add_image()->trigger();
        // The prompt count tells which of the two cancels happened.
        QCOMPARE(s.fake->double_calls.size(), choose_files ? 1 : 0);
        QCOMPARE(s.count(), 0);
        QCOMPARE(ui(*s.w).last_image_folder(), folder);
        QVERIFY(!QSettings("Lanternfell", "Quiltwick").contains("last_image_folder"));
        QVERIFY(!s.modified());
    }

    // ---- Selection order: transitions go below the last-selected entry, pastes
    // below the lowest selected row ----

    void insert_transition_below_last_selected_data() { selection_order_table(); }
    void insert_transition_below_last_selected() {
        QFETCH(QString, clicks);
        QFETCH(int, transition_row);
        Session s;
        s.put(six_images());
        s.select(clicks);
        s.fake->double_answers = {1.5};
        // The button is clicked with the mouse, so the test also covers the button's wiring, not
        // just the slot behind it.
        QTest::mouseClick(ui(*s.w).btn_fade_in(), Qt::LeftButton);

        QCOMPARE(s.count(), 7);
        QCOMPARE(s.record(transition_row), transition("fade_in", 1.5));
        QCOMPARE(s.text(transition_row), QStringLiteral("Fade In (1.5s)"));
        QVERIFY(s.tooltip(transition_row).isEmpty());
        QCOMPARE(s.current_row(), transition_row);
        // The new transition alone: the entries selected before are not.
        QCOMPARE(s.selected_rows(), QList<int>{transition_row});
        QVERIFY(s.modified());
        // The total stays 30.0 s, six images of 5.0 s each, so the 1.5 s fade-in does not add to
        // it.
        QCOMPARE(ui(*s.w).status_label()->text(), QStringLiteral("7 media files queued. Drag to reorder. (30.0s total)"));

        // Delete then removes the transition and nothing else.
        s.key(Qt::Key_Delete);
        QCOMPARE(s.count(), 6);
        for (int row = 0; row < 6; ++row) QCOMPARE(s.record(row), six_images().at(row).toMap());
    }

    void paste_below_lowest_selected_data() { selection_order_table(); }
    void paste_below_lowest_selected() {
        QFETCH(QString, clicks);
        QFETCH(int, paste_row);
        Session s;
        s.put(six_images());
        // Row 0 (a.png) is copied first, then the table's clicks choose where the paste lands.
        s.select("0");
        s.key(Qt::Key_C, Qt::ControlModifier);
        s.select(clicks);
        s.key(Qt::Key_V, Qt::ControlModifier);

        QCOMPARE(s.count(), 7);
        QCOMPARE(s.record(paste_row), image("a.png", 5.0));
        QCOMPARE(s.selected_rows(), QList<int>{paste_row});
        QVERIFY(s.modified());
    }

    void transition_prompts_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        QTest::newRow("fade in") << "btn_fade_in" << "Fade In Transition" << "Set fade-in duration (seconds):"
                                 << "Fade In (0.5s)";
        QTest::newRow("fade out") << "btn_fade_out" << "Fade Out Transition" << "Set fade-out duration (seconds):"
                                  << "Fade Out (0.5s)";
        QTest::newRow("cross fade") << "btn_cross_fade" << "Cross Fade Transition"
                                    << "Set cross-fade duration (seconds):" << "Cross Fade (0.5s)";
    }
    void transition_prompts() {
        QFETCH(QString, button);
        QFETCH(QString, title);
        QFETCH(QString, label);
        QFETCH(QString, text);
        Session s;
        // Maps the data row's button name to the matching button getter.
        QPushButton* b = button == "btn_fade_in"    ? ui(*s.w).btn_fade_in()
                         : button == "btn_fade_out" ? ui(*s.w).btn_fade_out()
                                                    : ui(*s.w).btn_cross_fade();
        // No answer is queued yet, so this prompt is cancelled, and the queue and title must stay
        // untouched.
        QTest::mouseClick(b, Qt::LeftButton);  // cancelled
        QCOMPARE(s.count(), 0);
        QVERIFY(!s.modified());
        s.fake->double_answers = {0.5};
        QTest::mouseClick(b, Qt::LeftButton);
        // The cancelled prompt is recorded too, so the answered one is the second call.
        QCOMPARE(s.fake->double_calls.size(), 2);
        const FakeDialogs::DoubleCall& p = s.fake->double_calls[1];
        QCOMPARE(p.title, title);
        QCOMPARE(p.label, label);
        QCOMPARE(p.value, 1.0);
        QCOMPARE(p.minimum, 0.1);
        QCOMPARE(p.maximum, 10.0);
        QCOMPARE(p.decimals, 1);
        QCOMPARE(s.texts(), QStringList{text});
        QCOMPARE(s.current_row(), 0);
        // A single transition counts as an entry, but the status still asks for more files.
        QCOMPARE(ui(*s.w).status_label()->text(), QStringLiteral("Add at least 1 more file to stitch."));
    }

    // ---- Durations ----

    void set_duration_follows_selection_data() {
        // Rows: 0 a.png 2.0s, 1 fade out 1.0s, 2 c.png 3.0s, 3 video, 4 e.png 4.0s, 5 cross fade 2.0s.
        // The image dialog is answered with 7.0, a transition prompt with 2.5.
        QTest::addColumn<QString>("clicks");
        // Per row: the transition prompt's title (if any), the initial value shown, the image
        // dialog's label (if any), and the row texts expected afterwards.
        QTest::addColumn<QString>("prompt");  // the transition prompt's title, or empty
        QTest::addColumn<double>("initial");
        QTest::addColumn<QString>("dialog_label");  // the image dialog's prompt, or empty
        QTest::addColumn<QStringList>("texts");
        const QStringList before{"a.png (2.0s)",      "Fade Out (1.0s)", "c.png (3.0s)",
                                 "v.mp4 (8.0s, 24 fps)", "e.png (4.0s)",    "Cross Fade (2.0s)"};
        // Copies the starting texts and overwrites only the listed rows, so each data row states
        // just what changed.
        auto with = [&](std::initializer_list<std::pair<int, QString>> changes) {
            QStringList t = before;
            for (const auto& [row, text] : changes) t[row] = text;
            return t;
        };
        // The first selected entry decides the path. When it is a transition, only that transition
        // is prompted for, and the images selected after it keep their durations.
        QTest::newRow("transition first, images after it")
            << "1 c2 c4" << "Edit Fade Out Duration" << 1.0 << "" << with({{1, "Fade Out (2.5s)"}});
        // Row 1 is also selected, but only row 5, the first selected, changes.
        QTest::newRow("cross fade first") << "5 c1" << "Edit Cross Fade Duration" << 2.0 << ""
                                          << with({{5, "Cross Fade (2.5s)"}});
        // An image comes first, so the dialog covers only the selected images. One image means its
        // own 3.0 s is offered, and the fade-out is left alone.
        QTest::newRow("image first, then a transition")
            << "2 c1" << "" << 3.0 << "Set display duration for:<br/><b>c.png</b>" << with({{2, "c.png (7.0s)"}});
        // With two images selected, the dialog offers 5.0 rather than either image's own duration.
        QTest::newRow("two images start at 5.0")
            << "2 c4" << "" << 5.0 << "Set display duration for <b>2</b> selected images:"
            << with({{2, "c.png (7.0s)"}, {4, "e.png (7.0s)"}});
        // A video comes first, so the selected images are edited (only a.png here) and the cross
        // fade at row 5 is skipped.
        QTest::newRow("video first: its images") << "3 c5 c0" << "" << 2.0
                                                 << "Set display duration for:<br/><b>a.png</b>"
                                                 << with({{0, "a.png (7.0s)"}});
        QTest::newRow("range over both kinds")
            << "0 s2" << "" << 5.0 << "Set display duration for <b>2</b> selected images:"
            << with({{0, "a.png (7.0s)"}, {2, "c.png (7.0s)"}});
        // Neither row opens a dialog, so initial is unused and every text stays as it was.
        QTest::newRow("video alone") << "3" << "" << 0.0 << "" << before;
        QTest::newRow("nothing selected") << "" << "" << 0.0 << "" << before;
    }
    void set_duration_follows_selection() {
        QFETCH(QString, clicks);
        QFETCH(QString, prompt);
        QFETCH(double, initial);
        QFETCH(QString, dialog_label);
        QFETCH(QStringList, texts);
        Session s;
        s.put({image("a.png", 2.0), transition("fade_out", 1.0), image("c.png", 3.0), video("v.mp4", 8.0, 24),
               image("e.png", 4.0), transition("cross_fade", 2.0)});
        s.select(clicks);
        s.fake->double_answers = {2.5};
        // dialog_answer answers the image duration dialog, while double_answers answers the
        // transition prompt. Queuing both lets one setup serve every data row.
        s.fake->dialog_answer = 7.0;
        s.w->set_duration_clicked();

        QCOMPARE(s.fake->double_calls.size(), prompt.isEmpty() ? 0 : 1);
        QCOMPARE(s.fake->dialog_labels.size(), dialog_label.isEmpty() ? 0 : 1);
        if (!prompt.isEmpty()) {
            QCOMPARE(s.fake->double_calls[0].title, prompt);
            QCOMPARE(s.fake->double_calls[0].value, initial);
        }
        if (!dialog_label.isEmpty()) {
            QCOMPARE(s.fake->dialog_labels[0], dialog_label);
            QCOMPARE(s.fake->dialog_initials[0], initial);
        }
        QCOMPARE(s.texts(), texts);
        // Both dialogs are answered, so the queue changes exactly when one of them was opened.
        QCOMPARE(s.modified(), !prompt.isEmpty() || !dialog_label.isEmpty());
    }

    void time_label_follows_the_duration_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // The time label names an image row "Image" rather than by its file name.
        QTest::newRow("image") << 0 << "Image (2.0s)" << "Image (7.0s)";
        QTest::newRow("fade out") << 1 << "Fade Out (1.0s)" << "Fade Out (2.5s)";
        QTest::newRow("cross fade") << 2 << "Cross Fade (2.0s)" << "Cross Fade (2.5s)";
    }
    void time_label_follows_the_duration() {
        QFETCH(int, row);
        Session s;
        s.put({image("a.png", 2.0), transition("fade_out", 1.0), transition("cross_fade", 2.0)});
        s.select(QString::number(row));
        QTEST(ui(*s.w).time_label()->text(), "before");
        s.fake->double_answers = {2.5};
        s.fake->dialog_answer = 7.0;
        s.w->set_duration_clicked();
        QTEST(ui(*s.w).time_label()->text(), "after");
        // Undo and redo must refresh the label as well, not just the queue.
        s.w->undo();
        QTEST(ui(*s.w).time_label()->text(), "before");
        s.w->redo();
        QTEST(ui(*s.w).time_label()->text(), "after");
    }

    void set_duration_cancelled_changes_nothing() {
        Session s;
        s.put({image("a.png", 2.0), image("b.png", 3.0), transition("fade_in", 1.0)});
        s.select("0 c1");
        // Two images are selected, so the image dialog opens. No dialog_answer is queued, so it is
        // cancelled.
        QTest::mouseClick(ui(*s.w).btn_duration(), Qt::LeftButton);  // dialog cancelled
        s.select("2");
        // The fade-in opens the number prompt. No double answer is queued, so it is cancelled as
        // well.
        QTest::mouseClick(ui(*s.w).btn_duration(), Qt::LeftButton);  // prompt cancelled
        QCOMPARE(s.fake->dialog_labels.size(), 1);
        QCOMPARE(s.fake->double_calls.size(), 1);
        QCOMPARE(s.texts(), (QStringList{"a.png (2.0s)", "b.png (3.0s)", "Fade In (1.0s)"}));
        QVERIFY(!s.modified());
    }

    void transition_prompt_names_data() {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("label");
        QTest::addColumn<double>("initial");
        QTest::newRow("fade in") << transition("fade_in", 0.3) << "Edit Fade In Duration"
                                 << "Set duration for Fade In transition (seconds):" << 0.3;
        QTest::newRow("fade out") << transition("fade_out", 2.0) << "Edit Fade Out Duration"
                                  << "Set duration for Fade Out transition (seconds):" << 2.0;
        QTest::newRow("cross fade") << transition("cross_fade", 4.5) << "Edit Cross Fade Duration"
                                    << "Set duration for Cross Fade transition (seconds):" << 4.5;
        // A kind the table does not name, with no duration, is expected to be prompted as a Fade
        // In starting at 1.0.
        QTest::newRow("unknown kind, no duration")
            << QVariantMap{{"type", "transition"}, {"transition_type", "wipe"}} << "Edit Fade In Duration"
            << "Set duration for Fade In transition (seconds):" << 1.0;
    }
    void transition_prompt_names() {
        QFETCH(QVariantMap, record);
        QFETCH(QString, title);
        QFETCH(QString, label);
        QFETCH(double, initial);
        Session s;
        s.put({record});
        s.fake->double_answers = {9.9};
        // Double-clicking a transition row opens its duration prompt, with a maximum of 10 s and
        // the answer written straight into the record.
        s.double_click_row(0);
        QCOMPARE(s.fake->double_calls.size(), 1);
        QCOMPARE(s.fake->double_calls[0].title, title);
        QCOMPARE(s.fake->double_calls[0].label, label);
        QCOMPARE(s.fake->double_calls[0].value, initial);
        QCOMPARE(s.fake->double_calls[0].maximum, 10.0);
        QCOMPARE(s.record(0).value("duration").toDouble(), 9.9);
        QVERIFY(s.modified());
    }

    // "Trim..." (menu or double-click on a probed video) keeps a part of the
    // clip; one undo takes it back, and an unprobed clip offers no bounds yet.
    void trim_through_menu_and_double_click() {
        Session s;
        s.put({video("v.mp4", 12.5, 30), video("w.mp4")});
        // Action 4 is "Trim...", after Copy, Paste, the separator and the duration line. It is
        // disabled for w.mp4 because that clip has no length yet.
        QVERIFY(!s.w->build_context_menu(1)->actions().at(4)->isEnabled());
        // trim_answer is the pair the fake trim dialog returns. trim_bounds records the clip
        // length each trim dialog was opened with.
        s.fake->trim_answer = std::make_pair(2.0, 6.2);
        s.w->build_context_menu(0)->actions().at(4)->trigger();
        QCOMPARE(s.fake->trim_bounds, QList<double>{12.5});
        QCOMPARE(s.record(0).value("trim_start").toDouble(), 2.0);
        QCOMPARE(s.record(0).value("trim_end").toDouble(), 6.2);
        // The kept part is 6.2 − 2.0 = 4.2 s, out of the clip's 12.5 s.
        QCOMPARE(s.text(0), QStringLiteral("v.mp4 (4.2s of 12.5s, 30 fps)"));
        QVERIFY(s.modified());
        s.w->undo();
        // One undo takes away both trim keys together.
        QVERIFY(!s.record(0).contains("trim_start") && !s.record(0).contains("trim_end"));
        s.fake->trim_answer.reset();
        s.double_click_row(0);  // cancelled
        // The cancelled double-click still opened the dialog, so two bounds are now recorded.
        QCOMPARE(s.fake->trim_bounds.size(), 2);
        QVERIFY(!s.record(0).contains("trim_start"));
        s.double_click_row(1);  // no length yet: no dialog
        QCOMPARE(s.fake->trim_bounds.size(), 2);
    }

    void double_click_by_type() {
        Session s;
        s.put({video("v.mp4"), QVariantMap{{"type", "image"}, {"path", "/p/x.png"}}});
        s.fake->dialog_answer = 12.0;
        s.double_click_row(0);
        // An unprobed video has no length to trim, so a double-click opens nothing.
        QVERIFY(s.fake->dialog_labels.isEmpty());
        QVERIFY(s.fake->double_calls.isEmpty());
        QVERIFY(!s.modified());
        s.double_click_row(1);
        QCOMPARE(s.fake->dialog_labels, QStringList{"Set display duration for:<br/><b>x.png</b>"});
        // The image record has no duration key, so the dialog starts at 5.0.
        QCOMPARE(s.fake->dialog_initials, QList<double>{5.0});  // the default of a record without one
        QCOMPARE(s.texts().at(1), QStringLiteral("x.png (12.0s)"));
        QVERIFY(s.modified());
    }

    void image_duration_dialog_layout() {
        // The dialog is built directly, without a window, and its label comes from the same helper
        // the window uses.
        ImageDurationDialog d(image_duration_label({"/p/one.png"}), 2.5);
        QCOMPARE(d.windowTitle(), QStringLiteral("Set Image Duration"));
        QCOMPARE(d.minimumWidth(), 280);
        auto* layout = qobject_cast<QVBoxLayout*>(d.layout());
        QVERIFY(layout);
        QCOMPARE(layout->contentsMargins(), QMargins(15, 15, 15, 15));
        QCOMPARE(layout->spacing(), 12);
        // The label, spin box and button box must appear in this order in the vertical layout.
        QCOMPARE(layout->itemAt(0)->widget(), d.label);
        QCOMPARE(layout->itemAt(1)->widget(), d.spin_box);
        QCOMPARE(layout->itemAt(2)->widget(), d.button_box);
        QCOMPARE(d.label->textFormat(), Qt::RichText);
        QVERIFY(d.label->wordWrap());
        QCOMPARE(d.label->styleSheet(), QStringLiteral("color: white;"));
        QCOMPARE(d.spin_box->minimum(), 0.1);
        QCOMPARE(d.spin_box->maximum(), 3600.0);
        QCOMPARE(d.spin_box->decimals(), 1);
        QCOMPARE(d.spin_box->singleStep(), 1.0);
        QCOMPARE(d.spin_box->suffix(), QStringLiteral(" seconds"));
        QCOMPARE(d.value(), 2.5);
        // Opened, the value is selected: typing "4" gives 4, not 42.5.
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // The value is selected when the dialog opens, so the keystroke replaces it rather than
        // adding to it.
        QTest::keyClick(d.spin_box, Qt::Key_4);
        QCOMPARE(d.spin_box->cleanText(), QStringLiteral("4"));
        QCOMPARE(d.button_box->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        const QString css = d.button_box->styleSheet();
        // Each rule is checked as a substring, so the style sheet may order its rules freely or
        // carry others too.
        for (const char* part : {"background-color: #202020", "border: 1px solid #666666", "border-radius: 4px",
                                 "padding: 5px 15px", "color: #ffffff", "min-width: 65px",
                                 "QPushButton:hover { background-color: #300078d4; border: 1px solid #0078f3;",
                                 "QPushButton:pressed { background-color: #2b2b2b; border: 1px solid #555555;",
                                 "QPushButton:disabled { background-color: #2b2b2b; color: #555555; border: 1px "
                                 "solid #444444;"})
            QVERIFY2(css.contains(QLatin1String(part)), part);
    }

    void image_duration_label_text_data() {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("label");
        // One path shows the file name alone. Several paths show only their count.
        QTest::newRow("one") << QStringList{"/p/beach.jpg"} << "Set display duration for:<br/><b>beach.jpg</b>";
        QTest::newRow("three") << QStringList{"/a.png", "/b.png", "/c.png"}
                               << "Set display duration for <b>3</b> selected images:";
        // "<" and "&" are escaped to "&lt;" and "&amp;", so the rich-text label shows the name
        // literally instead of reading it as markup.
        QTest::newRow("markup in the name shows as written")
            << QStringList{"/p/<i>a&b.png"} << "Set display duration for:<br/><b>&lt;i&gt;a&amp;b.png</b>";
    }
    void image_duration_label_text() {
        QFETCH(QStringList, paths);
        QFETCH(QString, label);
        QCOMPARE(image_duration_label(paths), label);
    }

    // ---- Rotation ----

    void rotation_cycles() {
        Session s;
        // The video at row 1 is selected too, but rotation turns only the images.
        s.put({image("a.png", 5.0), video("v.mp4"), image("b.png", 2.5)});
        s.select("0 c1 c2");
        const QStringList expected[] = {
            {"a.png (5.0s, 90°)", "b.png (2.5s, 90°)"},
            {"a.png (5.0s, 180°)", "b.png (2.5s, 180°)"},
            {"a.png (5.0s, 270°)", "b.png (2.5s, 270°)"},
            {"a.png (5.0s)", "b.png (2.5s)"},
        };
        // Four presses go 90°, 180°, 270° and back to 0°, where the text drops its angle suffix.
        for (int i = 0; i < 4; ++i) {
            QTest::mouseClick(ui(*s.w).btn_rotate(), Qt::LeftButton);
            QCOMPARE((QStringList{s.texts()[0], s.texts()[2]}), expected[i]);
        }
        QCOMPARE(s.record(0).value("rotation").toInt(), 0);
        // After a full turn the key stays in the record with the value 0, rather than being
        // removed.
        QVERIFY(s.record(0).contains("rotation"));
        QCOMPARE(s.record(1), video("v.mp4"));
        QVERIFY(s.modified());
    }

    void rotate_with_no_image_selected_does_nothing_data() {
        QTest::addColumn<QString>("clicks");
        QTest::newRow("only videos") << "0 c1";
        QTest::newRow("a transition") << "2";
        QTest::newRow("nothing") << "";
    }
    void rotate_with_no_image_selected_does_nothing() {
        QFETCH(QString, clicks);
        Session s;
        s.put({video("v.mp4"), video("w.mp4"), transition("fade_in", 1.0)});
        s.select(clicks);
        // The button is disabled when no image is selected. Calling the slot directly below checks
        // that it does nothing even without the button's guard.
        QVERIFY(!ui(*s.w).btn_rotate()->isEnabled());
        const QVariantList before = queue_records(*s.w);
        s.w->rotate_image_clicked();
        QCOMPARE(queue_records(*s.w), before);
        QVERIFY(!s.modified());
    }

    void transitions_for_the_whole_queue() {
        // Cross-fades between every two entries that meet without a marker,
        // then one changed to a wipe, then all taken out: one step each.
        Session s;
        // The pairs a–b and d–e meet without a transition and get cross fades. b–c already has a
        // fade-out and c–d a cross fade, so the queue goes from 7 rows to 9.
        s.put({image("a.png", 2), image("b.png", 2), transition("fade_out", 1.0), video("c.mp4", 3.0),
               transition("cross_fade", 0.5), image("d.png", 2), image("e.png", 2)});
        s.fake->double_answers = {0.8};
        s.w->cross_fade_between_all();
        // The existing 0.5 s cross fade keeps its duration, and only the new ones use the 0.8 s
        // answer.
        QCOMPARE(s.texts(), (QStringList{"a.png (2.0s)", "Cross Fade (0.8s)", "b.png (2.0s)", "Fade Out (1.0s)",
                                         "c.mp4 (3.0s)", "Cross Fade (0.5s)", "d.png (2.0s)", "Cross Fade (0.8s)",
                                         "e.png (2.0s)"}));
        QCOMPARE(s.fake->double_calls.last().title, QStringLiteral("Cross-fade Between All"));
        QVERIFY(s.modified());

        // The row's menu offers the styles, the current one ticked.
        auto menu = s.w->build_context_menu(5);
        // Row 5 is the cross fade that was already there.
        QMenu* styles = submenu(menu.get(), "Style");
        QVERIFY(styles);
        QCOMPARE(styles->actions().size(), 11);
        // The first style, the dissolve, is ticked for a record without a style key.
        QVERIFY(styles->actions().first()->isChecked());
        styles->actions().at(1)->trigger();  // Wipe Left
        QCOMPARE(s.text(5), QStringLiteral("Cross Fade \u00b7 Wipe Left (0.5s)"));
        QCOMPARE(s.record(5).value("transition_style").toString(), QStringLiteral("wipe_left"));
        // Back to the dissolve: no style written, as in a record made before styles.
        s.w->set_cross_fade_style(5, "dissolve");
        QVERIFY(!s.record(5).contains("transition_style"));
        s.w->undo();
        QCOMPARE(s.record(5).value("transition_style").toString(), QStringLiteral("wipe_left"));

        // Four transitions go: the two added ones, the fade-out and the original cross fade.
        s.w->remove_all_transitions();
        QCOMPARE(s.texts(), (QStringList{"a.png (2.0s)", "b.png (2.0s)", "c.mp4 (3.0s)", "d.png (2.0s)", "e.png (2.0s)"}));
        QCOMPARE(ui(*s.w).status_label()->text(), QStringLiteral("Removed 4 transitions."));
        // Each command is one step back.
        s.w->undo();
        QCOMPARE(s.count(), 9);
        QCOMPARE(s.text(5), QStringLiteral("Cross Fade \u00b7 Wipe Left (0.5s)"));
        s.w->undo();
        s.w->undo();
        QCOMPARE(s.count(), 7);
        // Nothing to add: said, and no step.
        s.w->remove_all_transitions();
        // The first call removes the fade-out and cross fade of the original queue. The second
        // call finds nothing to remove and only says so.
        s.w->remove_all_transitions();
        QCOMPARE(ui(*s.w).status_label()->text(), QStringLiteral("The queue has no transitions."));
    }

    void framing_for_the_project_and_a_row() {
        // The project's framing from the main menu, a row's own from its menu;
        // each one step.
        Session s;
        s.put({image("a.png", 2), video("c.mp4", 3.0), transition("cross_fade", 1.0)});
        auto* fit = s.w->findChild<QAction*>("action_framing_fit");
        auto* fill = s.w->findChild<QAction*>("action_framing_fill");
        // The project starts on Fit. The two actions behave as a checked pair.
        QVERIFY(fit && fill && fit->isChecked() && !fill->isChecked());
        fill->trigger();
        QCOMPARE(s.w->project_session().framing(), FILL_FRAMING);
        QVERIFY(fill->isChecked() && !fit->isChecked());
        QVERIFY(s.modified());

        auto menu = s.w->build_context_menu(0);
        QMenu* choices = submenu(menu.get(), "Framing");
        QVERIFY(choices);
        // The first entry names the project's current framing, which is Fill once the action above
        // has been triggered.
        QCOMPARE(menu_texts(choices), (QStringList{"As the Project (Fill the Frame)", "Fit with Black Bars",
                                                   "Fill the Frame", "Fit over Blurred Background"}));
        QVERIFY(choices->actions().first()->isChecked());
        choices->actions().at(3)->trigger();
        QCOMPARE(s.record(0).value("framing").toString(), BLUR_FRAMING);
        // framing_of uses the row's own framing when the record has one, and the project's
        // otherwise, as row 1 shows.
        QCOMPARE(s.w->framing_of(s.queue().at(0)), BLUR_FRAMING);
        QCOMPARE(s.w->framing_of(s.queue().at(1)), FILL_FRAMING);  // the project's
        QVERIFY(submenu(s.w->build_context_menu(0).get(), "Framing")->actions().at(3)->isChecked());
        QVERIFY(!submenu(s.w->build_context_menu(2).get(), "Framing"));  // not for a marker

        // The row framing and the project framing were separate steps, so each undo reverses one:
        // the record's key first, then the project's Fill.
        s.w->undo();
        QVERIFY(!s.record(0).contains("framing"));
        s.w->undo();
        QCOMPARE(s.w->project_session().framing(), FIT_FRAMING);
        QVERIFY(fit->isChecked());
    }

    void rotate_from_context_menu_turns_clicked_image_only() {
        Session s;
        s.put({image("a.png", 5.0), image("b.png", 5.0)});
        s.select("0 c1");
        // menu_choice tells the fake menu which entry to pick by its text.
        s.fake->menu_choice = "Rotate Clockwise";
        s.right_click_row(1);
        // Both rows are selected, but only the clicked row 1 is rotated, and the selection is
        // kept.
        QCOMPARE(s.texts(), (QStringList{"a.png (5.0s)", "b.png (5.0s, 90°)"}));
        QCOMPARE(s.selected_rows().size(), 2);
        QVERIFY(s.modified());
    }

    // ---- Context menu ----

    void context_menu_per_type_data() {
        QTest::addColumn<QVariant>("data");
        QTest::addColumn<QStringList>("texts");
        const QStringList head{"Copy", "Paste", "---"};
        // Images and videos get a Framing submenu, while transitions do not.
        QTest::newRow("image") << QVariant(image("a.png", 5.0))
                               << head + QStringList{"Set Duration...", "Rotate Clockwise", "Framing", "---", "Remove"};
        QTest::newRow("transition") << QVariant(transition("fade_out", 1.0))
                                    << head + QStringList{"Set Duration...", "---", "Remove"};
        QTest::newRow("video not probed")
            << QVariant(video("v.mp4")) << head + QStringList{"Duration: Probing... | FPS: Probing...", "Trim...", "Framing", "---", "Remove"};
        // 12.34 is shown as 12.3s. A whole rate shows no decimals, while 23.98 keeps two.
        QTest::newRow("video probed") << QVariant(video("v.mp4", 12.34, 30))
                                      << head + QStringList{"Duration: 12.3s | FPS: 30 fps", "Trim...", "Framing", "---", "Remove"};
        QTest::newRow("video fractional rate") << QVariant(video("v.mp4", 5.0, 23.98))
                                               << head + QStringList{"Duration: 5.0s | FPS: 23.98 fps", "Trim...", "Framing", "---", "Remove"};
        QTest::newRow("video without a rate") << QVariant(video("v.mp4", 5.0))
                                              << head + QStringList{"Duration: 5.0s | FPS: Probing...", "Trim...", "Framing", "---", "Remove"};
        // A map of an unknown type gets only the shared head, and a non-map gets no menu at all.
        QTest::newRow("unknown type") << QVariant(QVariantMap{{"type", "sticker"}}) << head;
        QTest::newRow("not a record") << QVariant(QStringLiteral("junk")) << QStringList();
    }
    void context_menu_per_type() {
        QFETCH(QVariant, data);
        QFETCH(QStringList, texts);
        Session s;
        s.put({data});
        const auto menu = s.w->build_context_menu(0);
        if (texts.isEmpty()) {
            QVERIFY(!menu);
            return;
        }
        QVERIFY(menu);
        QCOMPARE(menu_texts(menu.get()), texts);
        const QList<QAction*> actions = menu->actions();
        // Paste is disabled because nothing has been copied in this fresh session.
        QVERIFY(!actions[1]->isEnabled());  // nothing copied yet
        // The duration line is only information, so it must be disabled.
        if (texts.size() > 3 && texts[3].startsWith("Duration: ")) QVERIFY(!actions[3]->isEnabled());
        QVERIFY(menu->styleSheet().contains("#0078d4"));
    }

    void context_menu_on_empty_space() {
        Session s;
        s.put({image("a.png", 5.0)});
        s.select("0");
        // The point is 40 px below the only row, in empty viewport space.
        const QPoint below = s.list()->visualRect(s.queue().index(0)).bottomLeft() + QPoint(5, 40);
        s.right_click(below);
        // Empty space offers only Paste, and the right-click leaves the selection as it was.
        QCOMPARE(s.fake->menu_texts, QList<QStringList>{{"Paste"}});
        QCOMPARE(s.fake->menu_positions[0], s.list()->viewport()->mapToGlobal(below));
        QCOMPARE(s.selected_rows(), QList<int>{0});

        // Row -1 builds the empty-space menu, whose Paste is enabled only once something has been
        // copied.
        QVERIFY(!s.w->build_context_menu(-1)->actions().first()->isEnabled());
        s.key(Qt::Key_C, Qt::ControlModifier);
        QVERIFY(s.w->build_context_menu(-1)->actions().first()->isEnabled());
        s.fake->menu_choice = "Paste";
        s.right_click(below);
        QCOMPARE(s.texts(), (QStringList{"a.png (5.0s)", "a.png (5.0s)"}));
    }

    void right_click_selection_rules() {
        Session s;
        // Row 6 holds a non-map value, which gets no menu.
        s.put(six_images() << QVariant(QStringLiteral("junk")));
        s.select("0 s2");
        // Right-clicking a row that is already selected keeps the whole selection.
        s.right_click_row(1);  // already selected: the selection stays
        QCOMPARE(s.selected_rows(), (QList<int>{0, 1, 2}));
        QCOMPARE(s.fake->menu_texts.size(), 1);

        // Right-clicking an unselected row makes it the only selected row and the current one.
        s.right_click_row(4);  // not selected: it alone
        QCOMPARE(s.selected_rows(), QList<int>{4});
        QCOMPARE(s.current_row(), 4);
        QCOMPARE(s.fake->menu_texts.size(), 2);

        s.right_click_row(6);  // not a record: selected, no menu
        QCOMPARE(s.selected_rows(), QList<int>{6});
        QCOMPARE(s.fake->menu_texts.size(), 2);
        QVERIFY(!s.modified());
    }

    void context_menu_items_act_on_clicked_entry() {
        Session s;
        s.put(six_images());
        s.select("1 c3 c4");
        // Copy takes every selected row (1, 3, 4), not just the clicked one.
        s.fake->menu_choice = "Copy";  // the whole selection, in row order
        s.right_click_row(3);
        QCOMPARE(ui(*s.w).copied_items().size(), 3);
        s.fake->menu_choice = "Remove";  // the clicked entry only
        // Remove drops only the clicked row 3 (d.png), so e.png moves up into row 3.
        s.right_click_row(3);
        QCOMPARE(s.texts().size(), 5);
        QCOMPARE(s.record(3).value("path").toString(), QStringLiteral("/pics/e.png"));
        QVERIFY(s.modified());

        s.fake->menu_choice = "Set Duration...";
        s.fake->dialog_answer = 1.0;
        // After the removal, row 4 is f.png, and the dialog names it alone.
        s.right_click_row(4);
        QCOMPARE(s.fake->dialog_labels, QStringList{"Set display duration for:<br/><b>f.png</b>"});
        QCOMPARE(s.texts().at(4), QStringLiteral("f.png (1.0s)"));
    }

    // ---- Copy and paste ----

    void paste_copies_in_row_order_and_selects_them() {
        Session s;
        QVariantMap rotated = image("r.png", 2.5);
        rotated.insert("rotation", 90);
        // The rotated image at row 1 is not selected below, so only the video and the transition
        // get copied.
        s.put({video("v.mp4", 12.0, 29.97), rotated, transition("cross_fade", 1.0)});
        // The clicks select row 2 then row 0, but the clipboard still holds the video first.
        s.select("2 c0");  // selection order reversed: copy still takes row order
        s.key(Qt::Key_C, Qt::ControlModifier);
        QVERIFY(!s.modified());
        // With nothing selected, the paste appends at the end, as rows 3 and 4.
        s.list()->clearSelection();
        s.key(Qt::Key_V, Qt::ControlModifier);

        QCOMPARE(s.count(), 5);
        QCOMPARE(s.record(3), video("v.mp4", 12.0, 29.97));
        QCOMPARE(s.record(4), transition("cross_fade", 1.0));
        QCOMPARE(s.tooltip(3), QStringLiteral("/clips/v.mp4"));
        QCOMPARE(s.text(3), QStringLiteral("v.mp4 (12.0s, 29.97 fps)"));
        QVERIFY(s.tooltip(4).isEmpty());
        QCOMPARE(s.selected_rows().size(), 2);
        QVERIFY(s.is_selected(3) && s.is_selected(4));
        QVERIFY(s.modified());
        QCOMPARE(ui(*s.w).status_label()->text(), QStringLiteral("5 media files queued. Drag to reorder. (25.5s total)"));

        // Copies, not shared: editing a pasted entry touches neither the original
        // nor the clipboard, and the same records paste again.
        s.select("4");
        // Row 4 is the pasted transition, so the duration button opens the number prompt.
        s.fake->double_answers = {5.0};
        QTest::mouseClick(ui(*s.w).btn_duration(), Qt::LeftButton);
        QCOMPARE(s.record(4).value("duration").toDouble(), 5.0);
        QCOMPARE(s.record(2).value("duration").toDouble(), 1.0);
        // The clipboard's second item is the cross fade and still has 1.0, so the paste made
        // copies.
        QCOMPARE(ui(*s.w).copied_items().at(1).value("duration").toDouble(), 1.0);
        s.select("0");
        s.key(Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(s.count(), 7);
        // With row 0 selected, the paste goes below it, into rows 1 and 2.
        QCOMPARE(s.record(1), video("v.mp4", 12.0, 29.97));
        QCOMPARE(s.record(2), transition("cross_fade", 1.0));
        QCOMPARE(s.selected_rows().size(), 2);
    }

    void copy_with_nothing_selected_keeps_clipboard() {
        Session s;
        s.put({image("a.png", 1.0), image("b.png", 2.0)});
        s.select("1");
        s.key(Qt::Key_C, Qt::ControlModifier);
        s.list()->clearSelection();
        // Copying with nothing selected leaves the earlier copy of b.png in the clipboard.
        s.w->copy_items();
        QCOMPARE(ui(*s.w).copied_items(), QList<QVariantMap>{image("b.png", 2.0)});
        // With no selection, the paste appends at the end.
        s.w->paste_items();
        QCOMPARE(s.texts(), (QStringList{"a.png (1.0s)", "b.png (2.0s)", "b.png (2.0s)"}));
    }

    void paste_with_empty_clipboard_does_nothing() {
        Session s;
        s.put({image("a.png", 1.0)});
        s.select("0");
        // Nothing is in the clipboard, so the paste adds nothing and records no edit.
        s.key(Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(s.count(), 1);
        QVERIFY(!s.modified());
    }

    // ---- Removing ----

    void remove_mixed_selection() {
        Session s;
        s.put({video("v.mp4", 4.0), image("a.png", 2.0), transition("fade_in", 1.0), image("b.png", 3.0),
               video("w.mp4", 6.0)});
        // Nothing has been clicked, so the list is given focus explicitly, letting the Delete key
        // reach it.
        s.list()->setFocus();
        s.key(Qt::Key_Delete);  // nothing selected
        QCOMPARE(s.count(), 5);
        QVERIFY(!s.modified());

        s.select("0 c2 c3");
        s.key(Qt::Key_Delete);
        QCOMPARE(s.texts(), (QStringList{"a.png (2.0s)", "w.mp4 (6.0s)"}));
        QVERIFY(s.modified());
        // The remaining a.png at 2.0 s and w.mp4 at 6.0 s make the 8.0 s total.
        QCOMPARE(ui(*s.w).status_label()->text(), QStringLiteral("2 media files queued. Drag to reorder. (8.0s total)"));

        s.select("0 c1");
        ui(*s.w).btn_remove()->trigger();
        QCOMPARE(s.count(), 0);
        // An empty queue shows the same "Ready" text as a fresh window.
        QCOMPARE(ui(*s.w).status_label()->text(), QStringLiteral("Ready. Add files and drag to reorder."));
    }

    void remove_single_item_only_while_queued() {
        Session s;
        s.put({image("a.png", 2.0), image("b.png", 3.0)});
        // The menu's Remove of an entry that has gone meanwhile removes nothing.
        const auto menu = s.w->build_context_menu(1);
        // This removes row 1 through the model directly, so it leaves no "*" and the menu built
        // earlier now points past the end.
        s.queue().remove({1});
        menu->actions().last()->trigger();
        // Rows -1 and 5 are out of range, so these calls remove nothing.
        s.w->remove_single_item(-1);
        s.w->remove_single_item(5);
        QCOMPARE(s.count(), 1);
        QVERIFY(!s.modified());
        s.w->remove_single_item(0);
        QCOMPARE(s.count(), 0);
        QVERIFY(s.modified());
    }

    // ---- Moving ----

    void moves_data() {
        QTest::addColumn<QString>("clicks");
        QTest::addColumn<bool>("up");
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("current");
        // Only the current entry moves, and it stays current after the move.
        QTest::newRow("up from the middle") << "2" << true << "acbd" << 1;
        QTest::newRow("down from the middle") << "1" << false << "acbd" << 2;
        // Row 0 cannot move up and the last row cannot move down, so the order and title stay as
        // they were.
        QTest::newRow("up on row 0") << "0" << true << "abcd" << 0;
        QTest::newRow("down on the last row") << "3" << false << "abcd" << 3;
        QTest::newRow("up without a current entry") << "" << true << "abcd" << -1;
        // The Ctrl+clicks make row 3 (d) current, so only d moves up past c, and rows 1 and 2 stay
        // where they are.
        QTest::newRow("only the current entry moves") << "1 c2 c3" << true << "abdc" << 2;
        // After the Shift+click, row 1 (b) is current, so b moves down to row 2.
        QTest::newRow("current entry of a range") << "3 s1" << false << "acbd" << 2;
    }
    void moves() {
        QFETCH(QString, clicks);
        QFETCH(bool, up);
        QFETCH(QString, order);
        QFETCH(int, current);
        Session s;
        s.put({image("a.png", 1.0), image("b.png", 1.0), image("c.png", 1.0), image("d.png", 1.0)});
        s.select(clicks);
        // An empty click script still leaves a current index, so it is cleared here to test the
        // case with no current entry.
        if (clicks.isEmpty()) s.list()->setCurrentIndex(QModelIndex());
        QTest::mouseClick(up ? ui(*s.w).btn_up() : ui(*s.w).btn_down(), Qt::LeftButton);
        QString got;
        // The first letter of each row text is the image's name, so the order reads as "abcd".
        for (const QString& t : s.texts()) got += t.at(0);
        QCOMPARE(got, order);
        QCOMPARE(s.current_row(), current);
        // A move that changes nothing must not mark the project as edited.
        QCOMPARE(s.modified(), order != "abcd");
        if (current >= 0) QVERIFY(s.is_selected(current));
    }
};

QW_TEST_MAIN(TestQueueEditing)
#include "test_queue_editing.moc"
