// The project session without a window: its setters and their undo steps,
// bursts, whole loads, the modified flag, queue commands; and the activity gate.
#include "common/session_fixture.h"
#include "common/test_main.h"
#include "session/activity_gate.h"
#include "session/project_session.h"
#include "session/queue_model.h"

#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

using namespace qw;
using qw::test::clip;
using qw::test::sample_queue;

using Edit = std::function<void(ProjectSession&)>;
// Registers these types with QMetaType so QTest data columns, QFETCH and QVariant::value can carry
// them; Edit is a std::function, so each row holds a callable that is replayed on a fresh session.
Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(qw::ProjectContents)
Q_DECLARE_METATYPE(qw::Activity)
Q_DECLARE_METATYPE(qw::CommandGroup)

namespace {

// The soundtrack of the saved project, reused where adjust_audio_track probes and undo results are
// compared against it.
const QString kSong = QStringLiteral("/music/song.mp3");

// Start and stop are in seconds and default to 0, so track(path) alone gives a soundtrack with no
// trim values set.
AudioTrackSettings track(const QString& path, double start = 0, double stop = 0) {
    AudioTrackSettings t;
    t.path = path;
    t.start = start;
    t.stop = stop;
    return t;
}

// A session on a saved project holding a song and a queue.
ProjectContents saved_project() {
    ProjectContents c;
    c.audio_track = track(kSong, 0, 30);
    // The later tests rely on this being three entries in the order a.mp4, a cross_fade
    // transition, b.jpg: adding two gives 5, and dragging row 0 to the end gives the order listed
    // in queue_commands.
    c.media_items = sample_queue();
    return c;
}

// Each factory captures its value by copy, so the same Edit can be run twice on a session to check
// that setting an unchanged value does nothing.
Edit orientation(const QString& v) { return [v](ProjectSession& s) { s.set_orientation(v); }; }
Edit rate(int v) { return [v](ProjectSession& s) { s.set_frame_rate(v); }; }
Edit text(const QString& v) { return [v](ProjectSession& s) { s.set_overlay_text(v); }; }
Edit audio(const AudioTrackSettings& v) { return [v](ProjectSession& s) { s.set_audio_track(v); }; }
// Reads the session's current track at call time and changes only start, so path and stop carry
// over and successive calls in a burst build on each other.
Edit audio_start(double v) {
    return [v](ProjectSession& s) { AudioTrackSettings t = s.audio_track(); t.start = v; s.set_audio_track(t); };
}
Edit audio_stop(double v) {
    return [v](ProjectSession& s) { AudioTrackSettings t = s.audio_track(); t.stop = v; s.set_audio_track(t); };
}
Edit clips_volume(double v) {
    return [v](ProjectSession& s) { SoundtrackMix m = s.soundtrack_mix(); m.clips_volume = v; s.set_soundtrack_mix(m); };
}

// Dereferences the history's stack pointer without a check, so it needs a session whose history
// has a stack.
QUndoStack& stack(ProjectSession& s) { return *s.history().stack(); }

// Lists every command on the stack, oldest first; QUndoStack::count includes undone commands, so
// undone steps appear too until a new push discards them.
QStringList step_texts(ProjectSession& s) {
    QStringList texts;
    for (int i = 0; i < stack(s).count(); ++i) texts << stack(s).text(i);
    return texts;
}

// Transitions have no path, so their kind stands in, letting a queue order be compared as a list
// such as {"cross_fade", "/media/b.jpg", "/media/a.mp4"}.
QList<QString> paths(const QList<QueueEntry>& entries) {
    QList<QString> out;
    for (const QueueEntry& e : entries) out << e.path.value_or(e.transition_kind);
    return out;
}

}  // namespace

