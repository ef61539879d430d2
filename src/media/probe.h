#pragma once

#include "shell/job.h"

#include <QString>
#include <QStringList>
#include <QObject>
#include <QRunnable>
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

// How long one background ffprobe run may take before it is killed and the probe
// counts as failed. A local file answers in well under a second; a FIFO named
// like a video or a stalled network share would never answer at all.
inline constexpr int PROBE_TIMEOUT_MS = 20000;
// The soundtrack's length probe.
inline constexpr int AUDIO_PROBE_TIMEOUT_MS = 5000;
// The check whether a file's first picture decodes.
inline constexpr int PICTURE_CHECK_TIMEOUT_MS = 20000;

// Probes one video's length and frame rate: a job for a thread pool (MediaJobs
// runs it; a test may call run directly). Ends in one result: succeeded (a
// length was found; probe_finished), failed with what is wrong (probe_failed:
// a run that could not start, timed out or gave unreadable output), or
// cancelled through its token (neither signal). Touches nothing shared. Not
// deleted by the pool (autoDelete is off): its owner deletes it.
class DurationProbeWorker : public QObject, public QRunnable {
    Q_OBJECT
public:
    // cancel is watched while ffprobe runs.
    explicit DurationProbeWorker(const QString& file_path, int timeout_ms = PROBE_TIMEOUT_MS,
                                 CancelToken cancel = {});

    const QString& file_path() const { return file_path_; }
    void run() override;
    // How the last run ended (set before its signal is emitted).
    const JobResult& result() const { return result_; }

signals:
    // path exactly as given, duration in seconds, frame rate (int, double or invalid)
    void probe_finished(const QString& file_path, double duration, const QVariant& frame_rate);
    void probe_failed(const QString& file_path, const QString& error);

private:
    JobResult probe();

    const QString file_path_;
    const int timeout_ms_;
    const CancelToken cancel_;
    JobResult result_ = JobResult::cancelled();
    VideoProbeInfo info_;
};

// The same class under its second name.
using VideoProbeWorker = DurationProbeWorker;

// A sound file's length in seconds. Fails (length 0.0) for a file that is not an
// ordinary one, one ffprobe cannot read or finds no length in, and after
// AUDIO_PROBE_TIMEOUT_MS without an answer. Blocks until ffprobe ends.
JobOutput<double> probe_audio_length(const QString& file_path, const CancelToken& cancel = {});
// The length alone: 0.0 on every failure.
double probe_audio_duration(const QString& file_path, const CancelToken& cancel = {});

// Whether the file's first picture decodes, as ffprobe sees it. Fails when that
// cannot be told (no ffprobe, no answer within timeout_ms). Blocks until
// ffprobe ends.
JobOutput<bool> has_decodable_picture(const QString& file_path, int timeout_ms = PICTURE_CHECK_TIMEOUT_MS,
                                      const CancelToken& cancel = {});

}  // namespace qw
