#pragma once

#include "project/audio_track_settings.h"
#include "project/queue_entry.h"
#include "shell/text_forms.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Pure builders for every ffmpeg/ffprobe command the stitch worker runs, the
// clip plan and the texts they are made of. No processes, no files, no globals:
// a request in, an argument list (or a text) out.
namespace qw {

// One video or image of the queue, as the stitch worker sees it.
struct StitchClip {
    QString path;
    QString type;                   // "video" or "image"
    std::optional<double> duration; // absent when the record has none
    int rotation = 0;
    double fade_in = 0.0;
    double fade_out = 0.0;
    double cross_fade_next = 0.0;
    // A trimmed video: read from this second of the source, for duration
    // seconds (duration is then the trimmed length).
    std::optional<double> trim_start;
    QString cross_fade_transition;  // xfade's transition for the cross-fade; "" is the dissolve ("fade")
    QString framing;  // "fill" or "blur" (framing.h); "" fits with black bars

    bool operator==(const StitchClip&) const = default;
};

// The seconds a clip lasts in the output when its record gave none:
// full_length (probed) less a trim start.
double untold_clip_length(const StitchClip& clip, double full_length);

// The clip plan: videos and images in queue order with the fades and
// cross-fades of the transition markers around them. Untyped entries (no
// "type", or a bare path text) become plain video clips.
std::vector<StitchClip> build_clip_plan(const QList<QueueEntry>& entries);

// Number forms.
QString fixed3(double value);          // "%.3f": 1 -> "1.000", -1 -> "-1.000"
// shortest_real and number_text: shell/text_forms.h.

struct Canvas {
    int width = 1080;
    int height = 1920;
};
// 1080x1920 for exactly "portrait", the output shape's size for "square" and
// "portrait_4_5", 1920x1080 for anything else.
Canvas canvas_for(const QString& orientation);

// The frame rate followed by "/1", or "30/1" when that text is empty, holds
// "/0" or equals "0/1".
QString frame_rate_text(double frame_rate);
QString frame_rate_text_fallback(const QString& text);

// Progress value emitted before the segment of clip index of count.
int segment_progress(int index, int count);

// --- probes -------------------------------------------------------------

QStringList audio_format_probe_command(const QString& ffprobe, const QString& path);
struct AudioFormat {
    std::optional<QString> sample_rate;
    std::optional<int> channels;
};
// Reads the probe's JSON output. Absent when there is no audio stream.
// Throws std::runtime_error on unreadable JSON or a wrong type.
std::optional<AudioFormat> parse_audio_format(const QString& json_text);

QStringList audio_stream_check_command(const QString& ffprobe, const QString& path);
// False only when the output is an object whose "streams" is an empty list.
// Throws std::runtime_error on unreadable JSON or a wrong type.
bool parse_has_audio(const QString& json_text);

// The clip duration probe is media/probe.h's duration_probe_command and parse_duration_output.

// --- filters ------------------------------------------------------------

// Escapes typed text for the text='...' value of drawtext inside a -vf graph:
// drawtext's own expansion (\ and %), then the option value (\ ' :), then the
// filtergraph's quoting ('  ->  '\'').
QString escape_overlay_text(const QString& text);
// The text without the characters that cannot be passed to ffmpeg or drawn: NUL
// and the other control characters (but line breaks and tabs), lone halves of
// surrogate pairs, non-characters. *left_out counts them.
QString drawable_overlay_text(const QString& text, int* left_out = nullptr);
// Empty for a text that is blank after trimming; drawable_overlay_text first.
// scale draws it for a picture that many times the output's size (a smaller
// preview of it): the font, box and margin shrink with the picture.
QString overlay_filter(const QString& text, const QString& font_family, double scale = 1.0);
// How overlay_filter draws: white text of this many pixels, centred, its ink
// kOverlayBottomMargin above the bottom edge, on a half-black box reaching
// kOverlayBoxBorder beyond the text on every side.
inline constexpr int kOverlayFontSize = 48;
inline constexpr int kOverlayBoxBorder = 10;
inline constexpr int kOverlayBottomMargin = 60;
// The text overlay_filter draws for typed text (empty: none).
QString overlay_drawn_text(const QString& text);

// Fits the picture by its displayed shape (stored size times its sample aspect
// ratio) and writes square pixels, so anamorphic sources are not squashed and
// every segment carries the same SAR.
QString fit_filter(const Canvas& canvas);
// The picture brought to the canvas as framing says ("fill", "blur"; anything
// else fits it with black bars). The blurred background is a small graph of
// its own inside the chain: tag keeps its labels apart from other entries'.
QString framed_filter(const Canvas& canvas, const QString& framing, const QString& tag);
QString silent_channel_layout(int channels);
QString silent_source_input(int channels, const QString& sample_rate);

QString video_fade_in_text(double d);
QString gamma_fade_in_text(double d);
QString video_fade_out_text(double start, double d);
QString gamma_fade_out_text(double start, double d);
QString audio_fade_in_text(double d);
QString audio_fade_out_text(double start, double d);
// Audio fade-in and fade-out of a clip lasting duration, joined with ",".
QString audio_fade_list(double fade_in, double fade_out, double duration);

// Inserts "-af" and filters just before the last argument (no change when filters is empty).
QStringList with_audio_fades(QStringList command, const QString& filters);

// The output's sample rate: the first clip's when it is 44.1 kHz, else
// "48000" (48 kHz itself, 192 kHz, 96 kHz, 8 kHz telephone sound, odd rates).
QString output_sample_rate(const QString& probed);
// The output's channel count from those of every source of sound (the clips
// with sound and the soundtrack): mono only when every one is mono, otherwise
// stereo (more channels are mixed down to two). Stereo when none has sound.
// Counts of 0 or less (not known) are passed over.
int output_channel_count(const QList<int>& source_channels);

// --- input checks ---------------------------------------------------------

// Input options that make ffmpeg read a still under its own name: a name holding
// "%" would otherwise be read as a numbered sequence. Only then: the option is
// unknown to the demuxer that reads ordinary .webp files.
// A GIF (by its first bytes, whatever its name) is read by the gif demuxer,
// named outright so that "%" in its name means nothing either.
QStringList still_input_options(const QString& path);
// True when the file begins as a GIF does ("GIF87a", "GIF89a"). The gif demuxer
// knows no "-loop": its first frame is repeated inside the graph instead.
bool is_gif_file(const QString& path);
// Composites a picture with transparency over black, so that a transparent
// area shows the black of the padding and not the colour hidden beneath it.
// Empty for a JPEG (by its first bytes), which has no transparency: its frames
// are spared the conversion.
QString still_over_black(const QString& path);
// Decodes the first second of a file's first sound stream; a non-zero exit
// means there is no sound that can be decoded (an empty or broken file).
QStringList audio_decode_check_command(const QString& ffmpeg, const QString& path);
// Decodes one frame of a still; a non-zero exit means it cannot be decoded
// (which "-loop 1" would retry for ever).
QStringList still_decode_check_command(const QString& ffmpeg, const QString& path);
// Lists the video streams of a file with their attached-picture flag.
QStringList picture_check_command(const QString& ffprobe, const QString& path);
// False when the output lists no video stream other than cover art.
// Throws std::runtime_error on unreadable JSON or a wrong type.
bool parse_has_picture(const QString& json_text);
// The picture length of a rendered piece (its video stream's duration).
QStringList picture_length_command(const QString& ffprobe, const QString& path);

// Keeps a process's output lines readable whatever the process prints: a line
// equal to one of the few lines just before it is counted, not kept, and the
// count is reported as one line when the repetition ends.
class RepeatedLineCollapser {
public:
    // The lines to keep for this input line (none while a repetition lasts).
    QStringList feed(const QString& line);
    // The pending repeat count, if any.
    QStringList finish();

private:
    QString summary() const;
    QStringList _recent;  // the last distinct lines kept, newest last
    qint64 _repeats = 0;
    bool _single = true;  // every repeat so far equals the newest kept line
};

// --- segments -----------------------------------------------------------

// What every segment shares.
struct SegmentFormat {
    Canvas canvas;
    QString frame_rate_text = QStringLiteral("24/1");
    QString sample_rate = QStringLiteral("48000");
    int channels = 2;
    QString overlay_filter;
};

struct ImageSegmentRequest {
    QString ffmpeg;
    QString image_path;
    double duration = 5.0;
    int rotation = 0;
    double fade_in = 0.0;
    double fade_out = 0.0;
    SegmentFormat format;
    QString output;
    QString framing;  // framed_filter's: "" fits with black bars
};
QString rotation_prefix(int rotation);
// The video fades (with their gamma ramps) of a clip lasting duration, the
// overlay, then fps= at the output rate: what follows the fit filter.
QStringList fade_and_overlay_filters(double fade_in, double fade_out, double duration, const SegmentFormat& format);
// Codec, profile, pixel format, rate and sound format of every encoded piece.
QStringList encoding_arguments(const SegmentFormat& format);
QString image_filter(const ImageSegmentRequest& request);
QStringList image_segment_command(const ImageSegmentRequest& request);

struct VideoSegmentRequest {
    QString ffmpeg;
    QString source;
    double duration = 0.0;  // used for the fade-out start
    double fade_in = 0.0;
    double fade_out = 0.0;
    SegmentFormat format;
    QString output;
    std::optional<double> trim_start;  // a trimmed clip: the source is read from here for duration seconds
    QString framing;  // framed_filter's: "" fits with black bars
};
// "-ss <start> -t <duration>" before a trimmed source's "-i"; nothing otherwise.
QStringList trim_input_options(std::optional<double> trim_start, double duration);
QString video_filter_chain(const VideoSegmentRequest& request);
QStringList video_command_with_sound(const VideoSegmentRequest& request);
QStringList video_command_with_silence(const VideoSegmentRequest& request);

// --- cross-fades and concatenation ---------------------------------------

struct CrossFadeRequest {
    QString ffmpeg;
    QString current_path;
    QString next_path;
    double current_duration = 0.0;
    double cross_fade = 0.0;
    QString transition;  // xfade's transition; "" is the dissolve ("fade")
    SegmentFormat format;
};
QStringList crossfade_transition_command(const CrossFadeRequest& request, const QString& output);
QStringList trim_head_command(const CrossFadeRequest& request, const QString& output);
QStringList trim_tail_command(const CrossFadeRequest& request, const QString& output);

// "file '<path>'" lines, each apostrophe as '\'', each line ended by line_end.
// With durations (one per path, seconds; 0 or less: unknown) each file line is
// followed by "duration <d>", so the next piece starts where this one's picture
// ends rather than where its longer sound ends. (platform_line_end() when
// written: shell/text_forms.h.)
QString concat_list_text(const QStringList& paths, const QString& line_end);
QString concat_list_text(const QStringList& paths, const QList<double>& durations, const QString& line_end);

QStringList concat_command(const QString& ffmpeg, const QString& list_file, const SegmentFormat& format,
                           const QString& output);

// --- soundtrack and final output ----------------------------------------

struct SoundtrackPlan {
    double start = 0.0;
    double end = 0.0;
    double output_length = 0.0;  // what the output soundtrack lasts
    QString filter;              // the chain without the [1:a] / [aud] labels
};
// range end from stop, or start + the first positive of the track length, the
// video length and 10.0; absent when the output soundtrack would not be positive.
std::optional<SoundtrackPlan> plan_soundtrack(double start, double stop, double fade_in, double fade_out,
                                              double track_length, double video_length);

struct SoundtrackMixRequest {
    QString ffmpeg;
    QString joined_file;
    QString soundtrack;
    QString filter;
    QString sample_rate = QStringLiteral("48000");
    int channels = 2;
    double video_length = 0.0;
    QString output;
};
QStringList soundtrack_mix_command(const SoundtrackMixRequest& request);

// The soundtrack's level as a filter to append to its chain (",volume=0.5");
// empty at the level as recorded.
QString soundtrack_volume_suffix(const SoundtrackMix& mix);
// The clips' sound (clip_label) under the soundtrack (track_label), as graph
// parts ending in out_label: the clips' sound at its level, the soundtrack
// lowered by it when ducking, both summed without rescaling. As long as the
// clips' sound.
QString clip_sound_mix(const QString& clip_label, const QString& track_label, const SoundtrackMix& mix,
                       const QString& out_label);
// The joined file's sound mixed with the soundtrack (mix.mixes_clip_sound()).
QStringList soundtrack_under_clips_command(const SoundtrackMixRequest& request, const SoundtrackMix& mix);

// --- even loudness -------------------------------------------------------

// The target every output is brought to when asked: -14 LUFS integrated, true
// peaks at most -1 dBTP.
inline constexpr double kLoudnessTarget = -14.0;
inline constexpr double kLoudnessCeiling = -1.0;
// What the first pass measures of a file's sound.
struct LoudnessMeasurement {
    QString input_i;
    QString input_tp;
    QString input_lra;
    QString input_thresh;
    QString target_offset;
};
// The first pass: measures the sound of input (nothing written).
QStringList loudness_measure_command(const QString& ffmpeg, const QString& input);
// Reads the measurement block the first pass prints last. Absent when there is
// none or when the sound is silent (no loudness to bring anywhere).
std::optional<LoudnessMeasurement> parse_loudness_measurement(const QString& ffmpeg_output);
// The second pass: the picture copied, the sound brought to the target with the
// measured values (one gain for the whole file where the ceiling allows it).
QStringList loudness_apply_command(const QString& ffmpeg, const QString& input, const LoudnessMeasurement& measured,
                                   const QString& sample_rate, int channels, const QString& output);
QStringList final_copy_command(const QString& ffmpeg, const QString& joined_file, const QString& output);

}  // namespace qw
