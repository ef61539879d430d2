// Undo and redo over the editing state, driven as a user drives the window: for
// each edit, undo gives back exactly the state before and redo the state after;
// across saves, the pictures and the sound before and after.
#include "common/test_main.h"
#include "common/fake_dialogs.h"
#include "common/window_parts.h"
#include "ui/dialog_provider.h"
#include "ui/image_duration_dialog.h"
#include "ui/quiltwick_window.h"

#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

using namespace qw;
using namespace qw::test;

namespace {


// Real files the tests make: three small pictures and two sounds.
struct Media {
    // Holds the generated pictures and tones for the whole run; the directory and its files go
    // away when the fixture that owns this Media is destroyed.
    QTemporaryDir dir;
    QString picture(const char* name) const { return dir.filePath(name); }
    // Tones are named by length, so tone(2) is the path of tone_2.wav in the same folder as the
    // pictures.
    QString tone(int seconds) const { return dir.filePath(QStringLiteral("tone_%1.wav").arg(seconds)); }
};
// Points at the fixture's files once initTestCase has run, so the Edit lambdas, which capture
// nothing, can still reach the tones and the folder; it is null before then.
Media* media = nullptr;

// One window wired to scripted dialogs; each test builds its own so no history or queue leaks
// between rows.
struct Session {
    std::shared_ptr<FakeDialogs> fake = std::make_shared<FakeDialogs>();
    std::unique_ptr<QuiltwickWindow> w = std::make_unique<QuiltwickWindow>();

    // A queue of three images (a.png 2 s, b.png 3 s, c.png 4 s) from folder and an empty history.
    explicit Session(const QString& folder = QStringLiteral("/pics")) {
        // Every dialog the window opens from here on takes its answer from the queued values on
        // fake instead of waiting for a user.
        w->set_dialog_provider(fake);
        for (const auto& [name, seconds] : {std::pair{"a.png", 2.0}, {"b.png", 3.0}, {"c.png", 4.0}}) {
            // Each pass answers one file prompt with a single path and one duration prompt with
            // the given seconds, so three add_image_clicked calls build the three-entry queue.
            fake->file_answers = {{folder + '/' + name}};
            fake->double_answers = {seconds};
            w->add_image_clicked();
        }
        // Clearing afterwards keeps the three setup additions out of the history, so every undo
        // count in the tests starts from zero here.
        w->clear_history();
    }
    QListView* list() const { return ui(*w).queue_view(); }
    int count() const { return w->queue().count(); }
    // Selection is part of state(), so rows chosen here are compared along with the queue.
    void select(const QList<int>& rows) const { select_rows(*w, rows); }
    // Same as select with one row; the move tests use it to name the row that moves.
    void set_current(int row) const { select_rows(*w, {row}); }
    // The editing state as the user sees it.
    QVariantMap state() const {
        QVariantList selected;
        // Rows come from the window itself rather than the view, so the compared selection is the
        // one its commands act on.
        for (const int row : w->selected_rows(true)) selected << row;
        const auto& parts = ui(*w);
        // Two states compare equal only if every field here matches, so an undo that restores the
        // queue but not, say, the fade-out value still fails the test.
        return {{"entries", queue_records(*w)},
                {"selected", selected},
                {"overlay", parts.overlay_text_edit()->text()},
                {"orientation", w->orientation()},
                {"frame_rate", parts.value("current_frame_rate")},
                {"audio_path", parts.audio_path_edit()->text()},
                {"audio", QVariantList{parts.spin_audio_start()->value(), parts.spin_audio_stop()->value(),
                                       parts.spin_audio_fade_in()->value(), parts.spin_audio_fade_out()->value()}}};
    }
    QAction* undo_action() const { return ui(*w).part<QAction>("action_undo"); }
    QAction* redo_action() const { return ui(*w).part<QAction>("action_redo"); }