class TestSession : public QObject {
    Q_OBJECT
private slots:
    // Each row gives one edit, the key of the change signal it should fire and the text of the
    // single undo step it should push; trimming start or stop is "Change Audio Values", while
    // replacing or clearing the track is "Change Audio Track".
    void setter_makes_one_step_data() {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<QString>("step");
        QTest::newRow("orientation") << orientation("landscape") << QByteArray("orientation") << "Change Orientation";
        QTest::newRow("frame rate") << rate(60) << QByteArray("frame_rate") << "Change Frame Rate";
        QTest::newRow("overlay text") << text("Summer") << QByteArray("overlay_text") << "Edit Text Overlay";
        QTest::newRow("another soundtrack") << audio(track("/music/other.ogg")) << QByteArray("audio_track")
                                            << "Change Audio Track";
        QTest::newRow("no soundtrack") << audio({}) << QByteArray("audio_track") << "Change Audio Track";
        QTest::newRow("soundtrack start") << audio_start(2.5) << QByteArray("audio_track") << "Change Audio Values";
        QTest::newRow("soundtrack stop") << audio_stop(12) << QByteArray("audio_track") << "Change Audio Values";
        QTest::newRow("clips volume") << clips_volume(0.4) << QByteArray("soundtrack_mix") << "Change Sound Levels";
        QTest::newRow("ducking") << Edit([](ProjectSession& s) {
            SoundtrackMix m = s.soundtrack_mix();
            m.ducking = true;
            s.set_soundtrack_mix(m);
        }) << QByteArray("soundtrack_mix") << "Change Sound Levels";
    }
    void setter_makes_one_step() {
        QFETCH(Edit, edit);
        QFETCH(QByteArray, signal);
        QFETCH(QString, step);
        ProjectSession s;
        // Loading with a project path gives a clean, unmodified starting point, so the first edit
        // must turn the flag on exactly once.
        s.load(saved_project(), QStringLiteral("/projects/trip.qwp"));
        const ProjectContents before = s.contents();
        // Keys match the "signal" column, so only_own_signal can require the row's own signal to
        // fire and every other one to stay silent; QSignalSpy cannot be copied, hence the
        // shared_ptr values.
        QHash<QByteArray, std::shared_ptr<QSignalSpy>> spies{
            {"orientation", std::make_shared<QSignalSpy>(&s, &ProjectSession::orientation_changed)},
            {"frame_rate", std::make_shared<QSignalSpy>(&s, &ProjectSession::frame_rate_changed)},
            {"overlay_text", std::make_shared<QSignalSpy>(&s, &ProjectSession::overlay_text_changed)},
            {"audio_track", std::make_shared<QSignalSpy>(&s, &ProjectSession::audio_track_changed)},
            {"soundtrack_mix", std::make_shared<QSignalSpy>(&s, &ProjectSession::soundtrack_mix_changed)},
        };
        QSignalSpy contents_changed(&s, &ProjectSession::contents_changed);
        QSignalSpy modified_changed(&s, &ProjectSession::modified_changed);
        // Expects count emissions on the row's signal and zero on all others, naming the first spy
        // that differs.
        const auto only_own_signal = [&](int count) {
            for (auto it = spies.cbegin(); it != spies.cend(); ++it)
                if (it.value()->count() != (it.key() == signal ? count : 0))
                    QFAIL(qPrintable(QStringLiteral("%1 emitted %2 times").arg(it.key()).arg(it.value()->count())));
        };

        // The first edit: one own signal, one contents_changed, one step with the row's text, and
        // the modified flag switching on once.
        edit(s);
        const ProjectContents after = s.contents();
        QVERIFY(!(after == before));
        only_own_signal(1);
        QCOMPARE(contents_changed.count(), 1);
        QCOMPARE(step_texts(s), QStringList{step});
        QVERIFY(s.is_modified());
        QCOMPARE(modified_changed.count(), 1);

        edit(s);  // the same value again
        // Counts stay at 1 and the stack keeps one step: an unchanged value must neither signal
        // nor push.
        only_own_signal(1);
        QCOMPARE(contents_changed.count(), 1);
        QCOMPARE(stack(s).count(), 1);

        // Undo returns to the loaded contents, fires the row's signal a second time and clears the
        // flag, so modified_changed reaches 2 (on, then off).
        stack(s).undo();
        QVERIFY(s.contents() == before);
        only_own_signal(2);
        QVERIFY(!s.is_modified());
        QCOMPARE(modified_changed.count(), 2);

        // Redo restores the edited contents with a third emission and sets the flag again.
        stack(s).redo();
        QVERIFY(s.contents() == after);
        only_own_signal(3);
        QVERIFY(s.is_modified());
    }

