// QuiltwickWindow: queue editing commands (add, transitions, durations, rotation,
// the context menu, copy and paste, removal, moving). Every command reads an
// entry's data as a QueueEntry, changes its fields and stores the entry back.
#include "ui/quiltwick_window.h"

#include "project/media_item.h"
#include "project/queue_entry.h"
#include "shell/log.h"
#include "ui/dialog_provider.h"
#include "ui/edit_history.h"
#include "ui/image_duration_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QListWidgetItem>
#include <QMenu>

#include <algorithm>

namespace qw {

namespace {

const QString VIDEO_FILTER = QStringLiteral("Video Files (*.mp4 *.mov *.mkv *.avi);;All Files (*.*)");
const QString IMAGE_FILTER = QStringLiteral("Image Files (*.png *.jpg *.jpeg *.webp);;All Files (*.*)");

// Bounds of the duration prompts, in seconds.
constexpr double MIN_DURATION = 0.1;
constexpr double MAX_IMAGE_DURATION = 3600.0;
constexpr double MAX_TRANSITION_DURATION = 10.0;

QString context_menu_style_sheet() {
    return QStringLiteral(
        "QMenu { background-color: #2b2b2b; color: white; border: 1px solid #444444; }"
        "QMenu::item { padding: 6px 20px; }"
        "QMenu::item:selected { background-color: #0078d4; }"
        // Without this the white text above would make "Paste" before any Copy and
        // a video's information line look as usable as the other items.
        "QMenu::item:disabled { color: #888888; }");
}

QueueEntry entry_of(const QListWidgetItem* item) { return queue_entry_from_data(item->data(Qt::UserRole)); }

void store(QListWidgetItem* item, const QueueEntry& entry) { item->setData(Qt::UserRole, queue_entry_data(entry)); }

bool has_kind(const QListWidgetItem* item, QueueEntry::Kind kind) { return entry_of(item).kind == kind; }


int next_rotation(const QueueEntry& entry) { return (((entry.rotation + 90) % 360) + 360) % 360; }

// "Duration: 12.3s | FPS: 30 fps", with "Probing..." for what the probe has not given yet.
QString video_info_line(const QueueEntry& entry) {
    return QStringLiteral("Duration: ") +
           (entry.duration ? format_seconds(*entry.duration) + QStringLiteral("s") : QStringLiteral("Probing...")) +
           QStringLiteral(" | FPS: ") +
           (entry.frame_rate ? format_frame_rate(*entry.frame_rate) + QStringLiteral(" fps")
                             : QStringLiteral("Probing..."));
}

// The display name of a transition kind in its prompts.
QString transition_name(const QString& transition_type) {
    if (transition_type == transition_kind::fade_out) return QStringLiteral("Fade Out");
    if (transition_type == transition_kind::cross_fade) return QStringLiteral("Cross Fade");
    return QStringLiteral("Fade In");
}

}  // namespace

QListWidgetItem* QuiltwickWindow::new_queue_item(const QueueEntry& entry) const {
    auto* item = new QListWidgetItem();
    store(item, entry);
    if (entry.path) item->setToolTip(*entry.path);
    return item;
}

void QuiltwickWindow::set_dialog_provider(std::shared_ptr<DialogProvider> provider) {
    dialog_provider = std::move(provider);
}

DialogProvider& QuiltwickWindow::dialogs() {
    if (!dialog_provider) dialog_provider = std::make_shared<QtDialogProvider>();
    return *dialog_provider;
}

// ---- Adding ----

QStringList QuiltwickWindow::only_regular_files(const QStringList& paths) {
    // Opening a pipe, a device or a stalled share's file blocks until data
    // comes, which may be never: such names are refused at once.
    QStringList regular, refused;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // A missing file is left to the probe, which flags it.
        if (info.isFile() || !info.exists()) regular << path;
        else refused << QDir::toNativeSeparators(path);
    }
    if (!refused.isEmpty()) {
        log_warning("Not regular files, not added: %s", refused.join(QStringLiteral(", ")));
        dialogs().message_box(this, DialogProvider::BoxKind::Warning, QStringLiteral("Not a File"),
                              QStringLiteral("These cannot be used: they are not ordinary files (a pipe, a device or "
                                             "a folder):\n\n%1")
                                  .arg(refused.join(QLatin1Char('\n'))));
    }
    return regular;
}

