// The whole job by keyboard and by a screen reader's names: every control
// named through QAccessible, every command's keys, Tab reaching every command
// with the focus ring round it, and a stitch and its saves done with keys only.
#include "common/fake_dialogs.h"
#include "common/test_main.h"
#include "common/window_parts.h"
#include "ui/about_dialog.h"
#include "update/update_manager.h"
#include "ui/focus_ring.h"
#include "ui/image_duration_dialog.h"
#include "session/project_session.h"
#include "ui/quiltwick_window.h"

#include <QAccessible>
#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

using namespace qw;
using namespace qw::test;

namespace {

QString accessible_name(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

QString describe(const QWidget* widget) {
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName());
}

// The controls a user can reach in root (shown, enabled, taking focus) that a
// screen reader would announce without a name.
QStringList unnamed_controls(QWidget* root) {
    QStringList unnamed;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(root) || !widget->isEnabled() || !(widget->focusPolicy() & Qt::TabFocus)) continue;
        if (widget->focusProxy()) continue;  // a spin box's text: the box is the control
        if (accessible_name(widget).trimmed().isEmpty()) unnamed << describe(widget);
    }
    return unnamed;
}

}  // namespace

class TestKeyboard : public QObject {
    Q_OBJECT

    QTemporaryDir media_;
    QString clip_, photo_, photo2_;

    // A window on screen, active, with a clip and two photos (2 s each); the
    // second photo selected.
    struct Shown {
        std::shared_ptr<FakeDialogs> fake = std::make_shared<FakeDialogs>();
        std::unique_ptr<QuiltwickWindow> w = std::make_unique<QuiltwickWindow>();
        QWidget* focus() const { return QApplication::focusWidget(); }
        void press(const QKeySequence& keys) const { QTest::keySequence(focus() ? focus() : w.get(), keys); }
        void key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) const {
            QTest::keyClick(focus() ? focus() : w.get(), key, mods);
        }
    };
    std::unique_ptr<Shown> shown(bool with_media = true) {
        auto s = std::make_unique<Shown>();
        s->w->set_dialog_provider(s->fake);
        s->w->resize(1100, 800);
        s->w->show();
        s->w->activateWindow();
        if (!QTest::qWaitForWindowActive(s->w.get())) return nullptr;
        if (with_media) {
            s->fake->file_answers = {{clip_}, {photo_, photo2_}};
            s->fake->double_answers = {2.0};
            s->w->add_video_clicked();
            s->w->add_image_clicked();
            select_rows(*s->w, {2});
        }
        return s;
    }