    // What the user gets from the queue and the soundtrack: each entry's picture
    // as it is shown (its file turned by its rotation), and the sound's bytes.
    QStringList seen() const {
        QStringList seen;
        const auto digest = [](const QByteArray& bytes) {
            // Only the first 12 hex digits of the SHA-256 are kept, which is plenty to tell apart
            // the few pictures and sounds a test sees and keeps failure output short.
            return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(12));
        };
        for (const QVariant& data : queue_records(*w)) {
            const QVariantMap record = data.toMap();
            // The file is turned by the entry's rotation in degrees before hashing, so a 90-degree
            // entry of the 4x2 a.png hashes as a 2x4 picture with its black corner moved.
            const QImage picture = QImage(record.value("path").toString())
                                       .transformed(QTransform().rotate(record.value("rotation").toInt()))
                                       .convertToFormat(QImage::Format_ARGB32);
            // A missing or unreadable file yields "no picture" instead of a hash, which
            // a_save_keeps_the_history rejects in the state after the edit.
            seen << (picture.isNull() ? QStringLiteral("no picture")
                                      : digest(QByteArray(reinterpret_cast<const char*>(picture.constBits()),
                                                          picture.sizeInBytes())));
        }
        const QString sound_path = ui(*w).audio_path_edit()->text();
        QFile sound(sound_path);
        // The sound entry is always last, so the list has one element more than the queue; an
        // empty path or a file that cannot be opened gives "no sound".
        seen << (!sound_path.isEmpty() && sound.open(QIODevice::ReadOnly) ? digest(sound.readAll()) : QStringLiteral("no sound"));
        return seen;
    }
    void choose_soundtrack(const QString& path) {
        // The browse button takes its path from open_answers, not file_answers, so this queues the
        // answer where that dialog reads it.
        fake->open_answers = {path};
        ui(*w).btn_browse_audio()->click();
    }
    void save_as(const QString& project) {
        // save_project_as asks for the project path through the save dialog; the check that
        // follows waits until the project's files are done before the caller looks at them.
        fake->save_answers = {project};
        w->save_project_as();
        QVERIFY(qw::test::finish_project_files(*w));
    }
};

// Returns false on the first picture that fails to save or tone that fails to render, which fails
// initTestCase before any test runs.
bool make_media(Media& m) {
    // Pictures wider than high, each with one corner marked: every quarter turn shows.
    for (const auto& [name, colour] : {std::pair{"a.png", Qt::red}, {"b.png", Qt::green}, {"c.png", Qt::blue}}) {
        // Each picture is 4 by 2 and one colour, with pixel (0,0) black; a half turn keeps the
        // size but moves the black corner, so its bytes change too.
        QImage picture(4, 2, QImage::Format_RGB32);
        picture.fill(colour);
        picture.setPixel(0, 0, qRgb(0, 0, 0));
        if (!picture.save(m.picture(name))) return false;
    }
    for (int seconds : {1, 2}) {
        QProcess ffmpeg;
        // ffmpeg's lavfi sine source renders a 440 Hz tone of 1 or 2 seconds straight into the WAV
        // path, overwriting any earlier file because of -y.
        ffmpeg.start("ffmpeg", {"-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
                                QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), m.tone(seconds)});
        // A run that does not end within 60 seconds or exits non-zero counts as failure.
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) return false;
    }
    return true;
}

// An edit: it sets up what the user picks (selection, dialog answers), calls
// `acting` just before the command itself, then runs the command.
using Edit = std::function<void(Session&, const std::function<void()>& acting)>;

}  // namespace

// Registering Edit as a metatype lets QTest store it in a data column and QFETCH read it back.
Q_DECLARE_METATYPE(Edit)

class TestUndo : public QObject {
    Q_OBJECT
    Media media_;

private slots:
    void initTestCase() {
        QVERIFY(make_media(media_));
        // Published only after the files exist, so any Edit that reads media finds them.
        media = &media_;
    }