void QuiltwickWindow::add_video_clicked() {
    if (refuse_when_busy("Add Video")) return;
    const EditScope step(edit_history, QStringLiteral("Add Videos"));
    const QStringList files = only_regular_files(dialogs().get_open_file_names(
        this, QStringLiteral("Select Video Files"), last_video_folder, VIDEO_FILTER));
    for (const QString& path : files) {
        QListWidgetItem* item = new_queue_item(video_entry(path));  // its length is known once probed
        list_widget->addItem(item);
        update_item_display(item);
        pre_cache_video_thumbnail(path);
        probe_video_duration(path);
    }
    if (!files.isEmpty()) {
        last_video_folder = QFileInfo(files.first()).absolutePath();
        settings.setValue(QStringLiteral("last_video_folder"), last_video_folder);
        mark_modified();
    }
    update_ui();
}

void QuiltwickWindow::add_image_clicked() {
    if (refuse_when_busy("Add Image")) return;
    const EditScope step(edit_history, QStringLiteral("Add Images"));
    const QStringList files = only_regular_files(dialogs().get_open_file_names(
        this, QStringLiteral("Select Image Files"), last_image_folder, IMAGE_FILTER));
    if (files.isEmpty()) return;
    const std::optional<double> duration =
        dialogs().get_double(this, QStringLiteral("Image Duration"),
                             QStringLiteral("Set display duration for the added image(s) (seconds):"),
                             DEFAULT_IMAGE_DURATION, MIN_DURATION, MAX_IMAGE_DURATION, 1);
    if (!duration) return;
    for (const QString& path : files) {
        QListWidgetItem* item = new_queue_item(image_entry(path, *duration));
        list_widget->addItem(item);
        update_item_display(item);
        pre_cache_image_in_background(path);  // images are not probed; decoding never holds up the window
    }
    last_image_folder = QFileInfo(files.first()).absolutePath();
    settings.setValue(QStringLiteral("last_image_folder"), last_image_folder);
    mark_modified();
    update_ui();
}

void QuiltwickWindow::append_media_entry(const QString& path, bool is_video, double image_duration) {
    QListWidgetItem* item = new_queue_item(is_video ? video_entry(path) : image_entry(path, image_duration));
    list_widget->addItem(item);
    update_item_display(item);
    if (is_video) {
        pre_cache_video_thumbnail(path);
        probe_video_duration(path);
    } else {
        pre_cache_image_in_background(path);
    }
}

// ---- Transitions ----

namespace {

struct TransitionPrompt {
    QString title;
    QString label;
    QString type;
};

void prompt_transition(QuiltwickWindow& window, const TransitionPrompt& prompt) {
    const std::optional<double> duration = window.dialogs().get_double(
        &window, prompt.title, prompt.label, DEFAULT_TRANSITION_DURATION, MIN_DURATION, MAX_TRANSITION_DURATION, 1);
    if (duration) window.insert_transition(prompt.type, *duration);
}

}  // namespace

void QuiltwickWindow::add_fade_in_clicked() {
    if (refuse_when_busy("Add Fade In")) return;
    prompt_transition(*this, {QStringLiteral("Fade In Transition"), QStringLiteral("Set fade-in duration (seconds):"),
                              transition_kind::fade_in});
}

void QuiltwickWindow::add_fade_out_clicked() {
    if (refuse_when_busy("Add Fade Out")) return;
    prompt_transition(*this, {QStringLiteral("Fade Out Transition"),
                              QStringLiteral("Set fade-out duration (seconds):"), transition_kind::fade_out});
}

