/*
 * Builds ffprobe commands, runs each under a time bound with a cancel flag, and turns the output
 * into typed results: a video's length and frame rate, a sound file's length, and whether a file's
 * first picture decodes. The video probe lives in DurationProbeWorker: run clears its info, calls
 * probe and then emits at most one signal, chosen by the result. probe rejects start failures,
 * timeouts and unreadable output before it parses the JSON. The audio and picture checks are
 * blocking functions that return JobOutput. Each run checks cancellation first, so a cancelled run
 * is never reported as a failure.
 */
#include "media/probe.h"

#include "media/fps.h"
#include "media/process.h"
#include "media/tool_location.h"
#include "shell/log.h"
#include "shell/plain_errors.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>

namespace qw {

// -select_streams v:0 limits the stream entries to the first video stream; the JSON holds a
// "streams" list and a "format" object.
QStringList video_probe_command(const QString& ffprobe, const QString& file_path) {
    return {ffprobe,
            QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-select_streams"),
            QStringLiteral("v:0"),
            QStringLiteral("-show_entries"),
            QStringLiteral("stream=r_frame_rate,avg_frame_rate:format=duration"),
            QStringLiteral("-of"),
            QStringLiteral("json"),
            file_path};
}

// With the default writer and noprint_wrappers and nokey set, the output is only the value on one
// line, with no section header or key.
QStringList duration_probe_command(const QString& ffprobe, const QString& file_path) {
    return {ffprobe,
            QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-show_entries"),
            QStringLiteral("format=duration"),
            QStringLiteral("-of"),
            QStringLiteral("default=noprint_wrappers=1:nokey=1"),
            file_path};
}


VideoProbeInfo parse_video_probe_output(const QString& output) {
    VideoProbeInfo info;
    QJsonParseError parse_error;
    const QJsonDocument doc = QJsonDocument::fromJson(output.trimmed().toUtf8(), &parse_error);
    if (parse_error.error != QJsonParseError::NoError) {
        info.error = QStringLiteral("malformed JSON: ") + parse_error.errorString();
        return info;
    }
    if (!doc.isObject()) {
        info.error = QStringLiteral("the output is not a JSON object");
        return info;
    }
    const QJsonObject root = doc.object();

    // A missing "format" or "duration" is no error: duration stays empty, and probe() later fails
    // with "no length".
    if (root.contains(QLatin1String("format"))) {
        const QJsonValue format = root.value(QLatin1String("format"));
        if (!format.isObject()) {
            info.error = QStringLiteral("\"format\" is not an object");
            return info;
        }
        const QJsonObject fmt = format.toObject();
        if (fmt.contains(QLatin1String("duration"))) {
            const QJsonValue d = fmt.value(QLatin1String("duration"));
            if (d.isString()) {
                info.duration = read_real(d.toString());  // "N/A" and the like: no duration, no error
            } else if (d.isDouble()) {
                // A numeric duration that is infinite or NaN is ignored, not stored.
                if (std::isfinite(d.toDouble())) info.duration = d.toDouble();
            } else {
                info.error = QStringLiteral("\"duration\" is neither text nor a number");
                return info;
            }
        }
    }

    if (root.contains(QLatin1String("streams"))) {
        const QJsonValue streams = root.value(QLatin1String("streams"));
        if (!streams.isArray()) {
            info.error = QStringLiteral("\"streams\" is not a list");
            return info;
        }
        const QJsonArray list = streams.toArray();
        // An empty list means the file has no video stream; frame_rate then stays invalid and no
        // error is set.
        if (!list.isEmpty()) {
            if (!list.first().isObject()) {
                info.error = QStringLiteral("a stream is not an object");
                return info;
            }
            const QJsonObject stream = list.first().toObject();
            const QVariant avg = stream.value(QLatin1String("avg_frame_rate")).toVariant();
            const QVariant r = stream.value(QLatin1String("r_frame_rate")).toVariant();
            // avg_frame_rate is preferred unless it is missing, null or empty text. If the chosen
            // value does not parse, r_frame_rate is tried; when avg was already unusable, r is
            // simply parsed twice with the same outcome.
            const bool avg_usable = avg.isValid() && !avg.isNull() && !avg.toString().isEmpty();
            std::optional<double> fps = parse_fps_value(avg_usable ? avg : r);
            if (!fps) fps = parse_fps_value(r);
            info.frame_rate = normalize_fps(fps);
        }
    }
    return info;
}

std::optional<double> parse_duration_output(const QString& output) {
    const QString text = output.trimmed();
    // Whitespace-only output counts as no duration; any other text is left to read_real.
    if (text.isEmpty()) return std::nullopt;
    return read_real(text);
}

DurationProbeWorker::DurationProbeWorker(const QString& file_path, int timeout_ms, CancelToken cancel)
    : file_path_(file_path), timeout_ms_(timeout_ms), cancel_(std::move(cancel)) {
    // The pool will not delete this object; the owner that made it deletes it.
    setAutoDelete(false);
}

void DurationProbeWorker::run() {
    // Clearing info_ keeps a repeated run from reusing the previous run's duration or frame rate.
    info_ = {};
    result_ = probe();
    // ok() is reached only after probe() has found a duration, so dereferencing it here reads a
    // value. A cancelled result falls through both branches and emits nothing.
    if (result_.ok()) emit probe_finished(file_path_, *info_.duration, info_.frame_rate);
    else if (result_.outcome == JobOutcome::Failed) emit probe_failed(file_path_, result_.message);
}

JobResult DurationProbeWorker::probe() {
    const QStringList command = video_probe_command(get_ffmpeg_path(QStringLiteral("ffprobe")), file_path_);
    const ProcessResult result = run_bounded(command, timeout_ms_, WindowMode::NoWindowHidden, cancel_.flag());
    // The checks run in this order: cancelled, then never started (the runner's error), then timed
    // out. Example: timeout_ms_ 20000 gives "timed out after 20 seconds".
    if (result.cancelled) return JobResult::cancelled();
    QString error;
    if (!result.started) error = result.error;
    else if (result.timed_out) {
        log_info("Command '%s' timed out", command_text(command));
        error = QStringLiteral("ffprobe timed out after %1 seconds reading it").arg(QString::number(timeout_ms_ / 1000.0));
    }
    if (!error.isEmpty()) {
        log_debug("Duration and frame rate probe failed for %s: %s", file_path_, error);
        return JobResult::failed(error);
    }
    // A non-zero exit or empty output counts as unreadable, before any parsing is tried.
    if (result.exit_code != 0 || result.std_out.trimmed().isEmpty()) {
        // ffprobe's words go to the log; the person gets what is wrong with the file.
        log_info("ffprobe could not read %s (exit code %s): %s", file_path_, QString::number(result.exit_code),
                 result.std_err.trimmed());
        QByteArray start;
        QFile file(file_path_);
        // The file's first 16 bytes go to plain_media_error along with ffprobe's standard error; a
        // file that cannot be opened passes empty bytes.
        if (file.open(QIODevice::ReadOnly)) start = file.read(16);
        return JobResult::failed(plain_media_error(result.std_err, start));
    }
    info_ = parse_video_probe_output(result.std_out);
    if (!info_.error.isEmpty()) {
        log_debug("Duration and frame rate probe failed for %s: %s", file_path_, info_.error);
        return JobResult::failed(info_.error);
    }
    // A run that found a frame rate but no length still fails.
    if (!info_.duration) return JobResult::failed(QStringLiteral("ffprobe finds no length in it"));
    return JobResult::succeeded();
}

JobOutput<double> probe_audio_length(const QString& file_path, const CancelToken& cancel) {
    // A pipe or a device would block the probe until a writer comes.
    if (!QFileInfo(file_path).isFile()) {
        log_debug("Audio duration probe skipped for %s: not an ordinary file", file_path);
        return {JobResult::failed(QStringLiteral("not an ordinary file"))};
    }
    const QStringList command = duration_probe_command(get_ffmpeg_path(QStringLiteral("ffprobe")), file_path);
    // Bounded: a stalled share cannot hold the caller for long.
    const ProcessResult result =
        run_bounded(command, AUDIO_PROBE_TIMEOUT_MS, WindowMode::NoWindowHidden, cancel.flag());
    // The timeout is checked here before the start failure, the reverse of
    // DurationProbeWorker::probe.
    if (result.cancelled) return {JobResult::cancelled()};
    if (result.timed_out) {
        log_warning("Audio duration probe of %s gave no answer within %s ms", file_path, AUDIO_PROBE_TIMEOUT_MS);
        return {JobResult::failed(QStringLiteral("ffprobe gave no answer in time"))};
    }
    if (!result.started) {
        log_debug("Audio duration probe failed for %s: %s", file_path, result.error);
        return {JobResult::failed(result.error)};
    }
    if (result.exit_code != 0 || result.std_out.trimmed().isEmpty())
        return {JobResult::failed(QStringLiteral("ffprobe could not read it"))};
    const auto duration = parse_duration_output(result.std_out);
    // Text that is not a number, such as "N/A", fails here, and the error shows that text.
    if (!duration) {
        const QString error = QStringLiteral("could not convert to a number: ") + result.std_out.trimmed();
        log_debug("Audio duration probe failed for %s: %s", file_path, error);
        return {JobResult::failed(error)};
    }
    return {JobResult::succeeded(), *duration};
}

double probe_audio_duration(const QString& file_path, const CancelToken& cancel) {
    // A failed or cancelled probe yields the output's default value.
    return probe_audio_length(file_path, cancel).value;
}

JobOutput<bool> has_decodable_picture(const QString& file_path, int timeout_ms, const CancelToken& cancel) {
    // Anything that is not an ordinary file is answered "no picture" as a success, without running
    // ffprobe, so a pipe is never opened.
    if (!QFileInfo(file_path).isFile()) return {JobResult::succeeded(), false};
    // -read_intervals "%+#1" reads only the first packet, and -count_frames decodes it to fill
    // nb_read_frames. csv=p=0 prints the bare values, such as "video,1".
    const QStringList command{get_ffmpeg_path(QStringLiteral("ffprobe")),
                              QStringLiteral("-v"),
                              QStringLiteral("error"),
                              QStringLiteral("-select_streams"),
                              QStringLiteral("v:0"),
                              QStringLiteral("-read_intervals"),
                              QStringLiteral("%+#1"),
                              QStringLiteral("-count_frames"),
                              QStringLiteral("-show_entries"),
                              QStringLiteral("stream=codec_type,nb_read_frames"),
                              QStringLiteral("-of"),
                              QStringLiteral("csv=p=0"),
                              file_path};
    const ProcessResult result = run_bounded(command, timeout_ms, WindowMode::NoWindowHidden, cancel.flag());
    if (result.cancelled) return {JobResult::cancelled()};
    // Here a start failure is checked before the timeout; both are failures, not a "no" answer.
    if (!result.started) return {JobResult::failed(result.error)};
    if (result.timed_out) return {JobResult::failed(QStringLiteral("ffprobe gave no answer in time"))};
    // "video,1": a picture stream whose first frame decodes.
    const QStringList fields = result.std_out.trimmed().split(QLatin1Char(','));
    // Any other outcome, such as a non-zero exit, "video,0" or empty output, is answered false
    // rather than failing; empty output makes field 0 an empty string.
    return {JobResult::succeeded(),
            result.exit_code == 0 && fields.value(0) == QLatin1String("video") && fields.value(1).toInt() > 0};
}

}  // namespace qw

#include "moc_probe.cpp"  // compiled here rather than in a file of its own
