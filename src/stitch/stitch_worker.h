#pragma once

#include "shell/job.h"
#include "project/audio_track_settings.h"
#include "project/project_file.h"
#include "project/queue_entry.h"
#include "stitch/stitch_commands.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace qw {

struct OnePassClipFacts;

// Runs independent tasks on a few threads, started in their order. Once one
// fails no further task starts, and the first failure in task order is thrown:
// what running them one after another would have thrown.
void run_side_by_side(const std::vector<std::function<void()>>& tasks);

// A failure of one stitch stage; its message ends up in the run's result.
class StitchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The program to start does not exist (ffmpeg or ffprobe missing).
class ProgramNotFoundError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Settings key of the window's "Even Loudness" option (off by default).
inline constexpr char kEvenLoudnessSettingsKey[] = "even_loudness";

// What one stitch run makes: a copy of the queue and the output settings.
struct StitchRequest {
    QList<QueueEntry> entries;
    QString output_file;
    QString orientation = QStringLiteral("portrait");
    double frame_rate = 24;
    QString overlay_text;
    std::optional<AudioTrackSettings> soundtrack;  // absent or empty: the joined video is copied as it is
    SoundtrackMix soundtrack_mix;  // how the soundtrack meets the clips' sound (default: replaces it)
    bool even_loudness = false;    // the finished output's sound brought to -14 LUFS, -1 dBTP

    bool operator==(const StitchRequest&) const = default;
};

// The stitch of a project's contents into output_file, for the window and the
// command line alike: the overlay as it is burnt (without the spaces around
// it), the soundtrack only when its file exists.
StitchRequest stitch_request_for(const ProjectContents& contents, const QString& output_file);

// Turns a copy of the queue into one MP4 file by running ffmpeg and ffprobe.
// Lives on the thread that created it; run() and every child process belong to
// the worker thread. stop() is the only method meant for another thread.
// How a stitch ended.
// How a stitch ended: the shape every background job ends in.
using StitchOutcome = JobOutcome;

class StitchWorker : public QThread {
    Q_OBJECT
public:
    using ToolLookup = std::function<QString(const QString&)>;

    struct SubprocessResult {
        int exit_code = -1;
        QString output;
        QString error;
    };

    explicit StitchWorker(StitchRequest request, QObject* parent = nullptr);
    ~StitchWorker() override;

    // Asks for cancellation; any thread, also a signal handler: it only sets an
    // atomic flag. The worker's read loop kills its own running process within
    // one wait slice (50 ms) and starts no further command.
    void stop() noexcept;
    bool was_cancelled() const noexcept { return _is_cancelled.load(); }

    // Runs one command on the calling thread (the worker thread inside run())
    // through the media runner, with the worker's cancel flag.
    SubprocessResult run_subprocess(const QStringList& cmd);
    // The file's length in seconds, or 10.0.
    double probe_clip_duration(const QString& path);

    // Which ffmpeg/ffprobe to run; get_ffmpeg_path unless replaced (tests).
    void set_tool_lookup(ToolLookup lookup) { _tool_lookup = std::move(lookup); }

    const StitchRequest& request() const noexcept { return _request; }
    // The single-pass engine (onepass_engine.cpp) instead of segment by segment;
    // set before start(). It falls back to the segment engine when ffmpeg
    // refuses its graph. entries_per_pass bounds how many inputs one ffmpeg opens.
    void set_fast_stitch(bool on, int entries_per_pass = kFastEntriesPerPass) {
        _fast_stitch = on;
        _fast_entries_per_pass = entries_per_pass;
    }
    static constexpr int kFastEntriesPerPass = 12;

signals:
    void progress(int percent);
    // The step the run has reached (stitch_progress.h's names): "Preparing…",
    // "Rendering clip 3 of 7…", "Joining…" and so on.
    void step_changed(const QString& step);
    void stitch_finished(bool success, const QString& message);
    // The same end, typed: emitted just before stitch_finished. Listeners tell
    // a cancel from a failure by the outcome, never by the message's words.
    void stitch_ended(qw::StitchOutcome outcome, const QString& message);

protected:
    void run() override;

private:
    QString tool(const QString& name) const;
    void throw_if_cancelled() const;
    QString create_temp_file(const QString& prefix, const QString& suffix);
    // What can be told before the first encode without running a tool: the
    // output's extension and folder, every file present and readable. Throws
    // StitchError.
    void check_before_rendering(const std::vector<StitchClip>& clips);
    // The soundtrack decodes (one second of it). Throws StitchError.
    void check_soundtrack_decodes();
    // The run's sample rate and channel count from every clip's sound and the soundtrack's.
    void probe_audio_format(const std::vector<StitchClip>& clips);
    // One file's first sound stream; absent when it has none or the probe fails.
    std::optional<AudioFormat> probe_sound_format(const QString& path);
    void render_segment(int index, const StitchClip& clip);
    void render_image(int index, const StitchClip& clip);
    void render_video(int index, const StitchClip& clip);
    bool video_has_audio(const QString& path);
    void check_still(const QString& path, const QString& ffmpeg);
    void check_picture(const QString& path);
    // check_picture and video_has_audio in one probe (the single-pass engine):
    // throws as the first does, returns what the second would.
    bool check_video_streams(const QString& path);
    // What the single-pass graph needs to know about one clip, with the same
    // checks as the segment engine makes. Safe to run for several clips at once.
    OnePassClipFacts clip_facts(const StitchClip& clip, const QString& ffmpeg);
    // The picture length of a rendered piece, 0 when it cannot be read.
    double probe_picture_length(const QString& path);
    // Runs the last command, which writes to a temporary file beside the output,
    // and moves that over the output only when everything succeeded.
    void write_final(const QStringList& cmd_for_output, const QString& temp, const QString& error_prefix,
                     const char* failure_log, const char* success_log);
    // False when the run already ended with its own result.
    bool join_segments(const std::vector<StitchClip>& clips, QString& joined_file, QStringList& output_list);
    void write_output(const QString& joined_file, const QStringList& output_list);
    void finish(bool success, const QString& message);
    // With even_loudness: measures the finished file's sound and writes it
    // again at the target beside the output; file then names the new one.
    // False when the run already ended with its own result.
    bool even_out_loudness(QString& file);
    // The soundtrack's chain with its level.
    QString soundtrack_filter(const SoundtrackPlan& plan) const;
    // Single-pass engine. False when the segment engine is to render the queue.
    bool run_one_pass(const std::vector<StitchClip>& clips);
    void clean_up();

    const StitchRequest _request;
    std::atomic_bool _is_cancelled{false};
    ToolLookup _tool_lookup;

    // Worker-thread state of one run.
    SegmentFormat _format;
    QStringList _segments;
    QStringList _temp_files;
    QString _list_file;
    bool _finished = false;
    bool _fast_stitch = false;
    int _fast_entries_per_pass = kFastEntriesPerPass;
    // Consumes output lines of the running ffmpeg (true: neither logged nor kept).
    std::function<bool(const QString&)> _line_filter;
};

}  // namespace qw