void QuiltwickWindow::add_cross_fade_clicked() {
    if (refuse_when_busy("Add Cross-Fade")) return;
    prompt_transition(*this, {QStringLiteral("Cross Fade Transition"),
                              QStringLiteral("Set cross-fade duration (seconds):"), transition_kind::cross_fade});
}

void QuiltwickWindow::insert_transition(const QString& transition_type, double duration) {
    const EditScope step(edit_history, QStringLiteral("Add ") + transition_name(transition_type));
    QListWidgetItem* item = new_queue_item(transition_entry(transition_type, duration));
    // Displayed before it is inserted, so the selection handling that the new
    // current row sets off already sees its text.
    update_item_display(item);
    const QList<QListWidgetItem*> selected = list_widget->selectedItems();
    if (!selected.isEmpty()) {
        // Last in selection order (ranges in the order they were made), not the lowest row.
        const int row = list_widget->row(selected.last()) + 1;
        list_widget->insertItem(row, item);
        // The new transition alone ends up selected and current: "Set Duration..."
        // and Delete then act on it, not on the clip it was inserted after.
        list_widget->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    } else {
        list_widget->addItem(item);
        list_widget->setCurrentRow(list_widget->count() - 1, QItemSelectionModel::ClearAndSelect);
    }
    mark_modified();
    update_ui();
}

// ---- Durations ----

void QuiltwickWindow::set_duration_clicked() {
    if (refuse_when_busy("Set Duration")) return;
    const QList<QListWidgetItem*> selected = list_widget->selectedItems();
    if (selected.isEmpty()) return;
    if (has_kind(selected.first(), QueueEntry::Kind::Transition)) {
        edit_transition_duration(selected.first());
        return;
    }
    QList<QListWidgetItem*> images;
    for (QListWidgetItem* item : selected)
        if (has_kind(item, QueueEntry::Kind::Image)) images.append(item);
    if (!images.isEmpty()) edit_durations(images);
}

void QuiltwickWindow::edit_durations(const QList<QListWidgetItem*>& items) {
    const EditScope step(edit_history, QStringLiteral("Set Duration"));
    if (items.isEmpty()) return;
    QStringList paths;
    for (const QListWidgetItem* item : items) paths.append(entry_of(item).path.value_or(QString()));
    const double initial = items.size() == 1 ? entry_of(items.first()).duration.value_or(DEFAULT_IMAGE_DURATION)
                                             : DEFAULT_IMAGE_DURATION;

    ImageDurationDialog dialog(image_duration_label(paths), initial, this);
    if (dialogs().exec_dialog(dialog) != QDialog::Accepted) return;
    const double duration = dialog.value();
    for (QListWidgetItem* item : items) {
        QueueEntry entry = entry_of(item);
        if (entry.kind == QueueEntry::Kind::BareText) continue;
        entry.duration = duration;
        store(item, entry);
        update_item_display(item);
    }
    mark_modified();
    update_ui();
    update_image_preview();  // the time label shows the new length
}

void QuiltwickWindow::edit_transition_duration(QListWidgetItem* item) {
    const EditScope step(edit_history, QStringLiteral("Set Duration"));
    if (!item) return;
    QueueEntry entry = entry_of(item);
    if (entry.kind != QueueEntry::Kind::Transition) return;
    const QString name = transition_name(entry.transition_kind);
    const std::optional<double> duration = dialogs().get_double(
        this, QStringLiteral("Edit ") + name + QStringLiteral(" Duration"),
        QStringLiteral("Set duration for ") + name + QStringLiteral(" transition (seconds):"),
        entry.duration.value_or(DEFAULT_TRANSITION_DURATION), MIN_DURATION, MAX_TRANSITION_DURATION, 1);
    if (!duration) return;
    entry.duration = *duration;
    store(item, entry);
    update_item_display(item);
    mark_modified();
    update_ui();
    update_image_preview();  // the card and the time label show the new length
}

// ---- Rotation ----

