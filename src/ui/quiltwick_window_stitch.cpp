// QuiltwickWindow: starting, cancelling and finishing a stitch, saving the
// result, the frame-rate checks, and the files the queue cannot read.
#include "ui/quiltwick_window.h"

#include "session/project_file_controller.h"

#include "session/project_session.h"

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
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

namespace qw {

namespace {

const QString CANCEL_TEXT = QStringLiteral("Cancel Stitch");

QString running_style_sheet() {
    return QStringLiteral(R"(
QPushButton { background-color: #d83b01; color: #ffffff; font-weight: bold; border: 1px solid #a80000; border-radius: 4px; padding: 6px 12px; }
QPushButton:hover { background-color: #a80000; border-color: #ff3333; }
QPushButton:pressed { background-color: #7b0000; border-color: #a80000; }
QPushButton:disabled { background-color: #2b2b2b; color: #555555; border: 1px solid #444444; }
)");
}

QString rate_text(double rate) { return format_frame_rate(rate); }

// "25 fps, 30 fps": distinct rates in ascending order.
QString rates_text(const std::set<double>& rates) {
    QStringList parts;
    for (double rate : rates) parts.append(rate_text(rate) + QStringLiteral(" fps"));
    return parts.join(QStringLiteral(", "));
}

std::set<double> video_rates(const QList<QueueEntry>& entries) {
    std::set<double> rates;
    for (const QueueEntry& entry : entries)
        if (entry.kind == QueueEntry::Kind::Video && entry.frame_rate) rates.insert(*entry.frame_rate);
    return rates;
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

QString records_text(const QList<QueueEntry>& entries) {
    QJsonArray list;
    for (const QueueEntry& entry : entries) list.append(QJsonValue::fromVariant(queue_entry_data(entry)));
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// Everything a stitch is made from, as one text: two stitches with the same
// text make the same video.
QString stitch_input_text(const StitchRequest& request) {
    QJsonArray track;
    if (request.soundtrack)
        track = {request.soundtrack->path, request.soundtrack->start, request.soundtrack->stop,
                 request.soundtrack->fade_in, request.soundtrack->fade_out};
    QJsonArray settings{request.orientation, request.frame_rate, request.overlay_text, track};
    // Only what is in use, so that the text of a stitch without them stays as it was.
    const SoundtrackMix& mix = request.soundtrack_mix;
    if (request.soundtrack && !mix.is_default())
        settings.append(QJsonArray{mix.clips_volume, mix.volume, mix.ducking});
    if (request.even_loudness) settings.append(QStringLiteral("even_loudness"));
    return records_text(request.entries) + QLatin1Char('\n') +
           QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact));
}

void remove_temporary_file(const QString& path) {
    if (path.isEmpty() || !QFileInfo::exists(path)) return;
    QFile file(path);
    if (!file.remove()) log_debug("Could not remove old temp stitched file %s: %s", path, file.errorString());
}

void log_error_trace(const QString& message, const QString& what) {
    log_exception(LogLevel::Error, message, std::make_exception_ptr(std::runtime_error(what.toStdString())));
}

}  // namespace

// ---- What the activity allows ----

// One rule for every control: while a stitch reads the queue's files and
// settings nothing may change them (the player, too, would compete for the
// files); while a save rewrites them the whole window waits.
void QuiltwickWindow::apply_activity() {
    if (!centralWidget() || !btn_stitch) return;  // still being built
    const Activity now = gate_->current();
    const bool stitching = now == Activity::Stitching;
    const bool saving = now == Activity::Saving;
    const bool editing = gate_->allows(CommandGroup::Editing);
    const bool files = gate_->allows(CommandGroup::ProjectFiles);

    // A save that stopped making progress can be left behind from its button.
    const bool stalled_save = saving && project_files_ && project_files_->save_stalled();
    centralWidget()->setEnabled(!saving || stalled_save);
    menuBar()->setEnabled(!saving);
    for (QAction* action : {action_new_project, action_open_project, action_save_project, action_save_project_as,
                            action_delete_project, action_save, action_save_as})
        if (action) action->setEnabled(files);
    if (recent_menu) recent_menu->setEnabled(files);
    for (QAction* action : {btn_add_video, btn_add_image, btn_remove, paste_action, delete_action})
        if (action) action->setEnabled(editing);
    for (QWidget* widget : std::initializer_list<QWidget*>{btn_up, btn_down, btn_fade_in, btn_fade_out, btn_cross_fade,
                                                           soundtrack_panel, overlay_group, queue_view})
        if (widget) widget->setEnabled(editing);
    custom_set_enabled(editing);
    vol_slider->setEnabled(!stitching);

    if (stitching) {
        btn_stitch->setText(CANCEL_TEXT);
        btn_stitch->setStyleSheet(running_style_sheet());
        btn_stitch->setEnabled(!gate_->cancelling());
        for (QWidget* widget :
             std::initializer_list<QWidget*>{btn_duration, btn_rotate, btn_save_video, btn_play, btn_stop, slider})
            widget->setEnabled(false);
        status_label->setText(gate_->cancelling() ? QStringLiteral("Cancelling stitch... Please wait.")
                                                  : QStringLiteral("Stitching media... Please wait."));
    } else if (stalled_save) {
        btn_stitch->setText(QStringLiteral("Cancel Save"));
        btn_stitch->setStyleSheet(running_style_sheet());
        btn_stitch->setEnabled(true);
        for (QWidget* widget :
             std::initializer_list<QWidget*>{btn_duration, btn_rotate, btn_save_video, btn_play, btn_stop, slider})
            widget->setEnabled(false);
    } else if (now == Activity::Idle) {
        update_ui();  // the buttons that depend on the queue and the selection
    }
}

// ---- Starting ----

void QuiltwickWindow::stitch_videos() {
    if (gate_->current() == Activity::Stitching) {
        cancel_stitch();
        return;
    }
    if (project_files_->cancel_save()) return;  // the button was "Cancel Save"
    if (refuse_when_busy("Stitch Media")) return;
    if (queue_model->count() < 2) {
        show_box(this, dialogs(), QMessageBox::Warning, QStringLiteral("Not Enough Media"),
                 QStringLiteral("Please add at least 2 files to stitch."));
        return;
    }
    // Refused up front: such a file would fail the stitch midway.
    const QStringList unreadable = unreadable_queue_files();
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
            const auto answer = show_box(
                this, dialogs(), QMessageBox::Warning, QStringLiteral("Soundtrack Missing"),
                QStringLiteral("The soundtrack %1 cannot be used: %2.\n\nStitch without it?")
                    .arg(QDir::toNativeSeparators(track), why),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer != QMessageBox::Yes) return;
        }
    }

    if (media_player) {
        media_player->stop();
        media_player->setSource(QUrl());
    }

    const QList<QueueEntry>& entries = queue_model->entries();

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

    // The name carries this process's id: a later start cleans it up if this window dies.
    QTemporaryFile temp(owned_temp_template(QStringLiteral("stitched_temp_"), QStringLiteral(".mp4")));
    temp.setAutoRemove(false);
    if (!temp.open()) {
        log_error_trace(QStringLiteral("Failed to create temporary file for stitching"), temp.errorString());
        show_box(this, dialogs(), QMessageBox::Critical, QStringLiteral("Error"),
                 QStringLiteral("Failed to create temporary file:\n") + temp.errorString());
        return;
    }
    const QString output = QFileInfo(temp.fileName()).absoluteFilePath();
    temp.close();
    // The last result is kept until this stitch succeeds: a cancel or a
    // failure of the same queue leaves it to play and save.
    remove_temporary_file(_kept_result_file);
    _kept_result_file = last_temp_stitched_file;
    last_temp_stitched_file = output;

    log_info("Stitching videos triggered to temp file. Files list: %s, output path: %s", records_text(entries),
             output);

    _stitch_token = gate_->begin(Activity::Stitching);
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    progress_bar->setVisible(true);

    StitchRequest request = stitch_request_for(project_session_->contents(), output);
    // "Even Loudness (-14 LUFS)" in the main menu; off by default.
    request.even_loudness = settings.value(QLatin1String(kEvenLoudnessSettingsKey), false).toBool();

    _running_stitch_input = stitch_input_text(request);
    auto* stitch = new StitchWorker(std::move(request), this);
    stitch->setObjectName(QStringLiteral("worker"));
    // "Fast Stitch (single pass)" in the main menu; off by default.
    stitch->set_fast_stitch(settings.value(QLatin1String(kFastStitchSettingsKey), false).toBool());
    connect(stitch, &StitchWorker::stitch_ended, this, &QuiltwickWindow::on_stitch_finished);
    connect(stitch, &QThread::finished, stitch, &QObject::deleteLater);
    connect(stitch, &StitchWorker::progress, progress_bar, &QProgressBar::setValue);
    worker = stitch;
    _worker_created = true;
    stitch->start();
}

void QuiltwickWindow::cancel_stitch() {
    if (!worker || !worker->isRunning()) return;
    log_info("User requested cancellation of video stitching.");
    gate_->set_cancelling(true);
    worker->stop();
}

// ---- The result ----

void QuiltwickWindow::on_stitch_finished(StitchOutcome outcome, const QString& message) {
    const bool success = outcome == StitchOutcome::Succeeded;
    _stitch_token.release();
    if (!success && !last_temp_stitched_file.isEmpty()) {
        // Empty or half written: nothing anyone should save or play.
        remove_temporary_file(last_temp_stitched_file);
        last_temp_stitched_file.clear();
    }
    if (success) {
        remove_temporary_file(_kept_result_file);  // the new result replaces it
        _kept_result_file.clear();
        _result_stitch_input = _running_stitch_input;
    } else if (_running_stitch_input == _result_stitch_input) {
        // The last result was made from this very queue: it stays.
        last_temp_stitched_file = _kept_result_file;
        _kept_result_file.clear();
    } else {
        // The queue has changed since the last result: that result is not this queue's.
        forget_stitched_result();
    }
    _running_stitch_input.clear();

    progress_bar->hide();
    update_ui();

    if (success) {
        take_stitched_result(last_temp_stitched_file);
        if (!last_output_file.isEmpty() && QFileInfo::exists(last_output_file)) {
            const QSignalBlocker quiet(queue_view->selectionModel());
            queue_view->clearSelection();
            queue_view->viewport()->update();
            ensure_media_player();
            stacked_preview->setCurrentWidget(video_widget);
            autoplay_on_load = true;
            media_player->setSource(QUrl::fromLocalFile(last_output_file));
            btn_play->setEnabled(true);
            btn_stop->setEnabled(true);
            slider->setEnabled(true);
        }
        update_ui();
        status_label->setText(QStringLiteral("Stitching completed successfully. Preview active."));
    } else {
        QString result_text;
        if (outcome == StitchOutcome::Cancelled) {
            result_text = QStringLiteral("Stitching cancelled.");
            status_label->setText(result_text);
        } else {
            result_text = QStringLiteral("Stitching failed.");
            status_label->setText(result_text);
            show_box(this, dialogs(), QMessageBox::Critical, QStringLiteral("Error"), message);
        }
        handle_selection_changed();
        status_label->setText(result_text);
    }

    run_deferred_frame_rate_check();
}

void QuiltwickWindow::take_stitched_result(const QString& file) {
    last_temp_stitched_file = file;
    last_output_file = file;
}

void QuiltwickWindow::forget_stitched_result() {
    const bool had_result = !last_output_file.isEmpty() || !_kept_result_file.isEmpty() ||
                            (gate_->current() != Activity::Stitching && !last_temp_stitched_file.isEmpty());
    remove_temporary_file(_kept_result_file);
    _kept_result_file.clear();
    _result_stitch_input.clear();
    last_output_file.clear();  // a saved copy is the user's: forgotten, never removed
    if (gate_->current() == Activity::Stitching) return;    // the temporary file is the running stitch's output
    remove_temporary_file(last_temp_stitched_file);
    last_temp_stitched_file.clear();
    if (!had_result) return;
    // "Replay Stitched Video", the play button and Save Video go with it.
    if (selected_rows().size() != 1) handle_selection_changed();
    else update_ui();
}

// ---- Saving ----

void QuiltwickWindow::save_stitched_video() {
    if (last_temp_stitched_file.isEmpty() || !QFileInfo::exists(last_temp_stitched_file)) {
        show_box(this, dialogs(), QMessageBox::Warning, QStringLiteral("No Video"),
                 QStringLiteral("There is no stitched video to save."));
        return;
    }
    if (!QDir().mkpath(folders.last_output)) {
        log_error("Could not create the output folder %s", folders.last_output);
        return;
    }
    const QString name = project_session_->project_path().isEmpty()
                             ? QStringLiteral("stitched_output.mp4")
                             : QFileInfo(project_session_->project_path()).completeBaseName() + QStringLiteral(".mp4");
    const QString target = with_file_extension(dialogs().get_save_file_name(this, QStringLiteral("Save Stitched Video"),
                                                                            QDir(folders.last_output).filePath(name),
                                                                            QStringLiteral("MP4 Video (*.mp4)")),
                                               QStringLiteral(".mp4"));
    if (target.isEmpty()) return;

    // Never over one of the queue's own files (or the soundtrack): that would destroy it.
    QStringList inputs;
    for (const QueueEntry& entry : queue_model->entries())
        if (entry.path && entry.is_media()) inputs.append(*entry.path);
    if (const QString& track = project_session_->audio_track().path; !track.isEmpty()) inputs.append(track);
    const QString conflict = output_conflict(target, inputs);
    if (!conflict.isEmpty()) {
        show_box(this, dialogs(), QMessageBox::Critical, QStringLiteral("Save Error"),
                 QStringLiteral("Failed to save video:\n") +
                     QStringLiteral("%1 is one of the files being stitched; choose another name.")
                         .arg(QDir::toNativeSeparators(conflict)));
        return;
    }
    // A file that is there is replaced only when the user says so.
    if (confirm_save_target(this, dialogs(), QStringLiteral("Save Stitched Video"), target, QStringLiteral(".mp4")).isEmpty())
        return;

    if (media_player) {
        media_player->stop();
        media_player->setSource(QUrl());
    }
    QString error;
    if (!atomic_copy_file(last_temp_stitched_file, target, &error)) {
        log_error_trace(QStringLiteral("Failed to save stitched video from %1 to %2")
                            .arg(last_temp_stitched_file, target),
                        error);
        show_box(this, dialogs(), QMessageBox::Critical, QStringLiteral("Save Error"),
                 QStringLiteral("Failed to save video:\n") + error);
        if (media_player) media_player->setSource(QUrl::fromLocalFile(last_temp_stitched_file));
        return;
    }
    last_output_file = target;
    folders.last_output = QFileInfo(target).absolutePath();
    settings.setValue(QStringLiteral("last_output_folder"), folders.last_output);
    if (media_player) media_player->setSource(QUrl::fromLocalFile(target));
    btn_play->setEnabled(true);
    btn_stop->setEnabled(true);
    slider->setEnabled(true);
    show_box(this, dialogs(), QMessageBox::Information, QStringLiteral("Success"),
             QStringLiteral("Video successfully saved to:\n") + target);
    status_label->setText(QStringLiteral("Video saved successfully."));
}

// ---- Frame-rate check after probing ----

void QuiltwickWindow::run_deferred_frame_rate_check() {
    if (!_frame_rate_check_pending || !gate_->is_idle() || _closed) return;
    _frame_rate_check_pending = false;
    _frame_rate_check_timer->start(300);
}

void QuiltwickWindow::check_uploaded_frame_rates() {
    // A box now would sit over the running stitch, or open inside a save's or a
    // load's event processing, where the output rate it may change would be
    // taken by the save's end as saved. It comes once the window is idle.
    if (!gate_->is_idle()) {
        _frame_rate_check_pending = true;
        return;
    }
    QList<QueueEntry> videos;
    for (const QueueEntry& entry : queue_model->entries())
        if (entry.kind == QueueEntry::Kind::Video) videos.append(entry);
    if (videos.isEmpty()) return;
    const std::set<double> rates = video_rates(videos);
    if (rates.empty()) return;

    if (rates.size() > 1) {
        const QString text = rates_text(rates);
        log_warning("Multiple uploaded video files have different frame rates: %s", text);
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Frame Rate Warning"),
                        QStringLiteral("Multiple video files with different frame rates detected."), QMessageBox::Ok,
                        this);
        box.setInformativeText(QStringLiteral("The uploaded video files have differing frame rates (") + text +
                               QStringLiteral(").\n\nStitching videos with different frame rates may result in "
                                              "choppy playback in the stitched video."));
        dialogs().exec_dialog(box);
        return;
    }
    const double native = *rates.begin();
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
                           native_text + QStringLiteral(" fps), or select an option below:"));
    QPushButton* change = nullptr;
    const bool output_rate = OUTPUT_FRAME_RATES.contains(static_cast<int>(native)) && native == std::floor(native);
    if (output_rate)
        change = box.addButton(QStringLiteral("Change Output to ") + native_text + QStringLiteral(" fps"),
                               QMessageBox::ActionRole);
    box.addButton(QStringLiteral("Keep Current (") + current + QStringLiteral(" fps)"), QMessageBox::RejectRole);
    dialogs().exec_dialog(box);
    if (change && box.clickedButton() == change) {
        set_frame_rate_ui(static_cast<int>(native));
        log_info("User automatically switched output frame rate to %s fps", native_text);
    }
}

// ---- Files the queue cannot read ----

QStringList QuiltwickWindow::unreadable_queue_files() const {
    QStringList lines;
    QSet<QString> seen;
    for (const QueueEntry& entry : queue_model->entries()) {
        const QString reason = queue_model->unreadable_reason(entry);
        if (reason.isEmpty() || seen.contains(*entry.path)) continue;
        seen.insert(*entry.path);
        lines.append(QDir::toNativeSeparators(*entry.path) + QStringLiteral(": ") + reason);
    }
    return lines;
}

void QuiltwickWindow::flag_unreadable(const QString& path, const QString& reason) {
    queue_model->mark_unreadable(path, reason);
    const QList<QueueEntry>& entries = queue_model->entries();
    if (std::none_of(entries.cbegin(), entries.cend(),
                     [&](const QueueEntry& entry) { return entry.is_media() && entry.path == path; }))
        return;
    log_warning("Cannot read %s: %s", path, reason);
    update_ui();
}

QString QuiltwickWindow::unreadable_status_text() const {
    if (queue_model->unreadable().isEmpty()) return {};
    QStringList names;
    for (const QueueEntry& entry : queue_model->entries()) {
        if (queue_model->unreadable_reason(entry).isEmpty()) continue;
        const QString name = QFileInfo(*entry.path).fileName();
        if (!names.contains(name)) names.append(name);
    }
    if (names.isEmpty()) return {};
    return QStringLiteral("Cannot read ") + names.join(QStringLiteral(", ")) +
           QStringLiteral(": remove or replace before stitching.");
}

void QuiltwickWindow::on_probe_failed(const QString& file_path, const QString& error) {
    if (error == QLatin1String("cancelled")) return;
    flag_unreadable(file_path, error);  // in plain words; ffprobe's own are in the log
}

void QuiltwickWindow::on_probe_result_checked(const QString& file_path, double, const QVariant& frame_rate) {
    // A length without any frame rate: perhaps a file with sound only.
    if (!frame_rate.isValid() || frame_rate.isNull()) media_jobs->check_picture(file_path);
    else queue_model->clear_unreadable(file_path);
}

void QuiltwickWindow::on_still_checked(const QString& path, const QImage& image) {
    bool is_still = false;
    for (const QueueEntry& entry : queue_model->entries())
        if (entry.kind == QueueEntry::Kind::Image && entry.path == path) is_still = true;
    if (!is_still) return;
    // The preview's decoder may lack a format ffmpeg reads; ffprobe decides.
    if (image.isNull()) media_jobs->check_picture(path);
    else queue_model->clear_unreadable(path);
}

void QuiltwickWindow::on_picture_checked(const QString& path, bool has_picture) {
    if (has_picture) queue_model->clear_unreadable(path);
    else flag_unreadable(path, QStringLiteral("it holds no picture ffmpeg can read"));
}

}  // namespace qw
