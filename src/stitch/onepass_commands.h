#pragma once

#include "stitch/onepass_plan.h"
#include "stitch/stitch_commands.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Argument lists of the single-pass engine: one ffmpeg run renders a run of
// entries through one filter graph (fit and pad, turned stills decoded once,
// fades, cross-fades, overlay, sound), and a last run joins the runs' pieces
// without encoding the picture again. Pure functions, like stitch_commands.h.
namespace qw {

// A replacement soundtrack cut as plan_soundtrack says, ending at the video's end.
struct OnePassSoundtrack {
    QString path;
    QString filter;  // plan_soundtrack's chain, without labels
};

// A run that begins inside the whole video rather than at its start (a preview
// from a moment). The caller leaves out the entries before it; the first entry
// is entered skip_frames frames in, its source read from seek_us on (a little
// before those frames, so that the rate conversion meets the same source
// frames), its timestamps kept as the whole entry has them so that its fades
// fall where they fall in the render.
struct OnePassStart {
    qint64 skip_frames = 0;     // frames of the first entry left out
    qint64 seek_us = 0;         // microseconds of the first entry's source skipped by seeking
    // The frame at the output rate that the render's first frame of the entry
    // falls on: a source whose first picture comes after the entry's start (a
    // trim between two source frames) begins there, not at 0.
    qint64 first_tick = 0;
    double at = 0.0;            // the whole video's second at which the run begins
    double whole_length = 0.0;  // the whole video's length: where the soundtrack ends
};

struct OnePassRequest {
    QString ffmpeg;
    std::vector<OnePassEntry> entries;  // one pass, in order
    SegmentFormat format;
    std::optional<OnePassSoundtrack> soundtrack;  // absent: the clips' own sound
    // Threads of each clip's decoder; 0 leaves it to ffmpeg (one per core and one
    // more, for every input at once, while the encoder already keeps the cores busy).
    int decode_threads = 0;
    bool piece = false;  // a piece to be joined later: sound kept as PCM, no soundtrack
    QString output;
    SoundtrackMix mix;   // with a soundtrack: the clips' sound kept under it when mix says so
    std::optional<OnePassStart> start;  // absent: the entries from their beginning
};

// The filter graph of one pass; its outputs are [vout] and, unless the pass is
// a piece of a soundtrack render, [aout].
QString onepass_filter_graph(const OnePassRequest& request);
// The whole ffmpeg command, progress reported on standard output.
QStringList onepass_command(const OnePassRequest& request);
// The input options and inputs of the request's entries (and soundtrack), as
// onepass_command gives them.
QStringList onepass_inputs(const OnePassRequest& request);

// Where the graph puts every entry's frames in the joined picture: the first
// frame of each entry, the frames each entry shares with the next one (its
// cross-fade; 0 when none) and the joined picture's frame count.
struct OnePassTimeline {
    std::vector<qint64> starts;
    std::vector<qint64> overlaps;
    qint64 frames = 0;
};
OnePassTimeline onepass_timeline(const std::vector<OnePassEntry>& entries, const QString& frame_rate_text);

struct OnePassJoinRequest {
    QString ffmpeg;
    QString list_file;  // concat list with a duration line per piece
    SegmentFormat format;
    bool pieces_have_sound = true;
    std::optional<OnePassSoundtrack> soundtrack;
    double length = 0.0;  // the joined video's length, for the soundtrack's end
    QString output;
    SoundtrackMix mix;    // with a soundtrack: the pieces' sound kept under it when mix says so
};
// Joins the pieces: the picture by stream copy, the sound encoded once.
QStringList onepass_join_command(const OnePassJoinRequest& request);

// What a video file holds, from one probe instead of a picture check and a
// sound check: a picture (a video stream that is not cover art) and sound.
struct StreamKinds {
    bool picture = true;
    bool sound = true;
};
QStringList stream_kinds_command(const QString& ffprobe, const QString& path);
// A listing without "streams" has no picture and may have sound, as the two
// checks it replaces read it. Throws std::runtime_error on unreadable JSON or a
// wrong type.
StreamKinds parse_stream_kinds(const QString& json_text);

// True when a failed single-pass run's output says ffmpeg refused the filter
// graph itself (which the segment engine may still render); false for every
// other failure (unreadable input, output that cannot be written, ...), which
// the segment engine would meet again.
bool is_graph_refusal(const QString& ffmpeg_output);

// The value of an "out_time_us=" line of ffmpeg's -progress output in seconds;
// absent for every other line.
std::optional<double> progress_out_time(const QString& line);
// True for the key=value lines that -progress writes (not worth logging).
bool is_progress_line(const QString& line);

}  // namespace qw
