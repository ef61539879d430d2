// QuiltwickWindow: the operating system's master mute, the update check, the
// About dialog and the desktop shortcut.
#include "ui/quiltwick_window.h"

#include "ui/preview_pane.h"

#include "desktop/master_mute_probe.h"
#include "shell/constants.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "ui/about_dialog.h"
#include "ui/desktop_shortcut_ui.h"
#include "ui/dialog_provider.h"
#include "update/update_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <exception>

namespace qw {

void QuiltwickWindow::check_system_master_audio_state() {
    // The button follows the slider at once; the computer's state follows when
    // the probe answers (a mute command may take up to a second, so it never
    // runs on the GUI thread). A poll while one is unanswered starts nothing.
    show_volume_button_state();
    if (!master_mute_probe) {
        master_mute_probe = new MasterMuteProbe(this);
        master_mute_probe->setObjectName(QStringLiteral("master_mute_probe"));
        connect(master_mute_probe, &MasterMuteProbe::master_mute_state, this, [this](bool muted) {
            computer_master_muted = muted;
            show_volume_button_state();
        });
    }
    master_mute_probe->request_state();
}

void QuiltwickWindow::show_volume_button_state() {
    if (!preview_pane) return;
    const PlayerIcons& icons = preview_pane->icons();
    if (computer_master_muted) {
        preview_pane->set_volume_button(
            icons.mute, QStringLiteral("Computer Master Audio is MUTED! Click to unmute computer audio."));
        return;
    }
    const bool app_muted = preview_pane->volume_slider_value() <= 0;
    preview_pane->set_volume_button(app_muted ? icons.mute : icons.volume,
                                    app_muted ? QStringLiteral("Unmute App Audio") : QStringLiteral("Mute App Audio"));
}

void QuiltwickWindow::unmute_computer_if_muted(const QString& log_text) {
    if (!master_mute_probe) check_system_master_audio_state();
    // The answer arrives on the GUI thread, after whatever the user did next.
    master_mute_probe->request_unmute_if_muted([this, log_text](bool) {
        log_info("%s", log_text);
        status_label->setText(QStringLiteral("Computer master audio unmuted."));
        check_system_master_audio_state();
    });
}

void QuiltwickWindow::start_update_check() {
    // The start-up timer may fire while the application quits after the close.
    if (_closed) return;
    const update::UpdateServices services = update_services ? *update_services : update::UpdateServices();
    auto* thread = new update::UpdateCheckThread(QString::fromUtf8(VERSION), services.manifest_url,
                                                 QStringLiteral("quiltwick"), this);
    thread->setObjectName(QStringLiteral("update_check"));
    thread->set_network_options(services.network);
    update_thread = thread;
    connect(thread, &update::UpdateCheckThread::update_available, this, &QuiltwickWindow::on_update_available);
    connect(thread, &update::UpdateCheckThread::error, this, &QuiltwickWindow::on_update_error);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void QuiltwickWindow::on_update_available(const QString& latest_version, const QString& target_url,
                                          const QString& release_notes, const QString& sha256) {
    _pending_update = {latest_version, target_url, release_notes, sha256};
    about_btn->setStyleSheet(update_pending_about_button_style_sheet());
}

void QuiltwickWindow::on_update_error(const QString& error_msg) {
    log_warning("Update check failed: %s", error_msg);
}

void QuiltwickWindow::quit_for_update() {
    if (gate_->current() == Activity::Saving) {
        log_info("The installer has started; quitting once the project is saved");
        QTimer::singleShot(200, this, &QuiltwickWindow::quit_for_update);
        return;
    }
    if (gate_->current() == Activity::Stitching) {
        if (!dialogs().message_box(this, DialogProvider::BoxKind::Question, QStringLiteral("Install Update"),
                                   QStringLiteral("The installer has started, and a stitch is still running.\n"
                                                  "Stop the stitch and quit Quiltwick so that the update can be "
                                                  "installed?"))) {
            status_label->setText(QStringLiteral("Quit Quiltwick when the stitch is done to finish installing the update."));
            return;
        }
        cancel_stitch();
    }
    log_info("Quitting for the update's installer");
    // The close that follows asks nothing (see settle_unsaved_video_before_close).
    _quitting_for_update = true;
    QCoreApplication::quit();
}

void QuiltwickWindow::show_about_dialog() {
    log_info("show_about_dialog called");
    try {
        update::UpdateServices services = update_services ? *update_services : update::UpdateServices();
        // The hand-off quits only once a save has ended, and asks before stopping a stitch.
        if (!services.quit_application) services.quit_application = [this] { quit_for_update(); };
        const update::PendingUpdate offer = _pending_update;
        const QString log_file = QDir(log_dir_for_home(QDir::homePath())).filePath(QStringLiteral("quiltwick.log"));
        auto* dialog = new AboutDialog(this, offer, log_file, services);
        connect(dialog, &AboutDialog::add_desktop_shortcut_requested, this,
                &QuiltwickWindow::add_desktop_shortcut);
        connect(dialog, &AboutDialog::download_started, this, [this](update::UpdateDownloadThread* thread) {
            // The previous download has ended by then (its button was hidden while it ran).
            if (download_thread && !is_thread_active(download_thread)) download_thread->deleteLater();
            download_thread = thread;
        });
        // A download still running from an earlier dialog reports to this one
        // now; the earlier dialog is no longer needed.
        if (is_thread_active(download_thread))
            dialog->attach_download(static_cast<update::UpdateDownloadThread*>(download_thread.data()));
        if (about_dialog) about_dialog->deleteLater();
        about_dialog = dialog;
        dialogs().exec_dialog(*dialog);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        log_exception(LogLevel::Error, QStringLiteral("Failed to show about dialog"), error);
        QString what = QStringLiteral("unknown error");
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            what = QString::fromUtf8(e.what());
        } catch (...) {
        }
        QMessageBox::critical(this, QStringLiteral("Error"), QStringLiteral("Failed to show about dialog:\n") + what);
    }
}

void QuiltwickWindow::add_desktop_shortcut() { create_desktop_shortcut(this); }

void QuiltwickWindow::set_update_services(std::shared_ptr<update::UpdateServices> services) {
    update_services = std::move(services);
}

bool QuiltwickWindow::update_check_running() const {
    return is_thread_active(update_thread);
}

}  // namespace qw