namespace {

// Turns an image entry's record a quarter turn clockwise.
void advance_rotation(QListWidgetItem* item) {
    QueueEntry entry = entry_of(item);
    entry.rotation = next_rotation(entry);
    store(item, entry);
}

}  // namespace

void QuiltwickWindow::rotate_image_clicked() {
    if (refuse_when_busy("Rotate")) return;
    const EditScope step(edit_history, QStringLiteral("Rotate"));
    QList<QListWidgetItem*> images;
    for (QListWidgetItem* item : list_widget->selectedItems())
        if (has_kind(item, QueueEntry::Kind::Image)) images.append(item);
    if (images.isEmpty()) return;
    for (QListWidgetItem* item : images) {
        advance_rotation(item);
        update_item_display(item);
    }
    mark_modified();
    update_image_preview();
}

void QuiltwickWindow::rotate_single_image(QListWidgetItem* item) {
    const EditScope step(edit_history, QStringLiteral("Rotate"));
    if (!item || !has_kind(item, QueueEntry::Kind::Image)) return;
    advance_rotation(item);
    update_item_display(item);
    mark_modified();
    update_image_preview();
}

void QuiltwickWindow::on_item_double_clicked(QListWidgetItem* item) {
    if (refuse_when_busy("editing an entry")) return;
    if (!item) return;
    const QueueEntry::Kind kind = entry_of(item).kind;
    if (kind == QueueEntry::Kind::Image)
        edit_durations({item});
    else if (kind == QueueEntry::Kind::Transition)
        edit_transition_duration(item);
}

// ---- Context menu ----

std::unique_ptr<QMenu> QuiltwickWindow::build_context_menu(QListWidgetItem* item) {
    if (item && entry_of(item).kind == QueueEntry::Kind::BareText) return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    menu->setStyleSheet(context_menu_style_sheet());

    if (item) {
        QAction* copy = menu->addAction(QStringLiteral("Copy"));
        connect(copy, &QAction::triggered, this, &QuiltwickWindow::copy_items);
    }
    QAction* paste = menu->addAction(QStringLiteral("Paste"));
    paste->setEnabled(!copied_items.isEmpty());
    connect(paste, &QAction::triggered, this, &QuiltwickWindow::paste_items);
    if (!item) return menu;
    menu->addSeparator();

    // The per-entry items act on the clicked entry alone. The menu is modal, so
    // nothing removes the entry while it is open.
    const QueueEntry entry = entry_of(item);
    if (entry.kind == QueueEntry::Kind::Image) {
        connect(menu->addAction(QStringLiteral("Set Duration...")), &QAction::triggered, this,
                [this, item] { edit_durations({item}); });
        connect(menu->addAction(QStringLiteral("Rotate Clockwise")), &QAction::triggered, this,
                [this, item] { rotate_single_image(item); });
    } else if (entry.kind == QueueEntry::Kind::Transition) {
        connect(menu->addAction(QStringLiteral("Set Duration...")), &QAction::triggered, this,
                [this, item] { edit_transition_duration(item); });
    } else if (entry.kind == QueueEntry::Kind::Video) {
        menu->addAction(video_info_line(entry))->setEnabled(false);
    } else {
        return menu;
    }
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Remove")), &QAction::triggered, this,
            [this, item] { remove_single_item(item); });
    return menu;
}

void QuiltwickWindow::show_context_menu(const QPoint& pos) {
    QListWidgetItem* item = list_widget->itemAt(pos);
    if (item && !item->isSelected()) {
        // A right-click on an unselected entry selects it alone; on a selected
        // entry the whole selection stays.
        list_widget->clearSelection();
        list_widget->setCurrentItem(item);
        item->setSelected(true);
    }
    const std::unique_ptr<QMenu> menu = build_context_menu(item);
    if (!menu) return;
    dialogs().exec_menu(*menu, list_widget->viewport()->mapToGlobal(pos));
}

// ---- Copy and paste ----

