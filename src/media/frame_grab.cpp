/*
 * Grabs one video frame as a picture by running ffmpeg under a time bound, either blocking on the
 * caller's thread (grab_frame_at) or in the background through FrameGrabber. FrameGrabber gives
 * each grab a copy of its current cancel token and runs it on its own two-thread pool. The result
 * is posted back queued to the object's thread and emitted as frame_grabbed with the caller's tag.
 * cancel() cancels the token, waits for the pool and then installs a fresh token, so results of
 * the old generation are dropped and later grabs run normally.
 */
#include "media/frame_grab.h"

#include "media/process.h"
#include "media/thumbnail.h"
#include "media/tool_location.h"
#include "shell/log.h"

#include <algorithm>

namespace qw {

JobOutput<QImage> grab_frame_at(const QString& video_path, double seconds, int width, int timeout_ms,
                                const CancelToken& cancel) {
    const QStringList cmd = frame_at_command(get_ffmpeg_path(QStringLiteral("ffmpeg")), video_path, seconds, width);
    const ProcessResult run = run_bounded(cmd, timeout_ms, WindowMode::NoWindow, cancel.flag());
    // Cancellation is checked before the timeout, so a grab killed by cancel() ends cancelled
    // rather than failed.
    if (run.cancelled) return {JobResult::cancelled()};
    if (run.timed_out) {
        log_debug("Frame grab took longer than %sms: %s", timeout_ms, command_text(cmd));
        return {JobResult::failed(QStringLiteral("ffmpeg took longer than %1 ms").arg(timeout_ms))};
    }
    if (!run.ok()) {
        // A process that never started has no standard error to show, so the runner's own error
        // text is used instead.
        const QString why = run.started ? run.std_err.trimmed() : run.error;
        log_debug("Frame grab failed: %s: %s", command_text(cmd), why);
        return {JobResult::failed(why)};
    }
    QImage image;
    // The command's standard output is read as PNG bytes; a run that exits normally but leaves
    // empty or non-PNG output still fails here.
    if (!image.loadFromData(run.raw_out, "PNG")) return {JobResult::failed(QStringLiteral("ffmpeg gave no picture"))};
    return {JobResult::succeeded(), image};
}

FrameGrabber::FrameGrabber(int timeout_ms, QObject* parent) : QObject(parent), timeout_ms_(timeout_ms) {
    pool_.setObjectName(QStringLiteral("frame_grab_pool"));
    // One grab per end of a trim; more would only compete for the same disk.
    pool_.setMaxThreadCount(2);
}

FrameGrabber::~FrameGrabber() { cancel(); }

void FrameGrabber::grab(int tag, const QString& video_path, double seconds, int width) {
    ++pending_;
    // The token is copied so this grab keeps watching its own generation, even after cancel()
    // replaces token_.
    const CancelToken token = token_;
    const int timeout_ms = timeout_ms_;
    pool_.start([this, token, tag, video_path, seconds, width, timeout_ms] {
        // Starts as cancelled, so a grab skipped before its turn still posts back and is then
        // dropped by the check below.
        JobOutput<QImage> frame{JobResult::cancelled()};
        if (!token.is_cancelled()) frame = grab_frame_at(video_path, seconds, width, timeout_ms, token);
        // `this` outlives every grab: cancel() and the destructor wait for the pool.
        QMetaObject::invokeMethod(
            this,
            [this, token, tag, frame] {
                // cancel() has already set pending_ to 0, so counting a dropped grab down here
                // would make pending_ negative.
                if (token.is_cancelled()) return;  // nobody waits for it any more
                --pending_;
                emit frame_grabbed(tag, frame.value, frame.result);
            },
            Qt::QueuedConnection);
    });
}

void FrameGrabber::cancel() {
    // The token is cancelled before waiting, so queued grabs are skipped and running ffmpeg
    // processes are killed; otherwise waitForDone would wait for every one of them to finish.
    token_.cancel();
    pool_.waitForDone();
    // The new token is installed only after the pool is empty, so no old job can see it; grabs
    // queued from now on are not affected by the earlier cancel.
    token_ = CancelToken();
    pending_ = 0;
}

}  // namespace qw

#include "moc_frame_grab.cpp"  // compiled here rather than in a file of its own