    // Consecutive edits of the same value merge into one step; an edit of another value in between
    // starts a new step, so "stop between starts" gives three steps with the same text. Track
    // files and orientations never merge, and typing that returns to the start leaves no step.
    void bursts_data() {
        QTest::addColumn<QList<Edit>>("edits");
        QTest::addColumn<QStringList>("steps");
        const QString values = QStringLiteral("Change Audio Values");
        QTest::newRow("typing") << QList<Edit>{text("S"), text("Su"), text("Sun")} << QStringList{"Edit Text Overlay"};
        QTest::newRow("typed and taken back") << QList<Edit>{text("S"), text("")} << QStringList{};
        QTest::newRow("start steps") << QList<Edit>{audio_start(1), audio_start(2), audio_start(3)}
                                     << QStringList{values};
        QTest::newRow("start, then stop") << QList<Edit>{audio_start(1), audio_start(2), audio_stop(9)}
                                          << QStringList{values, values};
        QTest::newRow("stop between starts") << QList<Edit>{audio_start(1), audio_stop(9), audio_start(2)}
                                             << QStringList{values, values, values};
        QTest::newRow("level steps") << QList<Edit>{clips_volume(0.1), clips_volume(0.2)}
                                     << QStringList{"Change Sound Levels"};
        QTest::newRow("soundtrack files") << QList<Edit>{audio(track("/a.mp3")), audio(track("/b.mp3"))}
                                          << QStringList{"Change Audio Track", "Change Audio Track"};
        QTest::newRow("orientations") << QList<Edit>{orientation("landscape"), orientation("square")}
                                      << QStringList{"Change Orientation", "Change Orientation"};
        QTest::newRow("text, rate, text") << QList<Edit>{text("a"), rate(30), text("ab")}
                                          << QStringList{"Edit Text Overlay", "Change Frame Rate", "Edit Text Overlay"};
    }
    void bursts() {
        // The edits follow each other well inside the burst window (seconds).
        QFETCH(QList<Edit>, edits);
        QFETCH(QStringList, steps);
        ProjectSession s;
        // An empty path still loads as clean, so whether the session is modified depends only on
        // whether a step remains.
        s.load(saved_project(), QString());
        const ProjectContents before = s.contents();
        for (const Edit& edit : edits) edit(s);
        const ProjectContents after = s.contents();
        QCOMPARE(step_texts(s), steps);
        QCOMPARE(s.is_modified(), !steps.isEmpty());
        while (stack(s).canUndo()) stack(s).undo();
        QVERIFY(s.contents() == before);
        QVERIFY(!s.is_modified());
        while (stack(s).canRedo()) stack(s).redo();
        QVERIFY(s.contents() == after);
    }

    // Rows start from 60 fps, square. A requested rate is stored in its normalised form, for
    // example 25 or 0 becomes 24, which differs from 60 and so makes one step; 60 again changes
    // nothing and makes none. An unknown shape becomes portrait.
    void normalised_values_data() {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("shape");
        QTest::addColumn<int>("steps");
        // Starting from 60 fps, square.
        QTest::newRow("25 fps") << rate(25) << 24 << "square" << 1;
        QTest::newRow("0 fps") << rate(0) << 24 << "square" << 1;
        QTest::newRow("120 fps") << rate(120) << 120 << "square" << 1;
        QTest::newRow("60 fps again") << rate(60) << 60 << "square" << 0;
        QTest::newRow("unknown shape") << orientation("hexagon") << 60 << "portrait" << 1;
        QTest::newRow("4:5") << orientation("portrait_4_5") << 60 << "portrait_4_5" << 1;
    }
    void normalised_values() {
        QFETCH(Edit, edit);
        QFETCH(int, rate);
        QFETCH(QString, shape);
        QFETCH(int, steps);
        ProjectContents start;
        start.frame_rate = 60;
        start.orientation = QStringLiteral("square");
        ProjectSession s;
        s.load(start, QString());
        edit(s);
        QCOMPARE(s.frame_rate(), rate);
        QCOMPARE(s.orientation(), shape);
        // contents() reports the normalised rate as well, not the raw value passed to the setter.
        QCOMPARE(s.contents().frame_rate, rate);
        QCOMPARE(stack(s).count(), steps);
    }

