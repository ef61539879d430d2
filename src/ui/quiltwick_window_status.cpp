// QuiltwickWindow: entry display, the status line and button states, and what a
// new selection does to the player and the preview.
#include "ui/quiltwick_window.h"

#include "ui/preview_pane.h"

#include "session/project_session.h"

#include "project/media_item.h"
#include "project/queue_entry.h"
#include "project/queue_summary.h"
#include "session/queue_model.h"
#include "session/media_follower.h"
#include "session/stitch_controller.h"
#include "session/recovery_keeper.h"
#include "session/whole_video_controller.h"
#include "ui/styles.h"
#include "ui/video_frame_view.h"

#include <QFileInfo>
#include <QLabel>
#include <QItemSelectionModel>
#include <QListView>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>

#include <algorithm>

namespace qw {

// Collects the window's folders, settings and current state under fixed string keys; copied items
// are turned into records one by one, and the two underscore-prefixed loading and saving flags are
// read from the gate's activity at the moment of the call.
QVariantMap QuiltwickWindow::session() const {
    QVariantList copied;
    for (const QueueEntry& entry : copied_items) copied.append(queue_entry_record(entry));
    return {
        {QStringLiteral("working_dir"), folders.working},
        {QStringLiteral("output_dir"), folders.output},
        {QStringLiteral("cache_dir"), folders.cache},
        {QStringLiteral("last_video_folder"), folders.last_video},
        {QStringLiteral("last_image_folder"), folders.last_image},
        {QStringLiteral("last_project_open_folder"), folders.last_project_open},
        {QStringLiteral("last_project_save_folder"), folders.last_project_save},
        {QStringLiteral("last_output_folder"), folders.last_output},
        {QStringLiteral("last_audio_folder"), folders.last_audio},
        {QStringLiteral("current_project_path"), project_session_->project_path()},
        {QStringLiteral("autoplay_on_load"), preview_pane->autoplay_on_load()},
        {QStringLiteral("last_temp_stitched_file"), stitch_controller_->temporary_file()},
        {QStringLiteral("last_output_file"), stitch_controller_->output_file()},
        {QStringLiteral("recent_projects"), recent_projects},
        {QStringLiteral("copied_items"), copied},
        {QStringLiteral("current_frame_rate"), project_session_->frame_rate()},
        {QStringLiteral("saved_volume"), preview_pane->saved_volume()},
        {QStringLiteral("pre_mute_volume"), pre_mute_volume},
        {QStringLiteral("_is_loading_project"), gate_->current() == Activity::Loading},
        {QStringLiteral("_is_saving_project"), gate_->current() == Activity::Saving},
        {QStringLiteral("_pending_update_version"), _pending_update.version},
        {QStringLiteral("_pending_update_url"), _pending_update.url},
        {QStringLiteral("_pending_update_notes"), _pending_update.notes},
    };
}

// One row per selected index, in the selection model's order unless `sorted` is set: selecting row
// 5 and then row 2 gives [5, 2], or [2, 5] when sorted ascending.
QList<int> QuiltwickWindow::selected_rows(bool sorted) const {
    QList<int> rows;
    const QModelIndexList selected = queue_view->selectionModel()->selectedIndexes();
    rows.reserve(selected.size());
    for (const QModelIndex& index : selected) rows.append(index.row());
    if (sorted) std::sort(rows.begin(), rows.end());
    return rows;
}

// ClearAndSelect drops any earlier selection, so `row` ends up as both the current index and the
// only selected row.
void QuiltwickWindow::select_row(int row) {
    queue_view->selectionModel()->setCurrentIndex(queue_model->index(row), QItemSelectionModel::ClearAndSelect);
}

// Recomputes every button and the status line from the queue, the stitch controller, the media
// follower and the recovery keeper. It needs no arguments, so any of them can call it after a
// change.
void QuiltwickWindow::update_ui() {
    const QList<QueueEntry>& entries = queue_model->entries();
    btn_stitch->setText(QStringLiteral("Stitch Media"));
    btn_stitch->setStyleSheet(styles::stitch_button_style_sheet(QStringLiteral("6px 12px")));
    // Stitching needs at least two entries: with one entry the button is disabled.
    btn_stitch->setEnabled(entries.size() > 1);
    const QString stitched = stitch_controller_->temporary_file();
    // The path alone is not enough: the file must still exist on disk.
    btn_save_video->setEnabled(!stitched.isEmpty() && QFileInfo::exists(stitched));
    status_label->setText(queue_status_text(entries));
    // The status text is set in order of rising precedence. The queue summary comes first; an
    // unreadable-media notice replaces it, or else an out-of-date stitch adds a sentence to it; a
    // recovery notice replaces whatever is there.
    const QString unreadable = media_follower_->unreadable_status_text();
    if (!unreadable.isEmpty())
        status_label->setText(unreadable);
    else if (stitch_controller_->is_out_of_date())
        status_label->setText(queue_status_text(entries) +
                              QStringLiteral(" The stitched video was made before your last changes."));
    // Unsaved work that a crash would lose comes first.
    const QString recovery_notice = recovery_ ? recovery_->notice() : QString();
    // `recovery_` is checked for null because update_ui may run before init_recovery has built the
    // keeper.
    if (!recovery_notice.isEmpty()) status_label->setText(recovery_notice);
    QList<QueueEntry> selected;
    for (const int row : selected_rows()) selected.append(queue_model->at(row));
    // Duration and rotation are enabled only when selection_actions allows them for the selected
    // entries.
    const SelectionActions actions = selection_actions(selected);
    btn_duration->setEnabled(actions.set_duration);
    btn_rotate->setEnabled(actions.rotate);
    update_idle_transport();
    // A refresh during a stitch (a probe result, say) keeps the running state.
    if (!gate_->is_idle()) apply_activity();
}

// Changes the transport only when the window is idle, nothing is selected, no source is loaded,
// and the whole-video controller exists but is not playing. Otherwise the state set elsewhere
// stays.
void QuiltwickWindow::update_idle_transport() {
    // With nothing selected and nothing loaded, Play plays the whole queue once it holds media.
    if (!gate_->is_idle() || !selected_rows().isEmpty() || !preview_pane->source().isEmpty() || !whole_video_ ||
        whole_video_->is_active())
        return;
    const QList<QueueEntry>& entries = queue_model->entries();
    const bool has_media =
        std::any_of(entries.cbegin(), entries.cend(), [](const QueueEntry& entry) { return entry.is_media(); });
    // Play is offered if any entry is media or a stitched result can be replayed, for example a
    // queue holding only bare text and no stitched video gets no Play.
    preview_pane->set_transport(has_media || !stitched_result_to_replay().isEmpty(), false);
}

// update_ui runs first, so the buttons reflect the new selection before the preview is changed.
void QuiltwickWindow::handle_selection_changed() {
    const QList<int> selected = selected_rows();
    update_ui();
    // The whole video stays: a row shows where its entry begins.
    if (whole_video_ && whole_video_->is_active()) {
        // While the whole video plays, only a single selected row moves the view; no selection or
        // several selected rows change nothing further.
        if (selected.size() == 1) whole_video_->show_row(selected.first());
        return;
    }
    // Every change of the selection ends any playback.
    ensure_media_player();
    preview_pane->release();

    // No selection or several rows: show the stitched video if one can be replayed, or else the
    // placeholder.
    if (selected.size() != 1) {
        const bool can_replay = !stitched_result_to_replay().isEmpty();
        if (can_replay) preview_pane->show_video_page();
        else preview_pane->show_placeholder();
        preview_pane->set_transport(can_replay, false);
        // Without a stitched video, Play plays the whole queue.
        update_idle_transport();
        preview_pane->set_time_text(can_replay ? replay_text() : QStringLiteral("00:00 / 00:00"));
        return;
    }

    const QueueEntry& entry = queue_model->at(selected.first());
    // A bare text entry has already had its playback released, and then gets no page or transport
    // change.
    if (entry.kind == QueueEntry::Kind::BareText) return;
    preview_pane->show_picture_page();
    update_image_preview();
    // Playback starts only when the user presses play. Images, transitions and
    // records of unknown type do not play; update_image_preview has put what
    // they are and their length in the time label.
    const bool video = entry.kind == QueueEntry::Kind::Video;
    // Only a video entry gets Play, and its time restarts at zero until playback begins.
    preview_pane->set_transport(video, false);
    if (video) preview_pane->set_time_text(QStringLiteral("00:00 / 00:00"));
}

}  // namespace qw
