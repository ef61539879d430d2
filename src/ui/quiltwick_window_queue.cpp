// QuiltwickWindow: queue editing commands (add, transitions, durations, rotation,
// the context menu, copy and paste, removal, moving). Every command reads an
// entry's record, changes its own copy and stores the whole record back.
#include "ui/quiltwick_window.h"

#include "project/media_item.h"
#include "ui/dialog_provider.h"
#include "ui/image_duration_dialog.h"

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

MediaItem record_of(const QListWidgetItem* item) { return item->data(Qt::UserRole).toMap(); }

bool has_type(const QListWidgetItem* item, const QString& type) {
    const QVariant data = item->data(Qt::UserRole);
    return is_media_item(data) && data.toMap().value(item_key::type).toString() == type;
}

// The queue entry holding `record`; video and image entries show their path as tooltip.
QListWidgetItem* new_entry(const MediaItem& record) {
    auto* item = new QListWidgetItem();
    item->setData(Qt::UserRole, record);
    if (record.contains(item_key::path)) item->setToolTip(record.value(item_key::path).toString());
    return item;
}

int next_rotation(const MediaItem& record) {
    const int rotation = record.value(item_key::rotation, 0).toInt();
    return (((rotation + 90) % 360) + 360) % 360;
}

// "Duration: 12.3s | FPS: 30 fps", with "Probing..." for what the probe has not given yet.
QString video_info_line(const MediaItem& record) {
    const auto duration = item_duration(record);
    const QVariant rate = record.value(item_key::frame_rate);
    return QStringLiteral("Duration: ") +
           (duration ? format_seconds(*duration) + QStringLiteral("s") : QStringLiteral("Probing...")) +
           QStringLiteral(" | FPS: ") +
           (is_null_value(rate) ? QStringLiteral("Probing...")
                                : format_frame_rate(rate.toDouble()) + QStringLiteral(" fps"));
}

// The display name of a transition kind in its prompts.
QString transition_name(const QString& transition_type) {
    if (transition_type == transition_kind::fade_out) return QStringLiteral("Fade Out");
    if (transition_type == transition_kind::cross_fade) return QStringLiteral("Cross Fade");
    return QStringLiteral("Fade In");
}

}  // namespace

void QuiltwickWindow::set_dialog_provider(std::shared_ptr<DialogProvider> provider) {
    dialog_provider = std::move(provider);
}

DialogProvider& QuiltwickWindow::dialogs() {
    if (!dialog_provider) dialog_provider = std::make_shared<QtDialogProvider>();
    return *dialog_provider;
}

// ---- Adding ----