    // modified is load's third argument, which loads the contents as unsaved (restored work);
    // unsaved_before marks the replaced session with a change no undo takes back.
    void load_data() {
        QTest::addColumn<bool>("modified");
        QTest::addColumn<bool>("unsaved_before");  // the work replaced had a change no undo takes back
        QTest::newRow("a project file") << false << false;
        QTest::newRow("a project file over unsaved work") << false << true;
        QTest::newRow("restored unsaved work") << true << false;
        QTest::newRow("restored work over unsaved work") << true << true;
    }
    void load() {
        QFETCH(bool, modified);
        QFETCH(bool, unsaved_before);
        // Every field checked below differs from the defaults, so each comparison shows that load
        // replaced it rather than keeping a default.
        ProjectContents c = saved_project();
        c.orientation = QStringLiteral("landscape");
        c.frame_rate = 30;
        c.text = QStringLiteral("Trip");
        c.soundtrack_mix.volume = 0.5;
        // A bare text entry at row 1 goes into the queue and the undo state, but it is left out of
        // contents(), as the comparisons after the load show.
        QueueEntry bare;
        bare.kind = QueueEntry::Kind::BareText;
        bare.path = QStringLiteral("/media/old.mp4");
        c.media_items.insert(1, bare);

        ProjectSession s;
        // Before the load the session has one step and is modified; the load has to clear both the
        // stack and that flag.
        s.set_overlay_text(QStringLiteral("earlier work"));
        if (unsaved_before) s.mark_unsaved();
        QVERIFY(s.is_modified());
        QSignalSpy modified_changed(&s, &ProjectSession::modified_changed);
        QSignalSpy path_changed(&s, &ProjectSession::project_path_changed);
        QSignalSpy restored(&s, &ProjectSession::state_restored);
        s.load(c, QStringLiteral("/projects/trip.qwp"), modified);

        QCOMPARE(s.orientation(), QStringLiteral("landscape"));
        QCOMPARE(s.frame_rate(), 30);
        QCOMPARE(s.overlay_text(), QStringLiteral("Trip"));
        QCOMPARE(s.audio_track(), c.audio_track);
        QCOMPARE(s.soundtrack_mix(), c.soundtrack_mix);
        QCOMPARE(s.queue().entries(), c.media_items);
        QCOMPARE(s.project_path(), QStringLiteral("/projects/trip.qwp"));
        QCOMPARE(path_changed.count(), 1);
        QCOMPARE(restored.count(), 1);
        QCOMPARE(stack(s).count(), 0);
        QCOMPARE(s.is_modified(), modified);
        // The flag is true before the load. A file load ends false, so there is one emission;
        // restored work stays true, so there is none.
        QCOMPARE(modified_changed.count(), modified ? 0 : 1);  // no flicker through the other value
        // What a save writes leaves the bare text out; what an undo step holds keeps it.
        QCOMPARE(s.contents().media_items, saved_project().media_items);
        QCOMPARE(s.state().contents.media_items, c.media_items);
        QCOMPARE(s.contents().text, QStringLiteral("Trip"));

        // Undoing a step made after a restored load cannot reach a saved state, so the flag stays
        // as the load left it.
        s.set_frame_rate(24);
        stack(s).undo();
        QCOMPARE(s.is_modified(), modified);  // restored work keeps its mark: no undo reaches a saved file
    }

