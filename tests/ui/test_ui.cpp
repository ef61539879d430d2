// The main window: first and later starts with their settings, the frame's own
// handlers (orientation, frame rate, title, menu bar tooltips), entry display,
// the status line and the selection handling.
#include "common/test_main.h"
#include "common/window_parts.h"
#include "project/media_item.h"
#include "shell/helpers.h"
#include "shell/settings.h"
#include "ui/aspect_ratio_widget.h"
#include "project/output_options.h"
#include "ui/dialog_provider.h"
#include "ui/quiltwick_window.h"
#include "ui/window_geometry.h"

#include <QAudioOutput>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QFile>
#include <QHelpEvent>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QProcess>
#include <QSignalSpy>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <cmath>
#include <limits>
#include <memory>

using namespace qw;
using namespace qw::test;

namespace {

// Every path the checks build starts from the home directory, so the window's folder defaults and
// the files written by make_file all land under it.
QString home() { return QDir::homePath(); }

// A clean account: no stored settings, no folders below home.
void reset_account() {
    // Opens the same organization and application store the window reads, so clearing it removes
    // every stored key; sync writes the empty state out before the next window is constructed.
    QSettings s(QStringLiteral("Lanternfell"), QStringLiteral("Quiltwick"));
    s.clear();
    s.sync();
    // A first start can create these folders, and an existing Pictures, Music or Videos folder
    // changes which fallback a folder setting gets, so each check starts without them.
    for (const char* name : {"Videos", "Pictures", "Music", "elsewhere"}) QDir(home() + "/" + QString::fromLatin1(name)).removeRecursively();
}

// Builds a queue entry record; left at its default, duration is an invalid QVariant, which stands
// for a clip whose length is not known yet.
QVariantMap video(const QVariant& duration = QVariant()) {
    return {{"type", "video"}, {"path", "/clips/clip.mp4"}, {"duration", duration}};
}
// The paths need not exist: row text is taken from the file name, such as "beach.jpg (2.5s)".
QVariantMap image(double duration) { return {{"type", "image"}, {"path", "/pics/beach.jpg"}, {"duration", duration}}; }
// A transition record has no path, only a kind and a length in seconds.
QVariantMap cross(double duration) { return {{"type", "transition"}, {"transition_type", "cross_fade"}, {"duration", duration}}; }

// Writes a one-byte file under home and returns its full path, for checks that need a file that
// really exists, such as a stitched result.
QString make_file(const QString& name) {
    const QString path = home() + "/" + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
    return path;
}

// Returns the menu's entries in order, with each separator written as "---", so one expected list
// can show the whole layout of a menu.
QStringList action_texts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("---") : a->text());
    return texts;
}

}  // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows that the slot
// of the same name fetches with QFETCH or compares with QTEST.
class TestUi : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before every test function and before every data row, so no check sees
    // settings or folders left by an earlier one.
    void init() { reset_account(); }

    // ---- Starts and settings ----

    void first_start() {
        // Built on a clean account, so every value checked below is a first-start default.
        QuiltwickWindow w;
        // app_folders gives the working, output and cache folders; constructing the window is
        // expected to create all three.
        const AppFolders folders = app_folders(home());
        for (const QString& dir : {folders.working, folders.output, folders.cache}) QVERIFY2(QFileInfo(dir).isDir(), qPrintable(dir));
        QCOMPARE(ui(w).cache_dir(), folders.cache);
        // Creating Videos/Quiltwick makes "Videos" exist; Pictures and Music do not.
        QCOMPARE(ui(w).last_video_folder(), home() + "/Videos");
        // Pictures and Music are removed by reset_account and nothing creates them, so both fall
        // back to home.
        QCOMPARE(ui(w).last_image_folder(), home());
        QCOMPARE(ui(w).last_audio_folder(), home());
        // With nothing stored, both the open and the save folder for projects start in the working
        // folder.
        QCOMPARE(ui(w).last_project_open_folder(), folders.working);
        QCOMPARE(ui(w).last_project_save_folder(), folders.working);
        QCOMPARE(ui(w).last_output_folder(), folders.output);
        QVERIFY(ui(w).recent_projects().isEmpty());

        // The slider counts in percent, so 70 on it is the default volume of 0.7.
        QCOMPARE(ui(w).vol_slider()->value(), 70);
        QCOMPARE(ui(w).saved_volume(), 0.7);
        QVERIFY(!ui(w).media_player());  // built after the first paint
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // QTRY_VERIFY keeps the event loop running until the check passes or times out, which is
        // what lets the player be built after the first paint.
        QTRY_VERIFY(ui(w).media_player());
        QCOMPARE(ui(w).audio_output()->volume(), 0.7f);
        QVERIFY(!ui(w).audio_output()->isMuted());
        QCOMPARE(ui(w).media_player()->audioOutput(), ui(w).audio_output());
        // The player draws into the video widget's sink, so its frames appear on the preview's
        // video page.
        QCOMPARE(ui(w).media_player()->videoOutput(), static_cast<QObject*>(ui(w).video_widget()->video_sink()));
        // 450 / 400, or wider on the left where its controls need more (wide fonts).
        const int left_needs = ui(w).left_scroll()->widget()->minimumSizeHint().width() +
                               ui(w).left_scroll()->verticalScrollBar()->sizeHint().width();
        // The left panel gets 450 px or whatever its controls and scroll bar need, whichever is
        // more: needing 480 gives {480, 400}, needing 300 gives {450, 400}.
        QCOMPARE(ui(w).splitter()->sizes(), (QList<int>{qMax(450, left_needs), 400}));
        // The left panel's content fits its viewport, so no vertical scroll bar shows at first
        // start.
        QVERIFY(ui(w).left_scroll()->widget()->width() <= ui(w).left_scroll()->viewport()->width());
        QVERIFY(!ui(w).left_scroll()->verticalScrollBar()->isVisible());
        QCOMPARE(w.windowTitle(), QStringLiteral("Quiltwick - [Unsaved Project]"));
        // 850 x 500 is also the minimum passed to first_start_size and fitted_frame below.
        QCOMPARE(w.minimumSize(), QSize(850, 500));
        QCOMPARE(ui(w).status_label()->text(), QStringLiteral("Ready. Add files and drag to reorder."));
        QCOMPARE(ui(w).time_label()->text(), QStringLiteral("00:00 / 00:00"));

        // Each of these needs queued media or a stitched result, so all start disabled; the class
        // name appears in a failure message.
        for (QWidget* off : std::initializer_list<QWidget*>{ui(w).btn_duration(), ui(w).btn_rotate(), ui(w).btn_stitch(), ui(w).btn_save_video(),
                                                            ui(w).slider(), ui(w).btn_play(), ui(w).btn_stop()})
            QVERIFY2(!off->isEnabled(), qPrintable(off->metaObject()->className()));
        // These work with an empty queue, so all start enabled.
        const QList<QWidget*> enabled = {ui(w).btn_up(), ui(w).btn_down(), ui(w).btn_fade_in(), ui(w).btn_fade_out(), ui(w).btn_cross_fade(),
                                         ui(w).queue_view(), ui(w).btn_browse_audio(), ui(w).btn_clear_audio(), ui(w).btn_vol(),
                                         ui(w).vol_slider(), ui(w).overlay_text_edit(), ui(w).audio_path_edit(), ui(w).spin_audio_start()};
        for (QWidget* on : enabled)
            QVERIFY(on->isEnabled());
        // Hidden until a stitch runs; its range is 0 to 100, one step per percent.
        QVERIFY(ui(w).progress_bar()->isHidden());
        QCOMPARE(ui(w).progress_bar()->maximum(), 100);
        // The combo stays hidden; the menu's actions are the visible selector, and loading a
        // project sets the combo directly (see orientation_choice).
        QVERIFY(ui(w).combo_orientation()->isHidden());
        QCOMPARE(w.orientation(), QStringLiteral("portrait"));
        // Portrait is 9:16, so 9 / 16 = 0.5625 width per unit of height.
        QCOMPARE(ui(w).preview_container()->ratio(), 0.5625);
        QCOMPARE(ui(w).current_frame_rate(), 24);
        QVERIFY(ui(w).action_fps_24()->isChecked() && !ui(w).action_fps_30()->isChecked());
        QVERIFY(ui(w).action_portrait()->isChecked() && !ui(w).action_landscape()->isChecked());
        // Page 0 is the placeholder and is shown first; video is page 1 and image page 2, the
        // order the selection checks rely on.
        QCOMPARE(ui(w).stacked_preview()->currentWidget(), static_cast<QWidget*>(ui(w).placeholder_label()));
        QCOMPARE(ui(w).stacked_preview()->indexOf(ui(w).video_widget()), 1);
        QCOMPARE(ui(w).stacked_preview()->indexOf(ui(w).image_label()), 2);

        // It repeats every 2 s while the window is open; close_removes_temporary_result checks
        // that closing stops it.
        QVERIFY(ui(w).system_audio_timer()->isActive());
        QCOMPARE(ui(w).system_audio_timer()->interval(), 2000);
        QVERIFY(!ui(w).system_audio_timer()->isSingleShot());
        // The frame-rate check waits 300 ms once after each start of the timer, and nothing has
        // started it yet.
        QVERIFY(!ui(w)._frame_rate_check_timer()->isActive());
        QVERIFY(ui(w)._frame_rate_check_timer()->isSingleShot());
        QCOMPARE(ui(w)._frame_rate_check_timer()->interval(), 300);
        QVERIFY(!ui(w)._is_loading_project());
        QVERIFY(!ui(w).autoplay_on_load());
        QVERIFY(ui(w).current_project_path().isEmpty());
    }

    // The rows expect 75% of the available width and 90% of its height, rounded down (1920 x 1040
    // gives 1440 x 936, 1366 x 738 gives 1024 x 664), at most 1600 x 1000 and never less than the
    // panels need; only the height is kept within the screen, and it never goes below the 500 px
    // minimum.
    void first_start_size_data() {
        QTest::addColumn<QSize>("needed");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("expected");
        const QSize needed(968, 561);
        QTest::newRow("full HD") << needed << QRect(0, 0, 1920, 1040) << QSize(1440, 936);
        QTest::newRow("4K: capped") << needed << QRect(0, 0, 3840, 2100) << QSize(1600, 1000);
        QTest::newRow("1366 x 768 laptop") << needed << QRect(0, 0, 1366, 738) << QSize(1024, 664);
        // 75% of 800 is 600 and 90% of 600 is 540, both below what is needed, so the window is 968
        // x 561 even though 968 is wider than the screen.
        QTest::newRow("screen smaller than needed") << needed << QRect(0, 0, 800, 600) << QSize(968, 561);
        // 90% of 560 is 504 and 700 are needed, but the height is held to the 560 available.
        QTest::newRow("shorter than the panels") << QSize(968, 700) << QRect(0, 0, 1024, 560) << QSize(968, 560);
        // 400 are available, but the 500 px minimum wins over the screen.
        QTest::newRow("shorter than the minimum") << QSize(968, 700) << QRect(0, 0, 1024, 400) << QSize(968, 500);
        // Only the size of the available area counts, not where it is: 2560 x 1400 gives 1920 x
        // 1260, capped at 1600 x 1000.
        QTest::newRow("second screen right") << needed << QRect(1920, 0, 2560, 1400) << QSize(1600, 1000);
        // An empty rectangle means no screen is known, and the needed size is used as it is.
        QTest::newRow("no screen") << needed << QRect() << QSize(968, 561);
    }
    void first_start_size() {
        QFETCH(QSize, needed);
        QFETCH(QRect, available);
        // QTEST compares the result with the row's "expected" column.
        QTEST(qw::first_start_size(needed, QSize(850, 500), available), "expected");
    }

    // A window saved on a larger screen reopens within this one's reach.
    void restored_frame_fits_the_screen_data() {
        // Each row gives a saved frame, the screen's available area and the frame expected once it
        // is fitted.
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        const QRect laptop(0, 0, 1366, 738);
        QTest::newRow("fits: kept") << QRect(100, 50, 1000, 600) << laptop << QRect(100, 50, 1000, 600);
        // 900 tall does not fit into 738, so the height shrinks to 738 and the top moves to 0; the
        // x position is kept.
        QTest::newRow("1200 x 900 on 1366 x 768") << QRect(80, 40, 1200, 900) << laptop << QRect(80, 0, 1200, 738);
        // 1000 + 900 ends past 1366, so the frame moves left to 1366 - 900 = 466 and keeps its
        // size.
        QTest::newRow("off the right edge") << QRect(1000, 100, 900, 600) << laptop << QRect(466, 100, 900, 600);
        // The top moves down to 0 so the title bar can be reached.
        QTest::newRow("title bar above the screen") << QRect(10, -200, 900, 600) << laptop << QRect(10, 0, 900, 600);
        // The frame shrinks to the 850 x 500 minimum, not to the 800 x 450 screen, which it then
        // overflows.
        QTest::newRow("screen below the minimum") << QRect(0, 0, 1200, 900) << QRect(0, 0, 800, 450)
                                                  << QRect(0, 0, 850, 500);
        // A frame mostly to the left of the second screen's origin is moved onto it and shrunk to
        // its 1366 x 738 area.
        QTest::newRow("second screen") << QRect(1900, 0, 1600, 1000) << QRect(1920, 0, 1366, 738)
                                       << QRect(1920, 0, 1366, 738);
        // With no screen known, the frame is kept exactly as it was saved.
        QTest::newRow("no screen") << QRect(0, 0, 1200, 900) << QRect() << QRect(0, 0, 1200, 900);
    }
    void restored_frame_fits_the_screen() {
        QFETCH(QRect, frame);
        QFETCH(QRect, available);
        // Uses the same 850 x 500 minimum as the window.
        QTEST(qw::fitted_frame(frame, QSize(850, 500), available), "expected");
    }

    void cross_fade_prompt_shows_its_title() {
        // The window manager cuts a title off at the dialog's width.
        QInputDialog dialog;
        // This is the longest dialog title the window uses, so it is the case most likely to be
        // cut off.
        const QString title = QStringLiteral("Edit Cross Fade Duration");
        // The arguments are the title, the label, a start value of 1.0, a range of 0.1 to 10.0 and
        // 1 decimal place; the checks below read back the value, the decimals and the maximum.
        setup_double_dialog(dialog, title, QStringLiteral("Set duration for Cross Fade transition (seconds):"), 1.0, 0.1,
                            10.0, 1);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The title is measured in bold, since a bold title is wider than a plain one, and 100 px
        // are added on top of that width.
        QFont bold = dialog.font();
        bold.setBold(true);
        QVERIFY2(dialog.width() >= QFontMetrics(bold).horizontalAdvance(title) + 100,
                 qPrintable(QString::number(dialog.width())));
        QCOMPARE(dialog.windowTitle(), title);
        QCOMPARE(dialog.inputMode(), QInputDialog::DoubleInput);
        QCOMPARE(dialog.doubleValue(), 1.0);
        QCOMPARE(dialog.doubleDecimals(), 1);
        QCOMPARE(dialog.doubleMaximum(), 10.0);
    }

    void menu_bar_and_menus() {
        QuiltwickWindow w;
        // The commands' row: a button per command, in this order, the About button last.
        auto* bar = w.findChild<QWidget*>("top_bar");
        QVERIFY(bar);
        QCOMPARE(w.menuWidget(), bar);
        const QList<QToolButton*> buttons = bar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
        // Only direct children are counted, so widgets nested inside a button are not; buttons 0
        // and 2 are checked through their tooltips alone.
        QCOMPARE(buttons.size(), 7);
        QCOMPARE(buttons[1]->defaultAction(), ui(w).action_save());
        QCOMPARE(buttons[3]->defaultAction(), ui(w).btn_add_video());
        QCOMPARE(buttons[4]->defaultAction(), ui(w).btn_add_image());
        QCOMPARE(buttons[5]->defaultAction(), ui(w).btn_remove());
        QCOMPARE(buttons[6], ui(w).about_btn());
        // The first six buttons are icon-only with tooltips that name their keys; button 6, About,
        // has text and is checked further down.
        const QStringList tips = {"Main Menu", "Save Project (Ctrl+S)", "Save Project As... (Ctrl+Shift+S)",
                                  "Add Video... (Ctrl+I)", "Add Image... (Ctrl+Shift+I)", "Remove Selected (Delete)"};
        for (int i = 0; i < tips.size(); ++i) {
            QCOMPARE(buttons[i]->toolTip(), tips[i]);
            QVERIFY(buttons[i]->text().isEmpty());
            QVERIFY(!buttons[i]->icon().isNull());
            // The keys the tooltips name belong to the main menu's entries.
            QVERIFY(buttons[i]->defaultAction()->shortcut().isEmpty());
        }
        // The expected list gives the main menu's layout in full, each separator written as "---".
        QCOMPARE(action_texts(ui(w).main_menu()),
                 (QStringList{"Undo", "Redo", "---", "New Project", "Open Project...", "Open Recent", "Save Project", "Save Project As...",
                              "Delete Current Project", "Project Orientation", "Framing", "Output Frame Rate", "---",
                              "Add Video...", "Add Image...", "Cross-fade Between All", "Remove All Transitions", "---",
                              "Play Whole Video", "Stitch Media", "Save Video...", "Fast Stitch (single pass)", "Even Loudness (-14 LUFS)", "---", "Add Desktop Shortcut",
                              "---", "Exit"}));
        {
            // Off by default, and remembered in the settings when switched on.
            auto* fast = w.findChild<QAction*>("action_fast_stitch");
            // The option is a checkable action that starts off on a clean account.
            QVERIFY(fast && fast->isCheckable());
            QVERIFY(!fast->isChecked());
            fast->setChecked(true);
            // The setting is written as soon as the check mark changes, not only when the window
            // closes.
            QCOMPARE(QSettings("Lanternfell", "Quiltwick").value("fast_stitch").toBool(), true);
            fast->setChecked(false);
            QCOMPARE(QSettings("Lanternfell", "Quiltwick").value("fast_stitch").toBool(), false);
        }
        // The four project commands carry the standard keys on the menu's own actions.
        QCOMPARE(ui(w).action_new_project()->shortcut(), QKeySequence("Ctrl+N"));
        QCOMPARE(ui(w).action_open_project()->shortcut(), QKeySequence("Ctrl+O"));
        QCOMPARE(ui(w).action_save_project()->shortcut(), QKeySequence("Ctrl+S"));
        QCOMPARE(ui(w).action_save_project_as()->shortcut(), QKeySequence("Ctrl+Shift+S"));
        // The frame-rate submenu offers four rates, with 24 marked as the default.
        QCOMPARE(action_texts(ui(w).frame_rate_menu()), (QStringList{"24 fps (Default)", "30 fps", "60 fps", "120 fps"}));
        QCOMPARE(ui(w).copy_action()->shortcut(), QKeySequence("Ctrl+C"));
        QCOMPARE(ui(w).paste_action()->shortcut(), QKeySequence("Ctrl+V"));
        QCOMPARE(ui(w).delete_action()->shortcut(), QKeySequence(Qt::Key_Delete));
        // The delete action belongs to the window itself, so its Delete key works wherever focus
        // is inside the window.
        QVERIFY(w.actions().contains(ui(w).delete_action()));
        QCOMPARE(ui(w).about_btn()->text(), QStringLiteral("About"));
        QCOMPARE(ui(w).about_btn()->toolTip(), QStringLiteral("About Quiltwick"));
        // The spin box arrows point at the shipped files, with forward slashes.
        QVERIFY(w.styleSheet().contains("image: url(" + get_asset_path("icons/up_arrow.png") + ")"));
        // The stylesheet's arrow image must point at a file that is really shipped.
        QVERIFY(QFileInfo::exists(get_asset_path("icons/up_arrow.png")));
        // icon.ico (every size in it decoded) comes right after the first paint.
        QVERIFY(w.windowIcon().isNull());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The icon is loaded once the window has painted, and the event loop has to run for that
        // to happen.
        QTRY_VERIFY(!w.windowIcon().isNull());
        for (QAction* a : {ui(w).action_save(), ui(w).action_save_as(), ui(w).btn_remove(), ui(w).action_new_project(), ui(w).action_exit()})
            QVERIFY(!a->icon().isNull());
        QVERIFY(!ui(w).main_menu()->icon().isNull());
        // The move-up button also gets an icon.
        QVERIFY(!ui(w).btn_up()->icon().isNull());
    }

    void second_start_reads_settings() {
        // Music exists, so a blank audio-folder setting falls back to ~/Music rather than home.
        QDir().mkpath(home() + "/Music");
        QDir().mkpath(home() + "/elsewhere/images");
        {
            QSettings s(QStringLiteral("Lanternfell"), QStringLiteral("Quiltwick"));
            // This folder does not exist, so the setting is dropped and the default is used:
            // ~/Videos, which the first start's working folder inside it has created.
            s.setValue("last_video_folder", home() + "/deleted/folder");
            s.setValue("last_image_folder", home() + "/elsewhere/images");
            // A value made of spaces is no folder, so this falls back too.
            s.setValue("last_audio_folder", "   ");
            s.setValue("last_output_folder", home() + "/elsewhere");
            // The volume is stored as text here and is still read as the number 0.5.
            s.setValue("volume", "0.5");
            // Three entries: one with "..", which is normalized away, an empty one, which is
            // dropped, and a relative one, which is resolved against the current directory.
            s.setValue("recent_projects", QVariantList{home() + "/p/../a.quiltwick", QString(), "b.quiltwick"});
            s.sync();
        }
        QuiltwickWindow w;
        QCOMPARE(ui(w).last_video_folder(), home() + "/Videos");
        QCOMPARE(ui(w).last_image_folder(), home() + "/elsewhere/images");
        QCOMPARE(ui(w).last_audio_folder(), home() + "/Music");
        QCOMPARE(ui(w).last_output_folder(), home() + "/elsewhere");
        QCOMPARE(ui(w).vol_slider()->value(), 50);
        // Builds the player straight away instead of waiting for a paint, so its volume can be
        // read.
        w.ensure_media_player();
        QCOMPARE(ui(w).audio_output()->volume(), 0.5f);
        QCOMPARE(ui(w).recent_projects(),
                 (QStringList{home() + "/a.quiltwick", normalize_project_path(QDir::current().filePath("b.quiltwick"))}));
    }

    // Stored values of 0.05 or less count as a muted slider and give the default 70; anything not
    // a finite number also gives 70; other values become percent, 0.06 giving 6.
    void stored_volume_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("slider");
        QTest::newRow("0.5") << QVariant(0.5) << 50;
        QTest::newRow("text 0.5") << QVariant("0.5") << 50;
        QTest::newRow("0.03 is muted") << QVariant(0.03) << 70;
        QTest::newRow("0.05 is muted") << QVariant(0.05) << 70;
        QTest::newRow("0.0 from a muted slider") << QVariant(0.0) << 70;
        QTest::newRow("0.06") << QVariant(0.06) << 6;
        QTest::newRow("not a number") << QVariant("loud") << 70;
        QTest::newRow("nan") << QVariant("nan") << 70;
        QTest::newRow("inf") << QVariant("inf") << 70;
        QTest::newRow("1.0") << QVariant(1.0) << 100;
        // 0.7 as a float is 0.699999988, and it must read as 70, not 69, so the value is rounded
        // rather than cut.
        QTest::newRow("0.7 as the player's float gives it") << QVariant(double(0.7f)) << 70;
        // 0.29 as a float is 0.289999992, which rounds to 29.
        QTest::newRow("0.29 as a float") << QVariant(double(0.29f)) << 29;
    }
    void stored_volume() {
        QFETCH(QVariant, stored);
        QFETCH(int, slider);
        {
            QSettings s(QStringLiteral("Lanternfell"), QStringLiteral("Quiltwick"));
            s.setValue("volume", stored);
            s.sync();
        }
        QuiltwickWindow w;
        QCOMPARE(ui(w).vol_slider()->value(), slider);
    }

    void close_and_restart_round_trip() {
        QByteArray geometry;
        QList<int> stored_sizes;
        // A remembered folder is written back at close.
        QSettings(QStringLiteral("Lanternfell"), QStringLiteral("Quiltwick")).setValue("last_audio_folder", home());
        {
            QuiltwickWindow w;
            w.resize(1000, 640);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QTRY_VERIFY(ui(w).audio_output());
            // Sets a split where the left side is larger, so it can be told apart from the
            // default.
            ui(w).splitter()->setSizes({600, 360});
            // Volume is changed on the audio output, and the float 0.4f is what gets stored at
            // close.
            ui(w).audio_output()->setVolume(0.4f);
            const QList<int> sizes = ui(w).splitter()->sizes();
            QVERIFY(sizes.first() > sizes.last());
            geometry = w.saveGeometry();
            w.close();
            QSettings s(QStringLiteral("Lanternfell"), QStringLiteral("Quiltwick"));
            // The splitter, geometry, window state, folders and volume are all written when the
            // window closes.
            QCOMPARE(s.value("splitter_state").toByteArray(), ui(w).splitter()->saveState());
            QCOMPARE(s.value("geometry").toByteArray(), geometry);
            QVERIFY(!s.value("window_state").toByteArray().isEmpty());
            QCOMPARE(s.value("last_audio_folder").toString(), home());
            // The stored value is the float's value widened to double, not the literal 0.4.
            QCOMPARE(s.value("volume").toDouble(), double(0.4f));
            stored_sizes = sizes;
        }
        QuiltwickWindow again;
        // 0.4f widened to double is just under 0.4 and still rounds to 40 on the slider.
        QCOMPARE(ui(again).vol_slider()->value(), 40);
        QCOMPARE(ui(again).last_audio_folder(), home());
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        // As it was, unless this screen is smaller: then fitted to it.
        const QRect saved(QPoint(0, 0), QSize(1000, 640));
        // The frame is fitted the same way fitted_frame does it, against the screen this window
        // actually opened on, so a small display changes the expected size.
        const QRect fitted = fitted_frame(saved, again.minimumSize(), again.screen()->availableGeometry());
        QCOMPARE(again.size(), fitted.size());
        // The splitter sizes are compared only when the frame was not refitted, since a refitted
        // frame splits its width differently.
        if (fitted == saved) QCOMPARE(ui(again).splitter()->sizes(), stored_sizes);
    }

    // The player's volume is a float (0.7 is stored as 0.699999988): read back, it
    // must still be 70, however many times the program starts.
    void volume_kept_over_restarts() {
        {
            QSettings s(QStringLiteral("Lanternfell"), QStringLiteral("Quiltwick"));
            // Stored as the double 0.7; from then on each close writes the float's value back.
            s.setValue("volume", 0.7);
            s.sync();
        }
        // Four starts: each reads the value, builds the player, sets the float volume and writes
        // it back at close, so a drift of even one percent per round would show here.
        for (int run = 0; run < 4; ++run) {
            QuiltwickWindow w;
            QCOMPARE(ui(w).vol_slider()->value(), 70);
            w.ensure_media_player();
            QCOMPARE(ui(w).audio_output()->volume(), 0.7f);
            w.close();
        }
        QSettings s(QStringLiteral("Lanternfell"), QStringLiteral("Quiltwick"));
        // After the loop the stored value is the float's value, which still reads as 70.
        QCOMPARE(s.value("volume").toDouble(), double(0.7f));
    }

    void player_built_once_and_volume_kept_without_it() {
        {
            QSettings s(QStringLiteral("Lanternfell"), QStringLiteral("Quiltwick"));
            s.setValue("volume", 0.3);
            s.sync();
        }
        {
            QuiltwickWindow w;  // closed before any paint: no player yet
            QVERIFY(!ui(w).media_player());
            w.close();
            QSettings s(QStringLiteral("Lanternfell"), QStringLiteral("Quiltwick"));
            // Without a player the volume read at start is written back exactly as it was, 0.3.
            QCOMPARE(s.value("volume").toDouble(), 0.3);
        }
        QuiltwickWindow w;
        // The video page is made current before the player exists, to check that building the
        // player leaves the page where it is.
        ui(w).stacked_preview()->setCurrentIndex(1);
        w.ensure_media_player();
        QMediaPlayer* player = ui(w).media_player();
        // A second call reuses the player that already exists instead of building a new one.
        w.ensure_media_player();
        QCOMPARE(ui(w).media_player(), player);
        // The stack still has its three pages, with the video widget at index 1 and still current.
        QCOMPARE(ui(w).stacked_preview()->count(), 3);
        QCOMPARE(ui(w).stacked_preview()->indexOf(ui(w).video_widget()), 1);
        QCOMPARE(ui(w).stacked_preview()->currentWidget(), static_cast<QWidget*>(ui(w).video_widget()));
        // The stored 0.3 reaches the player's audio output.
        QCOMPARE(ui(w).audio_output()->volume(), 0.3f);
    }

    void close_removes_temporary_result() {
        QuiltwickWindow w;
        const QString temp = make_file("stitched_tmp.mp4");
        // The window takes this path as its unsaved, temporary stitched result.
        w.take_stitched_result(temp);
        discard_video_on_close(w);  // never saved: the close asks first
        // close returns true once the discard has been confirmed.
        QVERIFY(w.close());
        // Closing deletes the temporary result file.
        QVERIFY(!QFileInfo::exists(temp));
        // Closing also stops the 2 s audio timer.
        QVERIFY(!ui(w).system_audio_timer()->isActive());
    }

    // Each row stores a value under "folder" and says whether get_valid_dir keeps it or returns
    // the fallback.
    void valid_dir_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("kept");
        QTest::newRow("existing folder") << QVariant(QDir::tempPath()) << true;
        // The check is that the path exists, so an existing file is kept as well.
        QTest::newRow("existing file counts") << QVariant(QStringLiteral("/etc/hostname")) << true;
        QTest::newRow("missing key") << QVariant() << false;
        QTest::newRow("deleted folder") << QVariant(QStringLiteral("/no/such/folder")) << false;
        QTest::newRow("empty") << QVariant(QString()) << false;
        QTest::newRow("only spaces") << QVariant(QStringLiteral("   ")) << false;
        // A list is not accepted even when each item in it is a valid folder.
        QTest::newRow("a list") << QVariant(QStringList{QDir::tempPath(), QDir::tempPath()}) << false;
        QTest::newRow("a number") << QVariant(42) << false;
    }
    void valid_dir() {
        QFETCH(QVariant, stored);
        QFETCH(bool, kept);
        QSettings s(QStringLiteral("Lanternfell"), QStringLiteral("Quiltwick"));
        // For the "missing key" row nothing is written, so the key really is absent.
        if (stored.isValid()) s.setValue("folder", stored);
        const QString fallback = QStringLiteral("/fallback");
        // A kept value comes back as the stored string, unchanged.
        QCOMPARE(get_valid_dir(s, "folder", fallback), kept ? stored.toString() : fallback);
    }

    // A list of strings is normalized ("/q/./b" becomes "/q/b"), empty items are dropped, and
    // anything that is not a list gives an empty list.
    void recent_projects_setting_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("string list") << QVariant(QStringList{"/p/a.quiltwick", "/q/./b.quiltwick"})
                                     << QStringList{"/p/a.quiltwick", "/q/b.quiltwick"};
        QTest::newRow("one-element variant list") << QVariant(QVariantList{"/p/a.quiltwick"})
                                                  << QStringList{"/p/a.quiltwick"};
        QTest::newRow("empty elements dropped") << QVariant(QVariantList{"", "/p/a.quiltwick", QVariant()})
                                                << QStringList{"/p/a.quiltwick"};
        // A single string is not split or wrapped into a one-item list.
        QTest::newRow("plain text is not a list") << QVariant("/p/a.quiltwick") << QStringList{};
        QTest::newRow("missing") << QVariant() << QStringList{};
        QTest::newRow("a number") << QVariant(3) << QStringList{};
    }
    void recent_projects_setting() {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, expected);
        QCOMPARE(recent_projects_from_setting(stored), expected);
    }

    // ---- Orientation, frame rate, title ----

    void orientation_choice() {
        QuiltwickWindow w;
        // Landscape sets the preview to 16:9 (1.777…) and marks the project modified, which adds
        // the star to the title.
        ui(w).action_landscape()->trigger();
        QCOMPARE(w.orientation(), QStringLiteral("landscape"));
        QCOMPARE(ui(w).preview_container()->ratio(), 1.7777777777777777);
        QVERIFY(ui(w).action_landscape()->isChecked());
        QVERIFY(!ui(w).action_portrait()->isChecked());
        QCOMPARE(w.windowTitle(), QStringLiteral("Quiltwick - [Unsaved Project]*"));

        // Picking the current orientation again changes nothing, check mark included.
        w.update_window_title();
        ui(w).action_landscape()->trigger();
        QVERIFY(ui(w).action_landscape()->isChecked());
        QVERIFY(!ui(w).action_portrait()->isChecked());
        // Picking the orientation already chosen leaves the title without a star.
        QCOMPARE(w.windowTitle(), QStringLiteral("Quiltwick - [Unsaved Project]"));

        ui(w).action_portrait()->trigger();
        // Back to portrait, the preview returns to 9:16.
        QCOMPARE(ui(w).preview_container()->ratio(), 0.5625);
        QVERIFY(ui(w).action_portrait()->isChecked() && !ui(w).action_landscape()->isChecked());
        QVERIFY(w.windowTitle().endsWith('*'));
        w.update_window_title();
        ui(w).action_portrait()->trigger();
        QVERIFY(ui(w).action_portrait()->isChecked());
        // As with landscape, a second portrait trigger marks nothing.
        QVERIFY(!w.windowTitle().endsWith('*'));

        // Loading a project sets the selector directly.
        ui(w).combo_orientation()->setCurrentIndex(1);
        // Index 1 is landscape, and a change made directly on the combo updates the menu's check
        // marks too.
        QVERIFY(ui(w).action_landscape()->isChecked() && !ui(w).action_portrait()->isChecked());
    }

    // The rows expect a request to be cut to a whole number and kept only if it is 24, 30, 60 or
    // 120; anything else becomes 24.
    void frame_rate_choice_data() {
        QTest::addColumn<QVariant>("requested");
        QTest::addColumn<int>("chosen");
        // 29.97 is cut to 29, which is not offered, so the rate is 24.
        QTest::newRow("29.97 is cut to 29, not offered") << QVariant(29.97) << 24;
        QTest::newRow("30.0") << QVariant(30.0) << 30;
        QTest::newRow("60") << QVariant(60) << 60;
        QTest::newRow("120") << QVariant(120) << 120;
        QTest::newRow("24") << QVariant(24) << 24;
        // 60.9 is cut to 60, not rounded up to 61.
        QTest::newRow("60.9 cut to 60") << QVariant(60.9) << 60;
        QTest::newRow("text 30") << QVariant("30") << 30;
        // Text is accepted only when it is written as a whole number.
        QTest::newRow("text 30.0 is not whole-number text") << QVariant("30.0") << 24;
        QTest::newRow("text") << QVariant("fast") << 24;
        // 25 is a whole number but not one the menu offers.
        QTest::newRow("25") << QVariant(25) << 24;
        QTest::newRow("0") << QVariant(0) << 24;
        QTest::newRow("-30") << QVariant(-30) << 24;
        QTest::newRow("huge wraps to nothing") << QVariant(4294967320.0) << 24;
        // NaN and a null variant both give 24.
        QTest::newRow("nan") << QVariant(std::numeric_limits<double>::quiet_NaN()) << 24;
        QTest::newRow("null") << QVariant() << 24;
    }
    void frame_rate_choice() {
        QFETCH(QVariant, requested);
        QFETCH(int, chosen);
        // Checks the pure conversion first, then the same value going through the window.
        QCOMPARE(output_frame_rate(requested), chosen);
        QuiltwickWindow w;
        // Applying a rate marks the project modified even when the request falls back to 24.
        w.set_frame_rate_ui(requested);
        QCOMPARE(ui(w).current_frame_rate(), chosen);
        const QList<QAction*> actions = {ui(w).action_fps_24(), ui(w).action_fps_30(), ui(w).action_fps_60(), ui(w).action_fps_120()};
        const QList<int> rates = {24, 30, 60, 120};
        // Exactly one action is checked: the one for the chosen rate.
        for (int i = 0; i < actions.size(); ++i) QCOMPARE(actions[i]->isChecked(), rates[i] == chosen);
        QVERIFY(w.windowTitle().endsWith('*'));
    }

    void frame_rate_menu_keeps_one_check() {
        QuiltwickWindow w;
        // Triggering the 60 fps action sets the current rate to 60.
        ui(w).action_fps_60()->trigger();
        QCOMPARE(ui(w).current_frame_rate(), 60);
        w.update_window_title();
        ui(w).action_fps_60()->trigger();  // the same rate again: still checked, still marks modified
        QVERIFY(ui(w).action_fps_60()->isChecked());
        QVERIFY(!ui(w).action_fps_24()->isChecked());
        // Unlike orientation, choosing the current rate again still marks the project modified.
        QVERIFY(w.windowTitle().endsWith('*'));
    }

    void custom_set_enabled() {
        QuiltwickWindow w;
        // One call switches off the orientation combo, both orientation actions and both menus
        // together.
        w.custom_set_enabled(false);
        QVERIFY(!ui(w).combo_orientation()->isEnabled());
        QVERIFY(!ui(w).action_portrait()->isEnabled() && !ui(w).action_landscape()->isEnabled());
        QVERIFY(!ui(w).orientation_menu()->isEnabled() && !ui(w).frame_rate_menu()->isEnabled());
        // And one call switches them all back on.
        w.custom_set_enabled(true);
        QVERIFY(ui(w).combo_orientation()->isEnabled());
        QVERIFY(ui(w).action_portrait()->isEnabled() && ui(w).action_landscape()->isEnabled());
        QVERIFY(ui(w).orientation_menu()->isEnabled() && ui(w).frame_rate_menu()->isEnabled());
    }

    void window_title() {
        QuiltwickWindow w;
        // Marking twice still gives a single star.
        w.mark_modified();
        w.mark_modified();
        QCOMPARE(w.windowTitle(), QStringLiteral("Quiltwick - [Unsaved Project]*"));
        QVERIFY(QDir().mkpath(home() + "/projects"));
        // finish_project_files lets the write complete and reports whether it succeeded; only then
        // is the project path set.
        w.write_project_file(home() + "/projects/Holiday.quiltwick");
        QVERIFY(qw::test::finish_project_files(w));
        QCOMPARE(ui(w).current_project_path(), home() + "/projects/Holiday.quiltwick");
        w.update_window_title();
        // A saved project shows its file name in the title instead of "[Unsaved Project]".
        QCOMPARE(w.windowTitle(), QStringLiteral("Quiltwick - Holiday.quiltwick"));
        // Editing the overlay text marks the project modified straight away.
        ui(w).overlay_text_edit()->setText("Hello");
        QCOMPARE(w.windowTitle(), QStringLiteral("Quiltwick - Holiday.quiltwick*"));
        w.update_window_title();
        // A change in the audio fade-in spin box marks it too.
        ui(w).spin_audio_fade_in()->setValue(2.0);
        QVERIFY(w.windowTitle().endsWith('*'));
    }

    void main_menu_opens_below_its_button() {
        // Opened by its button (a click or Space), or by F10, without a nested
        // event loop; the first entry that can run is marked for the arrow keys.
        QuiltwickWindow w;
        w.resize(1000, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The button is found by its object name.
        auto* button = w.findChild<QToolButton*>("main_menu_button");
        QVERIFY(button);
        button->click();
        QTRY_VERIFY(ui(w).main_menu()->isVisible());
        // The menu opens at the button's bottom-left corner, mapped to screen coordinates.
        QCOMPARE(ui(w).main_menu()->pos(), button->mapToGlobal(QPoint(0, button->height())));
        // An entry is already active when the menu opens, and that entry is one that can run.
        QVERIFY(ui(w).main_menu()->activeAction());
        QVERIFY(ui(w).main_menu()->activeAction()->isEnabled());
        ui(w).main_menu()->close();
        QTRY_VERIFY(!ui(w).main_menu()->isVisible());
        // F10 is sent to the window, so the window has to be active before the key press.
        w.activateWindow();
        QTRY_VERIFY(w.isActiveWindow());
        QTest::keyClick(&w, Qt::Key_F10);
        QTRY_VERIFY(ui(w).main_menu()->isVisible());
        ui(w).main_menu()->close();
    }

    // Rows give the area, the ratio and the centered rectangle expected, with sizes rounded down:
    // 400 x 300 at 0.5625 gives width 300 × 0.5625 = 168.75, so 168, at x = (400 - 168) / 2 = 116.
    void aspect_fit_data() {
        QTest::addColumn<QSize>("area");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("portrait in a wide box") << QSize(400, 300) << PORTRAIT_RATIO << QRect(116, 0, 168, 300);
        // 300 × 16/9 = 533.3 gives 533, at x = (1000 - 533) / 2 = 233.5, which becomes 233.
        QTest::newRow("16:9 in a wide box") << QSize(1000, 300) << LANDSCAPE_RATIO << QRect(233, 0, 533, 300);
        // Here the width limits: 300 / (16/9) = 168.75 gives 168, at y = (1000 - 168) / 2 = 416.
        QTest::newRow("16:9 in a tall box") << QSize(300, 1000) << LANDSCAPE_RATIO << QRect(0, 416, 300, 168);
        QTest::newRow("exact ratio fills") << QSize(1600, 900) << LANDSCAPE_RATIO << QRect(0, 0, 1600, 900);
        // 90 / 0.5625 = 160 tall, at y = (400 - 160) / 2 = 120.
        QTest::newRow("portrait in a tall box") << QSize(90, 400) << PORTRAIT_RATIO << QRect(0, 120, 90, 160);
    }
    void aspect_fit() {
        QFETCH(QSize, area);
        QFETCH(double, ratio);
        QFETCH(QRect, expected);
        // A usable area gives a rectangle; an empty one gives no value (see
        // aspect_ratio_widget_edges).
        QCOMPARE(aspect_fit_rect(area.width(), area.height(), ratio), std::optional<QRect>(expected));
        auto* child = new QWidget;
        AspectRatioWidget box(child, ratio);
        box.resize(area);
        // The layout is asked for explicitly, since the resize of a hidden widget may not trigger
        // it.
        box.update_geometry();
        QCOMPARE(child->geometry(), expected);
        QCOMPARE(child->parentWidget(), &box);
    }

    void aspect_ratio_widget_edges() {
        // A width or height of zero or less gives std::nullopt, not an empty rectangle.
        QVERIFY(!aspect_fit_rect(0, 300, LANDSCAPE_RATIO));
        QVERIFY(!aspect_fit_rect(300, 0, LANDSCAPE_RATIO));
        QVERIFY(!aspect_fit_rect(-5, 300, LANDSCAPE_RATIO));

        auto* child = new QWidget;
        AspectRatioWidget box(child);
        // Without a ratio argument the box uses 16:9.
        QCOMPARE(box.ratio(), 1.7777777777777777);
        child->setGeometry(7, 8, 9, 10);
        box.resize(0, 300);
        box.update_geometry();
        QCOMPARE(child->geometry(), QRect(7, 8, 9, 10));  // width 0 leaves the child alone

        box.resize(400, 300);
        box.set_ratio(PORTRAIT_RATIO);  // lays out again at once
        QCOMPARE(child->geometry(), QRect(116, 0, 168, 300));

        // A box built without a child.
        AspectRatioWidget empty(nullptr);
        empty.resize(100, 100);
        empty.update_geometry();  // no child: nothing to do, no crash
    }

    // ---- Entries, status line, selection ----

    void entry_display() {
        QuiltwickWindow w;
        // The icon's cache key shows that a row uses the very same icon as the matching button.
        const auto icon_key = [&](int row) { return row_data(w, row, Qt::DecorationRole).value<QIcon>().cacheKey(); };
        const int v = add_entry(w, video());
        // A video without a duration shows just its file name.
        QCOMPARE(row_text(w, v), QStringLiteral("clip.mp4"));
        QCOMPARE(icon_key(v), ui(w).btn_add_video()->icon().cacheKey());
        const int i = add_entry(w, image(2.5));
        // An image shows its length with one decimal place.
        QCOMPARE(row_text(w, i), QStringLiteral("beach.jpg (2.5s)"));
        QCOMPARE(icon_key(i), ui(w).btn_add_image()->icon().cacheKey());
        const int c = add_entry(w, cross(1.0));
        QCOMPARE(row_text(w, c), QStringLiteral("Cross Fade (1.0s)"));
        QCOMPARE(icon_key(c), ui(w).btn_cross_fade()->icon().cacheKey());
        // A fade-in with no duration is shown with 1.0 s.
        const int f = add_entry(w, QVariantMap{{"type", "transition"}, {"transition_type", "fade_in"}});
        QCOMPARE(row_text(w, f), QStringLiteral("Fade In (1.0s)"));
        QCOMPARE(icon_key(f), ui(w).btn_fade_in()->icon().cacheKey());
        const int o = add_entry(w, QVariantMap{{"type", "transition"}, {"transition_type", "fade_out"}});
        QCOMPARE(icon_key(o), ui(w).btn_fade_out()->icon().cacheKey());

        // A probe result written into the entry changes its text; the tooltip is its path.
        QueueEntry probed = w.queue().at(v);
        // Writes probe results into the entry: 12.25 is shown as 12.2, one decimal place, and the
        // rate as whole fps.
        probed.duration = 12.25;
        probed.frame_rate = 30;
        // Replacing the entry in the model refreshes the row's text.
        w.queue().replace(v, probed);
        QCOMPARE(row_text(w, v), QStringLiteral("clip.mp4 (12.2s, 30 fps)"));
        // The tooltip is the entry's path, or empty when it has none.
        QCOMPARE(row_tooltip(w, v), probed.path.value_or(QString()));

        // Data that is not a record shows as its text.
        const int junk = add_entry(w, QStringLiteral("kept"));
        // Data that is not a record is shown as its string and gets no tooltip.
        QCOMPARE(row_text(w, junk), QStringLiteral("kept"));
        QVERIFY(row_tooltip(w, junk).isEmpty());
    }

    // Each text is long, or has a long path with few places to break, to check that it does not
    // widen the left panel.
    void status_texts_keep_the_buttons_in_view_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << QStringLiteral("Ready. Add files and drag to reorder.");
        QTest::newRow("queue summary") << QStringLiteral("126 media files queued. Drag to reorder. (1234.5s total)");
        QTest::newRow("error with a path")
            << QStringLiteral("FFmpeg Copy Error: Cannot write in the folder /home/someone/Videos/Quiltwick/output/"
                              "a folder with a rather long name/another one");
    }
    void status_texts_keep_the_buttons_in_view() {
        QFETCH(QString, text);
        QuiltwickWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ui(w).status_label()->setText(text);
        // Stitch is enabled by hand, so the button is laid out as it looks with media queued.
        ui(w).btn_stitch()->setEnabled(true);
        // qWait(0) runs the pending events, then the posted layout requests are sent, so the
        // geometry is up to date before it is measured.
        QTest::qWait(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QWidget* viewport = ui(w).left_scroll()->viewport();
        for (QPushButton* button : {ui(w).btn_save_video(), ui(w).btn_stitch()}) {
            // The button's rectangle in viewport coordinates; its right edge must lie inside the
            // viewport's width.
            const QRect in_view(button->mapTo(viewport, QPoint(0, 0)), button->size());
            QVERIFY2(in_view.right() < viewport->width(),
                     qPrintable(QString("%1 ends at %2 of %3").arg(button->text()).arg(in_view.right()).arg(viewport->width())));
        }
    }

    void status_refresh() {
        QuiltwickWindow w;
        w.update_ui();
        // With an empty queue the status line shows the start text and Stitch stays disabled.
        QCOMPARE(ui(w).status_label()->text(), QStringLiteral("Ready. Add files and drag to reorder."));
        QVERIFY(!ui(w).btn_stitch()->isEnabled());

        add_entry(w, video(10.0));
        w.update_ui();
        // A single entry asks for one more before stitching is possible.
        QCOMPARE(ui(w).status_label()->text(), QStringLiteral("Add at least 1 more file to stitch."));
        QVERIFY(!ui(w).btn_stitch()->isEnabled());

        add_entry(w, cross(1.0));
        add_entry(w, video(5.0));
        // Text left over from a stitch in progress; update_ui has to restore the normal label and
        // style.
        ui(w).btn_stitch()->setText("Cancel Stitch");
        w.update_ui();
        // The transition counts as a queued item, and its overlap comes off the total: 10.0 + 5.0
        // - 1.0 = 14.0 s.
        QCOMPARE(ui(w).status_label()->text(), QStringLiteral("3 media files queued. Drag to reorder. (14.0s total)"));
        QVERIFY(ui(w).btn_stitch()->isEnabled());
        QCOMPARE(ui(w).btn_stitch()->text(), QStringLiteral("Stitch Media"));
        QVERIFY(ui(w).btn_stitch()->styleSheet().contains("padding: 6px 12px"));
        QVERIFY(ui(w).btn_stitch()->styleSheet().contains("background-color: #0078d4"));
        // Save Video stays disabled until a stitched result exists.
        QVERIFY(!ui(w).btn_save_video()->isEnabled());

        w.take_stitched_result(make_file("result.mp4"));
        w.update_ui();
        QVERIFY(ui(w).btn_save_video()->isEnabled());
        // The result file is checked on each update: once it is deleted, Save Video is disabled
        // again.
        QFile::remove(ui(w).last_temp_stitched_file());
        w.update_ui();
        QVERIFY(!ui(w).btn_save_video()->isEnabled());
    }

    // Each row gives the queue, the rows to select, whether a stitched result exists, and then the
    // expected preview page, play button, time label and duration and rotate buttons.
    void selection_data() {
        QTest::addColumn<QVariantList>("entries");
        QTest::addColumn<QList<int>>("select");
        QTest::addColumn<bool>("stitched_result");
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("play");
        QTest::addColumn<QString>("time");
        QTest::addColumn<bool>("duration_button");
        QTest::addColumn<bool>("rotate_button");
        const QVariantList queue = {video(3.0), image(2.5), cross(1.5), image(4.0)};
        QTest::newRow("one image") << queue << QList<int>{1} << false << "image" << false << "Image (2.5s)" << true << true;
        // A single video shows the image page, can be played, and offers neither duration nor
        // rotate.
        QTest::newRow("one video") << queue << QList<int>{0} << false << "image" << true << "00:00 / 00:00" << false
                                   << false;
        QTest::newRow("one cross-fade shows what it is")
            << queue << QList<int>{2} << false << "image" << false << "Cross Fade (1.5s)" << true << false;
        QTest::newRow("a fade-in without duration")
            << QVariantList{QVariantMap{{"type", "transition"}, {"transition_type", "fade_in"}}} << QList<int>{0}
            << false << "image" << false << "Fade In (1.0s)" << true << false;
        QTest::newRow("image without duration") << QVariantList{QVariantMap{{"type", "image"}, {"path", "/a.png"}}}
                                                << QList<int>{0} << false << "image" << false << "Image (5.0s)"
                                                << true << true;
        // Two selected items with nothing stitched show the placeholder and cannot be played.
        QTest::newRow("two without a result") << queue << QList<int>{0, 1} << false << "placeholder" << false
                                              << "00:00 / 00:00" << true << true;
        // With a stitched result, a multiple selection shows the video page and offers to replay
        // that result.
        QTest::newRow("two after a stitch") << queue << QList<int>{0, 3} << true << "video" << true
                                            << "Replay Stitched Video" << true << true;
        QTest::newRow("none after a stitch") << queue << QList<int>{} << true << "video" << true
                                             << "Replay Stitched Video" << false << false;
        // Nothing stitched: Play plays the whole queue.
        QTest::newRow("none") << queue << QList<int>{} << false << "placeholder" << true << "00:00 / 00:00" << false
                              << false;
        // A transition in the selection switches off rotate but keeps the duration button on.
        QTest::newRow("video and transition") << queue << QList<int>{0, 2} << false << "placeholder" << false
                                              << "00:00 / 00:00" << true << false;
    }
    void selection() {
        QFETCH(QVariantList, entries);
        QFETCH(QList<int>, select);
        QFETCH(bool, stitched_result);
        QFETCH(QString, page);
        QFETCH(bool, play);
        QFETCH(QString, time);
        QFETCH(bool, duration_button);
        QFETCH(bool, rotate_button);
        QuiltwickWindow w;
        // Entries are added in the order of the row's list.
        for (const QVariant& e : entries) add_entry(w, e);
        if (stitched_result) w.take_stitched_result(make_file("stitched.mp4"));
        w.ensure_media_player();
        // Something selected and playing-ready before, so every case is a change.
        select_rows(w, {int(entries.size()) - 1});
        ui(w).btn_stop()->setEnabled(true);
        ui(w).slider()->setEnabled(true);
        // A source is loaded so the checks can show that the selection change clears it.
        ui(w).media_player()->setSource(QUrl::fromLocalFile(home() + "/stitched.mp4"));

        select_rows(w, select);
        // The handler is called directly as well, so its effect does not depend on when the
        // selection signal arrives.
        w.handle_selection_changed();

        const QMap<QString, QWidget*> pages = {{"image", ui(w).image_label()},
                                               {"video", ui(w).video_widget()},
                                               {"placeholder", ui(w).placeholder_label()}};
        QCOMPARE(ui(w).stacked_preview()->currentWidget(), pages.value(page));
        QCOMPARE(ui(w).btn_play()->isEnabled(), play);
        // Stop and the seek slider are off after every selection change, whatever was selected.
        QVERIFY(!ui(w).btn_stop()->isEnabled());
        QVERIFY(!ui(w).slider()->isEnabled());
        QCOMPARE(ui(w).time_label()->text(), time);
        QCOMPARE(ui(w).btn_duration()->isEnabled(), duration_button);
        QCOMPARE(ui(w).btn_rotate()->isEnabled(), rotate_button);
        // The player's source is cleared and playback is stopped.
        QVERIFY(ui(w).media_player()->source().isEmpty());
        QCOMPARE(ui(w).media_player()->playbackState(), QMediaPlayer::StoppedState);
    }

    // The player plays a real clip to its end and the window closes cleanly, with
    // or without a sound server (CI has none).
    void player_plays_a_clip() {
        const QString clip = home() + "/clip.mp4";
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
        // Makes a 1 s, 160 x 90, 24 fps test pattern with a 440 Hz tone, in H.264 and AAC; ffmpeg
        // has to be on the PATH.
        ffmpeg.start("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x90:rate=24:duration=1",
                                "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:v", "libx264", "-pix_fmt",
                                "yuv420p", "-c:a", "aac", "-shortest", clip});
        // Allows up to 60 s for the encode.
        QVERIFY(ffmpeg.waitForFinished(60000));
        // ffmpeg's merged output becomes the failure message.
        QVERIFY2(ffmpeg.exitCode() == 0, ffmpeg.readAll().constData());

        // Held in a unique_ptr so the window is closed and destroyed at a known point, inside the
        // test, while the check can still fail.
        auto w = std::make_unique<QuiltwickWindow>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->ensure_media_player();
        ui(*w).stacked_preview()->setCurrentWidget(ui(*w).video_widget());
        // The window releases the source at the end, so the end is seen as a signal.
        QSignalSpy statuses(ui(*w).media_player(), &QMediaPlayer::mediaStatusChanged);
        ui(*w).media_player()->setSource(QUrl::fromLocalFile(clip));
        ui(*w).media_player()->play();
        // Waits up to 60 s for either the end of the clip or an error; the next line then requires
        // that no error occurred.
        QTRY_VERIFY_WITH_TIMEOUT(statuses.contains(QVariantList{QVariant::fromValue(QMediaPlayer::EndOfMedia)}) ||
                                     ui(*w).media_player()->error() != QMediaPlayer::NoError,
                                 60000);
        QCOMPARE(ui(*w).media_player()->error(), QMediaPlayer::NoError);
        w->close();
        w.reset();
    }

    // A drag is an edit like Move Up: a step to undo, and unsaved until saved.
    void drag_reorder_refreshes_and_marks() {
        QuiltwickWindow w;
        add_entry(w, video(3.0));
        add_entry(w, image(2.0));
        ui(w).status_label()->setText("stale");
        ui(w).time_label()->setText("stale");
        // Qt's destination row counts positions before the move, so moving row 0 to position 2
        // turns [video, image] into [image, video], like a drag to the end.
        QVERIFY(w.queue().moveRow(QModelIndex(), 0, QModelIndex(), 2));
        QCOMPARE(row_text(w, 0), QStringLiteral("beach.jpg (2.0s)"));
        // The status line is refreshed after the drag: 3.0 + 2.0 = 5.0 s with no transition.
        QCOMPARE(ui(w).status_label()->text(), QStringLiteral("2 media files queued. Drag to reorder. (5.0s total)"));
        // The time label goes back to zero, and the star shows that the project is now modified.
        QCOMPARE(ui(w).time_label()->text(), QStringLiteral("00:00 / 00:00"));
        QVERIFY(w.windowTitle().endsWith('*'));
    }
};

QW_TEST_MAIN(TestUi)
#include "test_ui.moc"
