// QuiltwickWindow: undo and redo. Each step holds the editing state before and
// after one user action (edit_history.h). Queue commands open an EditScope;
// the overlay, orientation, frame rate, soundtrack and drag reordering are
// recorded from their widgets' signals, after the window's own handlers ran.
#include "ui/quiltwick_window.h"

#include "shell/helpers.h"
#include "stitch/stitch_worker.h"

#include "project/project_assets.h"
#include "project/queue_entry.h"
#include "session/edit_history.h"
#include "session/project_session.h"
#include "project/output_options.h"
#include "session/queue_model.h"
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

}  // namespace

void QuiltwickWindow::build_edit_history() {
    QUndoStack* stack = edit_history->stack();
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
}

// ---- The panels and the session ----
//
// A widget hands the user's edit to the session; the session says what
// changed and the widgets show it (an undo, a load, a background result).
// Setting a widget to the value it already has does nothing, so the two
// directions never loop.

void QuiltwickWindow::bind_session() {
    ProjectSession& session = *project_session_;

    // Orientation: the menu's choice, shown by the menu's check marks.
    connect(combo_orientation, &QComboBox::currentIndexChanged, this, [this](int index) {
        project_session_->set_orientation(output_shapes().value(index, output_shapes().first()).value);
    });
    connect(&session, &ProjectSession::orientation_changed, this, [this](const QString& shape) {
        const int index = output_shape_index(shape);
        if (combo_orientation->currentIndex() != index) combo_orientation->setCurrentIndex(index);
        sync_menu_checked(index);
        on_orientation_changed_ui(index);
    });

    connect(&session, &ProjectSession::frame_rate_changed, this, [this](int rate) {
        for (QAction* action : frame_rate_menu->actions()) action->setChecked(action->data().toInt() == rate);
        update_preview_header();
    });

    // The overlay and soundtrack panels bind themselves (OverlayPanel, SoundtrackPanel).

    // Undo and redo: the preview, status line and buttons as after any edit.
    connect(&session, &ProjectSession::state_restored, this, [this] {
        queue_view->viewport()->update();
        handle_selection_changed();
    });
    connect(&session, &ProjectSession::modified_changed, this, &QuiltwickWindow::on_modified_changed);
}

// ---- The title's "*" ----

void QuiltwickWindow::on_modified_changed(bool) {
    show_title();
}

void QuiltwickWindow::clear_history() {
    // Unsaved work that becomes the new starting point (restored work) stays
    // modified: no undo reaches a saved state any more.
    const bool modified = project_session_->is_modified();
    edit_history->clear();
    edit_history->stack()->setClean();
    if (modified) project_session_->mark_unsaved();
    // A new starting state (New, Open, restored work): the queue a stitched
    // result was made from is gone, and so is the result.
    forget_stitched_result();
}

void QuiltwickWindow::undo() {
    if (refuse_when_busy("Undo")) return;
    edit_history->stack()->undo();
}

void QuiltwickWindow::redo() {
    if (refuse_when_busy("Redo")) return;
    edit_history->stack()->redo();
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
    edit_history->visit([&](const SessionState& state) {
        for (const QueueEntry& entry : state.contents.media_items) keep(record_path(entry));
        keep(state.contents.audio_track.path);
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
    edit_history->patch(move, [&](SessionState& state) {
        QString& audio_path = state.contents.audio_track.path;
        if (result.audio && !audio_source.isEmpty() && audio_path == audio_source)
            audio_path = QDir::toNativeSeparators(result.audio->asset_path);
        else if (const std::optional<Placement> p = placement(audio_path, 0))
            audio_path = p->asset;
    });
}

}  // namespace qw