    void modified_flag() {
        ProjectSession s;
        s.load(saved_project(), QStringLiteral("/projects/trip.qwp"));
        // A save ends a burst: undo goes back to what was saved.
        s.set_overlay_text(QStringLiteral("a"));
        // mark_saved makes the one-step state the clean point, and the next text edit starts a new
        // step instead of merging, hence two steps.
        s.mark_saved();
        QVERIFY(!s.is_modified());
        s.set_overlay_text(QStringLiteral("ab"));
        QCOMPARE(stack(s).count(), 2);
        // At index 1, the saved state, the flag is clear; undoing to index 0 goes before the save
        // and sets it; redo clears it again.
        stack(s).undo();
        QVERIFY(!s.is_modified());
        stack(s).undo();  // before the saved state
        QVERIFY(s.is_modified());
        stack(s).redo();
        QVERIFY(!s.is_modified());

        // A change no undo takes back stays until the next save.
        s.mark_unsaved();
        QVERIFY(s.is_modified());
        // After mark_unsaved, undoing a later step does not clear the flag; only mark_saved does.
        s.set_frame_rate(30);
        stack(s).undo();
        QVERIFY(s.is_modified());
        s.mark_saved();
        QVERIFY(!s.is_modified());

        // A selection is no change.
        s.selection()->select(s.queue().index(1), QItemSelectionModel::ClearAndSelect);
        // Changing the selection through the session's selection model leaves the flag clear.
        QVERIFY(!s.is_modified());

        // A change of the queue no step holds.
        const int steps = stack(s).count();
        // The entry is replaced straight on the model, outside any step; note_change marks the
        // session modified without pushing, and undoing a later orientation step leaves that mark.
        QueueEntry longer = s.queue().at(0);
        longer.duration = 9.0;
        s.queue().replace(0, longer);
        s.note_change();
        QVERIFY(s.is_modified());
        QCOMPARE(stack(s).count(), steps);
        s.set_orientation(QStringLiteral("square"));
        stack(s).undo();
        QVERIFY(s.is_modified());
    }

    void adjusted_soundtrack_survives_undo() {
        ProjectSession s;
        s.load(saved_project(), QString());
        QSignalSpy track_changed(&s, &ProjectSession::audio_track_changed);
        // adjust_audio_track updates the track and emits audio_track_changed, but pushes no step
        // and leaves the flag clear.
        s.adjust_audio_track(track(kSong, 0, 42));  // a probe of the loaded track: no edit
        QCOMPARE(track_changed.count(), 1);
        QVERIFY(!s.is_modified());
        QCOMPARE(stack(s).count(), 0);

        const AudioTrackSettings other = track(QStringLiteral("/music/other.ogg"));
        const AudioTrackSettings probed = track(other.path, 0, 75);
        s.set_audio_track(other);
        s.set_orientation(QStringLiteral("landscape"));
        s.adjust_audio_track(probed);
        s.adjust_audio_track(probed);
        // 3 = the first probe, set_audio_track and the first probed adjust; repeating the same
        // probed value emits nothing. Neither adjust adds a step, so the stack holds the track
        // change and the orientation change.
        QCOMPARE(track_changed.count(), 3);
        QCOMPARE(stack(s).count(), 2);

        stack(s).undo();
        // saved_project sets no orientation, so undoing the landscape step gives back portrait.
        QCOMPARE(s.orientation(), QStringLiteral("portrait"));
        // The probe is written into the stored undo states: undoing the orientation keeps the
        // probed track, undoing the track change returns to the first probe (0 to 42 s) rather
        // than the loaded 0 to 30 s, and redo gives the probed track again.
        QCOMPARE(s.audio_track(), probed);
        stack(s).undo();
        QCOMPARE(s.audio_track(), track(kSong, 0, 42));
        stack(s).redo();
        QCOMPARE(s.audio_track(), probed);
        QVERIFY(s.is_modified());
    }