void QuiltwickWindow::copy_items() {
    QList<QListWidgetItem*> selected = list_widget->selectedItems();
    if (selected.isEmpty()) return;
    std::sort(selected.begin(), selected.end(), [this](QListWidgetItem* a, QListWidgetItem* b) {
        return list_widget->row(a) < list_widget->row(b);
    });
    copied_items.clear();
    for (const QListWidgetItem* item : selected) {
        QueueEntry entry = entry_of(item);
        if (entry.kind != QueueEntry::Kind::BareText) copied_items.append(std::move(entry));
    }
}

QList<QVariantMap> QuiltwickWindow::copied_records() const {
    QList<QVariantMap> records;
    records.reserve(copied_items.size());
    for (const QueueEntry& entry : copied_items) records.append(queue_entry_record(entry));
    return records;
}

void QuiltwickWindow::paste_items() {
    if (refuse_when_busy("Paste")) return;
    const EditScope step(edit_history, QStringLiteral("Paste ") + entry_count_text(int(copied_items.size())));
    if (copied_items.isEmpty()) return;
    int row = list_widget->count();
    const QList<QListWidgetItem*> selected = list_widget->selectedItems();
    if (!selected.isEmpty()) {
        int lowest = -1;
        for (QListWidgetItem* item : selected) lowest = std::max(lowest, list_widget->row(item));
        row = lowest + 1;
    }
    list_widget->clearSelection();
    const int first = row;
    for (const QueueEntry& copied : copied_items) {
        QListWidgetItem* item = new_queue_item(copied);
        list_widget->insertItem(row, item);
        update_item_display(item);
        ++row;
    }
    // The pasted entries stand together: selected as one range, so the selection
    // handling runs once rather than once per entry (quadratic on long pastes).
    QAbstractItemModel* model = list_widget->model();
    list_widget->selectionModel()->select(QItemSelection(model->index(first, 0), model->index(row - 1, 0)),
                                          QItemSelectionModel::Select);
    mark_modified();
    update_ui();
}

// ---- Removing and moving ----

void QuiltwickWindow::remove_videos() {
    if (refuse_when_busy("Remove")) return;
    const QList<QListWidgetItem*> selected = list_widget->selectedItems();
    if (selected.isEmpty()) return;
    const EditScope step(edit_history, QStringLiteral("Remove ") + entry_count_text(int(selected.size())));
    // One selection change for the whole removal, rather than one per removed entry.
    list_widget->clearSelection();
    for (QListWidgetItem* item : selected) delete list_widget->takeItem(list_widget->row(item));
    mark_modified();
    update_ui();
}

void QuiltwickWindow::remove_single_item(QListWidgetItem* item) {
    if (refuse_when_busy("Remove")) return;
    const EditScope step(edit_history, QStringLiteral("Remove ") + entry_count_text(1));
    // Compared by address only: the entry may be gone already.
    for (int row = 0; row < list_widget->count(); ++row) {
        if (list_widget->item(row) != item) continue;
        delete list_widget->takeItem(row);
        mark_modified();
        update_ui();
        return;
    }
}

void QuiltwickWindow::move_up() {
    if (refuse_when_busy("Move Up")) return;
    const EditScope step(edit_history, QStringLiteral("Move Up"));
    const int row = list_widget->currentRow();
    if (row <= 0) return;
    QListWidgetItem* item = list_widget->takeItem(row);
    list_widget->insertItem(row - 1, item);
    list_widget->setCurrentRow(row - 1);
    mark_modified();
}

void QuiltwickWindow::move_down() {
    if (refuse_when_busy("Move Down")) return;
    const EditScope step(edit_history, QStringLiteral("Move Down"));
    const int row = list_widget->currentRow();
    if (row == -1 || row >= list_widget->count() - 1) return;
    QListWidgetItem* item = list_widget->takeItem(row);
    list_widget->insertItem(row + 1, item);
    list_widget->setCurrentRow(row + 1);
    mark_modified();
}

}  // namespace qw
