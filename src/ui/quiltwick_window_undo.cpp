// QuiltwickWindow: undo and redo. Each step holds the editing state before and
// after one user action (edit_history.h). Queue commands open an EditScope;
// the overlay, orientation, frame rate, soundtrack and drag reordering are
// recorded from their widgets' signals, after the window's own handlers ran.
#include "ui/quiltwick_window.h"

#include "shell/helpers.h"
#include "stitch/stitch_worker.h"

#include "project/project_assets.h"
#include "project/queue_entry.h"
#include "ui/edit_history.h"
#include "ui/queue_model.h"
#include "ui/styles.h"

#include <QAction>
#include <QColor>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMultiHash>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QUndoStack>

#include <algorithm>
#include <optional>

namespace qw {

namespace {

int upright(int degrees) { return ((degrees % 360) + 360) % 360; }

// Whether path is a file of the folder (which exists).
bool in_folder(const QString& path, const QString& folder) {
    const QString dir = QFileInfo(path).absoluteDir().canonicalPath();
    return !dir.isEmpty() && dir == QFileInfo(folder).canonicalFilePath();
}

// The file an entry names, "" when it is no record or names none (as a save reads it).
QString record_path(const QueueEntry& entry) {
    return entry.kind == QueueEntry::Kind::BareText ? QString() : entry.path.value_or(QString());
}

// Steps of one field that follow each other merge (bursts of typing or of spin-box steps).
enum MergeId : int {
    MergeOverlay = 1,
    MergeAudioStart,
    MergeAudioStop,
    MergeAudioFadeIn,
    MergeAudioFadeOut,
    MergeSoundLevels,
};

}  // namespace

void QuiltwickWindow::build_edit_history() {
    edit_history = new EditHistory([this] { return capture_edit_state(); },
                                   [this](const EditState& state) { restore_edit_state(state); }, this);
    edit_history->setObjectName(QStringLiteral("edit_history"));
    QUndoStack* stack = edit_history->stack();
    stack->setObjectName(QStringLiteral("edit_history_stack"));

    action_undo = stack->createUndoAction(this, QStringLiteral("Undo"));
    action_undo->setShortcut(QKeySequence::Undo);
    action_undo->setObjectName(QStringLiteral("action_undo"));
    action_redo = stack->createRedoAction(this, QStringLiteral("Redo"));
    action_redo->setShortcut(QKeySequence::Redo);
    action_redo->setObjectName(QStringLiteral("action_redo"));
    QAction* first = main_menu->actions().value(0);
    main_menu->insertAction(first, action_undo);
    main_menu->insertAction(first, action_redo);
    main_menu->insertSeparator(first);

    connect(overlay_text_edit, &QLineEdit::textChanged, this,
            [this] { edit_history->record(QStringLiteral("Edit Text Overlay"), MergeOverlay); });
    connect(combo_orientation, &QComboBox::currentIndexChanged, this,
            [this] { edit_history->record(QStringLiteral("Change Orientation")); });
    for (QAction* rate : frame_rate_menu->actions())
        connect(rate, &QAction::triggered, this, [this] { edit_history->record(QStringLiteral("Change Frame Rate")); });
    connect(audio_path_edit, &QLineEdit::textChanged, this,
            [this] { edit_history->record(QStringLiteral("Change Audio Track")); });
    const std::pair<QDoubleSpinBox*, MergeId> spins[] = {{spin_audio_start, MergeAudioStart},
                                                         {spin_audio_stop, MergeAudioStop},
                                                         {spin_audio_fade_in, MergeAudioFadeIn},
                                                         {spin_audio_fade_out, MergeAudioFadeOut}};
    for (const auto& [spin, id] : spins)
        connect(spin, &QDoubleSpinBox::valueChanged, this,
                [this, id = id] { edit_history->record(QStringLiteral("Change Audio Values"), id); });
    for (QSpinBox* level : audio_group->findChildren<QSpinBox*>())
        connect(level, &QSpinBox::valueChanged, this,
                [this] { edit_history->record(QStringLiteral("Change Sound Levels"), MergeSoundLevels); });
    for (QCheckBox* ducking : audio_group->findChildren<QCheckBox*>())
        connect(ducking, &QCheckBox::toggled, this, [this] { edit_history->record(QStringLiteral("Change Sound Levels")); });
    // A drag: the rows have moved when this arrives.
    connect(queue_model, &QAbstractItemModel::rowsMoved, this,
            [this] { edit_history->record(QStringLiteral("Move Entries")); });
    // A new selection is no step, but the next step's "before" shows it.
    connect(queue_view->selectionModel(), &QItemSelectionModel::selectionChanged, edit_history, &EditHistory::sync);
    connect(stack, &QUndoStack::cleanChanged, this, &QuiltwickWindow::on_history_clean_changed);
    mark_saved_state();
}

// ---- The title's "*" ----

void QuiltwickWindow::mark_saved_state() {
    _edited_outside_history = false;
    if (edit_history) edit_history->stack()->setClean();
}

void QuiltwickWindow::note_change_outside_history() {
    // Undo and redo put back states the history holds; a command's scope and
    // a widget's signal (recorded right after this, its connection being the
    // later one) make a step of any real change.
    if (!edit_history || edit_history->restoring() || edit_history->in_command()) return;
    if (edit_history->has_unrecorded_change()) return;
    _edited_outside_history = true;
}

void QuiltwickWindow::on_history_clean_changed(bool clean) {
    // Back at the saved state by undo or redo. (Leaving it needs no help: the
    // step or the state put back has marked the title.)
    if (!clean || _edited_outside_history || !windowTitle().endsWith(QLatin1Char('*'))) return;
    update_window_title();
    discard_recovery_file();
}

void QuiltwickWindow::clear_history() {
    // Unsaved work that becomes the new starting point (restored work) keeps
    // its "*": no undo reaches a saved state any more.
    _edited_outside_history = windowTitle().endsWith(QLatin1Char('*'));
    edit_history->clear();
    // A new starting state (New, Open, restored work): the queue a stitched
    // result was made from is gone, and so is the result.
    forget_stitched_result();
}

void QuiltwickWindow::undo() {
    if (refuse_when_busy("Undo")) return;
    if (is_thread_active(worker)) return;  // locked while a stitch runs
    edit_history->stack()->undo();
}

void QuiltwickWindow::redo() {
    if (refuse_when_busy("Redo")) return;
    if (is_thread_active(worker)) return;
    edit_history->stack()->redo();
}

EditState QuiltwickWindow::capture_edit_state() const {
    EditState state;
    state.entries = queue_model->entries();
    state.selected_rows = selected_rows(true);
    state.current_row = queue_view->currentIndex().row();
    state.overlay_text = overlay_text_edit->text();
    state.orientation_index = combo_orientation->currentIndex();
    state.frame_rate = current_frame_rate;
    state.audio_path = audio_path_edit->text();
    state.audio_values = {spin_audio_start->value(), spin_audio_stop->value(), spin_audio_fade_in->value(),
                          spin_audio_fade_out->value()};
    state.mix = soundtrack_mix();
    return state;
}

void QuiltwickWindow::restore_edit_state(const EditState& state) {
    {
        // One selection handling at the end, not one per entry.
        const QSignalBlocker quiet(queue_view->selectionModel());
        const QList<QueueEntry>& current = queue_model->entries();
        if (current.size() == state.entries.size()) {
            // Values changed (or entries moved): only the rows that differ.
            for (int row = 0; row < current.size(); ++row) queue_model->replace(row, state.entries[row]);
        } else {
            queue_model->reset(state.entries);
        }
        QItemSelectionModel* selection = queue_view->selectionModel();
        if (state.current_row >= 0 && state.current_row < queue_model->count())
            selection->setCurrentIndex(queue_model->index(state.current_row), QItemSelectionModel::NoUpdate);
        QItemSelection rows;  // runs of neighbouring rows as one range each
        for (int i = 0; i < state.selected_rows.size();) {
            int j = i;
            while (j + 1 < state.selected_rows.size() && state.selected_rows[j + 1] == state.selected_rows[j] + 1) ++j;
            rows.select(queue_model->index(state.selected_rows[i]), queue_model->index(state.selected_rows[j]));
            i = j + 1;
        }
        // Told, the view would work out the area of every selected row (a
        // text layout each: 20 ms for 500 separate rows); it repaints the
        // visible ones instead.
        selection->select(rows, QItemSelectionModel::ClearAndSelect);
        queue_view->viewport()->update();
    }
    if (overlay_text_edit->text() != state.overlay_text) overlay_text_edit->setText(state.overlay_text);
    if (combo_orientation->currentIndex() != state.orientation_index) {
        combo_orientation->setCurrentIndex(state.orientation_index);
        sync_menu_checked(combo_orientation->currentIndex());
    }
    if (current_frame_rate != state.frame_rate) set_frame_rate_ui(state.frame_rate);
    if (audio_path_edit->text() != state.audio_path) audio_path_edit->setText(state.audio_path);
    QDoubleSpinBox* const spins[] = {spin_audio_start, spin_audio_stop, spin_audio_fade_in, spin_audio_fade_out};
    for (size_t i = 0; i < state.audio_values.size(); ++i) {
        // A later track may have lowered the stop box's maximum below this track's length.
        if (spins[i]->maximum() < state.audio_values[i]) spins[i]->setMaximum(state.audio_values[i]);
        spins[i]->setValue(state.audio_values[i]);
    }
    if (!(soundtrack_mix() == state.mix)) set_soundtrack_mix(state.mix);
    mark_modified();
    handle_selection_changed();  // preview, status line and buttons as after any edit
}

// ---- Saving keeps the history ----
//
// A save renames, turns and prunes the files of its assets folder, so states in
// the history that show such a file would show another picture, or none, once
// undone. Before the save, the files only the history still shows are handed to
// it as extra rows (kept under new names, pruned by a later save once nothing
// needs them); after it, every state is pointed at where its files went.

QList<AssetRow> QuiltwickWindow::history_asset_rows(const QString& project_file, const QList<AssetRow>& rows,
                                                    const QString& audio_source) const {
    const ProjectNames names = project_names(project_file);
    // Every file the save may prune, whatever its name (one saved as
    // "P_005_2.jpg" beside the user's own "P_005.jpg" too).
    const QStringList written_list = project_written_files(project_file);
    const QSet<QString> written(written_list.cbegin(), written_list.cend());
    QSet<QString> taken{audio_source};
    for (const AssetRow& row : rows) taken.insert(row.source);
    QList<AssetRow> extra;
    const auto keep = [&](const QString& path) {
        if (path.isEmpty() || taken.contains(path)) return;
        taken.insert(path);
        if (!in_folder(path, names.assets_folder) || !QFileInfo(path).isFile() ||
            !written.contains(QFileInfo(path).fileName()))
            return;
        extra << AssetRow{int(queue_model->count() + extra.size()), path, false, 0};
    };
    edit_history->visit([&](const EditState& state) {
        for (const QueueEntry& entry : state.entries) keep(record_path(entry));
        keep(state.audio_path);
    });
    return extra;
}

void QuiltwickWindow::carry_history_through_save(const QString& project_file, const QList<AssetRow>& rows,
                                                 const AssetSaveResult& result, const QString& audio_source) {
    struct Placement {
        QString asset;     // native separators, as the entries show it
        int turned_by;     // degrees now in the pixels
    };
    struct Source {
        QList<Placement> placements;
        bool inside = false;  // in the assets folder: its old contents are only at a placement now
    };
    QHash<int, const AssetRow*> row_by_number;
    for (const AssetRow& row : rows) row_by_number.insert(row.row, &row);
    const QString assets = project_names(project_file).assets_folder;
    QHash<QString, Source> sources;
    for (const PlacedAsset& placed : result.placed)
        if (const AssetRow* row = row_by_number.value(placed.row))
            sources[row->source].placements.append(
                {QDir::toNativeSeparators(placed.asset_path), placed.turned ? upright(row->rotation) : 0});
    for (auto it = sources.begin(); it != sources.end(); ++it) it->inside = in_folder(it.key(), assets);
    // A file outside the assets folder is as it was: an entry moves to an asset
    // only when one shows it the same way. One inside must move.
    const auto placement = [&](const QString& path, int rotation) -> std::optional<Placement> {
        const auto found = sources.constFind(path);
        if (found == sources.cend()) return std::nullopt;
        for (const Placement& p : found->placements)
            if (p.turned_by == 0 || p.turned_by == rotation) return p;
        if (found->inside) return found->placements.first();
        return std::nullopt;
    };
    const auto move = [&](QueueEntry& entry) {
        const auto source = sources.constFind(record_path(entry));
        if (source == sources.cend()) return;
        // The rotation matters only to a picture the save turned.
        const bool turned = std::any_of(source->placements.cbegin(), source->placements.cend(),
                                        [](const Placement& p) { return p.turned_by != 0; });
        const int rotation = turned ? entry.rotation : 0;
        const std::optional<Placement> p = placement(source.key(), upright(rotation));
        if (!p) return;
        if (p->asset != source.key()) entry.path = p->asset;
        if (p->turned_by != 0 && upright(rotation - p->turned_by) != rotation)
            entry.rotation = upright(rotation - p->turned_by);
    };
    edit_history->patch(move, [&](EditState& state) {
        if (result.audio && !audio_source.isEmpty() && state.audio_path == audio_source)
            state.audio_path = QDir::toNativeSeparators(result.audio->asset_path);
        else if (const std::optional<Placement> p = placement(state.audio_path, 0))
            state.audio_path = p->asset;
    });
}

}  // namespace qw
