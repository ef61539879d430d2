// QuiltwickWindow: starting, cancelling and finishing a stitch, saving the
// result, the frame-rate checks, and the files the queue cannot read.
#include "ui/quiltwick_window.h"

#include <QShortcut>

#include "session/project_file_controller.h"

#include "session/project_session.h"
#include "session/media_follower.h"
#include "session/stitch_controller.h"
#include "ui/preview_pane.h"

#include "media/media_jobs.h"
#include "project/media_item.h"
#include "project/output_options.h"
#include "project/project_file.h"
#include "project/queue_entry.h"
#include "shell/log.h"
#include "stitch/onepass_plan.h"
#include "stitch/output_file.h"
#include "stitch/stitch_worker.h"
#include "ui/dialog_provider.h"
#include "session/queue_model.h"
#include "ui/save_target.h"
#include "ui/styles.h"
#include "ui/video_frame_view.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

namespace qw {

namespace {

// The stitch button's label for as long as a stitch runs; apply_activity sets it and switches it
// back through update_ui once the gate is idle.
const QString CANCEL_TEXT = QStringLiteral("Cancel Stitch");

// The button style used whenever the stitch button acts as a cancel button, during a stitch or a
// stalled save; its disabled rule covers the time after a cancel was asked for, when the button
// stays visible but greyed out.
QString running_style_sheet() {
    return QStringLiteral(R"(
QPushButton { background-color: #d83b01; color: #ffffff; font-weight: bold; border: 1px solid #a80000; border-radius: 4px; padding: 6px 12px; }
QPushButton:hover { background-color: #a80000; border-color: #ff3333; }
QPushButton:pressed { background-color: #7b0000; border-color: #a80000; }
QPushButton:disabled { background-color: #2b2b2b; color: #555555; border: 1px solid #444444; }
)");
}

// A modal box run through the window's dialog provider; the button pressed, or
// NoButton when the box was closed some other way.
QMessageBox::StandardButton show_box(QWidget* parent, DialogProvider& dialogs, QMessageBox::Icon icon,
                                     const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                     QMessageBox::StandardButton default_button = QMessageBox::NoButton) {
    QMessageBox box(icon, title, text, buttons, parent);
    if (default_button != QMessageBox::NoButton) box.setDefaultButton(default_button);
    dialogs.exec_dialog(box);
    return box.clickedButton() ? box.standardButton(box.clickedButton()) : QMessageBox::NoButton;
}

void log_error_trace(const QString& message, const QString& what) {
    // log_exception takes an exception_ptr, so the plain error text is wrapped in a runtime_error
    // to be logged the same way as a caught exception.
    log_exception(LogLevel::Error, message, std::make_exception_ptr(std::runtime_error(what.toStdString())));
}

}  // namespace

// ---- What the activity allows ----

// One rule for every control: while a stitch reads the queue's files and
// settings nothing may change them (the player, too, would compete for the
// files); while a save rewrites them the whole window waits.
void QuiltwickWindow::update_refusal_shortcuts() {
    // A command's keys pressed while it waits say so on the status line: the
    // disabled action itself would ignore them without a word.
    const std::pair<QAction*, CommandGroup> commands[] = {
        {action_new_project, CommandGroup::ProjectFiles}, {action_open_project, CommandGroup::ProjectFiles},
        {action_save_project, CommandGroup::ProjectFiles}, {action_save_project_as, CommandGroup::ProjectFiles},
        {delete_action, CommandGroup::Editing},           {paste_action, CommandGroup::Editing},
        {action_undo, CommandGroup::Editing},             {action_redo, CommandGroup::Editing},
        {action_add_video, CommandGroup::Editing},        {action_add_image, CommandGroup::Editing},
    };
    // Each listed action that has keys gets one refusal shortcut, made on the first call and kept
    // in refusal_shortcuts_ for later calls; actions that are null or have no keys are skipped.
    for (const auto& [action, group] : commands) {
        if (!action || action->shortcuts().isEmpty()) continue;
        // A reference into the map, so the shortcut created below is stored under its action and
        // found again on the next call.
        QShortcut*& refusal = refusal_shortcuts_[action];
        if (!refusal) {
            // Parented to the window so Qt deletes it with the window; WindowShortcut lets the
            // keys work wherever the focus is inside the window.
            refusal = new QShortcut(this);
            refusal->setContext(Qt::WindowShortcut);
            // Structured bindings cannot be captured directly before C++20, hence the
            // init-captures copying the action pointer and its group.
            connect(refusal, &QShortcut::activated, this, [this, action = action, group = group] {
                // The shown name is built from the action's text: "&Save Project..." loses its
                // ampersand and dots and becomes "Save Project".
                QString name = action->text();
                name.remove(QLatin1Char('&'));
                if (name.endsWith(QLatin1String("..."))) name.chop(3);
                // "Undo Add Video" and the like: the command is its first word.
                if (action == action_undo || action == action_redo) name = name.section(QLatin1Char(' '), 0, 0);
                // The cleaned name and the action's group go to refuse_when_busy, which decides
                // what to say about the refused command.
                refuse_when_busy(qPrintable(name), group);
            });
        }
        // The keys are copied on every call, so a shortcut later changed on the action carries
        // over to its refusal twin.
        refusal->setKeys(action->shortcuts());
        // Live only while the gate blocks the group and the action itself is disabled: if both
        // were enabled on the same keys in one window, Qt would see an ambiguous shortcut and run
        // neither.
        refusal->setEnabled(!gate_->allows(group) && !action->isEnabled());
    }
}

// Turns the gate's current activity into widget states; called before the window is fully built,
// so it returns until the central widget and the stitch button exist.
void QuiltwickWindow::apply_activity() {
    if (!centralWidget() || !btn_stitch) return;  // still being built
    const Activity now = gate_->current();
    const bool stitching = now == Activity::Stitching;
    const bool saving = now == Activity::Saving;
    // The permissions come from the gate rather than from the activity, so the rule for which
    // activity blocks what lives in one place.
    const bool editing = gate_->allows(CommandGroup::Editing);
    const bool files = gate_->allows(CommandGroup::ProjectFiles);

    // A save that stopped making progress can be left behind from its button.
    const bool stalled_save = saving && project_files_ && project_files_->save_stalled();
    centralWidget()->setEnabled(!saving || stalled_save);
    // The top bar stays disabled for the whole save, stalled or not; only the central area reopens
    // for a stalled save.
    top_bar->setEnabled(!saving);
    // Project-file commands follow the ProjectFiles permission; a null action is skipped.
    for (QAction* action : {action_new_project, action_open_project, action_save_project, action_save_project_as,
                            action_delete_project, action_save, action_save_as})
        if (action) action->setEnabled(files);
    if (recent_menu) recent_menu->setEnabled(files);
    // Queue-editing commands and widgets follow the Editing permission, so they turn off for a
    // stitch as well as a save.
    for (QAction* action : {btn_add_video, btn_add_image, action_add_video, action_add_image, action_cross_fade_all,
                            action_remove_transitions, btn_remove, paste_action, delete_action})
        if (action) action->setEnabled(editing);
    for (QWidget* widget : std::initializer_list<QWidget*>{btn_up, btn_down, btn_fade_in, btn_fade_out, btn_cross_fade,
                                                           soundtrack_panel, overlay_panel, queue_view})
        if (widget) widget->setEnabled(editing);
    custom_set_enabled(editing);
    // The preview is locked only for a stitch, not for a save.
    preview_pane->lock_for_stitch(stitching);
    // Must come after the enabled states above: the refusal shortcuts read action->isEnabled() to
    // decide whether they are live.
    update_refusal_shortcuts();
    sync_button_commands();

    // During a stitch the button turns into Cancel Stitch, and once a cancel is pending it is
    // disabled so a second click cannot ask again.
    if (stitching) {
        btn_stitch->setText(CANCEL_TEXT);
        btn_stitch->setStyleSheet(running_style_sheet());
        btn_stitch->setEnabled(!gate_->cancelling());
        for (QWidget* widget : std::initializer_list<QWidget*>{btn_duration, btn_rotate, btn_save_video})
            widget->setEnabled(false);
        // While cancelling, the status line keeps the waiting message; step_changed below leaves
        // it alone in that case.
        status_label->setText(gate_->cancelling() ? QStringLiteral("Cancelling stitch... Please wait.")
                                                  : stitch_controller_->status_text());
    } else if (stalled_save) {
        btn_stitch->setText(QStringLiteral("Cancel Save"));
        btn_stitch->setStyleSheet(running_style_sheet());
        btn_stitch->setEnabled(true);
        for (QWidget* widget : std::initializer_list<QWidget*>{btn_duration, btn_rotate, btn_save_video})
            widget->setEnabled(false);
        preview_pane->set_transport(false, false);
    } else if (now == Activity::Idle) {
        update_ui();  // the buttons that depend on the queue and the selection
    }
    // Disabling a widget that has the focus moves the focus elsewhere, so it is put back after all
    // the enabled changes.
    keep_keyboard_focus();
}

// ---- The controller ----

void QuiltwickWindow::make_stitch_controller() {
    // Parented to the window, sharing the project session and the gate; it must be made before the
    // stitch widgets are used in the handlers below.
    stitch_controller_ = new StitchController(*project_session_, *gate_, this);
    stitch_controller_->setObjectName(QStringLiteral("stitch_controller"));
    // The widgets exist by the time a stitch reports (they are built right after).
    connect(stitch_controller_, &StitchController::progress, this, [this](int percent) {
        progress_bar->setValue(percent);
    });
    // Step changes are ignored once a cancel is pending, so the "Cancelling stitch..." text set by
    // apply_activity is not overwritten.
    connect(stitch_controller_, &StitchController::step_changed, this, [this] {
        if (gate_->current() == Activity::Stitching && !gate_->cancelling())
            status_label->setText(stitch_controller_->status_text());
    });
    // The finished signal's JobResult is unpacked into outcome and message for on_stitch_finished.
    connect(stitch_controller_, &StitchController::finished, this,
            [this](const JobResult& result) { on_stitch_finished(result.outcome, result.message); });
    connect(stitch_controller_, &StitchController::state_changed, this, &QuiltwickWindow::show_stitch_result_state);
}

// Run on every state change of the controller: refreshes the Save Video tooltip, the idle buttons
// and the replay label; it returns while the window is still being built.
void QuiltwickWindow::show_stitch_result_state() {
    if (!btn_save_video || !preview_pane) return;  // still being built
    const bool out_of_date = stitch_controller_->is_out_of_date();
    btn_save_video->setToolTip(out_of_date ? QStringLiteral("Saves the stitched video, which was made before your "
                                                            "last changes and does not show them.")
                                           : QString());
    // The status line's note and Save Video.
    if (gate_->is_idle()) update_ui();
    // The replay offer, when it is on show.
    if (selected_rows().size() != 1 && preview_pane->time_text().startsWith(QLatin1String("Replay Stitched Video")))
        preview_pane->set_time_text(replay_text());
}

// Empty when there is no output file or it is no longer on disk; callers treat empty as "nothing
// to replay".
QString QuiltwickWindow::stitched_result_to_replay() const {
    const QString file = stitch_controller_->output_file();
    return !file.isEmpty() && QFileInfo::exists(file) ? file : QString();
}

QString QuiltwickWindow::replay_text() const {
    return stitch_controller_->is_out_of_date() ? QStringLiteral("Replay Stitched Video (out of date)")
                                                : QStringLiteral("Replay Stitched Video");
}

// ---- Starting ----

void QuiltwickWindow::stitch_videos() {
    // The same button starts a stitch, cancels a running one, or cancels a stalled save, depending
    // on the gate and the save state.
    if (gate_->current() == Activity::Stitching) {
        // The second click of a double-click lands on "Cancel Stitch": a
        // stitch is not cancelled in its first half second.
        if (stitch_started_.isValid() && stitch_started_.elapsed() < STITCH_CANCEL_GRACE_MS) {
            log_info("Cancel ignored: the stitch started %s ms ago", stitch_started_.elapsed());
            return;
        }
        cancel_stitch();
        return;
    }
    // cancel_save is expected to report true only when it acted on a save; the click is then spent
    // and nothing is stitched.
    if (project_files_->cancel_save()) return;  // the button was "Cancel Save"
    // refuse_when_busy answers true when the gate blocks the command, and the stitch does not
    // start.
    if (refuse_when_busy("Stitch Media")) return;
    // At least two queue entries are needed; one or zero entries only shows the warning.
    if (queue_model->count() < 2) {
        show_box(this, dialogs(), QMessageBox::Warning, QStringLiteral("Not Enough Media"),
                 QStringLiteral("Please add at least 2 files to stitch."));
        return;
    }
    // Refused up front: such a file would fail the stitch midway.
    const QStringList unreadable = media_follower_->unreadable_queue_files();
    if (!unreadable.isEmpty()) {
        show_box(this, dialogs(), QMessageBox::Warning, QStringLiteral("Unreadable Media"),
                 QStringLiteral("These files cannot be read and cannot be stitched:\n\n") +
                     unreadable.join(QLatin1Char('\n')) +
                     QStringLiteral("\n\nRemove or replace them, then stitch again."));
        return;
    }
    // A soundtrack that cannot be read is left out of the render: said first.
    if (const QString& track = project_session_->audio_track().path; !track.isEmpty()) {
        if (const QString why = soundtrack_problem(track); !why.isEmpty()) {
            // No is the default, and any answer but Yes, including closing the box, stops the
            // stitch.
            const auto answer = show_box(
                this, dialogs(), QMessageBox::Warning, QStringLiteral("Soundtrack Missing"),
                QStringLiteral("The soundtrack %1 cannot be used: %2.\n\nStitch without it?")
                    .arg(QDir::toNativeSeparators(track), why),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer != QMessageBox::Yes) return;
        }
    }

    // The preview lets go of its media before the stitch, so the player does not compete with the
    // stitch for the queue's files.
    preview_pane->release();

    const QList<QueueEntry>& entries = queue_model->entries();

    // A set holds each distinct rate once: clips at 30, 30 and 25 fps give {25, 30}, two rates,
    // and the mixed-rates question; clips at 30 and 30 give {30}.
    const std::set<double> rates = video_rates(entries);
    if (rates.size() > 1) {
        const auto answer = show_box(
            this, dialogs(), QMessageBox::Warning, QStringLiteral("Mixed Frame Rates Warning"),
            QStringLiteral("The media queue contains video files with different frame rates (") + rates_text(rates) +
                QStringLiteral(").\n\nStitching videos with mixed frame rates may result in choppy playback.\n\n"
                               "Do you want to continue stitching anyway?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::No) return;
    } else if (rates.size() == 1 && *rates.begin() != project_session_->frame_rate()) {
        const QString current = QString::number(project_session_->frame_rate());
        const auto answer = show_box(
            this, dialogs(), QMessageBox::Question, QStringLiteral("Frame Rate Mismatch"),
            QStringLiteral("The uploaded video frame rate (") + rate_text(*rates.begin()) +
                QStringLiteral(" fps) does not match the configured output frame rate (") + current +
                QStringLiteral(" fps).\n\nYou risk choppy playback when stitched. You can change the stitched "
                               "frame rate in the Hamburger menu.\n\nDo you want to proceed with stitching at ") +
                current + QStringLiteral(" fps?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::No) return;
    }

    // Both options are read from the settings at each start, so a menu change applies to the next
    // stitch.
    StitchOptions options;
    // "Even Loudness (-14 LUFS)" and "Fast Stitch (single pass)" in the main menu; off by default.
    options.even_loudness = settings.value(QLatin1String(kEvenLoudnessSettingsKey), false).toBool();
    options.fast_stitch = settings.value(QLatin1String(kFastStitchSettingsKey), false).toBool();
    QString error;
    // The clock starts before start() so the cancel grace period is counted from this click.
    stitch_started_.start();
    if (!stitch_controller_->start(options, &error)) {
        show_box(this, dialogs(), QMessageBox::Critical, QStringLiteral("Error"),
                 QStringLiteral("Failed to create temporary file:\n") + error);
        return;
    }
    // The progress bar is reset and shown only after the controller has accepted the start.
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    progress_bar->setVisible(true);
}

void QuiltwickWindow::cancel_stitch() { stitch_controller_->cancel(); }

// ---- The result ----

// The controller has settled the files and the gate by now: what is left is
// showing the outcome.
void QuiltwickWindow::on_stitch_finished(StitchOutcome outcome, const QString& message) {
    const bool success = outcome == StitchOutcome::Succeeded;
    // The bar is hidden and the idle buttons refreshed first, for every outcome.
    progress_bar->hide();
    update_ui();

    if (success) {
        // The result is loaded into the preview only if its file still exists.
        const QString result = stitched_result_to_replay();
        if (!result.isEmpty()) {
            // Signals of the selection model are held back while the selection is cleared, so
            // nothing reacting to a selection change runs before the result is loaded.
            const QSignalBlocker quiet(queue_view->selectionModel());
            queue_view->clearSelection();
            // The view normally repaints on the selection model's signals, which are blocked here,
            // so the viewport is repainted by hand.
            queue_view->viewport()->update();
            ensure_media_player();
            preview_pane->load(result, true);
        }
        // Called again after loading, since the preview now holds the result and the buttons
        // depend on it.
        update_ui();
        status_label->setText(QStringLiteral("Stitching completed successfully. Preview active."));
    } else {
        QString result_text;
        // A cancel only sets the status; a failure also shows the controller's message in an error
        // box.
        if (outcome == StitchOutcome::Cancelled) {
            result_text = QStringLiteral("Stitching cancelled.");
            status_label->setText(result_text);
        } else {
            result_text = QStringLiteral("Stitching failed.");
            status_label->setText(result_text);
            show_box(this, dialogs(), QMessageBox::Critical, QStringLiteral("Error"), message);
        }
        // handle_selection_changed may write its own status text, so the result text is set again
        // right after it.
        handle_selection_changed();
        status_label->setText(result_text);
    }

}

void QuiltwickWindow::take_stitched_result(const QString& file) { stitch_controller_->take_result(file); }

void QuiltwickWindow::forget_stitched_result() {
    // forget_result returns false when there was nothing to forget, and nothing on screen changes.
    if (!stitch_controller_->forget_result()) return;
    if (gate_->current() == Activity::Stitching) return;  // the running stitch's state stays on show
    // "Replay Stitched Video", the play button and Save Video go with it.
    if (selected_rows().size() != 1) handle_selection_changed();
    else update_ui();
}

// ---- Saving ----

void QuiltwickWindow::save_stitched_video() { save_stitched_video_as(true); }

// ask_when_out_of_date is false on the close path, whose box already said the video is out of
// date; returns true only when the copy was written.
bool QuiltwickWindow::save_stitched_video_as(bool ask_when_out_of_date) {
    const QString source = stitch_controller_->result_file();
    // The file is checked on disk too: a result whose file has gone cannot be saved.
    if (source.isEmpty() || !QFileInfo::exists(source)) {
        show_box(this, dialogs(), QMessageBox::Warning, QStringLiteral("No Video"),
                 QStringLiteral("There is no stitched video to save."));
        return false;
    }
    // Saving stays allowed, but never as if it matched the queue.
    if (ask_when_out_of_date && stitch_controller_->is_out_of_date()) {
        const auto answer =
            show_box(this, dialogs(), QMessageBox::Question, QStringLiteral("Video Out of Date"),
                     QStringLiteral("The stitched video was made before your last changes, so it does not show "
                                    "them.\n\nSave it anyway?"),
                     QMessageBox::Save | QMessageBox::Cancel, QMessageBox::Save);
        if (answer != QMessageBox::Save) return false;
    }
    // The last output folder is created first because it is the dialog's starting folder; failing
    // that, the save stops with only a log line.
    if (!QDir().mkpath(folders.last_output)) {
        log_error("Could not create the output folder %s", folders.last_output);
        return false;
    }
    // The proposed name follows the project: a project at "Trip.v2.proj" proposes "Trip.v2.mp4",
    // and an unsaved project proposes "stitched_output.mp4".
    const QString name = project_session_->project_path().isEmpty()
                             ? QStringLiteral("stitched_output.mp4")
                             : QFileInfo(project_session_->project_path()).completeBaseName() + QStringLiteral(".mp4");
    const QString target = with_file_extension(dialogs().get_save_file_name(this, QStringLiteral("Save Stitched Video"),
                                                                            QDir(folders.last_output).filePath(name),
                                                                            QStringLiteral("MP4 Video (*.mp4)")),
                                               QStringLiteral(".mp4"));
    // An empty target means the file dialog was cancelled.
    if (target.isEmpty()) return false;

    // Never over one of the queue's own files (or the soundtrack): that would destroy it.
    QStringList inputs;
    // The inputs are every media entry that has a path, plus the soundtrack; output_conflict
    // returns the input the target would overwrite, or empty when none.
    for (const QueueEntry& entry : queue_model->entries())
        if (entry.path && entry.is_media()) inputs.append(*entry.path);
    if (const QString& track = project_session_->audio_track().path; !track.isEmpty()) inputs.append(track);
    const QString conflict = output_conflict(target, inputs);
    if (!conflict.isEmpty()) {
        show_box(this, dialogs(), QMessageBox::Critical, QStringLiteral("Save Error"),
                 QStringLiteral("Failed to save video:\n") +
                     QStringLiteral("%1 is one of the files being stitched; choose another name.")
                         .arg(QDir::toNativeSeparators(conflict)));
        return false;
    }
    // A file that is there is replaced only when the user says so.
    if (confirm_save_target(this, dialogs(), QStringLiteral("Save Stitched Video"), target, QStringLiteral(".mp4")).isEmpty())
        return false;

    // The player lets go of its file before the copy, in case it holds the source or the target.
    preview_pane->release();
    QString error;
    if (!stitch_controller_->save_copy(target, &error)) {
        log_error_trace(QStringLiteral("Failed to save stitched video from %1 to %2").arg(source, target), error);
        show_box(this, dialogs(), QMessageBox::Critical, QStringLiteral("Save Error"),
                 QStringLiteral("Failed to save video:\n") + error);
        // On failure the player is pointed back at the stitched source so the preview keeps
        // working.
        if (QMediaPlayer* player = preview_pane->media_player()) player->setSource(QUrl::fromLocalFile(source));
        return false;
    }
    // The folder of a successful save becomes the next proposal and is kept in the settings under
    // "last_output_folder".
    folders.last_output = QFileInfo(target).absolutePath();
    settings.setValue(QStringLiteral("last_output_folder"), folders.last_output);
    // After a successful save the preview plays the saved copy, with its transport enabled.
    if (QMediaPlayer* player = preview_pane->media_player()) player->setSource(QUrl::fromLocalFile(target));
    preview_pane->set_transport(true, true);
    show_box(this, dialogs(), QMessageBox::Information, QStringLiteral("Success"),
             QStringLiteral("Video successfully saved to:\n") + target);
    status_label->setText(QStringLiteral("Video saved successfully."));
    return true;
}

// ---- Closing over a result never saved ----

bool QuiltwickWindow::settle_unsaved_video_before_close() {
    // Nothing unsaved lets the close go on without asking.
    if (!stitch_controller_->has_unsaved_result()) return true;
    const QString name = project_session_->project_path().isEmpty()
                             ? QStringLiteral("stitched_output.mp4")
                             : QFileInfo(project_session_->project_path()).completeBaseName() + QStringLiteral(".mp4");
    // Set by quit_for_update just before it quits, so this path never shows a box.
    if (_quitting_for_update) {
        // The installer waits for this process to end, and no one may be
        // there to answer: the video goes where Save Video would propose.
        QString error;
        // keep_copy returns the path written, or empty with an error; either way the close goes
        // on.
        const QString kept = stitch_controller_->keep_copy(folders.last_output, name, &error);
        if (kept.isEmpty()) log_error("Could not keep the unsaved stitched video for the update: %s", error);
        else log_info("Kept the unsaved stitched video as %s before quitting for the update", kept);
        return true;
    }
    // The box starts with no buttons; the three below are added with roles so Qt places them by
    // platform order.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Unsaved Video"),
                    QStringLiteral("The stitched video has not been saved. Close and discard it?"),
                    QMessageBox::NoButton, this);
    if (stitch_controller_->is_out_of_date())
        box.setInformativeText(QStringLiteral("It was made before your last changes."));
    QPushButton* save = box.addButton(QStringLiteral("Save Video..."), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("Discard and Close"), QMessageBox::DestructiveRole);
    QPushButton* keep_open = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Cancel is both the default and the escape button, so Enter or Escape keeps the window open.
    box.setDefaultButton(keep_open);
    box.setEscapeButton(keep_open);
    dialogs().exec_dialog(box);
    if (box.clickedButton() == discard) {
        log_info("Closing without saving the stitched video");
        return true;
    }
    // The window stays unless the video was saved; a box closed any other way keeps it too.
    return box.clickedButton() == save && save_stitched_video_as(false);
}

// ---- Frame-rate check after probing ----

void QuiltwickWindow::check_uploaded_frame_rates() {
    // Held back while the window is busy; the follower brings it back once idle.
    if (!media_follower_->frame_rate_check_may_run()) return;
    // Never a second box over one the user has not answered yet (a failed
    // stitch's message, say): the check comes again a little later.
    if (QApplication::activeModalWidget()) {
        // check_frame_rates_later schedules another attempt once the open box is gone.
        media_follower_->check_frame_rates_later();
        return;
    }
    QList<QueueEntry> videos;
    for (const QueueEntry& entry : queue_model->entries())
        if (entry.kind == QueueEntry::Kind::Video) videos.append(entry);
    // One box for one add: asked again only once the queue holds a video the
    // last box did not speak for (a removed one leaves the list).
    QSet<QString> paths;
    // Only videos whose frame rate has been probed count; unprobed ones are left for a later call.
    for (const QueueEntry& entry : std::as_const(videos))
        if (entry.path && entry.frame_rate) paths.insert(*entry.path);
    // Paths no longer in the queue drop out of the asked set: asked {a, b}, queue now {b, c} keeps
    // {b}, and c is new, so a box follows.
    frame_rates_asked_ &= paths;
    // No probed video, or no path the last box did not cover, means no box.
    if (paths.isEmpty() || (paths - frame_rates_asked_).isEmpty()) return;
    frame_rates_asked_ = paths;
    const std::set<double> rates = video_rates(videos);
    if (rates.empty()) return;

    // Each rate with the clips that have it: "30 fps: a.mp4, b.mp4".
    const auto clips_at = [&](double rate) {
        QStringList names;
        for (const QueueEntry& entry : std::as_const(videos))
            if (entry.path && entry.frame_rate && *entry.frame_rate == rate) {
                const QString name = QFileInfo(*entry.path).fileName();
                if (!names.contains(name)) names << name;
            }
        constexpr qsizetype kMostNames = 8;
        if (names.size() > kMostNames)
            return QStringList(names.mid(0, kMostNames)).join(QStringLiteral(", ")) +
                   QStringLiteral(" and %1 more").arg(names.size() - kMostNames);
        return names.join(QStringLiteral(", "));
    };

    // Several rates only warn, with an Ok button, each rate on its own line with its clips.
    if (rates.size() > 1) {
        const QString text = rates_text(rates);
        log_warning("Multiple uploaded video files have different frame rates: %s", text);
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Frame Rate Warning"),
                        QStringLiteral("Multiple video files with different frame rates detected."), QMessageBox::Ok,
                        this);
        QString clips;
        for (const double rate : rates) clips += QStringLiteral("\n") + rate_text(rate) + QStringLiteral(" fps: ") + clips_at(rate);
        box.setInformativeText(QStringLiteral("The uploaded video files have differing frame rates (") + text +
                               QStringLiteral(").\n\nStitching videos with different frame rates may result in "
                                              "choppy playback in the stitched video.\n") +
                               clips);
        dialogs().exec_dialog(box);
        return;
    }
    const double native = *rates.begin();
    // A single rate equal to the output rate needs no notice.
    if (native == project_session_->frame_rate()) return;
    const QString native_text = rate_text(native);
    const QString current = QString::number(project_session_->frame_rate());
    log_info("Uploaded frame rate (%s fps) does not match stitched output frame rate (%s fps)", native_text, current);
    QMessageBox box(QMessageBox::Information, QStringLiteral("Output Frame Rate Notice"),
                    QStringLiteral("Uploaded video frame rate (") + native_text +
                        QStringLiteral(" fps) does not match the configured output frame rate (") + current +
                        QStringLiteral(" fps)."),
                    QMessageBox::NoButton, this);
    box.setInformativeText(QStringLiteral("To avoid choppy playback when stitched, change the Stitched frame rate in "
                                          "the Hamburger menu (File \u2192 Output Frame Rate \u2192 ") +
                           native_text + QStringLiteral(" fps), or select an option below:\n\n") +
                           (paths.size() == 1 ? QStringLiteral("Clip: ") : QStringLiteral("Clips: ")) +
                           clips_at(native));
    QPushButton* change = nullptr;
    // The change button is offered only for a whole rate that OUTPUT_FRAME_RATES holds; a
    // fractional rate such as 29.97 gets only the keep button.
    const bool output_rate = OUTPUT_FRAME_RATES.contains(static_cast<int>(native)) && native == std::floor(native);
    if (output_rate)
        change = box.addButton(QStringLiteral("Change Output to ") + native_text + QStringLiteral(" fps"),
                               QMessageBox::ActionRole);
    // The keep button has the reject role, so closing the box with Escape also keeps the current
    // rate.
    box.addButton(QStringLiteral("Keep Current (") + current + QStringLiteral(" fps)"), QMessageBox::RejectRole);
    dialogs().exec_dialog(box);
    // Only a click on the change button switches the output rate, using the rate as a whole
    // number.
    if (change && box.clickedButton() == change) {
        set_frame_rate_ui(static_cast<int>(native));
        log_info("User automatically switched output frame rate to %s fps", native_text);
    }
}

}  // namespace qw
