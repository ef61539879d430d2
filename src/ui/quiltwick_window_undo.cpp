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

    connect(&session, &ProjectSession::framing_changed, this, [this](const QString& framing) {
        for (QAction* action : framing_menu->actions()) action->setChecked(action->data().toString() == framing);
        update_image_preview();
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

}  // namespace qw
