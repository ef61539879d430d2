/*
 * Holds a project's settings beside a queue model of entries and its selection, and keeps an undo
 * history of whole-session snapshots. Each setter normalises its value, returns when nothing
 * changes, announces the new value and contents_changed, then records a named step, merging bursts
 * of one field. The history snapshots through state() and puts snapshots back through restore(),
 * which rebuilds the queue, the selection and the settings. The modified flag combines the undo
 * stack's clean point with a separate flag for changes the history does not hold; load() and
 * mark_saved() reset both.
 */
#include "session/project_session.h"

#include "project/framing.h"

#include "project/output_options.h"
#include "session/queue_model.h"

#include <QItemSelection>
#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <QUndoStack>

#include <algorithm>

namespace qw {

namespace {

// Steps of one field that follow each other merge (bursts of typing or of spin-box steps).
enum MergeId : int {
    // Each field has its own id, so a burst of one field never merges with a step of another.
    MergeOverlay = 1,
    MergeAudioStart,
    MergeAudioStop,
    MergeAudioFadeIn,
    MergeAudioFadeOut,
    MergeSoundLevels,
};

// A row can appear more than once and out of order among the selected indexes; sorting and
// removing repeats turns rows 3,1,3,2 into 1,2,3, which restore() needs to group neighbouring
// rows.
QList<int> sorted_selected_rows(const QItemSelectionModel* selection) {
    QList<int> rows;
    for (const QModelIndex& index : selection->selectedIndexes()) rows << index.row();
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

}  // namespace

ProjectSession::ProjectSession(QObject* parent)
    : QObject(parent), queue_(new QueueModel(this)), selection_(new QItemSelectionModel(queue_, this)) {
    queue_->setObjectName(QStringLiteral("queue_model"));
    // Built after queue_ and selection_ because the snapshot callback reads both through state().
    history_ = new EditHistory([this] { return state(); }, [this](const SessionState& s) { restore(s); }, this);
    history_->setObjectName(QStringLiteral("edit_history"));
    history_->stack()->setObjectName(QStringLiteral("edit_history_stack"));

    // The queue's own changes: a drag has moved the rows when this arrives.
    connect(queue_, &QAbstractItemModel::rowsMoved, this, [this] { history_->record(QStringLiteral("Move Entries")); });
    // Insertions, removals, edits and resets only announce a change here; of the queue's own
    // changes, only a move records a step.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(queue_, signal, this, [this] { emit contents_changed(); });
    connect(queue_, &QAbstractItemModel::dataChanged, this, [this] { emit contents_changed(); });
    connect(queue_, &QAbstractItemModel::modelReset, this, [this] { emit contents_changed(); });
    connect(queue_, &QAbstractItemModel::rowsMoved, this, [this] { emit contents_changed(); });
    // A new selection is no step, but the next step's "before" shows it.
    connect(selection_, &QItemSelectionModel::selectionChanged, history_, &EditHistory::sync);
    // update_modified emits only when the combined flag flips, so calling it on every index change
    // is harmless.
    connect(history_->stack(), &QUndoStack::cleanChanged, this, [this] { update_modified(); });
    connect(history_->stack(), &QUndoStack::indexChanged, this, [this] { update_modified(); });
}

ProjectSession::~ProjectSession() = default;

ProjectContents ProjectSession::contents() const {
    ProjectContents contents = settings_;
    // A frame rate of zero or below is written out as 24.
    contents.frame_rate = settings_.frame_rate > 0 ? settings_.frame_rate : 24;
    contents.media_items.reserve(queue_->count());
    for (const QueueEntry& entry : queue_->entries())
        if (entry.kind != QueueEntry::Kind::BareText) contents.media_items << entry;
    return contents;
}

SessionState ProjectSession::state() const {
    SessionState state;
    // Unlike contents(), keeps every entry, the raw frame rate and the selection, so an undo puts
    // back exactly what was on screen.
    state.contents = settings_;
    state.contents.media_items = queue_->entries();
    state.selected_rows = sorted_selected_rows(selection_);
    // Is -1 when there is no current index; restore() ignores rows outside the queue.
    state.current_row = selection_->currentIndex().row();
    return state;
}

// ---- Edits ----

void ProjectSession::set_orientation(const QString& shape) {
    const QString value = output_shape(shape).value;
    // Returning on an unchanged value keeps empty steps out of the history; the step is recorded
    // last, once settings_ holds the new value.
    if (value == settings_.orientation) return;
    settings_.orientation = value;
    emit orientation_changed(value);
    emit contents_changed();
    history_->record(QStringLiteral("Change Orientation"));
}

void ProjectSession::set_frame_rate(int rate) {
    const int value = output_frame_rate(rate);
    if (value == settings_.frame_rate) return;
    settings_.frame_rate = value;
    emit frame_rate_changed(value);
    emit contents_changed();
    history_->record(QStringLiteral("Change Frame Rate"));
}

void ProjectSession::set_framing(const QString& framing) {
    const QString value = framing_value(framing);
    if (value == settings_.framing) return;
    settings_.framing = value;
    emit framing_changed(value);
    emit contents_changed();
    history_->record(QStringLiteral("Change Framing"));
}

void ProjectSession::set_overlay_text(const QString& text) {
    // Trimmed before comparing, so input that only differs beyond kMaxOverlayLength changes
    // nothing.
    const QString value = text.left(kMaxOverlayLength);
    if (value == settings_.text) return;
    settings_.text = value;
    emit overlay_text_changed(value);
    emit contents_changed();
    history_->record(QStringLiteral("Edit Text Overlay"), MergeOverlay);
}

void ProjectSession::set_audio_track(const AudioTrackSettings& track) {
    const AudioTrackSettings old = settings_.audio_track;
    if (track == old) return;
    settings_.audio_track = track;
    emit audio_track_changed(track);
    emit contents_changed();
    if (track.path != old.path) {
        // A new file is a step of its own and never merges with value edits.
        history_->record(QStringLiteral("Change Audio Track"));
    } else {
        // One field at a time merges with its own burst.
        const int merge = track.start != old.start       ? MergeAudioStart
                          : track.stop != old.stop       ? MergeAudioStop
                          : track.fade_in != old.fade_in ? MergeAudioFadeIn
                                                         : MergeAudioFadeOut;
        // When start and stop both change, the step takes MergeAudioStart; a change in none of
        // start, stop or fade_in falls to MergeAudioFadeOut.
        history_->record(QStringLiteral("Change Audio Values"), merge);
    }
}

// Records no step; with patch_history, every held state whose track equals the old one gets the
// new track, and the entry callback leaves entries untouched.
void ProjectSession::adjust_audio_track(const AudioTrackSettings& track, bool patch_history) {
    if (track == settings_.audio_track) return;
    const AudioTrackSettings old = settings_.audio_track;
    settings_.audio_track = track;
    // Every state that shows the old values shows the new ones.
    if (patch_history)
        history_->patch([](QueueEntry&) {},
                    [&](SessionState& state) {
                        if (state.contents.audio_track == old) state.contents.audio_track = track;
                    });
    emit audio_track_changed(track);
    emit contents_changed();
}

void ProjectSession::set_soundtrack_mix(const SoundtrackMix& mix) {
    if (mix == settings_.soundtrack_mix) return;
    settings_.soundtrack_mix = mix;
    emit soundtrack_mix_changed(mix);
    emit contents_changed();
    history_->record(QStringLiteral("Change Sound Levels"), MergeSoundLevels);
}

// ---- Whole states ----

void ProjectSession::put_settings(const ProjectContents& settings) {
    const ProjectContents old = settings_;
    settings_ = settings;
    // Entries live only in the queue, so the settings copy never keeps them.
    settings_.media_items = {};
    // Normalised as the setters do, and each signal fires only for a value that differs;
    // contents_changed is left to the caller.
    settings_.orientation = output_shape(settings.orientation).value;
    settings_.frame_rate = output_frame_rate(settings.frame_rate);
    settings_.framing = framing_value(settings.framing);
    if (settings_.orientation != old.orientation) emit orientation_changed(settings_.orientation);
    if (settings_.frame_rate != old.frame_rate) emit frame_rate_changed(settings_.frame_rate);
    if (settings_.framing != old.framing) emit framing_changed(settings_.framing);
    if (settings_.text != old.text) emit overlay_text_changed(settings_.text);
    if (!(settings_.audio_track == old.audio_track)) emit audio_track_changed(settings_.audio_track);
    if (!(settings_.soundtrack_mix == old.soundtrack_mix)) emit soundtrack_mix_changed(settings_.soundtrack_mix);
}

void ProjectSession::restore(const SessionState& state) {
    {
        // One selection handling at the end, not one per entry.
        const QSignalBlocker quiet(selection_);
        const QList<QueueEntry>& current = queue_->entries();
        const QList<QueueEntry>& entries = state.contents.media_items;
        if (current.size() == entries.size()) {
            // Values changed (or entries moved): only the rows that differ.
            for (int row = 0; row < current.size(); ++row) queue_->replace(row, entries[row]);
        } else {
            // A different count cannot be matched row by row, so the whole queue is replaced.
            queue_->reset(entries);
        }
        if (state.current_row >= 0 && state.current_row < queue_->count())
            selection_->setCurrentIndex(queue_->index(state.current_row), QItemSelectionModel::NoUpdate);
        QItemSelection rows;  // runs of neighbouring rows as one range each
        // Rows 1,2,3,7 become the ranges 1–3 and 7–7; this relies on selected_rows being sorted,
        // as state() stores them.
        for (int i = 0; i < state.selected_rows.size();) {
            int j = i;
            while (j + 1 < state.selected_rows.size() && state.selected_rows[j + 1] == state.selected_rows[j] + 1) ++j;
            rows.select(queue_->index(state.selected_rows[i]), queue_->index(state.selected_rows[j]));
            i = j + 1;
        }
        // ClearAndSelect drops whatever selection survived the replace or reset.
        selection_->select(rows, QItemSelectionModel::ClearAndSelect);
    }
    put_settings(state.contents);
    emit contents_changed();
    emit state_restored();
    update_modified();
}

void ProjectSession::load(const ProjectContents& contents, const QString& project_path, bool modified) {
    // While set, note_change() ignores the changes the reset and put_settings announce.
    loading_ = true;
    {
        const QSignalBlocker quiet(selection_);
        selection_->clear();
        queue_->reset(contents.media_items);
    }
    put_settings(contents);
    loading_ = false;
    // Before the history empties: the flag goes straight to its new value.
    outside_history_ = modified;
    // Emptied after loading so the loaded state is the first one the history holds, and marked
    // clean as the saved point.
    history_->clear();
    set_project_path(project_path);
    history_->stack()->setClean();
    emit contents_changed();
    emit state_restored();
    update_modified();
}

void ProjectSession::set_project_path(const QString& path) {
    // Emits only when the path differs.
    if (path == project_path_) return;
    project_path_ = path;
    emit project_path_changed(path);
}

// ---- Modified ----

void ProjectSession::mark_saved() {
    outside_history_ = false;
    // Both halves are cleared: the outside flag and the stack's clean point at its current step.
    history_->stack()->setClean();
    update_modified();
}

void ProjectSession::mark_unsaved() {
    // Stays set until mark_saved() or load(); no undo or redo clears it.
    outside_history_ = true;
    update_modified();
}

void ProjectSession::note_change() {
    // Undo and redo put back states the history holds, and a command's scope
    // makes a step of any real change. What is left is a change the history
    // does not see.
    if (loading_ || history_->restoring() || history_->in_command()) return;
    mark_unsaved();
}

void ProjectSession::update_modified() {
    // After a save, an edit and its undo, the stack is clean again and the project counts as
    // unmodified unless a change outside the history was noted.
    const bool modified = outside_history_ || !history_->stack()->isClean();
    if (modified == modified_) return;
    modified_ = modified;
    emit modified_changed(modified);
}

}  // namespace qw
