/*
 * Runs the window's background media work on a pool of its own and brings each result back to this
 * object's thread. Every request goes through submit, which counts the job in unfinished_,
 * captures the current cancel token and queues a worker. The worker's output is posted back queued
 * to job_ended, which runs the kind's handler, emits ended, and emits idle when the count reaches
 * zero. Per-path sets and the thumbnail serial map refuse duplicate requests. cancel_all replaces
 * the token, so jobs already queued or running end cancelled while later ones use the new token.
 */
#include "media/media_jobs.h"

#include "media/still_image.h"
#include "shell/log.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace qw {

// Never below two, even where idealThreadCount reports a single processor.
int default_media_job_threads() { return std::max(2, QThread::idealThreadCount()); }

MediaJobs::MediaJobs(const MediaJobLimits& limits, QObject* parent) : QObject(parent), limits_(limits) {
    setObjectName(QStringLiteral("media_jobs"));
    pool_.setObjectName(QStringLiteral("media_jobs_pool"));
    // A zero or negative max_running still leaves the pool one thread.
    pool_.setMaxThreadCount(std::max(1, limits.max_running));
}

MediaJobs::~MediaJobs() {
    // Cancelling first lets queued jobs skip their work and kills running tools, so the wait that
    // follows stays short.
    cancel_all();
    pool_.waitForDone();
}

int MediaJobs::max_running() const { return pool_.maxThreadCount(); }

bool MediaJobs::thumbnail_running(const QString& video_path) const {
    return thumbnails_running_.contains(video_path);
}

template <typename T>
void MediaJobs::submit(Kind kind, const QString& path, std::function<JobOutput<T>(const CancelToken&)> work,
                       std::function<void(const JobOutput<T>&)> on_end, int priority) {
    // Counted here and counted down only in job_ended, so idle follows the last handled end, not
    // the last finished worker.
    ++unfinished_;
    const CancelToken token = token_;
    pool_.start(
        [this, kind, path, token, work = std::move(work), on_end = std::move(on_end)] {
            JobOutput<T> output{JobResult::cancelled()};
            if (!token.is_cancelled()) output = work(token);  // cancelled before its turn: skipped
            // `this` outlives every job: the destructor waits for the pool.
            QMetaObject::invokeMethod(
                this, [this, kind, path, output, on_end] { job_ended(kind, path, output.result, [&] { on_end(output); }); },
                Qt::QueuedConnection);
        },
        priority);
}

void MediaJobs::job_ended(Kind kind, const QString& path, const JobResult& result,
                          const std::function<void()>& on_end) {
    on_end();
    emit ended(kind, path, result);
    if (--unfinished_ == 0) emit idle();
}

void MediaJobs::probe_video(const QString& file_path) {
    // No thread affinity: the worker is made here and used on the pool thread
    // that runs it; its signals reach this object queued.
    auto worker = std::make_shared<DurationProbeWorker>(file_path, limits_.probe_timeout_ms, token_);
    worker->moveToThread(nullptr);
    connect(worker.get(), &DurationProbeWorker::probe_finished, this, &MediaJobs::probe_finished);
    connect(worker.get(), &DurationProbeWorker::probe_failed, this, &MediaJobs::probe_failed);
    ++probes_listed_;
    submit<bool>(
        Kind::VideoProbe, file_path,
        [worker](const CancelToken&) mutable {
            // This lambda is mutable, so resetting its copy of the pointer releases this job's
            // hold on the worker as soon as the run is over.
            worker->run();
            const JobResult result = worker->result();
            worker.reset();
            // The value is only whether the probe succeeded; the duration and frame rate travel in
            // the worker's own signals.
            return JobOutput<bool>{result, result.ok()};
        },
        [this](const JobOutput<bool>&) {
            // probes_listed_ counts a probe until release_ms after its end, not until the end
            // itself.
            QTimer::singleShot(limits_.release_ms, this, [this] { --probes_listed_; });
        });
}

