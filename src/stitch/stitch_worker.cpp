/*
 * Runs one stitch on its own thread and turns a request of queued clips into a single output file
 * through ffmpeg and ffprobe runs. run() checks the files and probes the sound formats into the
 * shared SegmentFormat. It then uses either the single-pass engine or one rendered segment per
 * clip, which join_segments cross-fades and concatenates. write_output then copies the joined file
 * or lays the soundtrack under it, evens the loudness when asked, and moves the result over the
 * output path. Every command goes through run_subprocess, which honours the flag that stop() sets;
 * temporary files gather in _temp_files for clean_up, and finish() reports a result only once.
 */
#include "stitch/stitch_worker.h"

#include "project/framing.h"

#include "media/probe.h"
#include "media/process.h"
#include "media/tool_location.h"
#include "project/cross_fade_rule.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "stitch/output_file.h"
#include "stitch/stitch_progress.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <exception>

namespace qw {

// Copies the project's queue and settings into a request. Each media entry without a valid framing
// of its own gets the project's framing written in, so later steps read only the entry's framing.
StitchRequest stitch_request_for(const ProjectContents& contents, const QString& output_file) {
    StitchRequest request;
    request.entries = contents.media_items;
    // Each clip and still framed as its own choice says, else as the project's.
    for (QueueEntry& entry : request.entries)
        if (entry.is_media() && !is_framing(entry.framing)) entry.framing = framing_value(contents.framing);
    request.output_file = output_file;
    request.orientation = contents.orientation;
    request.frame_rate = contents.frame_rate;
    request.overlay_text = contents.text.trimmed();
    const QString& audio = contents.audio_track.path;
    // A soundtrack that cannot be read (gone, a folder, a device) is left out.
    if (!audio.isEmpty() && soundtrack_problem(audio).isEmpty()) request.soundtrack = contents.audio_track;
    request.soundtrack_mix = contents.soundtrack_mix;
    return request;
}
namespace {

// finish() compares a message with this text, as well as reading the cancel flag, to report a
// cancellation rather than a failure.
const QString kCancelledMessage = QStringLiteral("Stitching cancelled by user.");

// Raised when a stop request is noticed between commands, or after it killed a probe.
class CancelledError : public StitchError {
public:
    CancelledError() : StitchError(kCancelledMessage.toStdString()) {}
};

std::string utf8(const QString& text) { return text.toStdString(); }

// Used only after a start failed, to tell a missing program from one that would not start. A name
// with a path separator must be an existing file; a bare name is searched for on PATH.
bool program_exists(const QString& program) {
    if (program.contains(QLatin1Char('/')) || program.contains(QLatin1Char('\\')))
        return QFileInfo(program).isFile();
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// Trims trailing whitespace only, so the leading spaces that indent parts of ffmpeg's listings are
// kept.
QString right_trimmed(const QString& line) {
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1).isSpace()) --end;
    return line.left(end);
}

QString with_arg(const char* fmt, const QString& arg) { return format_log_message(QString::fromUtf8(fmt), {arg}); }

// The folder of a failed ffmpeg run's output file when the run failed for want
// of disk space: ffmpeg said so, or the disk has next to nothing left. Empty
// otherwise.
QString full_disk_folder(const QString& output, const QString& ffmpeg_output) {
    // Only an absolute path names a folder that can be checked; "-" (standard output) and relative
    // names give no answer.
    if (output.isEmpty() || output == QLatin1String("-") || !QDir::isAbsolutePath(output)) return {};
    const QString folder = QFileInfo(output).absolutePath();
    if (ffmpeg_output.contains(QLatin1String("No space left on device"))) return folder;
    const QStorageInfo storage(folder);
    // 1 << 20 bytes is 1 MiB. Less free space than this on a writable volume counts as full even
    // when ffmpeg's text does not say so.
    constexpr qint64 kNearlyFull = 1 << 20;
    if (storage.isValid() && !storage.isReadOnly() && storage.bytesAvailable() >= 0 &&
        storage.bytesAvailable() < kNearlyFull)
        return folder;
    return {};
}

}  // namespace

// Tools are looked up by name through _tool_lookup each time they are needed; by default
// get_ffmpeg_path resolves them.
StitchWorker::StitchWorker(StitchRequest request_, QObject* parent)
    : QThread(parent),
      _request(std::move(request_)),
      _tool_lookup([](const QString& name) { return get_ffmpeg_path(name); }) {}

StitchWorker::~StitchWorker() = default;

// Only sets the flag. A run in progress is ended by run_streamed, which checks the flag, and the
// next throw_if_cancelled raises CancelledError.
void StitchWorker::stop() noexcept { _is_cancelled.store(true); }

QString StitchWorker::tool(const QString& name) const { return _tool_lookup(name); }

void StitchWorker::throw_if_cancelled() const {
    if (_is_cancelled.load()) throw CancelledError();
}

// Runs the tasks on a pool of at least two threads and waits for every one. Once a task fails,
// tasks not yet begun return at once. Afterwards the failure with the lowest index is rethrown,
// which may not be the one that happened first in time.
void run_side_by_side(const std::vector<std::function<void()>>& tasks) {
    std::vector<std::exception_ptr> failures(tasks.size());
    {
        std::atomic_bool failed{false};
        // The pool lives only in this block, so every task has ended before failures is read and
        // before the references the tasks captured go out of scope.
        QThreadPool pool;
        pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            pool.start([&, i] {
                if (failed.load()) return;
                try {
                    tasks[i]();
                } catch (...) {
                    failures[i] = std::current_exception();
                    failed.store(true);
                }
            });
        }
        pool.waitForDone();
    }
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