    // Each row pairs an edit with the step name its undo and redo actions are expected to show;
    // the edits run on a fresh Session whose queue is a.png, b.png and c.png at rows 0 to 2.
    void each_edit_undoes_and_redoes_data() {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("step");
        QTest::newRow("add images") << Edit([](Session& s, const auto& acting) {
            s.fake->file_answers = {{"/pics/d.png", "/pics/e.png"}};
            s.fake->double_answers = {6.0};
            acting();
            s.w->add_image_clicked();
        }) << "Add Images";
        QTest::newRow("fade in after the selection") << Edit([](Session& s, const auto& acting) {
            s.select({1});
            s.fake->double_answers = {1.5};
            acting();
            s.w->add_fade_in_clicked();
        }) << "Add Fade In";
        QTest::newRow("image durations") << Edit([](Session& s, const auto& acting) {
            s.select({0, 2});
            s.fake->dialog_answer = 9.0;
            acting();
            s.w->set_duration_clicked();
        }) << "Set Duration";
        QTest::newRow("rotation") << Edit([](Session& s, const auto& acting) {
            s.select({1});
            acting();
            s.w->rotate_image_clicked();
        }) << "Rotate";
        // Copies rows 0 and 1 before acting, so the clipboard content is part of the setup, not of
        // the step being checked.
        QTest::newRow("paste") << Edit([](Session& s, const auto& acting) {
            s.select({0, 1});
            s.w->copy_items();
            s.select({2});
            acting();
            s.w->paste_items();
        }) << "Paste 2 Entries";
        QTest::newRow("remove two") << Edit([](Session& s, const auto& acting) {
            s.select({0, 2});
            acting();
            ui(*s.w).btn_remove()->trigger();
        }) << "Remove 2 Entries";
        QTest::newRow("move up") << Edit([](Session& s, const auto& acting) {
            s.set_current(2);
            acting();
            ui(*s.w).btn_up()->click();
        }) << "Move Up";
        QTest::newRow("move down") << Edit([](Session& s, const auto& acting) {
            s.set_current(0);
            acting();
            ui(*s.w).btn_down()->click();
        }) << "Move Down";
        // Moving row 0 to destination 3 sends the first entry to the end, the same model call a
        // drag in the view makes.
        QTest::newRow("reorder by drag") << Edit([](Session& s, const auto& acting) {
            acting();
            s.w->queue().moveRow(QModelIndex(), 0, QModelIndex(), 3);
        }) << "Move Entries";
        // Five key clicks must merge into a single undo step named Edit Text Overlay.
        QTest::newRow("a burst of typing is one step") << Edit([](Session& s, const auto& acting) {
            acting();
            QTest::keyClicks(ui(*s.w).overlay_text_edit(), "Hello");
        }) << "Edit Text Overlay";
        QTest::newRow("orientation") << Edit([](Session& s, const auto& acting) { acting(); ui(*s.w).action_landscape()->trigger(); })
                                     << "Change Orientation";
        QTest::newRow("frame rate") << Edit([](Session& s, const auto& acting) { acting(); ui(*s.w).action_fps_60()->trigger(); })
                                    << "Change Frame Rate";
        QTest::newRow("a burst of spin-box steps is one step") << Edit([](Session& s, const auto& acting) {
            acting();
            QDoubleSpinBox* spin = ui(*s.w).spin_audio_fade_in();
            for (int i = 0; i < 4; ++i) spin->stepUp();
        }) << "Change Audio Values";
        QTest::newRow("soundtrack chosen: track and length are one step") << Edit([](Session& s, const auto& acting) {
            acting();
            s.choose_soundtrack(media->tone(2));
        }) << "Change Audio Track";
        // The soundtrack and the fade-out are set and then the history is cleared, so clearing the
        // track must undo back to both track and values in one step.
        QTest::newRow("soundtrack cleared: track and values are one step") << Edit([](Session& s, const auto& acting) {
            s.choose_soundtrack(media->tone(2));
            ui(*s.w).spin_audio_fade_out()->setValue(0.5);
            s.w->clear_history();
            acting();
            ui(*s.w).btn_clear_audio()->click();
        }) << "Clear Audio Track";
    }
    void each_edit_undoes_and_redoes() {
        QFETCH(Edit, edit);
        QFETCH(QString, step);
        // The constructor has already made row 1 current; the explicit select repeats it so every
        // row starts from the same selection.
        Session s;
        s.select({1});
        QVERIFY(!s.undo_action()->isEnabled());
        QVariantMap before;
        // before is taken inside acting, after the row's own setup such as copying or selecting,
        // so only the command itself must lie between before and after.
        edit(s, [&] { before = s.state(); });
        const QVariantMap after = s.state();
        // An edit that changed nothing visible would make the undo comparisons pass trivially, so
        // a real change is required first.
        QVERIFY(after != before);
        QCOMPARE(s.undo_action()->text(), "Undo " + step);
        QVERIFY(!s.redo_action()->isEnabled());

        s.w->update_window_title();  // saved after the edit: undoing it is a change
        s.undo_action()->trigger();
        QCOMPARE(s.state(), before);
        // The trailing asterisk marks the title as unsaved once undo leaves the state the title
        // was last updated for.
        QVERIFY(s.w->windowTitle().endsWith('*'));
        QVERIFY(!s.undo_action()->isEnabled());  // one user action, one step
        QCOMPARE(s.redo_action()->text(), "Redo " + step);

        s.redo_action()->trigger();
        QCOMPARE(s.state(), after);
        s.undo_action()->trigger();
        // Undo after redo must again hit the exact state, proving redo did not alter what undo
        // restores.
        QCOMPARE(s.state(), before);

        // A new edit after an undo drops what could be redone.
        ui(*s.w).action_fps_30()->trigger();
        // Redo must be gone and undo must name the new frame-rate step, whichever row ran before.
        QVERIFY(!s.redo_action()->isEnabled());
        QCOMPARE(s.undo_action()->text(), QStringLiteral("Undo Change Frame Rate"));
    }

