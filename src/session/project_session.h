#pragma once

#include "project/audio_track_settings.h"
#include "project/project_file.h"
#include "session/edit_history.h"

#include <QObject>
#include <QString>

class QItemSelectionModel;

namespace qw {

class QueueModel;

// What the user is making, with no widgets: the queue (its model and
// selection), the output shape and rate, the overlay text, the soundtrack and
// its mix, the project file it belongs to, the undo history and whether it
// differs from what was last saved. The window's panels show it and change it
// only through the setters below; each setter that changes a value records an
// undo step and says what changed, so a setting kept here reaches the undo
// history, the recovery copy, the save and the render request at once.
// Lives on the GUI thread.
class ProjectSession : public QObject {
    Q_OBJECT
public:
    explicit ProjectSession(QObject* parent = nullptr);
    ~ProjectSession() override;

    QueueModel& queue() const { return *queue_; }
    // The queue's selection; the queue's view shows this one.
    QItemSelectionModel* selection() const { return selection_; }
    EditHistory& history() const { return *history_; }

    // What a save writes and a stitch renders: the settings with the queue's
    // records (bare path texts left out), every path as the queue holds it.
    ProjectContents contents() const;
    // Everything an undo step holds.
    SessionState state() const;

    const QString& orientation() const { return settings_.orientation; }
    int frame_rate() const { return settings_.frame_rate; }
    const QString& framing() const { return settings_.framing; }  // the entries' default (framing.h)
    const QString& overlay_text() const { return settings_.text; }
    const AudioTrackSettings& audio_track() const { return settings_.audio_track; }
    const SoundtrackMix& soundtrack_mix() const { return settings_.soundtrack_mix; }

    // The user's edits: each records an undo step when it changes the value
    // (typing and spin-box bursts of one field merge into one step).
    void set_orientation(const QString& shape);
    void set_frame_rate(int rate);  // any value: 24, 30, 60 or 120 (else 24)
    void set_framing(const QString& framing);  // an unknown value is "fit"
    void set_overlay_text(const QString& text);
    void set_audio_track(const AudioTrackSettings& track);
    void set_soundtrack_mix(const SoundtrackMix& mix);
    // A background result that is no edit (the soundtrack's probed length):
    // no undo step, and the history's states that showed the old values show
    // the new ones. `patch_history` false: the caller patches the history
    // itself (a save that moved the track into the assets folder).
    void adjust_audio_track(const AudioTrackSettings& track, bool patch_history = true);

    // A new starting point (New, Open, restored work): every value, the queue
    // and the project path at once, with nothing to undo. `modified`: the
    // contents differ from the project file (restored unsaved work).
    void load(const ProjectContents& contents, const QString& project_path, bool modified = false);

    // The project file the contents belong to ("" none).
    const QString& project_path() const { return project_path_; }
    void set_project_path(const QString& path);

    // The contents differ from the project file (or there is none and the
    // queue is not new): true after any step, false again when undo or redo
    // reach the saved state, unless a change the history does not hold was made.
    bool is_modified() const { return modified_; }
    // The contents are what the project file holds now.
    void mark_saved();
    // A change the history cannot take back (or a save that left files out):
    // modified until the next save, New or Open.
    void mark_unsaved();
    // A change was made that no setter records: inside a command's scope the
    // step says so (and undo or a load need no word); otherwise it is a change
    // the history cannot see, modified until the next save, New or Open.
    void note_change();

signals:
    void orientation_changed(const QString& shape);
    void frame_rate_changed(int rate);
    void framing_changed(const QString& framing);
    void overlay_text_changed(const QString& text);
    void audio_track_changed(const AudioTrackSettings& track);
    void soundtrack_mix_changed(const SoundtrackMix& mix);
    // Any of the above or the queue's entries changed: what a render reads.
    void contents_changed();
    void modified_changed(bool modified);
    void project_path_changed(const QString& path);
    // Undo or redo put a state back (the queue, its selection and the values).
    void state_restored();

private:
    void restore(const SessionState& state);
    void put_settings(const ProjectContents& settings);
    void update_modified();

    QueueModel* queue_ = nullptr;                // child
    QItemSelectionModel* selection_ = nullptr;   // child
    EditHistory* history_ = nullptr;             // child
    ProjectContents settings_;  // every value but the queue's entries (media_items stays empty)
    QString project_path_;
    bool modified_ = false;
    bool outside_history_ = false;  // unsaved changes no undo can take back
    bool loading_ = false;
};

}  // namespace qw