// --- process runner -----------------------------------------------------

StitchWorker::SubprocessResult StitchWorker::run_subprocess(const QStringList& cmd) {
    // After a stop no further command starts: no retry, no next step.
    throw_if_cancelled();

    // ffmpeg is told apart from other tools by its file name. "ffprobe" does not contain "ffmpeg",
    // so probes take the other branch.
    const bool is_ffmpeg = !cmd.isEmpty() && QFileInfo(cmd.first()).fileName().contains(QLatin1String("ffmpeg"));
    if (is_ffmpeg) log_info("Starting FFmpeg subprocess: %s", cmd);
    else log_debug("Starting FFprobe/other subprocess: %s", cmd);

    // ffmpeg's merged output is logged line by line and kept without blank
    // lines; a probe's output is read whole. stop() reaches the run through the
    // cancel flag, which the runner checks between short waits.
    // A run of identical lines (a decoder retrying for ever) is logged and kept
    // once, with its count.
    SubprocessResult result;
    RepeatedLineCollapser collapser;
    auto keep_line = [&](const QString& text) {
        log_info("[FFmpeg] %s", text);
        result.output += text + QLatin1Char('\n');
    };
    // Empty lines and lines that _line_filter accepts are dropped before the collapser, so they
    // neither reach the log nor break a run of repeats.
    auto keep = [&](const QString& line) {
        const QString text = right_trimmed(line);
        if (text.isEmpty()) return;
        if (_line_filter && _line_filter(text)) return;
        for (const QString& kept : collapser.feed(text)) keep_line(kept);
    };
    // ffmpeg's stdout and stderr arrive merged, line by line, through keep. Other tools' streams
    // are kept apart and read whole after the run.
    const ProcessResult run = is_ffmpeg ? run_streamed(cmd, keep, &_is_cancelled, Channels::Merged)
                                        : run_streamed(cmd, {}, &_is_cancelled, Channels::Separate);
    // Reports a repetition that was still pending when the output ended.
    for (const QString& kept : collapser.finish()) keep_line(kept);
    if (!run.started) {
        // No program started. A missing one raises ProgramNotFoundError, which run() reports as
        // ffmpeg not being installed; any other start failure carries the runner's error text.
        const QString program = cmd.value(0);
        if (!program_exists(program))
            throw ProgramNotFoundError(utf8(QStringLiteral("No such file or directory: '%1'").arg(program)));
        throw StitchError(utf8(QStringLiteral("Could not start %1: %2").arg(program, run.error)));
    }
    if (!is_ffmpeg) {
        result.output = run.std_out;
        result.error = run.std_err;
    }
    result.exit_code = run.exit_code;  // -1 when the run was stopped
    // The full-disk check is skipped after a stop, because a killed run also ends with a non-zero
    // code.
    if (is_ffmpeg && result.exit_code != 0 && !_is_cancelled.load()) {
        // ffmpeg's own last words on a full disk are encoder statistics or a
        // stream listing; the file it was writing tells which disk.
        if (const QString folder = full_disk_folder(cmd.last(), result.output); !folder.isEmpty()) {
            log_error("ffmpeg ran out of disk space in %s: %s", folder, result.output);
            throw StitchError(utf8(QStringLiteral("The disk is full: there is no space left in the folder %1")
                                       .arg(QDir::toNativeSeparators(folder))));
        }
    }
    return result;
}

// Falls back to 10.0 s whenever the length cannot be learnt: a failed probe, empty output, an
// unparsable value (its StitchError is caught and logged below) or a runner error. Only a
// cancellation escapes.
double StitchWorker::probe_clip_duration(const QString& path) {
    const QStringList cmd = duration_probe_command(tool(QStringLiteral("ffprobe")), path);
    log_debug("Probing clip duration for fades. command=%s", cmd);
    try {
        const SubprocessResult result = run_subprocess(cmd);
        throw_if_cancelled();
        if (result.exit_code == 0 && !result.output.trimmed().isEmpty()) {
            if (const auto value = parse_duration_output(result.output)) return *value;
            throw StitchError(utf8(QStringLiteral("could not convert to a number: '%1'").arg(result.output.trimmed())));
        }
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception& e) {
        log_exception(LogLevel::Error, with_arg("Exception during probe_clip_duration for path %s", path),
                      std::current_exception());
        log_debug("Probe failure details: %s", e.what());
    }
    return 10.0;
}

// --- run ----------------------------------------------------------------

void StitchWorker::finish(bool success, const QString& message) {
    // Guarded by _finished, so the first call decides the result and later calls, such as the
    // fallback at the end of run(), do nothing.
    if (_finished) return;
    _finished = true;
    // Success wins. Otherwise a stop seen either in the message or in the flag makes the result
    // Cancelled, so a command that failed because it was killed is not reported as a failure.
    const StitchOutcome outcome = success                                                 ? StitchOutcome::Succeeded
                                  : message == kCancelledMessage || _is_cancelled.load() ? StitchOutcome::Cancelled
                                                                                          : StitchOutcome::Failed;
    // Both signals carry the same result: one with the three-way outcome, the other with success
    // or not only.
    emit stitch_ended(outcome, message);
    emit stitch_finished(success, message);
}