    void queue_commands() {
        ProjectSession s;
        s.load(saved_project(), QString());
        const QList<QueueEntry> original = saved_project().media_items;

        {  // A command that adds two entries, calling another inside.
            // A scope opened inside another adds no step of its own; all changes join the outer
            // scope's single step, which carries the outer text.
            EditScope scope(&s.history(), QStringLiteral("Add 2 Entries"));
            s.queue().append(clip(QStringLiteral("/media/c.mp4"), 1));
            EditScope inner(&s.history(), QStringLiteral("Add 1 Entry"));
            s.queue().append(clip(QStringLiteral("/media/d.mp4"), 1));
            s.note_change();
        }
        QCOMPARE(step_texts(s), QStringList{"Add 2 Entries"});
        // Three entries from saved_project plus the two appended.
        QCOMPARE(s.queue().count(), 5);
        QVERIFY(s.is_modified());
        stack(s).undo();
        QCOMPARE(s.queue().entries(), original);
        // Undo lands back on the clean loaded state, so the flag clears.
        QVERIFY(!s.is_modified());
        stack(s).redo();
        QCOMPARE(s.queue().count(), 5);
        stack(s).undo();

        // A drag of the first entry to the end.
        QVERIFY(s.queue().moveRows({}, 0, 1, {}, 3));
        const QList<QString> dragged{"cross_fade", "/media/b.jpg", "/media/a.mp4"};
        QCOMPARE(paths(s.queue().entries()), dragged);
        QCOMPARE(stack(s).text(stack(s).index() - 1), QStringLiteral("Move Entries"));
        // One step only: the undone "Add 2 Entries" step is discarded when the move is pushed.
        QCOMPARE(stack(s).count(), 1);
        QVERIFY(s.is_modified());
        stack(s).undo();
        QCOMPARE(s.queue().entries(), original);
        QVERIFY(!s.is_modified());
        stack(s).redo();
        QCOMPARE(paths(s.queue().entries()), dragged);

        {  // A command that moves rows is its own step, not a drag.
            // Inside a scope the move joins that scope's step and takes its text, so the stack
            // shows "Move Up" and not a second "Move Entries".
            EditScope scope(&s.history(), QStringLiteral("Move Up"));
            QVERIFY(s.queue().moveRows({}, 1, 1, {}, 0));
        }
        QCOMPARE(step_texts(s), (QStringList{"Move Entries", "Move Up"}));

        // Undo puts the selection back with the entries.
        s.selection()->select(QItemSelection(s.queue().index(1), s.queue().index(2)),
                              QItemSelectionModel::ClearAndSelect);
        // Selection and current row are set before the scope opens, so the step records rows 1 and
        // 2 with row 2 current.
        s.selection()->setCurrentIndex(s.queue().index(2), QItemSelectionModel::NoUpdate);
        {
            // Clearing the selection before removing rows happens inside the scope, so undo
            // restores both the entries and the recorded selection.
            EditScope scope(&s.history(), QStringLiteral("Remove 2 Entries"));
            s.selection()->clear();
            s.queue().remove({1, 2});
        }
        QCOMPARE(s.queue().count(), 1);
        stack(s).undo();
        QCOMPARE(s.queue().count(), 3);
        QCOMPARE(s.state().selected_rows, (QList<int>{1, 2}));
        QCOMPARE(s.state().current_row, 2);
    }

