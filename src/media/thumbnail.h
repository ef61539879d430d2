#pragma once

#include "shell/job.h"

#include <QString>
#include <QStringList>
#include <QObject>
#include <QRunnable>


namespace qw {

// How long one thumbnail extraction may take before its ffmpeg is killed.
inline constexpr int THUMBNAIL_TIMEOUT_MS = 5000;

// The video's path made absolute and normalised by the running platform's rules
// (native separators), the text whose MD5 names its thumbnail.
QString thumbnail_key_path(const QString& video_path);

// cache_dir/<32 lower-case hex digits of MD5(UTF-8 of the key path)>.png
QString thumbnail_file_path(const QString& video_path, const QString& cache_dir);

// ffmpeg writing the first frame as a PNG 960 pixels wide.
QStringList thumbnail_command(const QString& ffmpeg, const QString& absolute_video_path,
                              const QString& thumbnail_path);

// ffmpeg writing the frame shown at `seconds` into the video as one PNG on its
// standard output, `width` pixels wide (the trim dialog's end pictures).
QStringList frame_at_command(const QString& ffmpeg, const QString& video_path, double seconds, int width);

// The thumbnail file of the video, extracted when it is missing or empty. A
// non-empty file is reused for good. Fails (logged) when there is no such
// video, ffmpeg cannot start, fails or runs past timeout_ms; ffmpeg is killed
// then, or soon after the token is cancelled (the result is then cancelled,
// nothing logged). Blocking: worker threads only.
JobOutput<QString> extract_video_thumbnail(const QString& video_path, const QString& cache_dir,
                                           int timeout_ms = THUMBNAIL_TIMEOUT_MS, const CancelToken& cancel = {});
// The thumbnail file's path, or "" when there is none.
QString get_video_thumbnail(const QString& video_path, const QString& cache_dir,
                            int timeout_ms = THUMBNAIL_TIMEOUT_MS, const CancelToken& cancel = {});

// Extracts one video's thumbnail: a job for a thread pool (MediaJobs runs it; a
// test may call run directly). Reports thumbnail_ready exactly once, with ""
// when there is none; result() tells why. Not deleted by the pool (autoDelete
// is off): its owner deletes it.
class ThumbnailWorker : public QObject, public QRunnable {
    Q_OBJECT
public:
    ThumbnailWorker(const QString& video_path, const QString& cache_dir, int timeout_ms = THUMBNAIL_TIMEOUT_MS,
                    CancelToken cancel = {});

    const QString& video_path() const { return video_path_; }
    void run() override;
    // How the last run ended (set before thumbnail_ready is emitted).
    const JobResult& result() const { return result_; }

signals:
    // thumbnail_path is the thumbnail file, or "" when there is none.
    void thumbnail_ready(const QString& video_path, const QString& thumbnail_path);

private:
    const QString video_path_;
    const QString cache_dir_;
    const int timeout_ms_;
    const CancelToken cancel_;
    JobResult result_ = JobResult::cancelled();
};

}  // namespace qw