// The name carries this process's id, so that a later run can tell a leftover
// of a render that died from a file of one still running.
QString StitchWorker::create_temp_file(const QString& prefix, const QString& suffix) {
    // An empty path means the file could not be made; the helper's reason becomes the error.
    QString why;
    const QString path = create_owned_temp_file(prefix, suffix, &why);
    if (path.isEmpty()) throw StitchError(utf8(why));
    return path;
}

// The steps run in a fixed order: leftovers removed, clip plan built, checks and probes, segments
// or single pass, join, final write, clean-up. Each early exit before the try reports through
// finish() itself.
void StitchWorker::run() {
    emit progress(2);
    emit step_changed(stitch_step::preparing());
    log_info("StitchWorker thread started. orientation=%s, items_count=%s", _request.orientation,
             _request.entries.size());
    // What renders that died (killed, crashed) left behind goes first; the
    // files of renders still running stay.
    remove_dead_temp_leftovers();
    remove_dead_parts_beside(_request.output_file);

    if (_request.entries.isEmpty()) {
        log_error("No media files provided to StitchWorker.");
        finish(false, QStringLiteral("No media files provided."));
        return;
    }
    // A queue holding only transition markers yields no clips.
    const std::vector<StitchClip> clips = build_clip_plan(_request.entries);
    if (clips.empty()) {
        log_error("No media files found to stitch (only transition items found).");
        finish(false, QStringLiteral("No media files to stitch."));
        return;
    }

    // The probes before the segments run inside the same handlers, so that a
    // stop or a runner error there still ends in exactly one result.
    try {
        // _format is complete before any segment renders. The canvas and rate are set here, the
        // sound format comes from probe_audio_format, and the overlay comes last; every segment
        // request copies _format.
        _format.canvas = canvas_for(_request.orientation);
        _format.frame_rate_text = frame_rate_text(_request.frame_rate);
        log_info("Using configured output frame rate: %s fps", number_text(_request.frame_rate));
        check_before_rendering(clips);
        // Two short runs that need nothing of each other.
        run_side_by_side({[this] { check_soundtrack_decodes(); }, [&] { probe_audio_format(clips); }});
        int left_out = 0;
        // Called only for the count of dropped characters; overlay_filter cleans the text again
        // itself.
        drawable_overlay_text(_request.overlay_text, &left_out);
        if (left_out > 0)
            log_warning("Left out %s characters of the overlay text that cannot be drawn (control characters such as NUL)",
                        left_out);
        _format.overlay_filter = overlay_filter(_request.overlay_text, get_system_font_name());

        // The single-pass engine renders the queue unless ffmpeg refuses its graph.
        const bool done = _fast_stitch && run_one_pass(clips);
        const int n = done ? 0 : int(clips.size());
        for (int i = 0; i < n; ++i) {
            throw_if_cancelled();
            emit step_changed(stitch_step::rendering_clip(i + 1, n));
            emit progress(segment_progress(i, n));
            render_segment(i, clips[size_t(i)]);
        }
        if (!done) {
            emit step_changed(stitch_step::joining());
            emit progress(85);
            log_info("Applying crossfades to transcoded segments...");
            QString joined_file;
            QStringList output_list;
            // join_segments returns false only after reporting the failed concat itself, so no
            // output is written.
            if (join_segments(clips, joined_file, output_list)) write_output(joined_file, output_list);
        }
    } catch (const ProgramNotFoundError&) {
        if (_is_cancelled.load()) {
            log_info("StitchWorker was cancelled by the user.");
            finish(false, kCancelledMessage);
        } else {
            log_exception(LogLevel::Error, QStringLiteral("FFmpeg or FFprobe executable not found on system PATH."),
                          std::current_exception());
            finish(false, QStringLiteral("FFmpeg/FFprobe not found. Please ensure FFmpeg is installed and added to "
                                         "your system's PATH."));
        }
    } catch (const std::exception& e) {
        if (_is_cancelled.load()) {
            log_info("StitchWorker was cancelled by the user.");
            finish(false, kCancelledMessage);
        } else {
            log_exception(LogLevel::Error, QStringLiteral("Exception occurred in StitchWorker execution pipeline."),
                          std::current_exception());
            finish(false, QStringLiteral("An error occurred during stitching:\n") + QString::fromUtf8(e.what()));
        }
    }
    // Reached on every path through the handlers, success or not, so temporary files do not
    // outlive the run.
    clean_up();
    // Every run ends with one result, whatever happened above.
    if (!_finished) finish(false, QStringLiteral("An error occurred during stitching:\nunknown failure"));
}

