#pragma once

#include "stitch/onepass_commands.h"
#include "stitch/onepass_plan.h"
#include "stitch/stitch_commands.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The whole-video preview: one ffmpeg run over the single-pass render's own
// graph, fitted to a small picture as each input is decoded and begun at any
// moment. It shows exactly what the render makes (the same frames, fades,
// cross-fades, text and sound), only smaller. Pure functions: no processes.
namespace qw {

// The preview's largest picture height.
inline constexpr int kPreviewMaxHeight = 540;
// What the preview's sound is written as: signed 16-bit stereo at 48 kHz.
inline constexpr int kPreviewSampleRate = 48000;
inline constexpr int kPreviewChannels = 2;

struct OnePassPreviewRequest {
    QString ffmpeg;
    std::vector<OnePassEntry> entries;  // the whole queue as the render plans it (onepass_entries)
    Canvas canvas;                      // the render's output size
    QString frame_rate_text = QStringLiteral("24/1");
    QString sample_rate = QStringLiteral("48000");  // the render's sound format, mixed in
    int channels = 2;
    QString overlay_text;
    QString font_family;
    std::optional<OnePassSoundtrack> soundtrack;  // as the render cuts it for the whole video
    SoundtrackMix mix;
    int decode_threads = 0;
    // Per entry: seconds from the entry's start to its source's first picture
    // (a trim start between two source frames, a picture that starts after
    // the sound); missing: 0. Only the entry under way at start needs it.
    std::vector<double> picture_delays;
    double start = 0.0;                 // seconds into the whole video
    int height = kPreviewMaxHeight;     // at most kPreviewMaxHeight and the output's own
    QString video_output = QStringLiteral("pipe:1");  // raw BGRA frames, one after another
    QString audio_output;               // raw PCM (s16le); empty: no sound written
};

// The picture size of a preview at most height pixels high: the output's shape,
// both sides even.
Canvas preview_canvas(const Canvas& output, int height);

struct OnePassPreview {
    QStringList command;  // empty for an empty queue
    Canvas size;          // of every raw frame (4 bytes a pixel)
    qint64 first_frame = 0;  // the whole video's frame the preview begins with
    qint64 frames = 0;       // how many it writes: to the video's end
};

// The command that writes the whole video from the request's start: entries
// that end before it are left out, the one under way is entered part-way (a
// cross-fade under way too), the soundtrack is entered at the same moment.
OnePassPreview onepass_preview(const OnePassPreviewRequest& request);

}  // namespace qw
