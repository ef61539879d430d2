// The stitch worker's single-pass engine: the same probes and checks as the
// segment engine, then one ffmpeg run per pass of entries and, for a queue
// longer than one pass, a join of the passes' pieces.

#include "shell/log.h"
#include "stitch/onepass_commands.h"
#include "stitch/onepass_plan.h"
#include "stitch/output_file.h"
#include "stitch/stitch_progress.h"
#include "stitch/stitch_worker.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <functional>

namespace qw {
namespace {

// Clears the worker's line filter however the command ends.
class LineFilterScope {
public:
    LineFilterScope(std::function<bool(const QString&)>& slot, std::function<bool(const QString&)> filter)
        : _slot(slot) {
        _slot = std::move(filter);
    }
    ~LineFilterScope() { _slot = nullptr; }
    LineFilterScope(const LineFilterScope&) = delete;
    LineFilterScope& operator=(const LineFilterScope&) = delete;

private:
    std::function<bool(const QString&)>& _slot;
};

}  // namespace

bool StitchWorker::check_video_streams(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    if (!QFileInfo(path).isFile())
        throw StitchError(QStringLiteral("Failed to normalize video %1:\nFile not found: %2").arg(name, path).toStdString());
    const QStringList cmd = stream_kinds_command(tool(QStringLiteral("ffprobe")), path);
    log_debug("Checking that the video has a picture, and whether it has sound. command=%s", cmd);
    // Only a probe that answered can say there is no picture or no sound; ffmpeg reports the rest.
    StreamKinds kinds;
    try {
        const SubprocessResult result = run_subprocess(cmd);
        throw_if_cancelled();
        if (result.exit_code == 0) kinds = parse_stream_kinds(result.output);
    } catch (const std::exception& e) {
        // A missing ffprobe only costs this check.
        log_debug("Video stream check failed for %s: %s", path, e.what());
    }
    throw_if_cancelled();
    if (!kinds.picture)
        throw StitchError(QStringLiteral("Failed to normalize video %1:\nThe file has no picture (sound only): %2")
                              .arg(name, path)
                              .toStdString());
    if (kinds.sound) log_debug("Video has audio stream.");
    else log_debug("Video confirmed to have NO audio stream.");
    return kinds.sound;
}

OnePassClipFacts StitchWorker::clip_facts(const StitchClip& clip, const QString& ffmpeg) {
    throw_if_cancelled();
    OnePassClipFacts fact;
    if (clip.type == QLatin1String("image")) {
        check_still(clip.path, ffmpeg);
        fact.duration = clip.duration.value_or(5.0);
    } else {
        fact.has_audio = check_video_streams(clip.path);
        fact.duration = (clip.duration && *clip.duration != 0)
                            ? *clip.duration
                            : untold_clip_length(clip, probe_clip_duration(clip.path));
    }
    return fact;
}

bool StitchWorker::run_one_pass(const std::vector<StitchClip>& clips) {
    log_info("Rendering with the single-pass engine (fast stitch).");
    const QString ffmpeg = tool(QStringLiteral("ffmpeg"));

    // What the graph needs to know about every clip, found as the segment
    // engine finds it. The checks are separate short processes whose time is
    // mostly the tools' own start-up, so they run side by side; the failure
    // reported is the first in queue order, as when they ran in turn.
    // The soundtrack's length, when it plays to its end, is probed beside them.
    const AudioTrackSettings* track = _request.soundtrack && !_request.soundtrack->is_empty() &&
                                              !_request.soundtrack->path.isEmpty() &&
                                              QFileInfo::exists(_request.soundtrack->path)
                                          ? &*_request.soundtrack
                                          : nullptr;
    std::vector<OnePassClipFacts> facts(clips.size());
    double track_length = 0.0;
    std::vector<std::function<void()>> checks;
    for (std::size_t i = 0; i < clips.size(); ++i)
        checks.push_back([&, i] { facts[i] = clip_facts(clips[i], ffmpeg); });
    if (track && !(track->stop > track->start))
        checks.push_back([&] { track_length = probe_clip_duration(track->path); });
    run_side_by_side(checks);
    throw_if_cancelled();

    const double rate = frame_rate_value(_format.frame_rate_text);
    QList<double> bypassed;
    const std::vector<OnePassEntry> entries = onepass_entries(clips, facts, rate, &bypassed);
    for (double cf : std::as_const(bypassed)) log_warning("Clips too short for crossfade duration %s. Bypassing.", cf);
    const double total = entries_length(entries, rate);

    std::optional<OnePassSoundtrack> soundtrack;
    if (track) {
        if (const auto plan =
                plan_soundtrack(track->start, track->stop, track->fade_in, track->fade_out, track_length, total))
            soundtrack = OnePassSoundtrack{track->path, soundtrack_filter(*plan)};
    }

    const auto passes = split_passes(entries, _fast_entries_per_pass);
    log_info("Single-pass engine: %s entries in %s passes, %s s", int(entries.size()), int(passes.size()), total);

    // Progress 5 to 95 follows ffmpeg's own output time against the known length.
    int last_progress = 2;
    auto run_ffmpeg = [&](const QStringList& cmd, double offset) {
        LineFilterScope scope(_line_filter, [&, offset](const QString& line) {
            if (const auto t = progress_out_time(line); t && total > 0) {
                const int value = 5 + int(90.0 * std::clamp((offset + *t) / total, 0.0, 1.0));
                if (value > last_progress) {
                    last_progress = value;
                    emit progress(value);
                }
            }
            return is_progress_line(line);
        });
        return run_subprocess(cmd);
    };
    // Only a graph that ffmpeg refuses goes to the segment engine; any other
    // failure would meet it there again after rendering everything twice, so
    // it ends the run with the single pass's own error.
    auto refused = [&](const SubprocessResult& result) {
        throw_if_cancelled();
        if (!is_graph_refusal(result.output)) {
            log_error("Single-pass render command failed: %s", result.output);
            finish(false, QStringLiteral("FFmpeg Error:\n") + result.output);
            return true;
        }
        log_warning("The single-pass engine's ffmpeg run failed; rendering with the segment engine instead: %s",
                    result.output);
        return false;
    };

    QString why;
    const QString final_temp = create_temp_beside(_request.output_file, &why);
    if (final_temp.isEmpty()) {
        log_error("Final copy command failed: %s", why);
        finish(false, QStringLiteral("FFmpeg Copy Error:\n") + why);
        return true;
    }
    _temp_files << final_temp;

    OnePassRequest request;
    // On two cores the encoder's threads take both: decoders of their own only
    // add switching and memory (measured on the reference queue).
    request.decode_threads = QThread::idealThreadCount() <= 2 ? 1 : 0;
    request.ffmpeg = ffmpeg;
    request.format = _format;
    request.soundtrack = soundtrack;
    request.mix = _request.soundtrack_mix;

    if (passes.size() == 1) {
        emit step_changed(stitch_step::rendering());
        request.entries = passes.front();
        request.output = final_temp;
        const QStringList cmd = onepass_command(request);
        log_info("Executing single-pass render command: %s", cmd);
        const SubprocessResult result = run_ffmpeg(cmd, 0.0);
        if (result.exit_code != 0) return refused(result);
    } else {
        // Pieces of at most a fixed number of entries, cut only where no cross-fade joins.
        QStringList pieces;
        QList<double> lengths;
        double offset = 0.0;
        request.piece = true;
        for (const auto& pass : passes) {
            throw_if_cancelled();
            emit step_changed(stitch_step::rendering_piece(int(pieces.size()) + 1, int(passes.size())));
            request.entries = pass;
            request.output = create_temp_file(QStringLiteral("temp_pass_"), QStringLiteral(".mov"));
            _temp_files << request.output;
            const QStringList cmd = onepass_command(request);
            log_info("Executing single-pass render command: %s", cmd);
            const SubprocessResult result = run_ffmpeg(cmd, offset);
            if (result.exit_code != 0) return refused(result);
            const double length = entries_length(pass, rate);
            pieces << request.output;
            lengths << length;
            offset += length;
        }
        _list_file = create_temp_file(QStringLiteral("stitch_list_"), QStringLiteral(".txt"));
        log_info("Writing final concat list file: %s", _list_file);
        {
            QFile list(_list_file);
            const QByteArray bytes = concat_list_text(pieces, lengths, platform_line_end()).toUtf8();
            if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate) || list.write(bytes) != bytes.size() ||
                !list.flush())
                throw StitchError((QStringLiteral("Could not write %1: %2").arg(_list_file, list.errorString()))
                                      .toStdString());
        }
        emit step_changed(stitch_step::joining());
        OnePassJoinRequest join;
        join.ffmpeg = tool(QStringLiteral("ffmpeg"));
        join.list_file = _list_file;
        join.format = _format;
        join.pieces_have_sound = !soundtrack || _request.soundtrack_mix.mixes_clip_sound();
        join.soundtrack = soundtrack;
        join.mix = _request.soundtrack_mix;
        join.length = total;
        join.output = final_temp;
        const QStringList cmd = onepass_join_command(join);
        log_info("Executing final concat command (temp): %s", cmd);
        const SubprocessResult result = run_ffmpeg(cmd, total);
        throw_if_cancelled();
        if (result.exit_code != 0) {
            log_error("Final concat command failed: %s", result.output);
            finish(false, QStringLiteral("FFmpeg Error:\n") + result.output);
            return true;
        }
    }

    throw_if_cancelled();
    QString finished_file = final_temp;
    if (!even_out_loudness(finished_file)) return true;
    if (!replace_with(finished_file, _request.output_file, &why)) {
        log_error("Final copy command failed: %s", why);
        finish(false, QStringLiteral("FFmpeg Copy Error:\n") + why);
        return true;
    }
    emit progress(100);
    if (soundtrack) log_info("Successfully merged custom audio track. Output path: %s", _request.output_file);
    else log_info("Successfully saved stitched video. Output path: %s", _request.output_file);
    finish(true, QStringLiteral("Successfully saved to:\n") + _request.output_file);
    return true;
}

}  // namespace qw