// Fails on the first problem, in this order: the output path, then each clip's presence, kind and
// readability, then a trim that leaves nothing, then the soundtrack.
void StitchWorker::check_before_rendering(const std::vector<StitchClip>& clips) {
    if (const QString problem = output_path_problem(_request.output_file); !problem.isEmpty())
        throw StitchError(utf8(problem));

    // Presence first, for every file: no probe runs before a missing file is named.
    for (const StitchClip& clip : clips) {
        const QFileInfo info(clip.path);
        const QString prefix = clip.type == QLatin1String("image") ? QStringLiteral("Failed to render image %1:\n")
                                                                   : QStringLiteral("Failed to normalize video %1:\n");
        QString problem;
        if (!info.exists()) problem = QStringLiteral("File not found: %1");
        else if (!info.isFile()) problem = QStringLiteral("Not a regular file: %1");
        else if (QFile file(clip.path); !file.open(QIODevice::ReadOnly)) problem = QStringLiteral("File cannot be read: %1");
        if (!problem.isEmpty())
            throw StitchError(utf8(prefix.arg(info.fileName()) + problem.arg(QDir::toNativeSeparators(clip.path))));
        // A trim whose end is not after its start leaves no picture to render.
        if (clip.trim_start && clip.duration && !(*clip.duration > 0))
            throw StitchError(utf8(prefix.arg(info.fileName()) +
                                   QStringLiteral("Its trim leaves nothing of the clip (from %1 s): %2")
                                       .arg(number_text(*clip.trim_start), QDir::toNativeSeparators(clip.path))));
    }

    // An absent or vanished soundtrack is not an error here; write_output checks again and copies
    // without it. Only an existing path that is not a regular file, such as a folder, stops the
    // run.
    if (!_request.soundtrack || _request.soundtrack->is_empty() || _request.soundtrack->path.isEmpty() ||
        !QFileInfo::exists(_request.soundtrack->path))
        return;
    const QString track = _request.soundtrack->path;
    if (!QFileInfo(track).isFile())
        throw StitchError(utf8(QStringLiteral("The soundtrack is not a regular file: %1").arg(QDir::toNativeSeparators(track))));
}

// Skips on the same conditions as check_before_rendering. A soundtrack that exists but whose first
// second cannot be decoded stops the run, and ffmpeg's output is shown.
void StitchWorker::check_soundtrack_decodes() {
    if (!_request.soundtrack || _request.soundtrack->is_empty() || _request.soundtrack->path.isEmpty() ||
        !QFileInfo::exists(_request.soundtrack->path))
        return;
    const QString track = _request.soundtrack->path;
    const QString shown_track = QDir::toNativeSeparators(track);
    const QStringList cmd = audio_decode_check_command(tool(QStringLiteral("ffmpeg")), track);
    log_debug("Checking that the soundtrack can be decoded. command=%s", cmd);
    const SubprocessResult result = run_subprocess(cmd);
    throw_if_cancelled();
    if (result.exit_code != 0) {
        log_error("Soundtrack cannot be decoded: %s: %s", track, result.output);
        throw StitchError(utf8(QStringLiteral("The soundtrack cannot be decoded: %1\n%2").arg(shown_track, result.output)));
    }
}

// Absent for a failed probe, for an error while reading its JSON, or for a file without a sound
// stream; a cancellation still propagates.
std::optional<AudioFormat> StitchWorker::probe_sound_format(const QString& path) {
    const QStringList cmd = audio_format_probe_command(tool(QStringLiteral("ffprobe")), path);
    log_debug("Probing audio details. command=%s", cmd);
    try {
        const SubprocessResult result = run_subprocess(cmd);
        throw_if_cancelled();
        if (result.exit_code != 0) return std::nullopt;
        return parse_audio_format(result.output);
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception& e) {
        log_debug("ffprobe audio extraction failed for %s: %s", path, e.what());
    }
    return std::nullopt;
}

void StitchWorker::probe_audio_format(const std::vector<StitchClip>& clips) {
    // Every video's sound and the soundtrack's: the output is mono only when
    // all of them are. The sample rate follows the first clip with sound.
    QStringList sources;
    // Sources are the videos first, then the soundtrack. clip_sources marks the boundary, so the
    // soundtrack can add its channel count but never sets the sample rate.
    for (const StitchClip& clip : clips)
        if (clip.type == QLatin1String("video")) sources << clip.path;
    const qsizetype clip_sources = sources.size();
    if (_request.soundtrack && !_request.soundtrack->is_empty() && !_request.soundtrack->path.isEmpty() &&
        QFileInfo::exists(_request.soundtrack->path))
        sources << _request.soundtrack->path;
    // One slot per source, each written only by its own probe, so the parallel probes need no
    // lock.
    std::vector<std::optional<AudioFormat>> found(size_t(sources.size()));
    std::vector<std::function<void()>> probes;
    for (qsizetype i = 0; i < sources.size(); ++i)
        probes.push_back([&, i] { found[size_t(i)] = probe_sound_format(sources[i]); });
    run_side_by_side(probes);
    throw_if_cancelled();

    bool any = false;
    bool rate_found = false;
    QList<int> channels;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const std::optional<AudioFormat>& format = found[size_t(i)];
        if (!format) continue;
        any = true;
        if (format->channels) channels << *format->channels;
        // The first clip in queue order whose probe gave a rate decides. "44100" is kept, while
        // "96000" becomes "48000" and the change is logged.
        if (i < clip_sources && !rate_found && format->sample_rate) {
            rate_found = true;
            _format.sample_rate = output_sample_rate(*format->sample_rate);
            if (_format.sample_rate != format->sample_rate->trimmed())
                log_info("Sample rate %s is not used for AAC output; using %s", *format->sample_rate,
                         _format.sample_rate);
        }
    }
    // Every known channel count goes in: a mono clip under a stereo soundtrack gives {1, 2}, hence
    // stereo. With nothing probed the list is empty, the output is stereo, and the sample rate
    // keeps its earlier value.
    _format.channels = output_channel_count(channels);
    if (any)
        log_info("Successfully probed audio info: sample_rate=%s, channels=%s", _format.sample_rate,
                 _format.channels);
}

// --- segments -----------------------------------------------------------

void StitchWorker::render_segment(int index, const StitchClip& clip) {
    // Any type other than "image" renders as a video, which is also how untyped entries arrive
    // from the clip plan.
    if (clip.type == QLatin1String("image")) render_image(index, clip);
    else render_video(index, clip);
}

