#include "media/frame_grab.h"

#include "media/process.h"
#include "media/thumbnail.h"
#include "media/tool_location.h"
#include "shell/log.h"

#include <algorithm>

namespace qw {

QImage grab_frame_at(const QString& video_path, double seconds, int width, int timeout_ms,
                     const std::atomic_bool* cancel) {
    const QStringList cmd = frame_at_command(get_ffmpeg_path(QStringLiteral("ffmpeg")), video_path, seconds, width);
    const ProcessResult run = run_bounded(cmd, timeout_ms, WindowMode::NoWindow, cancel);
    if (!run.ok()) {
        if (run.timed_out) log_debug("Frame grab took longer than %sms: %s", timeout_ms, command_text(cmd));
        else if (!run.cancelled) log_debug("Frame grab failed: %s: %s", command_text(cmd), run.std_err.trimmed());
        return {};
    }
    QImage image;
    image.loadFromData(run.raw_out, "PNG");
    return image;
}

FrameGrabber::FrameGrabber(int timeout_ms, QObject* parent)
    : QObject(parent), timeout_ms_(timeout_ms), token_(std::make_shared<std::atomic_bool>(false)) {
    pool_.setObjectName(QStringLiteral("frame_grab_pool"));
    // One grab per end of a trim; more would only compete for the same disk.
    pool_.setMaxThreadCount(2);
}

FrameGrabber::~FrameGrabber() { cancel(); }

void FrameGrabber::grab(int tag, const QString& video_path, double seconds, int width) {
    ++pending_;
    const Token token = token_;
    const int timeout_ms = timeout_ms_;
    pool_.start([this, token, tag, video_path, seconds, width, timeout_ms] {
        QImage image;
        if (!token->load()) image = grab_frame_at(video_path, seconds, width, timeout_ms, token.get());
        // `this` outlives every grab: cancel() and the destructor wait for the pool.
        QMetaObject::invokeMethod(
            this,
            [this, token, tag, image] {
                if (token->load()) return;  // cancelled: nobody waits for it any more
                --pending_;
                emit frame_grabbed(tag, image);
            },
            Qt::QueuedConnection);
    });
}

void FrameGrabber::cancel() {
    token_->store(true);
    pool_.waitForDone();
    token_ = std::make_shared<std::atomic_bool>(false);
    pending_ = 0;
}

}  // namespace qw

#include "moc_frame_grab.cpp"  // compiled here rather than in a file of its own
