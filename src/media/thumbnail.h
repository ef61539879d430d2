#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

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

// The thumbnail file of the video, extracted when it is missing or empty; ""
// when there is none. A non-empty file is reused for good. Blocking: worker
// threads only. Waits for a turn of media_tool_slots (tool_slots.h) first;
// timeout_ms counts from the start of the extraction's own ffmpeg run.
QString get_video_thumbnail(const QString& video_path, const QString& cache_dir,
                            int timeout_ms = THUMBNAIL_TIMEOUT_MS);

// Extracts one video's thumbnail in its own thread and reports exactly once.
// The starter connects finished to deleteLater.
class ThumbnailWorker : public QThread {
    Q_OBJECT
public:
    ThumbnailWorker(const QString& video_path, const QString& cache_dir, QObject* parent = nullptr);

    const QString& video_path() const { return video_path_; }

signals:
    // thumbnail_path is the thumbnail file, or "" when there is none.
    void thumbnail_ready(const QString& video_path, const QString& thumbnail_path);

protected:
    void run() override;

private:
    const QString video_path_;
    const QString cache_dir_;
};

}  // namespace qw