void StitchWorker::render_image(int index, const StitchClip& clip) {
    ImageSegmentRequest request;
    request.image_path = clip.path;
    // A still without a duration lasts 5 s.
    request.duration = clip.duration.value_or(5.0);
    request.rotation = clip.rotation;
    request.framing = clip.framing;
    request.fade_in = clip.fade_in;
    request.fade_out = clip.fade_out;
    request.format = _format;
    log_info("Transcoding image to video: index=%s, path=%s, duration=%s, rotation=%s", index, clip.path,
             request.duration, request.rotation);

    request.output = create_temp_file(QStringLiteral("temp_image_"), QStringLiteral(".mp4"));
    // Registered before anything can fail, so clean_up removes the file even when the render does
    // not complete.
    _temp_files << request.output;
    request.ffmpeg = tool(QStringLiteral("ffmpeg"));
    // The one-frame decode check runs before the looping render; its failure throws, and the temp
    // file is left for clean_up.
    check_still(clip.path, request.ffmpeg);
    const QStringList cmd = image_segment_command(request);
    log_debug("Executing image transcode command: %s", cmd);
    const SubprocessResult result = run_subprocess(cmd);
    if (result.exit_code != 0) {
        log_error("FFmpeg transcode failed for image %s: %s", clip.path, result.output);
        throw StitchError(utf8(QStringLiteral("Failed to render image ") + QFileInfo(clip.path).fileName() +
                               QStringLiteral(":\n") + result.output));
    }
    // _segments grows only on success and in clip order, which join_segments relies on when it
    // pairs segment i with clip i.
    _segments << request.output;
}

// A still that cannot be decoded would make "-loop 1" retry for ever: find out
// with one decode before its segment runs.
void StitchWorker::check_still(const QString& path, const QString& ffmpeg) {
    const QString name = QFileInfo(path).fileName();
    if (!QFileInfo(path).isFile())
        throw StitchError(utf8(QStringLiteral("Failed to render image %1:\nFile not found: %2").arg(name, path)));
    const QStringList cmd = still_decode_check_command(ffmpeg, path);
    log_debug("Checking that the image can be decoded. command=%s", cmd);
    const SubprocessResult result = run_subprocess(cmd);
    throw_if_cancelled();
    if (result.exit_code != 0) {
        log_error("Image cannot be decoded: %s: %s", path, result.output);
        throw StitchError(
            utf8(QStringLiteral("Failed to render image %1:\nThe file cannot be decoded as an image: %2").arg(name, path)));
    }
}

// A sound-only file in the place of a video would be left out or give a file
// without picture; a file that is not there fails the same clear way.
void StitchWorker::check_picture(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    if (!QFileInfo(path).isFile())
        throw StitchError(utf8(QStringLiteral("Failed to normalize video %1:\nFile not found: %2").arg(name, path)));
    const QStringList cmd = picture_check_command(tool(QStringLiteral("ffprobe")), path);
    log_debug("Checking that the video has a picture. command=%s", cmd);
    // The picture is assumed present: a probe that failed, answered with unreadable JSON or had no
    // ffprobe to run leaves the render itself to find any problem.
    bool has_picture = true;
    try {
        const SubprocessResult result = run_subprocess(cmd);
        throw_if_cancelled();
        // Only a probe that answered can say there is no picture; ffmpeg reports the rest.
        if (result.exit_code == 0) has_picture = parse_has_picture(result.output);
    } catch (const CancelledError&) {
        throw;
    } catch (const ProgramNotFoundError&) {
        // A missing ffprobe only costs this check.
    } catch (const std::exception& e) {
        log_debug("Video picture check failed for %s: %s", path, e.what());
    }
    if (!has_picture)
        throw StitchError(utf8(QStringLiteral("Failed to normalize video %1:\nThe file has no picture (sound only): %2")
                                   .arg(name, path)));
}

// Only a probe that ran and listed no sound stream answers no. Every failure counts as sound, and
// a render with sound that then fails is retried with silence in render_video.
bool StitchWorker::video_has_audio(const QString& path) {
    const QStringList cmd = audio_stream_check_command(tool(QStringLiteral("ffprobe")), path);
    log_debug("Checking if video has audio stream. command=%s", cmd);
    try {
        const SubprocessResult result = run_subprocess(cmd);
        throw_if_cancelled();
        if (result.exit_code == 0) {
            if (!parse_has_audio(result.output)) {
                log_debug("Video confirmed to have NO audio stream.");
                return false;
            }
            log_debug("Video has audio stream.");
        }
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception& e) {
        log_debug("Video audio stream check failed for %s: %s", path, e.what());
    }
    return true;
}

