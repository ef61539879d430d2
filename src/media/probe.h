#pragma once

#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <optional>

namespace qw {

// ffprobe of a video's length and first video stream's frame rate, as JSON.
QStringList video_probe_command(const QString& ffprobe, const QString& file_path);

// ffprobe of a file's length as a bare number on one line.
QStringList duration_probe_command(const QString& ffprobe, const QString& file_path);

// What a video probe's JSON output tells. `error` is set for output that is not
// a JSON object or holds a value of the wrong type; the probe then reports nothing.
struct VideoProbeInfo {
    std::optional<double> duration;
    QVariant frame_rate;  // int, double, or invalid when absent
    QString error;
};

// Reads the JSON object of video_probe_command's output.
VideoProbeInfo parse_video_probe_output(const QString& output);

// Reads the bare duration of duration_probe_command's output ("N/A" and other
// text that is no number: absent).
std::optional<double> parse_duration_output(const QString& output);

// Probes one video's length and frame rate in its own thread and reports once,
// through probe_finished, only when a length was found. Touches nothing shared;
// deletes nothing itself (the starter connects finished to deleteLater).
class DurationProbeWorker : public QThread {
    Q_OBJECT
public:
    explicit DurationProbeWorker(const QString& file_path, QObject* parent = nullptr);

    const QString& file_path() const { return file_path_; }

signals:
    // path exactly as given, duration in seconds, frame rate (int, double or invalid)
    void probe_finished(const QString& file_path, double duration, const QVariant& frame_rate);

protected:
    void run() override;

private:
    const QString file_path_;
};

// The same class under its second name.
using VideoProbeWorker = DurationProbeWorker;

// A sound file's length in seconds, or 0.0 on every failure. Blocks until ffprobe ends.
double probe_audio_duration(const QString& file_path);

}  // namespace qw
