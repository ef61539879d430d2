// QuiltwickWindow: queue editing commands (add, transitions, durations, rotation,
// the context menu, copy and paste, removal, moving). Every command reads the
// queue model's entries, changes copies and puts them back through the model.
#include "ui/quiltwick_window.h"

#include "project/framing.h"
#include "session/project_session.h"
#include "project/transition_style.h"

#include "project/media_item.h"
#include "project/queue_entry.h"
#include "shell/log.h"
#include "ui/dialog_provider.h"
#include "session/edit_history.h"
#include "ui/image_duration_dialog.h"
#include "session/queue_model.h"
#include "ui/trim_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QListView>
#include <QActionGroup>
#include <QMenu>

#include <algorithm>

namespace qw {

namespace {

// Offered by add_video_clicked. "All Files" still allows other extensions, which the probe then
// checks.
const QString VIDEO_FILTER = QStringLiteral("Video Files (*.mp4 *.mov *.mkv *.avi);;All Files (*.*)");
const QString IMAGE_FILTER = QStringLiteral("Image Files (*.png *.jpg *.jpeg *.webp);;All Files (*.*)");

// Bounds of the duration prompts, in seconds.
constexpr double MIN_DURATION = 0.1;
// One hour, the upper bound for an image's display time in the prompts.
constexpr double MAX_IMAGE_DURATION = 3600.0;
// Upper bound of every transition-duration prompt.
constexpr double MAX_TRANSITION_DURATION = 10.0;

// Applied to each context menu built by build_context_menu.
QString context_menu_style_sheet() {
    return QStringLiteral(
        "QMenu { background-color: #2b2b2b; color: white; border: 1px solid #444444; }"
        "QMenu::item { padding: 6px 20px; }"
        "QMenu::item:selected { background-color: #0078d4; }"
        // Without this the white text above would make "Paste" before any Copy and
        // a video's information line look as usable as the other items.
        "QMenu::item:disabled { color: #888888; }");
}

// "Duration: 12.3s | FPS: 30 fps", with "Probing..." for what the probe has not given yet.
QString video_info_line(const QueueEntry& entry) {
    // The two halves are independent: a probed length with no frame rate yet shows "Probing..."
    // only after "FPS:".
    return QStringLiteral("Duration: ") +
           (entry.duration ? format_seconds(*entry.duration) + QStringLiteral("s") : QStringLiteral("Probing...")) +
           QStringLiteral(" | FPS: ") +
           (entry.frame_rate ? format_frame_rate(*entry.frame_rate) + QStringLiteral(" fps")
                             : QStringLiteral("Probing..."));
}

// The display name of a transition kind in its prompts.
QString transition_name(const QString& transition_type) {
    // Any other kind string, fade_in included, is shown as "Fade In".
    if (transition_type == transition_kind::fade_out) return QStringLiteral("Fade Out");
    if (transition_type == transition_kind::cross_fade) return QStringLiteral("Cross Fade");
    return QStringLiteral("Fade In");
}

}  // namespace

void QuiltwickWindow::set_dialog_provider(std::shared_ptr<DialogProvider> provider) {
    // Takes shared ownership and replaces any provider already set, including the lazily made
    // default.
    dialog_provider = std::move(provider);
}

DialogProvider& QuiltwickWindow::dialogs() {
    // The default Qt provider is created on first use only when none has been set, so setting one
    // before the first dialog means the default is never made.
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
    // All refused names go into one warning, and the remaining paths are still returned.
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
    // The history step covers the dialog and every append, so adding several videos undoes as one
    // step.
    const EditScope step(edit_history, QStringLiteral("Add Videos"));
    const QStringList files = only_regular_files(dialogs().get_open_file_names(
        this, QStringLiteral("Select Video Files"), folders.last_video, VIDEO_FILTER));
    for (const QString& path : files) {
        // The probe and the thumbnail are started right after each append, in order.
        queue_model->append(video_entry(path));  // its length is known once probed
        pre_cache_video_thumbnail(path);
        probe_video_duration(path);
    }
    // A cancelled or all-refused pick adds nothing, and leaves the folder and the modified flag
    // alone; update_ui still runs.
    if (!files.isEmpty()) {
        folders.last_video = QFileInfo(files.first()).absolutePath();
        settings.setValue(QStringLiteral("last_video_folder"), folders.last_video);
        mark_modified();
    }
    update_ui();
}

void QuiltwickWindow::add_image_clicked() {
    if (refuse_when_busy("Add Image")) return;
    const EditScope step(edit_history, QStringLiteral("Add Images"));
    const QStringList files = only_regular_files(dialogs().get_open_file_names(
        this, QStringLiteral("Select Image Files"), folders.last_image, IMAGE_FILTER));
    // Returning here avoids asking for a duration when there is nothing to add.
    if (files.isEmpty()) return;
    // One duration applies to every image picked, between 0.1 and 3600 seconds, with one decimal.
    const std::optional<double> duration =
        dialogs().get_double(this, QStringLiteral("Image Duration"),
                             QStringLiteral("Set display duration for the added image(s) (seconds):"),
                             DEFAULT_IMAGE_DURATION, MIN_DURATION, MAX_IMAGE_DURATION, 1);
    // Cancelling the duration adds none of the images.
    if (!duration) return;
    for (const QString& path : files) {
        queue_model->append(image_entry(path, *duration));
        pre_cache_image_in_background(path);  // images are not probed; decoding never holds up the window
    }
    // The folder remembered is that of the first file picked.
    folders.last_image = QFileInfo(files.first()).absolutePath();
    settings.setValue(QStringLiteral("last_image_folder"), folders.last_image);
    mark_modified();
    update_ui();
}

// Appends one entry and starts its background work, like the add commands, but opens no history
// step, marks nothing modified and remembers no folder.
void QuiltwickWindow::append_media_entry(const QString& path, bool is_video, double image_duration) {
    queue_model->append(is_video ? video_entry(path) : image_entry(path, image_duration));
    if (is_video) {
        pre_cache_video_thumbnail(path);
        probe_video_duration(path);
    } else {
        pre_cache_image_in_background(path);
    }
}

// ---- Transitions ----

namespace {

// The dialog title, the prompt text and the transition kind that insert_transition receives.
struct TransitionPrompt {
    QString title;
    QString label;
    QString type;
};

void prompt_transition(QuiltwickWindow& window, const TransitionPrompt& prompt) {
    const std::optional<double> duration = window.dialogs().get_double(
        &window, prompt.title, prompt.label, DEFAULT_TRANSITION_DURATION, MIN_DURATION, MAX_TRANSITION_DURATION, 1);
    // A cancelled prompt inserts nothing and opens no history step.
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
    const QList<int> selected = selected_rows();
    // After the last in selection order (ranges in the order they were made),
    // not the lowest row; at the end when nothing is selected.
    const int row = selected.isEmpty() ? queue_model->count() : selected.last() + 1;
    // With rows 5 and then 2 selected, in that order, the transition goes in at row 3.
    queue_model->insert(row, {transition_entry(transition_type, duration)});
    // The new transition alone ends up selected and current: "Set Duration..."
    // and Delete then act on it, not on the clip it was inserted after.
    select_row(row);
    mark_modified();
    update_ui();
}

// ---- Transitions over the whole queue ----

void QuiltwickWindow::cross_fade_between_all() {
    if (refuse_when_busy("Cross-fade Between All")) return;
    const EditScope step(edit_history, QStringLiteral("Cross-fade Between All"));
    // Every place where two clips or stills meet with no marker between them.
    QList<int> gaps;
    // A marker is anything that is not media. For example, [Video, Image, Transition, Video,
    // Video] gives gaps at rows 1 and 4.
    for (int row = 1; row < queue_model->count(); ++row)
        if (queue_model->at(row - 1).is_media() && queue_model->at(row).is_media()) gaps << row;
    if (gaps.isEmpty()) {
        status_label->setText(QStringLiteral("Every two neighbouring entries already have a transition between them."));
        return;
    }
    const std::optional<double> duration =
        dialogs().get_double(this, QStringLiteral("Cross-fade Between All"),
                             QStringLiteral("Set cross-fade duration (seconds):"), DEFAULT_TRANSITION_DURATION,
                             MIN_DURATION, MAX_TRANSITION_DURATION, 1);
    if (!duration) return;
    // Inserting from the last gap backwards keeps the earlier gap rows valid. Inserting at 4 first
    // leaves row 1 where it was.
    for (qsizetype k = gaps.size() - 1; k >= 0; --k)
        queue_model->insert(gaps[k], {transition_entry(transition_kind::cross_fade, *duration)});
    mark_modified();
    update_ui();
    // "Added 1 cross-fade." or "Added 2 cross-fades."
    status_label->setText(QStringLiteral("Added %1 cross-fade%2.").arg(gaps.size()).arg(gaps.size() == 1 ? "" : "s"));
}

void QuiltwickWindow::remove_all_transitions() {
    if (refuse_when_busy("Remove All Transitions")) return;
    const EditScope step(edit_history, QStringLiteral("Remove All Transitions"));
    QList<int> rows;
    for (int row = 0; row < queue_model->count(); ++row)
        if (queue_model->at(row).kind == QueueEntry::Kind::Transition) rows << row;
    if (rows.isEmpty()) {
        status_label->setText(QStringLiteral("The queue has no transitions."));
        return;
    }
    // All transition rows are removed in one call.
    queue_model->remove(rows);
    mark_modified();
    update_ui();
    update_image_preview();
    status_label->setText(
        QStringLiteral("Removed %1 transition%2.").arg(rows.size()).arg(rows.size() == 1 ? "" : "s"));
}

void QuiltwickWindow::set_entry_framing(int row, const QString& framing) {
    if (refuse_when_busy("Framing")) return;
    const EditScope step(edit_history, QStringLiteral("Framing"));
    // Bounds are checked after the history step opens; an invalid row changes nothing.
    if (row < 0 || row >= queue_model->count()) return;
    QueueEntry entry = queue_model->at(row);
    if (!entry.is_media()) return;
    // Any value that is not a known framing becomes empty, which means the entry follows the
    // project's framing.
    const QString value = is_framing(framing) ? framing : QString();
    // Choosing the current framing again marks nothing modified.
    if (entry.framing == value) return;
    entry.framing = value;
    queue_model->replace(row, entry);
    mark_modified();
    update_ui();
    update_image_preview();
}

void QuiltwickWindow::set_cross_fade_style(int row, const QString& style) {
    if (refuse_when_busy("Cross-Fade Style")) return;
    const EditScope step(edit_history, QStringLiteral("Cross-Fade Style"));
    if (row < 0 || row >= queue_model->count()) return;
    QueueEntry entry = queue_model->at(row);
    // Only cross-fade transitions have a style; any other row is left alone.
    if (entry.kind != QueueEntry::Kind::Transition || entry.transition_kind != transition_kind::cross_fade) return;
    // The dissolve is written as no style at all.
    const QString chosen = transition_style(style).value;
    const QString value = chosen == DISSOLVE_STYLE ? QString() : chosen;
    if (entry.transition_style == value) return;
    entry.transition_style = value;
    queue_model->replace(row, entry);
    mark_modified();
    update_ui();
    update_image_preview();  // the card names the style
}

// ---- Durations ----

void QuiltwickWindow::set_duration_clicked() {
    if (refuse_when_busy("Set Duration")) return;
    const QList<int> selected = selected_rows();
    if (selected.isEmpty()) return;
    // The first selected row decides. If it is a transition, only that transition is edited;
    // otherwise only the selected images are, and videos are ignored.
    if (queue_model->at(selected.first()).kind == QueueEntry::Kind::Transition) {
        edit_transition_duration(selected.first());
        return;
    }
    QList<int> images;
    for (const int row : selected)
        if (queue_model->at(row).kind == QueueEntry::Kind::Image) images.append(row);
    if (!images.isEmpty()) edit_durations(images);
}

void QuiltwickWindow::edit_durations(const QList<int>& rows) {
    const EditScope step(edit_history, QStringLiteral("Set Duration"));
    if (rows.isEmpty()) return;
    QStringList paths;
    for (const int row : rows) paths.append(queue_model->at(row).path.value_or(QString()));
    // A single row starts from its own duration, or the default when it has none; several rows
    // always start from the default.
    const double initial = rows.size() == 1 ? queue_model->at(rows.first()).duration.value_or(DEFAULT_IMAGE_DURATION)
                                            : DEFAULT_IMAGE_DURATION;

    ImageDurationDialog dialog(image_duration_label(paths), initial, this);
    if (dialogs().exec_dialog(dialog) != QDialog::Accepted) return;
    const double duration = dialog.value();
    for (const int row : rows) {
        // The dialog is modal, but a probe result may have come in meanwhile.
        if (row >= queue_model->count()) continue;
        QueueEntry entry = queue_model->at(row);
        // Only BareText rows are skipped here, so any other entry at that row gets the duration.
        if (entry.kind == QueueEntry::Kind::BareText) continue;
        entry.duration = duration;
        queue_model->replace(row, entry);
    }
    mark_modified();
    update_ui();
    update_image_preview();  // the time label shows the new length
}

void QuiltwickWindow::edit_transition_duration(int row) {
    const EditScope step(edit_history, QStringLiteral("Set Duration"));
    if (row < 0 || row >= queue_model->count()) return;
    QueueEntry entry = queue_model->at(row);
    // Only transitions are edited here; any other row changes nothing.
    if (entry.kind != QueueEntry::Kind::Transition) return;
    const QString name = transition_name(entry.transition_kind);
    const std::optional<double> duration = dialogs().get_double(
        this, QStringLiteral("Edit ") + name + QStringLiteral(" Duration"),
        QStringLiteral("Set duration for ") + name + QStringLiteral(" transition (seconds):"),
        entry.duration.value_or(DEFAULT_TRANSITION_DURATION), MIN_DURATION, MAX_TRANSITION_DURATION, 1);
    if (!duration) return;
    entry.duration = *duration;
    queue_model->replace(row, entry);
    mark_modified();
    update_ui();
    update_image_preview();  // the card and the time label show the new length
}

// ---- Rotation ----

namespace {

// Turns an image entry a quarter turn clockwise.
void advance_rotation(QueueModel& queue, int row) {
    // The entry is copied, turned and written back, so the model sees one replace per row.
    QueueEntry entry = queue.at(row);
    turn_clockwise(entry);
    queue.replace(row, entry);
}

}  // namespace

void QuiltwickWindow::rotate_image_clicked() {
    if (refuse_when_busy("Rotate")) return;
    const EditScope step(edit_history, QStringLiteral("Rotate"));
    QList<int> images;
    // Only image rows are turned; other selected entries are ignored. If there are none, nothing
    // is marked modified.
    for (const int row : selected_rows())
        if (queue_model->at(row).kind == QueueEntry::Kind::Image) images.append(row);
    if (images.isEmpty()) return;
    for (const int row : images) advance_rotation(*queue_model, row);
    mark_modified();
    // Only the preview is refreshed after rotating; update_ui is not called.
    update_image_preview();
}

void QuiltwickWindow::rotate_single_image(int row) {
    const EditScope step(edit_history, QStringLiteral("Rotate"));
    // Rejects rows out of range and rows that are not images.
    if (row < 0 || row >= queue_model->count() || queue_model->at(row).kind != QueueEntry::Kind::Image) return;
    advance_rotation(*queue_model, row);
    mark_modified();
    update_image_preview();
}

// ---- Trimming ----

void QuiltwickWindow::trim_video(int row) {
    if (refuse_when_busy("Trim")) return;
    if (row < 0 || row >= queue_model->count()) return;
    const QueueEntry before = queue_model->at(row);
    // The bounds are the clip's length: known once it is probed.
    if (before.kind != QueueEntry::Kind::Video || !before.duration || !before.path) return;
    // The history step opens only once the clip can actually be trimmed.
    const EditScope step(edit_history, QStringLiteral("Trim"));
    // The dialog is bounded by the probed length and starts from the current trim points.
    TrimDialog dialog(*before.path, *before.duration, before.trim_start, before.trim_end, this);
    if (dialogs().exec_dialog(dialog) != QDialog::Accepted) return;
    // The entry is followed by its row; one that changed meanwhile is left alone.
    if (row >= queue_model->count() || queue_model->at(row).path != before.path) return;
    QueueEntry entry = queue_model->at(row);
    const TrimPoints points = dialog.points();
    entry.trim_start = points.start;
    entry.trim_end = points.end;
    queue_model->replace(row, entry);
    mark_modified();
    update_ui();
    update_image_preview();
}

// Editing from the list goes through the same busy gate as the menu commands.
void QuiltwickWindow::on_item_double_clicked(const QModelIndex& index) {
    if (refuse_when_busy("editing an entry")) return;
    if (!index.isValid()) return;
    const QueueEntry::Kind kind = queue_model->at(index.row()).kind;
    // Images open the duration dialog, transitions the transition-duration prompt, videos the trim
    // dialog; any other kind does nothing.
    if (kind == QueueEntry::Kind::Image)
        edit_durations({index.row()});
    else if (kind == QueueEntry::Kind::Transition)
        edit_transition_duration(index.row());
    else if (kind == QueueEntry::Kind::Video)
        trim_video(index.row());
}

// ---- Context menu ----

std::unique_ptr<QMenu> QuiltwickWindow::build_context_menu(int row) {
    // A row of -1 means the click was on empty space below the entries.
    const bool on_entry = row >= 0 && row < queue_model->count();
    // BareText gets no menu at all, and show_context_menu then shows nothing.
    if (on_entry && queue_model->at(row).kind == QueueEntry::Kind::BareText) return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    menu->setStyleSheet(context_menu_style_sheet());

    if (on_entry) {
        QAction* copy = menu->addAction(QStringLiteral("Copy"));
        connect(copy, &QAction::triggered, this, &QuiltwickWindow::copy_items);
    }
    QAction* paste = menu->addAction(QStringLiteral("Paste"));
    paste->setEnabled(!copied_items.isEmpty());
    connect(paste, &QAction::triggered, this, &QuiltwickWindow::paste_items);
    // Empty space offers only Paste.
    if (!on_entry) return menu;
    menu->addSeparator();

    // The per-entry items act on the clicked entry alone, followed wherever
    // it moves; one that is gone meanwhile is left alone.
    const QPersistentModelIndex item(queue_model->index(row));
    // Turns a member that takes a row into a slot. The slot reads the row from the persistent
    // index when triggered, so the command follows moves.
    const auto on_item = [this, item](void (QuiltwickWindow::*command)(int)) {
        return [this, item, command] {
            if (item.isValid()) (this->*command)(item.row());
        };
    };
    // This reference is read only while the menu is being built; the slots never use it.
    const QueueEntry& entry = queue_model->at(row);
    if (entry.kind == QueueEntry::Kind::Image) {
        connect(menu->addAction(QStringLiteral("Set Duration...")), &QAction::triggered, this, [this, item] {
            if (item.isValid()) edit_durations({item.row()});
        });
        connect(menu->addAction(QStringLiteral("Rotate Clockwise")), &QAction::triggered, this,
                on_item(&QuiltwickWindow::rotate_single_image));
    } else if (entry.kind == QueueEntry::Kind::Transition) {
        connect(menu->addAction(QStringLiteral("Set Duration...")), &QAction::triggered, this,
                on_item(&QuiltwickWindow::edit_transition_duration));
        if (entry.transition_kind == transition_kind::cross_fade) {
            // How it blends: one tick, the current style.
            QMenu* styles = menu->addMenu(QStringLiteral("Style"));
            // The group makes the choices exclusive. It is parented to the submenu, so it goes
            // away with the menu.
            auto* one_of = new QActionGroup(styles);  // shown as a choice of one
            const QString current = transition_style(entry.transition_style).value;
            for (const TransitionStyle& style : transition_styles()) {
                QAction* choice = styles->addAction(style.name);
                choice->setCheckable(true);
                choice->setActionGroup(one_of);
                // An unset style and the dissolve both read as the dissolve, so one choice is
                // always ticked.
                choice->setChecked(style.value == current);
                connect(choice, &QAction::triggered, this, [this, item, value = style.value] {
                    if (item.isValid()) set_cross_fade_style(item.row(), value);
                });
            }
        }
    } else if (entry.kind == QueueEntry::Kind::Video) {
        menu->addAction(video_info_line(entry))->setEnabled(false);
        QAction* trim = menu->addAction(QStringLiteral("Trim..."));
        trim->setEnabled(entry.duration.has_value());  // bounded by the clip's probed length
        connect(trim, &QAction::triggered, this, on_item(&QuiltwickWindow::trim_video));
    } else {
        return menu;
    }
    if (entry.is_media()) {
        // Its own framing, or the project's (named, so the choice is plain).
        QMenu* framing_choices = menu->addMenu(QStringLiteral("Framing"));
        auto* one_of = new QActionGroup(framing_choices);
        // An unknown stored framing counts as empty, so "As the Project" is ticked for it.
        const QString own = is_framing(entry.framing) ? entry.framing : QString();
        const auto add_choice = [&](const QString& text, const QString& value) {
            QAction* choice = framing_choices->addAction(text);
            choice->setCheckable(true);
            choice->setChecked(own == value);
            choice->setActionGroup(one_of);
            connect(choice, &QAction::triggered, this, [this, item, value] {
                if (item.isValid()) set_entry_framing(item.row(), value);
            });
        };
        // The empty value stands for the project's framing, and the label names which framing that
        // currently is.
        add_choice(QStringLiteral("As the Project (") + framing_name(project_session_->framing()) + QLatin1Char(')'),
                   QString());
        for (const Framing& framing : framings()) add_choice(framing.name, framing.value);
    }
    menu->addSeparator();
    // Remove is the last item for images, transitions and videos.
    connect(menu->addAction(QStringLiteral("Remove")), &QAction::triggered, this,
            on_item(&QuiltwickWindow::remove_single_item));
    return menu;
}

void QuiltwickWindow::show_context_menu(const QPoint& pos) {
    const QModelIndex index = queue_view->indexAt(pos);
    // A right-click on an unselected entry selects it alone; on a selected
    // entry the whole selection stays.
    if (index.isValid() && !queue_view->selectionModel()->isSelected(index)) select_row(index.row());
    // An empty-space click passes -1.
    const std::unique_ptr<QMenu> menu = build_context_menu(index.isValid() ? index.row() : -1);
    if (!menu) return;
    // pos is in viewport coordinates, so it is mapped from the viewport to place the menu at the
    // cursor.
    dialogs().exec_menu(*menu, queue_view->viewport()->mapToGlobal(pos));
}

// ---- Copy and paste ----

void QuiltwickWindow::copy_items() {
    const QList<int> selected = selected_rows(true);
    // An empty selection keeps the earlier copy, so Paste still works.
    if (selected.isEmpty()) return;
    copied_items.clear();
    // Entries are stored by value, so later edits to the queue do not change what is pasted.
    // BareText rows are left out.
    for (const int row : selected)
        if (queue_model->at(row).kind != QueueEntry::Kind::BareText) copied_items.append(queue_model->at(row));
}

void QuiltwickWindow::paste_items() {
    if (refuse_when_busy("Paste")) return;
    // The step is named from the number of copied entries.
    const EditScope step(edit_history, QStringLiteral("Paste ") + entry_count_text(int(copied_items.size())));
    if (copied_items.isEmpty()) return;
    // After the last selected entry, or at the end.
    const QList<int> selected = selected_rows(true);
    // Pasted entries go after the last selected row, or at the end.
    const int first = selected.isEmpty() ? queue_model->count() : selected.last() + 1;
    queue_view->clearSelection();
    queue_model->insert(first, copied_items);
    // The pasted entries stand together: selected as one range, so the selection
    // handling runs once rather than once per entry (quadratic on long pastes).
    queue_view->selectionModel()->select(
        QItemSelection(queue_model->index(first), queue_model->index(first + int(copied_items.size()) - 1)),
        QItemSelectionModel::Select);
    mark_modified();
    update_ui();
}

// ---- Removing and moving ----

void QuiltwickWindow::remove_videos() {
    if (refuse_when_busy("Remove")) return;
    // Every selected entry is removed, of any kind, in one remove call.
    const QList<int> selected = selected_rows();
    if (selected.isEmpty()) return;
    // The history step opens only when there is something to remove.
    const EditScope step(edit_history, QStringLiteral("Remove ") + entry_count_text(int(selected.size())));
    // One selection change for the whole removal, rather than one per removed entry.
    queue_view->clearSelection();
    queue_model->remove(selected);
    mark_modified();
    update_ui();
}

void QuiltwickWindow::remove_single_item(int row) {
    if (refuse_when_busy("Remove")) return;
    // Rows out of range are ignored.
    if (row < 0 || row >= queue_model->count()) return;
    const EditScope step(edit_history, QStringLiteral("Remove ") + entry_count_text(1));
    queue_model->remove({row});
    mark_modified();
    update_ui();
}

void QuiltwickWindow::move_up() {
    if (refuse_when_busy("Move Up")) return;
    const EditScope step(edit_history, QStringLiteral("Move Up"));
    // Acts on the current row only, not on the whole selection. Row 0 and -1 (no current row) do
    // nothing.
    const int row = queue_view->currentIndex().row();
    if (row <= 0) return;
    // The row is moved to just above its old place.
    queue_model->moveRow({}, row, {}, row - 1);
    select_row(row - 1);
    mark_modified();
}

void QuiltwickWindow::move_down() {
    if (refuse_when_busy("Move Down")) return;
    const EditScope step(edit_history, QStringLiteral("Move Down"));
    const int row = queue_view->currentIndex().row();
    // Nothing happens with no current row or on the last row.
    if (row == -1 || row >= queue_model->count() - 1) return;
    // Qt's destination is the row before which the moved row goes, counted before the move: row 3
    // moves before 5 and lands at 4.
    queue_model->moveRow({}, row, {}, row + 2);
    select_row(row + 1);
    // Like move_up, this does not call update_ui.
    mark_modified();
}

}  // namespace qw