void StitchWorker::render_video(int index, const StitchClip& clip) {
    log_info("Normalizing video file: index=%s, path=%s", index, clip.path);
    check_picture(clip.path);
    VideoSegmentRequest request;
    request.source = clip.path;
    // A recorded non-zero duration is used as it is. Otherwise the probed full length is used,
    // less any trim start, through untold_clip_length; a failed probe counts as 10 s.
    request.duration = (clip.duration && *clip.duration != 0) ? *clip.duration
                                                              : untold_clip_length(clip, probe_clip_duration(clip.path));
    request.trim_start = clip.trim_start;
    request.framing = clip.framing;
    request.fade_in = clip.fade_in;
    request.fade_out = clip.fade_out;
    request.format = _format;
    request.output = create_temp_file(QStringLiteral("temp_norm_video_"), QStringLiteral(".mp4"));
    _temp_files << request.output;

    const bool has_audio = video_has_audio(clip.path);
    request.ffmpeg = tool(QStringLiteral("ffmpeg"));
    QStringList cmd = has_audio ? video_command_with_sound(request) : video_command_with_silence(request);
    log_debug("Executing video transcode command: %s", cmd);
    SubprocessResult result = run_subprocess(cmd);
    // A render with sound that failed, and not through a stop, is tried once more with generated
    // silence in place of the source's sound.
    if (has_audio && result.exit_code != 0 && !_is_cancelled.load()) {
        log_warning("Video transcode with audio failed, retrying with silent audio fallback for %s: %s", clip.path,
                    result.output);
        request.ffmpeg = tool(QStringLiteral("ffmpeg"));
        cmd = video_command_with_silence(request);
        result = run_subprocess(cmd);
    }
    if (result.exit_code != 0) {
        log_error("FFmpeg transcode failed for video %s: %s", clip.path, result.output);
        throw StitchError(utf8(QStringLiteral("Failed to normalize video ") + QFileInfo(clip.path).fileName() +
                               QStringLiteral(":\n") + result.output));
    }
    _segments << request.output;
}

// --- cross-fades and concatenation ---------------------------------------

bool StitchWorker::join_segments(const std::vector<StitchClip>& clips, QString& joined_file,
                                 QStringList& output_list) {
    struct JoinEntry {
        QString path;
        double duration = 0.0;
        double cross_fade_next = 0.0;
        QString cross_fade_transition;
    };
    std::vector<JoinEntry> entries;
    // Pairs segment i with clip i; when fewer segments exist than clips, only the rendered ones
    // are joined.
    const size_t count = std::min(clips.size(), size_t(_segments.size()));
    for (size_t i = 0; i < count; ++i) {
        JoinEntry entry;
        entry.path = _segments[qsizetype(i)];
        const auto& duration = clips[i].duration;
        // Without a recorded non-zero duration, the rendered segment itself is probed, giving 10 s
        // if that fails.
        entry.duration = (duration && *duration != 0) ? *duration : probe_clip_duration(entry.path);
        entry.cross_fade_next = clips[i].cross_fade_next;
        entry.cross_fade_transition = clips[i].cross_fade_transition;
        entries.push_back(entry);
    }

    // Which cross-fades are kept: the rule the single-pass engine and the queue's total follow too.
    std::vector<CrossFadeLink> links;
    for (const JoinEntry& entry : entries) links.push_back({entry.duration, entry.cross_fade_next});
    // kept_cross_fades decides from the durations and cross-fade lengths alone, with one flag per
    // entry; cross_fades counts the kept ones for the step texts.
    const std::vector<bool> kept = kept_cross_fades(links);
    const int cross_fades = int(std::count(kept.begin(), kept.end(), true));
    int cross_faded = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        JoinEntry& current = entries[i];
        const double cf = current.cross_fade_next;
        // No cross-fade asked, or the last entry: the piece is joined whole.
        if (!(cf > 0) || i + 1 >= entries.size()) {
            output_list << current.path;
            continue;
        }
        JoinEntry& next = entries[i + 1];
        const double dur1 = current.duration;
        const double dur2 = next.duration;
        if (!kept[i]) {
            log_warning("Clips too short for crossfade duration %s. Bypassing.", cf);
            output_list << current.path;
            continue;
        }
        // Each cross-fade renders both clips again: the long middle of a run.
        emit step_changed(stitch_step::cross_fading(cross_faded + 1, cross_fades));
        // The first cross-fade's value is 85, which run() has already sent, so only later values
        // are emitted. With 4 cross-fades the third sends 85 + floor(2 / 4 × 10) = 90.
        if (const int value = cross_fade_progress(cross_faded, cross_fades); value > 85) emit progress(value);
        ++cross_faded;
        CrossFadeRequest request;
        request.current_path = current.path;
        request.next_path = next.path;
        request.current_duration = dur1;
        request.cross_fade = cf;
        request.transition = current.cross_fade_transition;
        request.format = _format;

        // Each kept cross-fade takes three renders, each file registered for clean_up as soon as
        // it exists: the transition between the two segments, the current segment without its end,
        // and the next segment without its start.
        const QString transition = create_temp_file(QStringLiteral("temp_trans_"), QStringLiteral(".mp4"));
        _temp_files << transition;
        request.ffmpeg = tool(QStringLiteral("ffmpeg"));
        QStringList cmd = crossfade_transition_command(request, transition);
        log_info("Generating crossfade transition: %s", cmd);
        SubprocessResult result = run_subprocess(cmd);
        if (result.exit_code != 0)
            throw StitchError(utf8(QStringLiteral("Crossfade transition generation failed:\n") + result.output));

        const QString head = create_temp_file(QStringLiteral("temp_trim1_"), QStringLiteral(".mp4"));
        _temp_files << head;
        request.ffmpeg = tool(QStringLiteral("ffmpeg"));
        cmd = trim_head_command(request, head);
        log_info("Trimming clip end: %s", cmd);
        result = run_subprocess(cmd);
        if (result.exit_code != 0) throw StitchError(utf8(QStringLiteral("Trim failed:\n") + result.output));

        const QString tail = create_temp_file(QStringLiteral("temp_trim2_"), QStringLiteral(".mp4"));
        _temp_files << tail;
        request.ffmpeg = tool(QStringLiteral("ffmpeg"));
        cmd = trim_tail_command(request, tail);
        log_info("Trimming next clip start: %s", cmd);
        result = run_subprocess(cmd);
        if (result.exit_code != 0) throw StitchError(utf8(QStringLiteral("Trim failed:\n") + result.output));

        // The next entry now stands for its trimmed tail, cf shorter: a 6 s segment after a 1 s
        // cross-fade counts 5 s. Its own cross-fade into the following clip is cut from that tail,
        // and the tail joins the list on its own turn.
        next.path = tail;
        next.duration = dur2 - cf;
        // Head before transition, because the list order is the playing order.
        output_list << head << transition;
    }

    if (cross_fades > 0) emit step_changed(stitch_step::joining());
    // 95 is sent whether or not any cross-fade ran.
    emit progress(95);

    // Each piece's sound runs a little past its last frame; the join list gives
    // every piece its picture's length so that no frame is held at a join.
    QList<double> durations;
    // A failed probe gives 0, which concat_list_text treats as an unknown duration.
    for (const QString& piece : std::as_const(output_list)) durations << probe_picture_length(piece);

    // The list file is not in _temp_files; clean_up removes it through its own field.
    _list_file = create_temp_file(QStringLiteral("stitch_list_"), QStringLiteral(".txt"));
    log_info("Writing final concat list file: %s", _list_file);
    {
        QFile list(_list_file);
        if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw StitchError(utf8(QStringLiteral("Could not write %1: %2").arg(_list_file, list.errorString())));
        const QByteArray bytes = concat_list_text(output_list, durations, platform_line_end()).toUtf8();
        // A short write or a failed flush would leave ffmpeg an incomplete list, so either one
        // stops the run.
        if (list.write(bytes) != bytes.size() || !list.flush())
            throw StitchError(utf8(QStringLiteral("Could not write %1: %2").arg(_list_file, list.errorString())));
    }

    joined_file = create_temp_file(QStringLiteral("temp_concat_"), QStringLiteral(".mp4"));
    _temp_files << joined_file;
    const QStringList cmd = concat_command(tool(QStringLiteral("ffmpeg")), _list_file, _format, joined_file);
    log_info("Executing final concat command (temp): %s", cmd);
    const SubprocessResult result = run_subprocess(cmd);
    throw_if_cancelled();
    // A concat failure is reported here rather than thrown, and false tells run() to skip
    // write_output.
    if (result.exit_code != 0) {
        log_error("Final concat command failed: %s", result.output);
        finish(false, QStringLiteral("FFmpeg Error:\n") + result.output);
        return false;
    }
    return true;
}