    // A save renames, turns and prunes the files in the project's assets folder;
    // undo and redo across it still give the pictures and the sound of before and after.
    void a_save_keeps_the_history_data() {
        // Each row saves at least once with real files; step is the name undo must show after the
        // row's final save.
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("step");
        QTest::newRow("rotate, save") << Edit([](Session& s, const auto& acting) {
            s.select({1});
            acting();
            s.w->rotate_image_clicked();
            // Saving after the rotation means the history holds a step whose before-state predates
            // any saved project.
            s.save_as(media->dir.filePath("p.quiltwick"));
        }) << "Rotate";
        QTest::newRow("save, rotate, save again (turned in place)") << Edit([](Session& s, const auto& acting) {
            s.save_as(media->dir.filePath("p.quiltwick"));
            s.select({1});
            acting();
            s.w->rotate_image_clicked();
            s.w->save_project();
            QVERIFY(qw::test::finish_project_files(*s.w));
        }) << "Rotate";
        QTest::newRow("save, remove, save again (renamed, pruned)") << Edit([](Session& s, const auto& acting) {
            s.save_as(media->dir.filePath("p.quiltwick"));
            s.select({0});
            acting();
            s.w->remove_videos();
            s.w->save_project();
            QVERIFY(qw::test::finish_project_files(*s.w));
        }) << "Remove 1 Entry";
        QTest::newRow("save beside the user's file of that name, remove, save again (renamed copy pruned)")
            << Edit([](Session& s, const auto& acting) {
                   // The user's own p_003.png: c.png is saved as p_003_2.png.
                   QDir().mkpath(media->dir.filePath("p_assets"));
                   // Putting a user file at p_003.png before the first save forces the third
                   // picture under a different name, which the later removal must prune without
                   // losing undo.
                   QFile::copy(media->picture("a.png"), media->dir.filePath("p_assets/p_003.png"));
                   s.save_as(media->dir.filePath("p.quiltwick"));
                   s.select({2});
                   acting();
                   s.w->remove_videos();
                   s.w->save_project();
                   QVERIFY(qw::test::finish_project_files(*s.w));
               })
            << "Remove 1 Entry";
        QTest::newRow("save, move, save again (renamed)") << Edit([](Session& s, const auto& acting) {
            s.save_as(media->dir.filePath("p.quiltwick"));
            s.set_current(2);
            acting();
            s.w->move_up();
            s.w->save_project();
            QVERIFY(qw::test::finish_project_files(*s.w));
        }) << "Move Up";
        QTest::newRow("save, new soundtrack, save again (overwritten)") << Edit([](Session& s, const auto& acting) {
            // Saving with tone 1 and then choosing tone 2 means the saved sound may be overwritten
            // on the second save, yet undo must give back tone 1's bytes.
            s.choose_soundtrack(media->tone(1));
            s.save_as(media->dir.filePath("p.quiltwick"));
            acting();
            s.choose_soundtrack(media->tone(2));
            s.w->save_project();
            QVERIFY(qw::test::finish_project_files(*s.w));
        }) << "Change Audio Track";
    }
    void a_save_keeps_the_history() {
        QFETCH(Edit, edit);
        QFETCH(QString, step);
        // Each row saves a new project (an earlier row's file would name the
        // user's own file below as one its saves wrote).
        QDir(media->dir.filePath("p_assets")).removeRecursively();
        QFile::remove(media->dir.filePath("p.quiltwick"));
        // Using the real folder makes the queue refer to the generated pictures, so seen() hashes
        // actual files instead of reporting "no picture".
        Session s(media->dir.path());
        QStringList before;
        // before holds the hashes just before the command, after any earlier save in the row, so
        // saves made before the edit are already in it.
        edit(s, [&] { before = s.seen(); });
        const QStringList after = s.seen();
        QVERIFY(after != before);
        QVERIFY(!after.contains("no picture"));
        QCOMPARE(s.undo_action()->text(), "Undo " + step);
        // The project lists the queue, not the files kept for the history.
        QFile project(media->dir.filePath("p.quiltwick"));
        QVERIFY(project.open(QIODevice::ReadOnly));
        // The project's media_items array must have one element per queue entry, no more for files
        // kept for the history.
        QCOMPARE(QJsonDocument::fromJson(project.readAll())["media_items"].toArray().size(), s.count());

        s.w->undo();
        QCOMPARE(s.seen(), before);
        s.w->redo();
        QCOMPARE(s.seen(), after);
        s.w->undo();
        QCOMPARE(s.seen(), before);
        // Saving the state undone to keeps it, and redo still gives the one after.
        s.w->save_project();
        QVERIFY(qw::test::finish_project_files(*s.w));
        QCOMPARE(s.seen(), before);
        s.w->redo();
        QCOMPARE(s.seen(), after);
    }