    // A cross-fade the render leaves out says so in its row, whichever edit of
    // its neighbours made it so, and the view hears of it.
    void left_out_cross_fade_row() {
        QueueModel queue;
        const QString image_path = QStringLiteral("/media/b.jpg");
        // Image 2.0 s, a 1.5 s cross-fade, image 2.0 s: the fade fits and row 1 shows its plain
        // label.
        queue.reset({image_entry(image_path, 2.0), transition_entry(QStringLiteral("cross_fade"), 1.5),
                     image_entry(image_path, 2.0)});
        auto text = [&](int row) { return queue.data(queue.index(row)).toString(); };
        const QString left_out = QStringLiteral("Cross Fade (1.5s) \u2014 too long for its neighbours");
        QCOMPARE(text(1), QStringLiteral("Cross Fade (1.5s)"));

        QSignalSpy changed(&queue, &QAbstractItemModel::dataChanged);
        // True when some captured dataChanged range, from its top-left row to its bottom-right
        // row, covers the row.
        auto told_of = [&](int row) {
            for (const QList<QVariant>& args : std::as_const(changed))
                if (args.at(0).toModelIndex().row() <= row && row <= args.at(1).toModelIndex().row()) return true;
            return false;
        };
        // With the following still at 1.0 s the 1.5 s fade is reported left out: its label and
        // tooltip change and a dataChanged covering row 1 is emitted.
        queue.replace(2, image_entry(image_path, 1.0));  // the neighbour gets shorter
        QCOMPARE(text(1), left_out);
        QVERIFY(queue.is_left_out(1));
        QVERIFY(told_of(1));
        QVERIFY(queue.data(queue.index(1), Qt::ToolTipRole).toString().contains("leaves this cross-fade out"));
        QCOMPARE(text(2), QStringLiteral("b.jpg (1.0s)"));

        changed.clear();
        // Appending after row 2 leaves the fade's neighbours as they were, so the mark stays and
        // no dataChanged reaches row 1.
        queue.insert(3, {image_entry(image_path, 4.0)});  // an edit elsewhere keeps the mark
        QCOMPARE(text(1), left_out);
        QVERIFY(!told_of(1));

        // After the move the rows are 2.0 s, the fade, 4.0 s, 1.0 s; the fade's following
        // neighbour is now the 4.0 s still, so the mark goes and row 1 is told.
        QVERIFY(queue.moveRows({}, 2, 1, {}, 4));  // the short still to the end: a long one follows now
        QCOMPARE(text(1), QStringLiteral("Cross Fade (1.5s)"));
        QVERIFY(told_of(1));
        QCOMPARE(text(3), QStringLiteral("b.jpg (1.0s)"));

        queue.remove({0});  // nothing before it: no cross-fade, no mark
        QCOMPARE(text(0), QStringLiteral("Cross Fade (1.5s)"));
        // reset recomputes the mark too: both neighbours at 1.0 s mark the 1.5 s fade.
        queue.reset({image_entry(image_path, 1.0), transition_entry(QStringLiteral("cross_fade"), 1.5),
                     image_entry(image_path, 1.0)});
        QCOMPARE(text(1), left_out);
    }

    // ---- The activity gate ----