void QuiltwickWindow::add_video_clicked() {
    const QStringList files = dialogs().get_open_file_names(this, QStringLiteral("Select Video Files"),
                                                            last_video_folder, VIDEO_FILTER);
    for (const QString& path : files) {
        MediaItem record;
        record.insert(item_key::path, path);
        record.insert(item_key::type, item_type::video);
        record.insert(item_key::duration, QVariant::fromValue(nullptr));  // known once probed
        QListWidgetItem* item = new_entry(record);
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
    const QStringList files = dialogs().get_open_file_names(this, QStringLiteral("Select Image Files"),
                                                            last_image_folder, IMAGE_FILTER);
    if (files.isEmpty()) return;
    const std::optional<double> duration =
        dialogs().get_double(this, QStringLiteral("Image Duration"),
                             QStringLiteral("Set display duration for the added image(s) (seconds):"),
                             DEFAULT_IMAGE_DURATION, MIN_DURATION, MAX_IMAGE_DURATION, 1);
    if (!duration) return;
    for (const QString& path : files) {
        MediaItem record;
        record.insert(item_key::path, path);
        record.insert(item_key::type, item_type::image);
        record.insert(item_key::duration, *duration);
        QListWidgetItem* item = new_entry(record);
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
    MediaItem record;
    record.insert(item_key::path, path);
    record.insert(item_key::type, is_video ? item_type::video : item_type::image);
    record.insert(item_key::duration, is_video ? QVariant::fromValue(nullptr) : QVariant(image_duration));
    QListWidgetItem* item = new_entry(record);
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
    prompt_transition(*this, {QStringLiteral("Fade In Transition"), QStringLiteral("Set fade-in duration (seconds):"),
                              transition_kind::fade_in});
}

void QuiltwickWindow::add_fade_out_clicked() {
    prompt_transition(*this, {QStringLiteral("Fade Out Transition"),
                              QStringLiteral("Set fade-out duration (seconds):"), transition_kind::fade_out});
}

void QuiltwickWindow::add_cross_fade_clicked() {
    prompt_transition(*this, {QStringLiteral("Cross Fade Transition"),
                              QStringLiteral("Set cross-fade duration (seconds):"), transition_kind::cross_fade});
}

void QuiltwickWindow::insert_transition(const QString& transition_type, double duration) {
    MediaItem record;
    record.insert(item_key::type, item_type::transition);
    record.insert(item_key::transition_type, transition_type);
    record.insert(item_key::duration, duration);
    QListWidgetItem* item = new_entry(record);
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
    const QList<QListWidgetItem*> selected = list_widget->selectedItems();
    if (selected.isEmpty()) return;
    if (has_type(selected.first(), item_type::transition)) {
        edit_transition_duration(selected.first());
        return;
    }
    QList<QListWidgetItem*> images;
    for (QListWidgetItem* item : selected)
        if (has_type(item, item_type::image)) images.append(item);
    if (!images.isEmpty()) edit_durations(images);
}

void QuiltwickWindow::edit_durations(const QList<QListWidgetItem*>& items) {
    if (items.isEmpty()) return;
    QStringList paths;
    for (const QListWidgetItem* item : items) paths.append(record_of(item).value(item_key::path).toString());
    const double initial =
        items.size() == 1 ? item_duration_or(record_of(items.first()), DEFAULT_IMAGE_DURATION) : DEFAULT_IMAGE_DURATION;

    ImageDurationDialog dialog(image_duration_label(paths), initial, this);
    if (dialogs().exec_dialog(dialog) != QDialog::Accepted) return;
    const double duration = dialog.value();
    for (QListWidgetItem* item : items) {
        if (!is_media_item(item->data(Qt::UserRole))) continue;
        MediaItem record = record_of(item);
        record.insert(item_key::duration, duration);
        item->setData(Qt::UserRole, record);
        update_item_display(item);
    }
    mark_modified();
    update_ui();
}

void QuiltwickWindow::edit_transition_duration(QListWidgetItem* item) {
    if (!item || !has_type(item, item_type::transition)) return;
    MediaItem record = record_of(item);
    const QString name = transition_name(record.value(item_key::transition_type).toString());
    const std::optional<double> duration = dialogs().get_double(
        this, QStringLiteral("Edit ") + name + QStringLiteral(" Duration"),
        QStringLiteral("Set duration for ") + name + QStringLiteral(" transition (seconds):"),
        item_duration_or(record, DEFAULT_TRANSITION_DURATION), MIN_DURATION, MAX_TRANSITION_DURATION, 1);
    if (!duration) return;
    record.insert(item_key::duration, *duration);
    item->setData(Qt::UserRole, record);
    update_item_display(item);
    mark_modified();
    update_ui();
}

// ---- Rotation ----

namespace {

// Turns an image entry's record a quarter turn clockwise.
void advance_rotation(QListWidgetItem* item) {
    MediaItem record = record_of(item);
    record.insert(item_key::rotation, next_rotation(record));
    item->setData(Qt::UserRole, record);
}

}  // namespace

void QuiltwickWindow::rotate_image_clicked() {
    QList<QListWidgetItem*> images;
    for (QListWidgetItem* item : list_widget->selectedItems())
        if (has_type(item, item_type::image)) images.append(item);
    if (images.isEmpty()) return;
    for (QListWidgetItem* item : images) {
        advance_rotation(item);
        update_item_display(item);
    }
    mark_modified();
    update_image_preview();
}

void QuiltwickWindow::rotate_single_image(QListWidgetItem* item) {
    if (!item || !has_type(item, item_type::image)) return;
    advance_rotation(item);
    update_item_display(item);
    mark_modified();
    update_image_preview();
}

void QuiltwickWindow::on_item_double_clicked(QListWidgetItem* item) {
    if (!item) return;
    if (has_type(item, item_type::image))
        edit_durations({item});
    else if (has_type(item, item_type::transition))
        edit_transition_duration(item);
}

// ---- Context menu ----

std::unique_ptr<QMenu> QuiltwickWindow::build_context_menu(QListWidgetItem* item) {
    if (item && !is_media_item(item->data(Qt::UserRole))) return nullptr;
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
    const MediaItem record = record_of(item);
    const QString type = record.value(item_key::type).toString();
    if (type == item_type::image) {
        connect(menu->addAction(QStringLiteral("Set Duration...")), &QAction::triggered, this,
                [this, item] { edit_durations({item}); });
        connect(menu->addAction(QStringLiteral("Rotate Clockwise")), &QAction::triggered, this,
                [this, item] { rotate_single_image(item); });
    } else if (type == item_type::transition) {
        connect(menu->addAction(QStringLiteral("Set Duration...")), &QAction::triggered, this,
                [this, item] { edit_transition_duration(item); });
    } else if (type == item_type::video) {
        menu->addAction(video_info_line(record))->setEnabled(false);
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
        const QVariant data = item->data(Qt::UserRole);
        if (is_media_item(data)) copied_items.append(data.toMap());
    }
}

void QuiltwickWindow::paste_items() {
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
    for (const MediaItem& copied : copied_items) {
        // A record of its own: the queue never shares one with the clipboard.
        MediaItem record = copied;
        QListWidgetItem* item = new_entry(record);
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
    const QList<QListWidgetItem*> selected = list_widget->selectedItems();
    if (selected.isEmpty()) return;
    // One selection change for the whole removal, rather than one per removed entry.
    list_widget->clearSelection();
    for (QListWidgetItem* item : selected) delete list_widget->takeItem(list_widget->row(item));
    mark_modified();
    update_ui();
}

void QuiltwickWindow::remove_single_item(QListWidgetItem* item) {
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
    const int row = list_widget->currentRow();
    if (row <= 0) return;
    QListWidgetItem* item = list_widget->takeItem(row);
    list_widget->insertItem(row - 1, item);
    list_widget->setCurrentRow(row - 1);
    mark_modified();
}

void QuiltwickWindow::move_down() {
    const int row = list_widget->currentRow();
    if (row == -1 || row >= list_widget->count() - 1) return;
    QListWidgetItem* item = list_widget->takeItem(row);
    list_widget->insertItem(row + 1, item);
    list_widget->setCurrentRow(row + 1);
    mark_modified();
}

}  // namespace qw