    // The title's "*" is the history's distance from the saved state.
    void title_mark_follows_the_saved_state_data() {
        QTest::addColumn<Edit>("edit");
        // These rows ignore acting; only the effect on the title matters.
        QTest::newRow("a command") << Edit([](Session& s, const auto&) {
            s.select({1});
            s.w->rotate_image_clicked();
        });
        QTest::newRow("typing") << Edit([](Session& s, const auto&) {
            QTest::keyClicks(ui(*s.w).overlay_text_edit(), "Hi");
        });
        QTest::newRow("frame rate") << Edit([](Session& s, const auto&) { ui(*s.w).action_fps_60()->trigger(); });
        QTest::newRow("orientation") << Edit([](Session& s, const auto&) { ui(*s.w).action_landscape()->trigger(); });
        // Picking a soundtrack must mark the title like any other edit.
        QTest::newRow("soundtrack") << Edit([](Session& s, const auto&) { s.choose_soundtrack(media->tone(1)); });
    }
    void title_mark_follows_the_saved_state() {
        QFETCH(Edit, edit);
        QDir(media->dir.filePath("t_assets")).removeRecursively();
        Session s(media->dir.path());
        const auto modified = [&] { return s.w->windowTitle().endsWith('*'); };
        // Starting from a freshly saved project, the title has no asterisk.
        s.save_as(media->dir.filePath("t.quiltwick"));
        QVERIFY(!modified());
        edit(s, [] {});
        QVERIFY(modified());
        s.w->undo();
        // Undoing the one edit returns exactly to the saved point, so the mark must clear.
        QVERIFY2(!modified(), "undone to the saved state");
        s.w->redo();
        QVERIFY(modified());
        // Saved after the edit: the state before it is the unsaved one now.
        s.w->save_project();
        QVERIFY(qw::test::finish_project_files(*s.w));
        // After this save the saved point moves to the state with the edit applied.
        QVERIFY(!modified());
        s.w->undo();
        QVERIFY(modified());
        s.w->redo();
        QVERIFY(!modified());
        // A typed character taken back within the burst leaves the saved state as it was.
        QTest::keyClicks(ui(*s.w).overlay_text_edit(), "x");
        QVERIFY(modified());
        QTest::keyClick(ui(*s.w).overlay_text_edit(), Qt::Key_Backspace);
        // The backspace merges into the same burst as the typed x, so the burst's net change is
        // empty and the text is back to what was saved.
        QVERIFY(!modified());
    }