bool MediaJobs::request_thumbnail(const QString& video_path, const QString& cache_dir) {
    if (video_path.isEmpty() || thumbnails_.contains(video_path)) return false;
    // Each attempt gets its own serial, and the delayed removal below drops the entry only while
    // it still carries this attempt's serial.
    const quint64 serial = ++next_serial_;
    thumbnails_.insert(video_path, serial);
    thumbnails_running_.insert(video_path);
    const int timeout_ms = limits_.thumbnail_timeout_ms;
    submit<QString>(
        Kind::Thumbnail, video_path,
        [video_path, cache_dir, timeout_ms](const CancelToken& token) {
            return extract_video_thumbnail(video_path, cache_dir, timeout_ms, token);
        },
        [this, video_path, serial](const JobOutput<QString>& thumb) {
            thumbnails_running_.remove(video_path);
            // A second request within release_ms starts nothing; one after a
            // failed attempt, once the entry is gone, tries again.
            QTimer::singleShot(limits_.release_ms, this, [this, video_path, serial] {
                if (thumbnails_.value(video_path) == serial) thumbnails_.remove(video_path);
            });
            // A failed attempt still emits thumbnail_ready, so listeners learn that it ended; only
            // a cancelled one is silent.
            if (!thumb.result.was_cancelled()) emit thumbnail_ready(video_path, thumb.value);
        });
    return true;
}

bool MediaJobs::decode_still(const QString& path) {
    if (path.isEmpty() || stills_.contains(path) || !QFileInfo(path).isFile()) return false;
    stills_.insert(path);
    // Before the probes and thumbnails: the preview waits for these.
    submit<QImage>(
        Kind::Still, path,
        [path](const CancelToken&) -> JobOutput<QImage> {
            // Anything thrown while decoding becomes a failed result, so no exception leaves the
            // pool thread.
            try {
                const QImage image = load_preview_image(path);
                if (image.isNull()) return {JobResult::failed(QStringLiteral("the picture could not be decoded"))};
                return {JobResult::succeeded(), image};
            } catch (const std::exception& e) {
                log_debug("Could not preload image %s: %s", path, e.what());
                return {JobResult::failed(QString::fromUtf8(e.what()))};
            }
        },
        [this, path](const JobOutput<QImage>& still) {
            stills_.remove(path);
            if (!still.result.was_cancelled()) emit still_decoded(path, still.value);
        },
        1);
    return true;
}

void MediaJobs::probe_audio(const QString& path) {
    // Before the probes and thumbnails: the soundtrack panel waits for it.
    submit<double>(
        Kind::AudioLength, path, [path](const CancelToken& token) { return probe_audio_length(path, token); },
        [this, path](const JobOutput<double>& length) {
            // A failed probe is emitted as well, with the output's default length; only a
            // cancelled one is not.
            if (!length.result.was_cancelled()) emit audio_probed(path, length.value);
        },
        1);
}

bool MediaJobs::check_picture(const QString& path) {
    if (path.isEmpty() || picture_checks_.contains(path)) return false;
    picture_checks_.insert(path);
    submit<bool>(
        Kind::PictureCheck, path,
        [path](const CancelToken& token) { return has_decodable_picture(path, PICTURE_CHECK_TIMEOUT_MS, token); },
        [this, path](const JobOutput<bool>& answer) {
            picture_checks_.remove(path);
            // Only a successful answer is emitted; a failed or cancelled check ends with `ended`
            // alone.
            if (answer.ok()) emit picture_checked(path, answer.value);
        });
    return true;
}

void MediaJobs::cancel_all() {
    token_.cancel();
    token_ = CancelToken();
}

// A negative timeout is clamped to 0, because QThreadPool::waitForDone(-1) would wait without
// limit.
bool MediaJobs::drain(int timeout_ms) { return pool_.waitForDone(std::max(0, timeout_ms)); }

}  // namespace qw

#include "moc_media_jobs.cpp"  // compiled here rather than in a file of its own
