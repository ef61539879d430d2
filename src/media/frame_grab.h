#pragma once

#include "shell/job.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>


namespace qw {

// How long one frame grab may take before its ffmpeg is killed (a video on a
// stalled share, a FIFO named like a video).
inline constexpr int FRAME_GRAB_TIMEOUT_MS = 10000;

// The frame shown at `seconds` into the video, `width` pixels wide
// (frame_at_command, run through the media runner). Fails when ffmpeg fails,
// is not found or runs past timeout_ms; is cancelled through the token. Its
// process is killed then. Blocking: worker threads only.
JobOutput<QImage> grab_frame_at(const QString& video_path, double seconds, int width,
                                int timeout_ms = FRAME_GRAB_TIMEOUT_MS, const CancelToken& cancel = {});

// Frame grabs in the background, for a dialog that shows frames of a clip (the
// trim dialog's end pictures). Each grab runs on a small thread pool of this
// object's own; its result comes back as a signal on the thread that owns this
// object, with its typed result. cancel() kills the running ffmpeg runs and
// waits for them; the destructor does the same, so no grab outlives its owner.
class FrameGrabber : public QObject {
    Q_OBJECT
public:
    explicit FrameGrabber(int timeout_ms = FRAME_GRAB_TIMEOUT_MS, QObject* parent = nullptr);
    ~FrameGrabber() override;

    // Queues a grab; frame_grabbed follows unless it is cancelled first.
    void grab(int tag, const QString& video_path, double seconds, int width);
    // Grabs not yet reported are dropped: their ffmpeg is killed (within about
    // 50 ms) and waited for. Grabs queued afterwards run normally.
    void cancel();
    // Grabs queued and not yet reported.
    int pending() const { return pending_; }

signals:
    // Succeeded with the frame, or failed with why (image null). A cancelled
    // grab is not reported.
    void frame_grabbed(int tag, const QImage& image, const qw::JobResult& result);

private:
    const int timeout_ms_;
    QThreadPool pool_;
    CancelToken token_;  // the current generation's; a cancel replaces it
    int pending_ = 0;
};

}  // namespace qw