    void title_mark_stays_for_changes_outside_the_history() {
        QDir(media->dir.filePath("u_assets")).removeRecursively();
        Session s(media->dir.path());
        const auto modified = [&] { return s.w->windowTitle().endsWith('*'); };
        // Work that became the starting point while unsaved (as restored work
        // does): no undo reaches a saved state.
        QVERIFY(modified());
        s.select({0});
        s.w->rotate_image_clicked();
        s.w->undo();
        QVERIFY(modified());
        // A change the history does not hold (the frame rate chosen again marks
        // the title as ever) outlives undoing the steps after it.
        s.save_as(media->dir.filePath("u.quiltwick"));
        QVERIFY(!modified());
        // Per the comment above, re-choosing the frame rate marks the title without a history
        // step, so undoing the rotation after it cannot clear the mark.
        ui(*s.w).action_fps_24()->trigger();
        QVERIFY(modified());
        s.w->rotate_image_clicked();
        s.w->undo();
        QVERIFY(modified());
        s.w->save_project();
        QVERIFY(qw::test::finish_project_files(*s.w));
        QVERIFY(!modified());
        // New starts clean.
        s.w->rotate_image_clicked();
        s.w->new_project();
        // new_project resets both history and title even after an unsaved rotation.
        QVERIFY(!modified());
    }

    // An entry whose file cannot be read keeps its mark when undo brings it back.
    void unreadable_mark_survives_undo() {
        const QString notes = media->dir.filePath("notes.png");
        QFile text(notes);
        // A .png file holding plain text makes an entry whose picture cannot be read.
        QVERIFY(text.open(QIODevice::WriteOnly) && text.write("just some text\n") > 0);
        text.close();
        Session s;
        s.fake->file_answers = {{notes}};
        s.fake->double_answers = {5.0};
        s.w->add_image_clicked();
        // The unreadable mark appears asynchronously, so the test polls for up to 20 seconds
        // before reading it.
        QTRY_VERIFY_WITH_TIMEOUT(row_tooltip(*s.w, 3).contains("Cannot be read"), 20000);
        const QString tooltip = row_tooltip(*s.w, 3);
        const QVariant mark = row_data(*s.w, 3, Qt::ForegroundRole);
        QVERIFY(mark.isValid());
        s.select({0, 3});
        // Removing rows 0 and 3 together and undoing must restore both rows, the marked one at its
        // old position 3.
        s.w->remove_videos();
        s.w->undo();
        QCOMPARE(row_tooltip(*s.w, 3), tooltip);
        QCOMPARE(row_data(*s.w, 3, Qt::ForegroundRole), mark);
        // Row 0's tooltip being the plain path confirms the unmarked entry is restored without the
        // mark.
        QVERIFY(row_tooltip(*s.w, 0) == "/pics/a.png");
    }

    void standard_keys() {
        Session s;
        QCOMPARE(s.undo_action()->shortcut(), QKeySequence(QKeySequence::Undo));
        // The platform's redo key, and both that people know.
        for (const QKeySequence& keys : {QKeySequence(QKeySequence::Redo), QKeySequence("Ctrl+Shift+Z"), QKeySequence("Ctrl+Y")})
            QVERIFY2(s.redo_action()->shortcuts().contains(keys), qPrintable(keys.toString()));
        // With an empty history the action text has no step name after Undo.
        QCOMPARE(s.undo_action()->text(), QStringLiteral("Undo"));
        QVERIFY(!s.undo_action()->isEnabled() && !s.redo_action()->isEnabled());
    }

