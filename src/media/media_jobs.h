#pragma once

#include "media/probe.h"
#include "media/thumbnail.h"
#include "shell/job.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QVariant>

#include <functional>
#include <memory>

namespace qw {

// How many background media jobs run at once by default: max(2, processor count).
int default_media_job_threads();

struct MediaJobLimits {
    int max_running = default_media_job_threads();  // pool threads; the rest of the jobs wait their turn
    int probe_timeout_ms = PROBE_TIMEOUT_MS;        // each ffprobe run, from its own start
    int thumbnail_timeout_ms = THUMBNAIL_TIMEOUT_MS;  // each thumbnail ffmpeg run, from its own start
    int release_ms = 2000;  // a finished probe or thumbnail stays listed this long after its result
};

// The window's background media work: length and frame-rate probes of videos
// (DurationProbeWorker), video thumbnails (ThumbnailWorker), decodes of stills
// for the preview, the soundtrack's length and the check that a file holds a
// picture. It owns the jobs, their limit and their cancellation.
//
// The jobs run on a thread pool of this object's own, never on
// QThreadPool::globalInstance(): Qt's raster painter hands work to the global
// pool, and long jobs queued there make the GUI thread wait inside its paints.
// The pool's thread count is the limit: adding a hundred videos queues two
// hundred jobs and starts no thread of its own. Every ffprobe and ffmpeg run has
// a time bound, so a run that never ends (a FIFO named like a video) is killed
// and reported as failed instead of holding its turn for good.
//
// Every job ends in one typed result (ended): succeeded, failed with a
// message, or cancelled. The signals that carry what a job made follow the
// result: a cancelled job sends none of them.
//
// Lives on the GUI thread, where all its signals arrive and where all its
// methods are called. Its object name is "media_jobs".
class MediaJobs : public QObject {
    Q_OBJECT
public:
    enum class Kind { VideoProbe, Thumbnail, Still, AudioLength, PictureCheck };
    Q_ENUM(Kind)

    explicit MediaJobs(const MediaJobLimits& limits = {}, QObject* parent = nullptr);
    // Cancels every job and waits for the pool (every tool run is bounded).
    ~MediaJobs() override;

    // Queues a probe; probe_finished or probe_failed follows unless it is
    // cancelled. A second probe of the same file is not suppressed.
    void probe_video(const QString& file_path);
    // Queues a thumbnail extraction unless one for this path is listed (queued,
    // running, or its result is less than release_ms old). True when queued.
    bool request_thumbnail(const QString& video_path, const QString& cache_dir);
    // Queues a preview decode of a still (load_preview_image) unless one for the
    // path is on its way. Only regular files are read (a FIFO would block a
    // thread for good). True when queued; still_decoded follows.
    bool decode_still(const QString& path);
    // Queues a length probe of a sound file (probe_audio_length);
    // audio_probed follows, also when it failed (length 0.0).
    void probe_audio(const QString& path);
    // Queues a check that the file's first picture decodes, unless one for the
    // path is on its way; picture_checked follows when the answer is known.
    bool check_picture(const QString& path);

    // Probes started and not yet released.
    int probes_listed() const { return probes_listed_; }
    int thumbnails_listed() const { return int(thumbnails_.size()); }
    bool thumbnail_listed(const QString& video_path) const { return thumbnails_.contains(video_path); }
    // Listed and not yet reported.
    bool thumbnail_running(const QString& video_path) const;
    bool still_pending(const QString& path) const { return stills_.contains(path); }
    int stills_pending() const { return int(stills_.size()); }
    // Jobs queued or running whose end has not been handled yet.
    int unfinished() const { return unfinished_; }
    int max_running() const;

    // Jobs not yet started are skipped when their turn comes; running ffprobe and
    // ffmpeg processes are killed within about 50 ms. Both end cancelled. Jobs
    // queued afterwards run normally.
    void cancel_all();
    // Waits up to timeout_ms for every job to end (results still arrive through
    // the event loop). True when none is left running.
    bool drain(int timeout_ms);

signals:
    // Every job's end, once, after the signal that carries what it made.
    void ended(qw::MediaJobs::Kind kind, const QString& path, const qw::JobResult& result);
    void probe_finished(const QString& file_path, double duration, const QVariant& frame_rate);
    void probe_failed(const QString& file_path, const QString& error);
    // thumbnail_path is "" when there is none (the attempt failed).
    void thumbnail_ready(const QString& video_path, const QString& thumbnail_path);
    // image is null when the file could not be decoded (the job failed).
    void still_decoded(const QString& path, const QImage& image);
    void audio_probed(const QString& path, double length);
    void picture_checked(const QString& path, bool has_picture);
    // The last unfinished job has been handled.
    void idle();

private:
    // Runs work on the pool with the current token, unless that is cancelled
    // by its turn (the job then ends cancelled); then, on the GUI thread,
    // on_end with the output, then `ended`.
    template <typename T>
    void submit(Kind kind, const QString& path, std::function<JobOutput<T>(const CancelToken&)> work,
                std::function<void(const JobOutput<T>&)> on_end, int priority = 0);
    void job_ended(Kind kind, const QString& path, const JobResult& result, const std::function<void()>& on_end);

    const MediaJobLimits limits_;
    QThreadPool pool_;
    CancelToken token_;  // the current generation's; cancel_all replaces it
    int unfinished_ = 0;
    int probes_listed_ = 0;
    QHash<QString, quint64> thumbnails_;  // video path -> serial of its listed attempt
    QSet<QString> thumbnails_running_;
    QSet<QString> stills_;
    QSet<QString> picture_checks_;
    quint64 next_serial_ = 0;
};

}  // namespace qw
