// QuiltwickWindow: the keyboard's paths to every command and the names a
// screen reader gives the controls.
#include "ui/quiltwick_window.h"

#include "session/activity_gate.h"
#include "session/queue_model.h"
#include "ui/preview_pane.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>

namespace qw {

namespace {

// Every action of a menu and its submenus.
void collect_actions(QMenu* menu, QList<QAction*>& into) {
    for (QAction* action : menu->actions()) {
        if (action->menu()) collect_actions(action->menu(), into);
        else if (!action->isSeparator()) into.append(action);
    }
}

}  // namespace

void QuiltwickWindow::build_keyboard_paths() {
    // A second key for Redo, the one most other programs use.
    // Redo answers both keys people know, whatever the platform's own is.
    QList<QKeySequence> redo_keys{QKeySequence(QStringLiteral("Ctrl+Shift+Z")), QKeySequence(QStringLiteral("Ctrl+Y"))};
    for (const QKeySequence& keys : action_redo->shortcuts())
        if (!redo_keys.contains(keys)) redo_keys.append(keys);
    action_redo->setShortcuts(redo_keys);

    // The main menu is opened from its button, not from a menu bar: its
    // entries' keys work through the window, with the menu closed.
    QList<QAction*> entries;
    collect_actions(main_menu, entries);
    for (QAction* action : entries) {
        if (action->shortcuts().isEmpty()) continue;
        action->setShortcutContext(Qt::WindowShortcut);
        if (!actions().contains(action)) addAction(action);
    }
    auto* open_menu_key = new QShortcut(QKeySequence(Qt::Key_F10), this);
    open_menu_key->setObjectName(QStringLiteral("main_menu_key"));
    connect(open_menu_key, &QShortcut::activated, this, [this] { open_main_menu(); });

    // On a row: Enter opens what a double-click opens; Shift+F10 and the
    // Menu key open its context menu beside it.
    auto row_key = [this](const QKeySequence& keys, auto handler) {
        auto* shortcut = new QShortcut(keys, queue_view);
        shortcut->setContext(Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, handler);
    };
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter})
        row_key(QKeySequence(key), [this] {
            const QModelIndex current = queue_view->currentIndex();
            if (current.isValid() && queue_view->selectionModel()->isSelected(current)) on_item_double_clicked(current);
        });
    for (const QKeySequence& keys : {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)})
        row_key(keys, [this] { open_context_menu_at_current(); });

    // Stitch Media and Save Video in the menu follow their buttons.
    btn_stitch->installEventFilter(this);
    btn_save_video->installEventFilter(this);
    sync_button_commands();

    name_controls();
}

void QuiltwickWindow::name_controls() {
    // Controls that show no text of their own; the rest are named by it.
    btn_fade_in->setAccessibleName(QStringLiteral("Add Fade In"));
    btn_fade_out->setAccessibleName(QStringLiteral("Add Fade Out"));
    btn_cross_fade->setAccessibleName(QStringLiteral("Add Cross-Fade"));
    for (QPushButton* button : {btn_fade_in, btn_fade_out, btn_cross_fade})
        button->setAccessibleDescription(button->toolTip());
    queue_view->setAccessibleName(QStringLiteral("Queue"));
    progress_bar->setAccessibleName(QStringLiteral("Stitch progress"));
}

void QuiltwickWindow::open_main_menu() {
    if (!main_menu_button || !main_menu_button->isEnabled() || main_menu->isVisible()) return;
    // Not exec(): the window's thread runs no nested event loop. Opened from
    // the keyboard or the mouse alike, the first entry that can run is marked.
    main_menu->popup(main_menu_button->mapToGlobal(QPoint(0, main_menu_button->height())));
    for (QAction* action : main_menu->actions()) {
        if (action->isEnabled() && !action->isSeparator() && action->isVisible()) {
            main_menu->setActiveAction(action);
            break;
        }
    }
}

void QuiltwickWindow::open_context_menu_at_current() {
    // Beside the current row (selected alone when it was not selected), or
    // at the list's top when there is none.
    const QModelIndex current = queue_view->currentIndex();
    const QRect row = current.isValid() ? queue_view->visualRect(current) : QRect();
    show_context_menu(row.isValid() ? QPoint(row.left() + 16, row.center().y()) : QPoint(16, 16));
}

void QuiltwickWindow::sync_button_commands() {
    if (!action_stitch || !btn_stitch) return;
    // While a stitch runs its button cancels it: the menu's command only starts one.
    action_stitch->setEnabled(btn_stitch->isEnabled() && gate_->is_idle());
    action_save_video->setEnabled(btn_save_video->isEnabled());
}

void QuiltwickWindow::keep_keyboard_focus() {
    // A lock (a stitch, a save) that disables the focused control leaves the
    // keyboard nowhere; the focus goes to the command that runs now instead:
    // Cancel Stitch while stitching, then Save Video or Stitch Media.
    if (!isActiveWindow()) return;
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->isEnabled() && focus->isVisible()) return;
    for (QWidget* next : {static_cast<QWidget*>(btn_stitch), static_cast<QWidget*>(btn_save_video),
                          static_cast<QWidget*>(queue_view), static_cast<QWidget*>(main_menu_button)}) {
        if (next && next->isEnabled() && next->isVisible()) {
            next->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

bool QuiltwickWindow::keyboard_event_filter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::EnabledChange && (watched == btn_stitch || watched == btn_save_video))
        sync_button_commands();
    return false;
}

}  // namespace qw