// --- soundtrack and final output ----------------------------------------

double StitchWorker::probe_picture_length(const QString& path) {
    // Returns 0.0 when the length is unknown, which matches the concat list's rule for unknown
    // durations; a cancellation still propagates.
    const QStringList cmd = picture_length_command(tool(QStringLiteral("ffprobe")), path);
    try {
        const SubprocessResult result = run_subprocess(cmd);
        throw_if_cancelled();
        if (result.exit_code == 0)
            if (const auto value = parse_duration_output(result.output)) return *value;
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception& e) {
        log_debug("Picture length probe failed for %s: %s", path, e.what());
    }
    return 0.0;
}

// The shared ending of both final paths: run the command into temp, even the loudness if asked,
// then move the result over the output path. Progress 100 and success are reported only after the
// move.
void StitchWorker::write_final(const QStringList& cmd, const QString& temp, const QString& error_prefix,
                               const char* failure_log, const char* success_log) {
    const SubprocessResult result = run_subprocess(cmd);
    // A stop that killed the command, or came after it, is a cancellation: the
    // output path keeps what it held.
    throw_if_cancelled();
    if (result.exit_code != 0) {
        // For ffmpeg the merged text is in output and error stays empty; error is used only when
        // output has nothing to show.
        const QString error = result.output.trimmed().isEmpty() ? result.error : result.output;
        log_error(failure_log, error);
        finish(false, error_prefix + error);
        return;
    }
    QString finished_file = temp;
    // even_out_loudness has already called finish() whenever it returns false.
    if (!even_out_loudness(finished_file)) return;
    QString why;
    if (!replace_with(finished_file, _request.output_file, &why)) {
        log_error(failure_log, why);
        finish(false, error_prefix + why);
        return;
    }
    emit progress(100);
    log_info(success_log, _request.output_file);
    finish(true, QStringLiteral("Successfully saved to:\n") + _request.output_file);
}