    void token_ends_activity_once_data() {
        // how picks the way the token's activity ends: 0 plain destruction, 1 release twice, 2
        // move-construct, 3 move-assign then release, 4 assign an empty token.
        QTest::addColumn<int>("how");
        QTest::newRow("destroyed") << 0;
        QTest::newRow("released twice") << 1;
        QTest::newRow("moved, both destroyed") << 2;
        QTest::newRow("move-assigned, released") << 3;
        QTest::newRow("assigned an empty token") << 4;
    }
    void token_ends_activity_once() {
        QFETCH(int, how);
        ActivityGate gate;
        QSignalSpy changed(&gate, &ActivityGate::changed);
        {
            // A successful begin gives a token that tests true and emits changed once.
            ActivityGate::Token token = gate.begin(Activity::Stitching);
            QVERIFY(token);
            QCOMPARE(gate.current(), Activity::Stitching);
            QCOMPARE(changed.count(), 1);
            // While busy, begin returns an empty token, emits nothing and leaves the current
            // activity alone.
            QVERIFY(!gate.begin(Activity::Saving));  // busy: nothing starts
            QCOMPARE(gate.current(), Activity::Stitching);
            QCOMPARE(changed.count(), 1);
            if (how == 1) {
                token.release();
                token.release();
            } else if (how == 2) {
                // The moved-from token becomes empty; the activity runs on until the new token is
                // destroyed at the end of the block.
                ActivityGate::Token moved(std::move(token));
                QVERIFY(!token);
                QVERIFY(!gate.is_idle());
            } else if (how == 3) {
                ActivityGate::Token other;
                other = std::move(token);
                QVERIFY(!gate.is_idle());
                other.release();
            } else if (how == 4) {
                // Assigning an empty token ends the held activity at once, before the block
                // closes.
                token = ActivityGate::Token();
                QVERIFY(gate.is_idle());
            }
        }
        // In every row there are exactly two changed emissions, the start and the return to Idle,
        // so no path ends the activity twice.
        QVERIFY(gate.is_idle());
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.last().at(0).value<Activity>(), Activity::Idle);
        QVERIFY(gate.begin(Activity::Loading));  // free again
    }

    void token_assigned_across_gates() {
        ActivityGate saving, stitching;
        ActivityGate::Token a = saving.begin(Activity::Saving);
        ActivityGate::Token b = stitching.begin(Activity::Stitching);
        stitching.set_cancelling(true);
        QVERIFY(stitching.cancelling());
        // Move-assigning ends the Saving activity a held and hands over the stitching gate's
        // activity; releasing a then idles that gate.
        a = std::move(b);  // the save's activity ends, the stitch's goes on
        QVERIFY(saving.is_idle());
        QCOMPARE(stitching.current(), Activity::Stitching);
        a.release();
        QVERIFY(stitching.is_idle());
        // Ending the activity also clears the cancelling flag, and on an idle gate
        // set_cancelling(true) is ignored.
        QVERIFY(!stitching.cancelling());
        stitching.set_cancelling(true);  // only a running stitch is cancelled
        QVERIFY(!stitching.cancelling());
    }

    // Idle allows every group. Loading and saving allow only playback and save video, stitching
    // allows none; each refusal names the command and what it waits for.
    void gate_allows_data() {
        QTest::addColumn<Activity>("activity");
        QTest::addColumn<CommandGroup>("group");
        QTest::addColumn<QString>("refusal");  // "" when allowed
        const QString saving = QStringLiteral("Save Project has to wait until the project is saved.");
        const QString stitching = QStringLiteral("Save Project has to wait until the stitch is done (or cancelled).");
        const QString loading = QStringLiteral("Save Project has to wait until the project is open.");
        const QList<std::pair<const char*, CommandGroup>> groups{{"editing", CommandGroup::Editing},
                                                                 {"project files", CommandGroup::ProjectFiles},
                                                                 {"playback", CommandGroup::Playback},
                                                                 {"save video", CommandGroup::SaveVideo}};
        for (const auto& [name, group] : groups) {
            // Loading refuses the same groups as saving, so one test serves both rows.
            const bool saving_allows = group == CommandGroup::Playback || group == CommandGroup::SaveVideo;
            QTest::addRow("idle, %s", name) << Activity::Idle << group << QString();
            QTest::addRow("loading, %s", name) << Activity::Loading << group << (saving_allows ? QString() : loading);
            QTest::addRow("saving, %s", name) << Activity::Saving << group << (saving_allows ? QString() : saving);
            QTest::addRow("stitching, %s", name) << Activity::Stitching << group << stitching;
        }
    }
    void gate_allows() {
        QFETCH(Activity, activity);
        QFETCH(CommandGroup, group);
        QFETCH(QString, refusal);
        ActivityGate gate;
        // begin(Activity::Idle) yields an empty token, as the first comparison checks.
        ActivityGate::Token token = gate.begin(activity);
        QCOMPARE(bool(token), activity != Activity::Idle);
        QCOMPARE(gate.allows(group), refusal.isEmpty());
        QCOMPARE(gate.refusal(QStringLiteral("Save Project"), group), refusal);
    }
};

QW_TEST_GUI_MAIN(TestSession)
#include "test_session.moc"
