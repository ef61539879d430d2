// QuiltwickWindow: closing. Saves the settings, stops every background job the
// window owns within its time limit, and removes the temporary stitched file.
// Runs on the GUI thread and blocks it for at most the waits below; an update
// thread still busy after its wait is waited for by the destructor instead.
#include "ui/quiltwick_window.h"
#include "session/whole_video_controller.h"

#include "ui/preview_pane.h"

#include "media/media_jobs.h"
#include "session/media_follower.h"
#include "session/project_file_controller.h"
#include "session/recovery_keeper.h"
#include "session/stitch_controller.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "stitch/stitch_worker.h"
#include "update/update_manager.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace qw {

namespace {

constexpr int STITCH_WAIT_MS = 2000;
constexpr int MEDIA_JOB_WAIT_MS = 500;  // per background media job
constexpr int UPDATE_WAIT_MS = 1000;
constexpr int AFTER_CANCEL_WAIT_MS = 1000;

}  // namespace

void QuiltwickWindow::_stop_and_wait_thread(QThread* thread, int wait_ms) {
    // The stitch worker's stop cancels its run: the media runner kills its ffmpeg.
    auto* stitch = qobject_cast<StitchWorker*>(thread);
    stop_and_wait_thread(thread, wait_ms, [stitch] {
        if (stitch) stitch->stop();
    });
}

void QuiltwickWindow::_stop_update_threads(int wait_ms) {
    // Asked to stop, an update thread leaves its event loop at once (also one
    // asked before it reached it); what it may still be doing then, setting up
    // the network and TLS or handing over a result, cannot be interrupted and
    // ends by itself. It is not terminated: a thread killed there takes the
    // process down (a cancelled thread unwinding through Qt's code aborts) or
    // leaves a lock taken. One still busy after `wait_ms` is waited for again
    // by the destructor; what it sends from then on no longer reaches the window.
    const std::pair<QPointer<QThread>*, const char*> threads[] = {
        {&update_thread, "update check"},
        {&download_thread, "download"},
    };
    for (const auto& [guarded, name] : threads) {
        if (guarded->isNull()) continue;
        if (wait_ms >= 0) log_info("Application closing: stopping active %s thread...", QString::fromLatin1(name));
        QThread* thread = guarded->data();
        if (is_thread_active(QPointer<QThread>(thread))) {
            disconnect(thread, nullptr, this, nullptr);
            if (auto* download = qobject_cast<update::UpdateDownloadThread*>(thread)) download->cancel();
            thread->quit();
            const QDeadlineTimer deadline =
                wait_ms < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(wait_ms);
            if (!thread->wait(deadline)) {
                log_warning("Thread did not stop cleanly within %sms; it ends by itself", wait_ms);
                continue;  // kept for the destructor's wait
            }
        }
        *guarded = nullptr;
    }
}

void QuiltwickWindow::closeEvent(QCloseEvent* event) {
    // 0. A save runs to its end first, in sight: the window closes right after it.
    if (gate_->current() == Activity::Saving) {
        event->ignore();
        status_label->setText(QStringLiteral("Quiltwick closes as soon as the project is saved."));
        log_info("Close requested during a save; closing once it has finished");
        project_files_->after_save([this] {
            QTimer::singleShot(0, this, [this] {
                if (!_closed) close();
            });
        });
        return;
    }
    // A stitched video never saved is not thrown away unasked (a render may
    // have taken many minutes); the answer may keep the window open.
    if (!settle_unsaved_video_before_close()) {
        event->ignore();
        log_info("Close cancelled: the stitched video has not been saved");
        return;
    }
    // 1. Settings, and the recovery copy of unsaved work (closing never asks about
    // the project), and the project's lock: other windows may open it now.
    _closed = true;
    media_follower_->stop_checks();
    write_close_settings();
    recovery_->close();
    project_files_->forget_project();

    // 2. The stitch: its stop ends the running ffmpeg; stopped and waited
    // for, never terminated. The window no longer wants its result.
    if (stitch_controller_->worker_created()) {
        log_info("Application closing: stopping active stitch worker thread...");
        stitch_controller_->stop_and_wait(STITCH_WAIT_MS);
    }

    // 3. The players: the whole-video preview's ffmpeg ends here, waited for.
    whole_video_->leave();
    if (QMediaPlayer* player = preview_pane->media_player()) player->stop();

    // 4.-5. Thumbnails and probes are jobs of media_jobs' pool, not threads of
    // their own: they get the same time between them (500 ms per job), then
    // the rest is cancelled, which kills their ffprobe and ffmpeg children.
    if (media_jobs) {
        if (media_jobs->thumbnails_listed() > 0)
            log_info("Application closing: stopping active thumbnail workers...");
        if (media_jobs->probes_listed() > 0)
            log_info("Application closing: stopping active duration probe threads...");
        const int jobs = media_jobs->unfinished();
        if (jobs > 0 && !media_jobs->drain(MEDIA_JOB_WAIT_MS * jobs)) {
            log_warning("Thread did not stop cleanly within %sms; cancelling the remaining media jobs...",
                        MEDIA_JOB_WAIT_MS);
            media_jobs->cancel_all();
            // What is still running after this ends within its own time bound;
            // the window's destructor waits for the pool.
            media_jobs->drain(AFTER_CANCEL_WAIT_MS);
        }
    }

    // 6.-7. The update threads.
    _stop_update_threads(UPDATE_WAIT_MS);

    // 8. The master-mute poll.
    if (system_audio_timer) system_audio_timer->stop();

    // 9. The temporary stitched files (a saved copy stays).
    stitch_controller_->remove_temporary_files();

    // 10.
    QMainWindow::closeEvent(event);
}

}  // namespace qw