void StitchWorker::write_output(const QString& joined_file, const QStringList& output_list) {
    // The last command writes beside the output under a temporary name; only a
    // complete success moves it over the output path.
    auto temp_beside = [&](const QString& error_prefix, const char* failure_log) {
        QString why;
        const QString temp = create_temp_beside(_request.output_file, &why);
        // An empty path is returned after the failure is reported, which tells the caller to stop.
        if (temp.isEmpty()) {
            log_error(failure_log, why);
            finish(false, error_prefix + why);
            return temp;
        }
        _temp_files << temp;
        return temp;
    };
    auto final_copy = [&] {
        emit step_changed(stitch_step::finishing());
        const QString temp = temp_beside(QStringLiteral("FFmpeg Copy Error:\n"), "Final copy command failed: %s");
        if (temp.isEmpty()) return;
        const QStringList cmd = final_copy_command(tool(QStringLiteral("ffmpeg")), joined_file, temp);
        log_info("Executing final copy command: %s", cmd);
        write_final(cmd, temp, QStringLiteral("FFmpeg Copy Error:\n"), "Final copy command failed: %s",
                    "Successfully saved stitched video. Output path: %s");
    };

    // No soundtrack: the joined file is copied as it is.
    if (!_request.soundtrack || _request.soundtrack->is_empty()) return final_copy();
    const AudioTrackSettings& track = *_request.soundtrack;

    // The probe returns 10 s on failure, so the sum of the pieces is used only when the joined
    // file reports a non-positive length.
    double video_length = probe_clip_duration(joined_file);
    if (video_length <= 0) {
        video_length = 0.0;
        for (const QString& path : output_list) video_length += probe_clip_duration(path);
    }
    // The soundtrack may have vanished since the checks; the run then still succeeds, without it.
    if (track.path.isEmpty() || !QFileInfo::exists(track.path)) return final_copy();

    // The track's own length is probed only when stop does not mark the end of the range. With
    // start 0 and stop 30, 0.0 is passed and plan_soundtrack takes 30 as the end.
    const double track_length = track.stop > track.start ? 0.0 : probe_clip_duration(track.path);
    const auto plan =
        plan_soundtrack(track.start, track.stop, track.fade_in, track.fade_out, track_length, video_length);
    // No positive length of soundtrack to lay, so the joined file is copied.
    if (!plan) return final_copy();

    emit step_changed(stitch_step::laying_soundtrack());
    const QString temp = temp_beside(QStringLiteral("FFmpeg Audio Error:\n"), "Audio mix command failed: %s");
    if (temp.isEmpty()) return;
    SoundtrackMixRequest request;
    request.ffmpeg = tool(QStringLiteral("ffmpeg"));
    request.joined_file = joined_file;
    request.soundtrack = track.path;
    request.filter = soundtrack_filter(*plan);
    request.sample_rate = _format.sample_rate;
    request.channels = _format.channels;
    request.video_length = video_length;
    request.output = temp;
    // When the mix keeps the clips' own sound, that sound is mixed with the soundtrack; otherwise
    // soundtrack_mix_command builds the command.
    const QStringList cmd = _request.soundtrack_mix.mixes_clip_sound()
                                ? soundtrack_under_clips_command(request, _request.soundtrack_mix)
                                : soundtrack_mix_command(request);
    log_info("Executing custom audio mix/replace command: %s", cmd);
    write_final(cmd, temp, QStringLiteral("FFmpeg Audio Error:\n"), "Audio mix command failed: %s",
                "Successfully merged custom audio track. Output path: %s");
}

// The plan's chain with the mix level appended, for example ",volume=0.5", or with nothing at the
// recorded level.
QString StitchWorker::soundtrack_filter(const SoundtrackPlan& plan) const {
    return plan.filter + soundtrack_volume_suffix(_request.soundtrack_mix);
}

// Returns true with file unchanged when the step is off or the sound is silent; on success, file
// names the evened copy. Returns false only after reporting the failure through finish().
bool StitchWorker::even_out_loudness(QString& file) {
    if (!_request.even_loudness) return true;
    emit step_changed(stitch_step::evening_loudness());
    const QString prefix = QStringLiteral("FFmpeg Loudness Error:\n");
    const QStringList measure = loudness_measure_command(tool(QStringLiteral("ffmpeg")), file);
    log_info("Measuring the output's loudness: %s", measure);
    const SubprocessResult measured = run_subprocess(measure);
    throw_if_cancelled();
    if (measured.exit_code != 0) {
        log_error("Loudness measurement failed: %s", measured.output);
        finish(false, prefix + measured.output);
        return false;
    }
    const auto values = parse_loudness_measurement(measured.output);
    if (!values) {
        log_warning("The output's sound is silent or could not be measured; its loudness is left as it is.");
        return true;
    }
    QString why;
    const QString evened = create_temp_beside(_request.output_file, &why);
    if (evened.isEmpty()) {
        log_error("Loudness step failed: %s", why);
        finish(false, prefix + why);
        return false;
    }
    _temp_files << evened;
    // The second pass gets the output's sample rate and channel count, so evening the loudness
    // leaves the sound format as the earlier steps set it.
    const QStringList apply = loudness_apply_command(tool(QStringLiteral("ffmpeg")), file, *values,
                                                     _format.sample_rate, _format.channels, evened);
    log_info("Bringing the output to %s LUFS: %s", kLoudnessTarget, apply);
    const SubprocessResult result = run_subprocess(apply);
    throw_if_cancelled();
    if (result.exit_code != 0) {
        log_error("Loudness step failed: %s", result.output);
        finish(false, prefix + result.output);
        return false;
    }
    file = evened;
    return true;
}

// --- clean-up -----------------------------------------------------------

void StitchWorker::clean_up() {
    // Files already gone are passed over, and a file that cannot be removed is only logged, so
    // clean-up never fails a run.
    log_debug("Cleaning up temporary transcode list and videos.");
    if (!_list_file.isEmpty() && QFileInfo::exists(_list_file)) {
        QFile file(_list_file);
        if (!file.remove()) log_debug("Could not remove stitch list file %s: %s", _list_file, file.errorString());
    }
    for (const QString& path : std::as_const(_temp_files)) {
        if (!QFileInfo::exists(path)) continue;
        QFile file(path);
        if (!file.remove()) log_debug("Could not remove temp video %s: %s", path, file.errorString());
    }
}

}  // namespace qw

#include "moc_stitch_worker.cpp"  // compiled here rather than in a file of its own
