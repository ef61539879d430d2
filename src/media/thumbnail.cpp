/*
 * Builds ffmpeg commands for a first-frame thumbnail file and for one frame piped out as PNG, and
 * produces cached thumbnails. extract_video_thumbnail names the cache file by a hash of the clip's
 * path, size and modification time and returns it when it exists and is non-empty. Otherwise it
 * runs ffmpeg with a time limit and a cancel flag, and turns a start failure, a timeout or a
 * missing output into a failed result with a message. ThumbnailWorker runs that as a runnable,
 * keeps the outcome in result_ and emits the clip path with the thumbnail path.
 */
#include "media/thumbnail.h"

#include "media/process.h"
#include "media/tool_location.h"
#include "shell/log.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace qw {

QString thumbnail_key_path(const QString& video_path) {
    // Absolute, cleaned and with native separators, so different spellings of one file give one
    // key.
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(video_path).absoluteFilePath()));
}

QString thumbnail_file_path(const QString& video_path, const QString& cache_dir) {
    // The file's size and time are part of the name: a clip replaced under the
    // same name (an asset renumbered by a save) never shows the old picture.
    QByteArray key = thumbnail_key_path(video_path).toUtf8();
    const QFileInfo info(video_path);
    // For a path that is not a regular file the key is the path alone.
    if (info.isFile())
        key += '\n' + QByteArray::number(info.size()) + '\n' +
               QByteArray::number(info.lastModified().toMSecsSinceEpoch());
    // 32 hex digits, valid as a file name on every platform.
    const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Md5).toHex();
    return QDir(cache_dir).filePath(QString::fromLatin1(digest) + QStringLiteral(".png"));
}

QStringList thumbnail_command(const QString& ffmpeg, const QString& absolute_video_path,
                              const QString& thumbnail_path) {
    // -y overwrites an empty leftover file; one frame at time 0, scaled to width 960 with the
    // height keeping the aspect ratio.
    return {ffmpeg,
            QStringLiteral("-y"),
            QStringLiteral("-ss"),
            QStringLiteral("00:00:00.000"),
            QStringLiteral("-i"),
            absolute_video_path,
            QStringLiteral("-vframes"),
            QStringLiteral("1"),
            QStringLiteral("-f"),
            QStringLiteral("image2"),
            QStringLiteral("-vf"),
            QStringLiteral("scale=960:-1"),
            thumbnail_path};
}

namespace {

bool non_empty_file(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

}  // namespace

// scale with -2 keeps the height even; width 640 of a 1920x1080 clip gives 640x360.
QStringList frame_at_command(const QString& ffmpeg, const QString& video_path, double seconds, int width) {
    // Seeking as an input option decodes from the keyframe before and drops
    // the frames before the time: the frame is the one the stitch starts with.
    return {ffmpeg,
            QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-nostdin"),
            QStringLiteral("-ss"),
            QString::number(std::max(0.0, seconds), 'f', 6),
            QStringLiteral("-i"),
            video_path,
            QStringLiteral("-frames:v"),
            QStringLiteral("1"),
            QStringLiteral("-vf"),
            QStringLiteral("scale=%1:-2").arg(width),
            QStringLiteral("-f"),
            QStringLiteral("image2pipe"),
            QStringLiteral("-c:v"),
            QStringLiteral("png"),
            QStringLiteral("-")};
}

JobOutput<QString> extract_video_thumbnail(const QString& video_path, const QString& cache_dir, int timeout_ms,
                                           const CancelToken& cancel) {
    if (video_path.isEmpty() || !QFileInfo::exists(video_path)) return {JobResult::failed(QStringLiteral("no such file"))};
    const QString thumb = thumbnail_file_path(video_path, cache_dir);
    // A zero-byte file counts as missing and is regenerated, so an interrupted earlier run does
    // not stick.
    if (non_empty_file(thumb)) return {JobResult::succeeded(), thumb};

    const QStringList command =
        thumbnail_command(get_ffmpeg_path(QStringLiteral("ffmpeg")), thumbnail_key_path(video_path), thumb);
    try {
        const ProcessResult result = run_bounded(command, timeout_ms, WindowMode::NoWindow, cancel.flag());
        // Checked first, so a cancelled run is reported as cancelled and not as a failure.
        if (result.cancelled) return {JobResult::cancelled()};
        // Start failures and timeouts are thrown into the catch below, which logs them and returns
        // their text as the failure.
        if (!result.started) throw std::runtime_error(result.error.toStdString());
        if (result.timed_out)
            throw std::runtime_error(QStringLiteral("Command '%1' timed out after %2 seconds")
                                         .arg(command_text(command), QString::number(timeout_ms / 1000.0))
                                         .toStdString());
        // The tool's messages in the system's own text encoding; bytes it cannot
        // decode are replaced, they never turn a written thumbnail into a failure.
        QStringDecoder decoder(QStringDecoder::System);
        const QString errors = decoder.decode(result.raw_err);
        // Both are required: exit code 0 without a file, or a file with a non-zero exit, counts as
        // failure.
        if (result.exit_code == 0 && QFileInfo::exists(thumb)) {
            log_info("Successfully extracted thumbnail for video: %s", video_path);
            return {JobResult::succeeded(), thumb};
        }
        log_warning("Failed to extract thumbnail for %s: %s", video_path, errors);
        return {JobResult::failed(errors.trimmed())};
    } catch (const std::exception& e) {
        log_exception(LogLevel::Error, QStringLiteral("Exception extracting thumbnail for video: ") + video_path,
                      std::current_exception());
        log_debug("Thumbnail command failed: %s", e.what());
        return {JobResult::failed(QString::fromUtf8(e.what()))};
    }
}

QString get_video_thumbnail(const QString& video_path, const QString& cache_dir, int timeout_ms,
                            const CancelToken& cancel) {
    // Only the path is kept; callers that need the reason use extract_video_thumbnail.
    return extract_video_thumbnail(video_path, cache_dir, timeout_ms, cancel).value;
}

ThumbnailWorker::ThumbnailWorker(const QString& video_path, const QString& cache_dir, int timeout_ms,
                                 CancelToken cancel)
    : video_path_(video_path), cache_dir_(cache_dir), timeout_ms_(timeout_ms), cancel_(std::move(cancel)) {
    // The pool does not delete the worker after run, so its owner can still read result_ after the
    // signal.
    setAutoDelete(false);
}

void ThumbnailWorker::run() {
    JobOutput<QString> thumb;
    // Catches exceptions thrown outside the inner try, such as while building the path or the
    // command.
    try {
        thumb = extract_video_thumbnail(video_path_, cache_dir_, timeout_ms_, cancel_);
    } catch (const std::exception& e) {
        log_debug("Thumbnail generation failed for %s: %s", video_path_, e.what());
        thumb = {JobResult::failed(QString::fromUtf8(e.what()))};
    }
    result_ = thumb.result;
    emit thumbnail_ready(video_path_, thumb.value);
}

}  // namespace qw

#include "moc_thumbnail.cpp"  // compiled here rather than in a file of its own