    void steps_undo_one_at_a_time_and_clear() {
        Session s;
        s.select({0});
        const QVariantMap start = s.state();
        s.w->rotate_image_clicked();
        const QVariantMap after_rotation = s.state();
        s.select({0, 1});
        // Selecting rows 0 and 1 changes the state after the rotation, and undoing the removal
        // must return this selection, not the one after the rotation.
        const QVariantMap rotated = s.state();  // as the removal found it
        s.w->remove_videos();
        s.w->undo();
        QCOMPARE(s.state(), rotated);
        s.w->undo();
        QCOMPARE(s.state(), start);
        s.w->redo();
        // Clearing after redo keeps the redone state but leaves nothing to undo or redo.
        s.w->clear_history();
        QVERIFY(!s.undo_action()->isEnabled() && !s.redo_action()->isEnabled());
        QCOMPARE(s.state(), after_rotation);
    }

    // A probe's result is no edit: every state undo and redo reach keeps it,
    // whether the result comes while the edit is done or undone.
    void probe_results_survive_undo_data() {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<bool>("undone");
        // Each edit runs on a queue of three images and one video at row 3, and is paired with
        // whether it is undone before the probe result arrives.
        const std::pair<const char*, Edit> edits[] = {
            {"removal of the video", [](Session& s, const auto&) { s.select({3}), s.w->remove_videos(); }},
            {"removal of an image", [](Session& s, const auto&) { s.select({0}), s.w->remove_videos(); }},
            {"move of the video", [](Session& s, const auto&) { s.set_current(3), s.w->move_up(); }},
            {"rotation of an image", [](Session& s, const auto&) { s.select({0}), s.w->rotate_image_clicked(); }},
        };
        for (const auto& [name, edit] : edits)
            for (const bool undone : {false, true})
                QTest::addRow("%s, result while %s", name, undone ? "undone" : "done") << edit << undone;
    }
    void probe_results_survive_undo() {
        QFETCH(Edit, edit);
        QFETCH(bool, undone);
        Session s;
        s.fake->file_answers = {{"/clips/v.mp4"}};
        // Adding the video is one history step; the edit adds a second.
        s.w->add_video_clicked();
        edit(s, [] {});
        if (undone) s.w->undo();
        // The probe reports a 4.5 second duration and a frame rate of 25 for the video's path, as
        // if it had just finished.
        s.w->on_duration_probed("/clips/v.mp4", 4.5, QVariant(25));
        const QVariantMap probed{{"type", "video"}, {"path", "/clips/v.mp4"}, {"duration", 4.5}, {"frame_rate", 25}};
        int videos = 0;
        // Checks that every video record equals probed exactly, and counts the videos seen across
        // all checks so the test can require that at least one was checked.
        const auto all_probed = [&] {
            for (const QVariant& data : queue_records(*s.w)) {
                if (data.toMap().value("type") != "video") continue;
                if (data.toMap() != probed) return false;
                ++videos;
            }
            return true;
        };
        QVERIFY(all_probed());
        int steps = 0;
        for (; s.undo_action()->isEnabled(); ++steps) {
            s.w->undo();
            QVERIFY(all_probed());
        }
        // With the edit done the history holds the video's addition and the edit, 2 steps; after
        // an undo only the addition is left, 1 step.
        QCOMPARE(steps, undone ? 1 : 2);
        while (s.redo_action()->isEnabled()) {
            s.w->redo();
            QVERIFY(all_probed());
        }
        QVERIFY(videos > 0);
    }

    void history_is_limited() {
        Session s;
        // Alternating 60 and 24 makes each of the 410 triggers a real change, so each should add a
        // step.
        for (int i = 0; i < 205; ++i) ui(*s.w).action_fps_60()->trigger(), ui(*s.w).action_fps_24()->trigger();
        int undone = 0;
        while (s.undo_action()->isEnabled()) {
            s.undo_action()->trigger();
            ++undone;
        }
        // Of 410 steps only 200 can be undone, so the history keeps the newest 200 and drops older
        // ones.
        QCOMPARE(undone, 200);
    }
};

QW_TEST_MAIN(TestUndo)
#include "test_undo.moc"
