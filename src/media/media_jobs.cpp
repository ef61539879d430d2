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

int default_media_job_threads() { return std::max(2, QThread::idealThreadCount()); }

MediaJobs::MediaJobs(const MediaJobLimits& limits, QObject* parent)
    : QObject(parent), limits_(limits), token_(std::make_shared<std::atomic_bool>(false)) {
    setObjectName(QStringLiteral("media_jobs"));
    pool_.setObjectName(QStringLiteral("media_jobs_pool"));
    pool_.setMaxThreadCount(std::max(1, limits.max_running));
}

MediaJobs::~MediaJobs() {
    cancel_all();
    pool_.waitForDone();
}

int MediaJobs::max_running() const { return pool_.maxThreadCount(); }

bool MediaJobs::thumbnail_running(const QString& video_path) const {
    return thumbnails_running_.contains(video_path);
}

void MediaJobs::submit(std::function<void()> work, std::function<void()> on_end, int priority) {
    ++unfinished_;
    const Token token = token_;
    pool_.start(
        [this, token, work = std::move(work), on_end = std::move(on_end)] {
            if (!token->load()) work();  // cancelled before its turn: skipped
            // `this` outlives every job: the destructor waits for the pool.
            QMetaObject::invokeMethod(this, [this, on_end] { job_ended(on_end); }, Qt::QueuedConnection);
        },
        priority);
}

void MediaJobs::job_ended(const std::function<void()>& on_end) {
    on_end();
    if (--unfinished_ == 0) emit idle();
}

void MediaJobs::probe_video(const QString& file_path) {
    const Token token = token_;
    // No thread affinity: the worker is made here and deleted on the pool thread
    // that ran it; its signals reach this object queued.
    auto worker = std::make_shared<DurationProbeWorker>(file_path, limits_.probe_timeout_ms, token.get());
    worker->moveToThread(nullptr);
    connect(worker.get(), &DurationProbeWorker::probe_finished, this, &MediaJobs::probe_finished);
    connect(worker.get(), &DurationProbeWorker::probe_failed, this, &MediaJobs::probe_failed);
    ++probes_listed_;
    submit([worker]() mutable {
               worker->run();
               worker.reset();
           },
           [this] {
               QTimer::singleShot(limits_.release_ms, this, [this] { --probes_listed_; });
           });
}

bool MediaJobs::request_thumbnail(const QString& video_path, const QString& cache_dir) {
    if (video_path.isEmpty() || thumbnails_.contains(video_path)) return false;
    const Token token = token_;
    auto worker = std::make_shared<ThumbnailWorker>(video_path, cache_dir, limits_.thumbnail_timeout_ms, token.get());
    worker->moveToThread(nullptr);
    connect(worker.get(), &ThumbnailWorker::thumbnail_ready, this, &MediaJobs::thumbnail_ready);
    const quint64 serial = ++next_serial_;
    thumbnails_.insert(video_path, serial);
    thumbnails_running_.insert(video_path);
    submit([worker]() mutable {
               worker->run();
               worker.reset();
           },
           [this, video_path, serial] {
               thumbnails_running_.remove(video_path);
               // A second request within release_ms starts nothing; one after a
               // failed attempt, once the entry is gone, tries again.
               QTimer::singleShot(limits_.release_ms, this, [this, video_path, serial] {
                   if (thumbnails_.value(video_path) == serial) thumbnails_.remove(video_path);
               });
           });
    return true;
}

bool MediaJobs::decode_still(const QString& path) {
    if (path.isEmpty() || stills_.contains(path) || !QFileInfo(path).isFile()) return false;
    stills_.insert(path);
    auto image = std::make_shared<QImage>();
    // Before the probes and thumbnails: the preview waits for these.
    submit(
        [path, image] {
            try {
                *image = load_preview_image(path);
            } catch (const std::exception& e) {
                log_debug("Could not preload image %s: %s", path, e.what());
            }
        },
        [this, path, image] {
            stills_.remove(path);
            emit still_decoded(path, *image);
        },
        1);
    return true;
}

void MediaJobs::probe_audio(const QString& path) {
    const Token token = token_;
    auto length = std::make_shared<double>(0.0);
    // Before the probes and thumbnails: the soundtrack panel waits for it.
    submit([path, token, length] { *length = probe_audio_duration(path, token.get()); },
           [this, path, length] { emit audio_probed(path, *length); }, 1);
}

bool MediaJobs::check_picture(const QString& path) {
    if (path.isEmpty() || picture_checks_.contains(path)) return false;
    picture_checks_.insert(path);
    const Token token = token_;
    auto answer = std::make_shared<std::optional<bool>>();
    submit([path, token, answer] { *answer = has_decodable_picture(path, PICTURE_CHECK_TIMEOUT_MS, token.get()); },
           [this, path, answer] {
               picture_checks_.remove(path);
               if (answer->has_value()) emit picture_checked(path, **answer);
           });
    return true;
}

void MediaJobs::cancel_all() {
    token_->store(true);
    token_ = std::make_shared<std::atomic_bool>(false);
}

bool MediaJobs::drain(int timeout_ms) { return pool_.waitForDone(std::max(0, timeout_ms)); }

}  // namespace qw

#include "moc_media_jobs.cpp"  // compiled here rather than in a file of its own