private slots:
    void initTestCase() {
        QVERIFY(media_.isValid());
        clip_ = media_.filePath("clip.mp4");
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=24:duration=1",
                                "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-shortest", "-pix_fmt",
                                "yuv420p", clip_});
        QVERIFY(ffmpeg.waitForFinished(60000));
        QCOMPARE(ffmpeg.exitCode(), 0);
        photo_ = media_.filePath("photo.png");
        photo2_ = media_.filePath("photo2.png");
        QImage picture(240, 320, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(photo_));
        picture.fill(Qt::darkMagenta);
        QVERIFY(picture.save(photo2_));
        FocusRing::install();
    }

    void every_control_has_a_name() {
        auto s = shown();
        QVERIFY(s);
        QuiltwickWindow& w = *s->w;
        QTRY_VERIFY(ui(w).btn_stitch()->isEnabled());
        { const QStringList unnamed = unnamed_controls(&w); QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", "))); }
        // The names a sighted user's tooltips and labels give, and the
        // soundtrack's fields one by one (not the group's title for all six).
        const QList<std::pair<QWidget*, QString>> names{
            {w.findChild<QToolButton*>("main_menu_button"), "Main Menu"},
            {ui(w).btn_fade_in(), "Add Fade In"},
            {ui(w).btn_play(), "Play"},
            {ui(w).btn_stop(), "Stop"},
            {ui(w).btn_vol(), "Mute"},
            {ui(w).slider(), "Position"},
            {w.findChild<QWidget*>("vol_slider"), "Volume"},
            {ui(w).spin_audio_start(), "Soundtrack start"},
            {ui(w).spin_audio_stop(), "Soundtrack stop"},
            {ui(w).spin_audio_fade_in(), "Soundtrack fade-in"},
            {ui(w).spin_audio_fade_out(), "Soundtrack fade-out"},
            {ui(w).btn_stitch(), "Stitch Media"},
        };
        for (const auto& [widget, name] : names) {
            QVERIFY(widget);
            QCOMPARE(accessible_name(widget), name);
        }
        // A row announces its text.
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(ui(w).queue_view());
        QVERIFY(list && list->childCount() >= 3);
        QStringList said;
        for (int i = 0; i < list->childCount(); ++i) said << list->child(i)->text(QAccessible::Name);
        QVERIFY2(said.contains(row_text(w, 2)), qPrintable(said.join(" | ")));

        // The dialogs.
        ImageDurationDialog duration(QStringLiteral("Seconds:"), 3.0, &w);
        duration.show();
        { const QStringList unnamed = unnamed_controls(&duration); QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", "))); }
        duration.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&duration));
        QTest::keyClick(duration.spin_box, Qt::Key_Up);
        QTRY_VERIFY(FocusRing::shown_ring());
        duration.close();
        AboutDialog about(&w, update::PendingUpdate{}, QString());
        about.show();
        { const QStringList unnamed = unnamed_controls(&about); QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", "))); }
        about.close();
        QMessageBox box(QMessageBox::Warning, QStringLiteral("No Video"), QStringLiteral("Nothing to save."),
                        QMessageBox::Ok, &w);
        box.show();
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&box);
        QCOMPARE(face->role(), QAccessible::AlertMessage);
        QVERIFY(face->text(QAccessible::Name).contains("No Video"));
        { const QStringList unnamed = unnamed_controls(&box); QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", "))); }
        box.close();
    }

    void commands_and_their_keys_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<bool>("in_main_menu");
        const auto row = [](const char* action, const char* keys, bool menu) {
            QTest::newRow(keys) << QString::fromLatin1(action) << QKeySequence(QString::fromLatin1(keys)) << menu;
        };
        row("action_new_project", "Ctrl+N", true);
        row("action_open_project", "Ctrl+O", true);
        row("action_save_project", "Ctrl+S", true);
        row("action_save_project_as", "Ctrl+Shift+S", true);
        row("action_add_video", "Ctrl+I", true);
        row("action_add_image", "Ctrl+Shift+I", true);
        row("action_undo", "Ctrl+Z", true);
        row("action_redo", "Ctrl+Shift+Z", true);
        row("action_redo", "Ctrl+Y", true);
        row("action_play_whole_video", "Ctrl+Shift+P", true);
        row("action_stitch", "Ctrl+Return", true);
        row("action_save_video", "Ctrl+E", true);
        row("copy_action", "Ctrl+C", false);
        row("paste_action", "Ctrl+V", false);
        row("delete_action", "Del", false);
    }
    void commands_and_their_keys() {
        // Each key runs its command with the menu closed and the focus on the
        // queue, where the user left it.
        QFETCH(QString, action);
        QFETCH(QKeySequence, keys);
        QFETCH(bool, in_main_menu);
        auto s = shown();
        QVERIFY(s);
        QuiltwickWindow& w = *s->w;
        QTRY_VERIFY(ui(w).btn_stitch()->isEnabled());
        auto* command = w.findChild<QAction*>(action);
        QVERIFY(command);
        QVERIFY(command->shortcuts().contains(keys));
        if (in_main_menu) {
            // Shown beside its entry: the entry's first key, or its second for Redo.
            QVERIFY(ui(w).main_menu()->actions().contains(command));
        }
        // What each command needs to be able to run.
        if (action == "action_redo") w.undo();
        if (action == "action_save_video") {
            // A stitched video is not needed to see the key reach a disabled
            // command: Save Video follows its button.
            QVERIFY(!command->isEnabled());
            QVERIFY(!ui(w).btn_save_video()->isEnabled());
            return;
        }
        QVERIFY2(command->isEnabled(), qPrintable(action));
        ui(w).queue_view()->setFocus();
        QSignalSpy ran(command, &QAction::triggered);
        s->press(keys);
        QCOMPARE(ran.size(), 1);
        if (action == "action_stitch") s->w->cancel_stitch();
    }

    void tab_reaches_every_command_with_a_visible_focus() {
        auto s = shown();
        QVERIFY(s);
        QuiltwickWindow& w = *s->w;
        QTRY_VERIFY(ui(w).btn_stitch()->isEnabled());
        QTRY_VERIFY(!record_at(w, 0).value("duration").isNull());
        auto* first = w.findChild<QToolButton*>("main_menu_button");
        // Tab from the first control round the whole window and back to it;
        // the ring round each control on the way, and only a little larger.
        QList<QWidget*> visited;
        const auto tab_round = [&]() -> bool {
            first->setFocus(Qt::TabFocusReason);
            s->key(Qt::Key_Tab, Qt::ShiftModifier);  // keys in use: the ring shows
            s->key(Qt::Key_Tab);
            for (int step = 0; step < 80; ++step) {
                QWidget* now = s->focus();
                if (step > 0 && now == first) return true;
                visited << now;
                if (!QTest::qWaitFor([] { return FocusRing::shown_ring() != nullptr; }, 2000)) {
                    qWarning("no ring round %s", qPrintable(describe(now)));
                    return false;
                }
                const QRect ring = FocusRing::shown_ring()->geometry();
                const QRect seen = now->visibleRegion().boundingRect();
                const QRect control(now->mapTo(&w, seen.topLeft()), seen.size());
                if (!ring.contains(control) || ring.width() > control.width() + 8) {
                    qWarning("ring %d,%d %dx%d off %s", ring.x(), ring.y(), ring.width(), ring.height(),
                             qPrintable(describe(now)));
                    return false;
                }
                s->key(Qt::Key_Tab);
            }
            return false;
        };
        // A photo selected: its duration and rotation are on.
        select_rows(w, {2});
        QVERIFY(ui(w).btn_rotate()->isEnabled());
        QVERIFY(tab_round());
        // The whole video playing, then paused: the player's controls are on.
        s->press(QKeySequence("Ctrl+Shift+P"));
        QTRY_VERIFY(ui(w).btn_stop()->isEnabled() && ui(w).slider()->isEnabled());
        ui(w).btn_play()->click();
        QVERIFY(tab_round());

        QStringList missing;
        auto button_of = [&](QAction* action) -> QWidget* {
            for (QToolButton* b : w.findChildren<QToolButton*>())
                if (b->defaultAction() == action) return b;
            return nullptr;
        };
        const QList<QWidget*> commands{
            first, button_of(ui(w).action_save()), button_of(ui(w).action_save_as()), button_of(ui(w).btn_add_video()),
            button_of(ui(w).btn_add_image()), button_of(ui(w).btn_remove()), ui(w).about_btn(), ui(w).btn_up(),
            ui(w).btn_down(), ui(w).btn_duration(), ui(w).btn_rotate(), ui(w).btn_fade_in(), ui(w).btn_fade_out(),
            ui(w).btn_cross_fade(), ui(w).queue_view(), ui(w).audio_path_edit(), ui(w).btn_browse_audio(),
            ui(w).spin_audio_start(), ui(w).spin_audio_fade_out(), ui(w).overlay_text_edit(), ui(w).btn_stitch(),
            ui(w).slider(), ui(w).btn_play(), ui(w).btn_stop(), ui(w).btn_vol(), w.findChild<QWidget*>("vol_slider")};
        for (QWidget* command : commands)
            if (!command || !visited.contains(command)) missing << (command ? describe(command) : QString("(none)"));
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));

        // A click hides the ring until the next key.
        QTest::mouseClick(ui(w).btn_up(), Qt::LeftButton);
        QTRY_VERIFY(!FocusRing::shown_ring());
        s->key(Qt::Key_Tab);
        QTRY_VERIFY(FocusRing::shown_ring());
    }

    void rows_by_keyboard() {
        auto s = shown();
        QVERIFY(s);
        QuiltwickWindow& w = *s->w;
        QListView* list = ui(w).queue_view();
        list->setFocus(Qt::TabFocusReason);
        // Enter on a photo opens its duration, as a double-click does.
        s->fake->dialog_answer = 4.5;
        s->key(Qt::Key_Return);
        QCOMPARE(s->fake->dialog_labels.size(), 1);
        QCOMPARE(record_at(w, 2).value("duration").toDouble(), 4.5);
        // Shift+F10 and the Menu key open the row's menu beside the row.
        const QPoint row_at = list->viewport()->mapToGlobal(list->visualRect(list->currentIndex()).center());
        for (const QKeySequence& keys : {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
            const qsizetype before = s->fake->menu_texts.size();
            s->press(keys);
            QCOMPARE(s->fake->menu_texts.size(), before + 1);
            QVERIFY(s->fake->menu_texts.last().contains("Copy"));
            QVERIFY(qAbs(s->fake->menu_positions.last().y() - row_at.y()) < list->visualRect(list->currentIndex()).height());
        }
        // Enter on a clip opens the trim dialog once its length is known.
        QTRY_VERIFY(!record_at(w, 0).value("duration").isNull());
        select_rows(w, {0});
        s->key(Qt::Key_Enter);
        QCOMPARE(s->fake->trim_bounds.size(), 1);
    }

    void the_whole_job_by_keyboard() {
        // Add a clip and photos, set a duration, add a cross-fade, type the
        // text, stitch, save the video and the project: keys only, the
        // dialogs answered as a user would.
        auto s = shown(false);
        QVERIFY(s);
        QuiltwickWindow& w = *s->w;
        ui(w).queue_view()->setFocus(Qt::TabFocusReason);
        s->fake->file_answers = {{clip_}, {photo_}};
        s->fake->double_answers = {1.0};
        s->press(QKeySequence("Ctrl+I"));
        s->press(QKeySequence("Ctrl+Shift+I"));
        QCOMPARE(w.queue().count(), 2);
        // Down to the photo, Enter for its duration.
        ui(w).queue_view()->setFocus(Qt::TabFocusReason);
        s->key(Qt::Key_Home);
        s->key(Qt::Key_Down);
        s->fake->dialog_answer = 1.5;
        s->key(Qt::Key_Return);
        QCOMPARE(record_at(w, 1).value("duration").toDouble(), 1.5);
        // A cross-fade after the clip: select it, Tab to the button, Space.
        s->key(Qt::Key_Up);
        QWidget* cross_fade = ui(w).btn_cross_fade();
        for (int i = 0; i < 30 && s->focus() != cross_fade; ++i) s->key(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(s->focus(), cross_fade);
        QTRY_VERIFY(!record_at(w, 0).value("duration").isNull());
        s->fake->double_answers = {0.5};
        s->key(Qt::Key_Space);
        QCOMPARE(w.queue().count(), 3);
        // The text, then the stitch.
        for (int i = 0; i < 40 && s->focus() != ui(w).overlay_text_edit(); ++i) s->key(Qt::Key_Tab);
        QCOMPARE(s->focus(), static_cast<QWidget*>(ui(w).overlay_text_edit()));
        QTest::keyClicks(s->focus(), "By keys");
        QCOMPARE(w.project_session().overlay_text(), QStringLiteral("By keys"));
        s->press(QKeySequence("Ctrl+Return"));
        // The text field is locked meanwhile: the keyboard is on Cancel Stitch, ringed.
        QCOMPARE(s->focus(), static_cast<QWidget*>(ui(w).btn_stitch()));
        QTRY_VERIFY(FocusRing::shown_ring());
        QTRY_COMPARE_WITH_TIMEOUT(ui(w).status_label()->text(),
                                  QStringLiteral("Stitching completed successfully. Preview active."), 240000);
        const QString video = media_.filePath("keys.mp4");
        s->fake->save_answers = {video};
        s->press(QKeySequence("Ctrl+E"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(video).size() > 0, 30000);
        const QString project = media_.filePath("keys.quiltwick");
        s->fake->save_answers = {project};
        s->press(QKeySequence("Ctrl+S"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(project).size() > 0 && !w.windowTitle().endsWith('*'), 30000);
    }
};

QW_TEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
