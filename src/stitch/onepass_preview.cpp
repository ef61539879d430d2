#include "stitch/onepass_preview.h"

#include <algorithm>
#include <cmath>

namespace qw {
namespace {

// Source read before the first frame shown: the rate conversion then meets the
// same source frames around it as the render does (sources down to 5 fps).
constexpr qint64 kSeekLeadUs = 250000;

// Frames kept before a cross-fade when the run begins just before or inside
// one: the sound's cross-fade needs its first side a little longer than the
// blend of the pictures, which falls on whole frames.
qint64 overlap_margin(double rate) { return std::max<qint64>(2, qint64(std::ceil(0.2 * rate))); }

qint64 samples_at(qint64 frame, double rate, int sample_rate) {
    return std::llround(double(frame) / rate * sample_rate);
}

}  // namespace

Canvas preview_canvas(const Canvas& output, int height) {
    const int h = std::max(2, std::min({height, kPreviewMaxHeight, output.height}) / 2 * 2);
    const int w = std::max(2, int(std::lround(double(output.width) * h / output.height / 2.0)) * 2);
    return {w, h};
}

OnePassPreview onepass_preview(const OnePassPreviewRequest& r) {
    OnePassPreview preview;
    preview.size = preview_canvas(r.canvas, r.height);
    if (r.entries.empty()) return preview;
    const double rate = frame_rate_value(r.frame_rate_text);
    const OnePassTimeline timeline = onepass_timeline(r.entries, r.frame_rate_text);
    const qint64 first = std::clamp<qint64>(qint64(std::floor(r.start * rate + 1e-6)), 0,
                                            std::max<qint64>(0, timeline.frames - 1));

    // The graph begins outside every cross-fade: one under way at the start is
    // entered from a little before its blend, and the frames up to the start
    // are cut from the joined result.
    qint64 from = first;
    const qint64 margin = overlap_margin(rate);
    for (bool moved = true; moved;) {
        moved = false;
        for (size_t k = 0; k + 1 < r.entries.size(); ++k) {
            const qint64 overlap = timeline.overlaps[k];
            const qint64 begins = timeline.starts[k + 1];
            if (overlap > 0 && from > begins - margin && from < begins + overlap) {
                from = std::max<qint64>(0, begins - margin);
                moved = true;
            }
        }
    }
    size_t k = 0;
    while (k + 1 < r.entries.size() && timeline.starts[k] + r.entries[k].frames <= from) ++k;
    const qint64 skip = from - timeline.starts[k];

    OnePassRequest pass;
    pass.ffmpeg = r.ffmpeg;
    pass.entries.assign(r.entries.begin() + qsizetype(k), r.entries.end());
    pass.format.canvas = preview.size;
    pass.format.frame_rate_text = r.frame_rate_text;
    pass.format.sample_rate = r.sample_rate;
    pass.format.channels = r.channels;
    // Scaled with the picture, so that it covers what it covers in the render.
    pass.format.overlay_filter =
        overlay_filter(r.overlay_text, r.font_family, double(preview.size.height) / r.canvas.height);
    pass.soundtrack = r.soundtrack;
    pass.mix = r.mix;
    pass.decode_threads = r.decode_threads;
    if (from > 0) {
        OnePassStart start;
        start.skip_frames = skip;
        start.seek_us = skip > 0 ? std::max<qint64>(0, std::llround(double(skip) * 1e6 / rate) - kSeekLeadUs) : 0;
        const double delay = k < r.picture_delays.size() ? r.picture_delays[k] : 0.0;
        // The rate conversion gives the render's first frame at its source's first picture.
        if (!r.entries[k].image) start.first_tick = std::llround(std::max(0.0, delay) * rate);
        start.at = double(from) / rate;
        start.whole_length = entries_length(r.entries, rate);
        pass.start = start;
    }

    QString graph = onepass_filter_graph(pass);
    QString video = QStringLiteral("[vout]");
    QString audio = QStringLiteral("[aout]");
    if (const qint64 cut = first - from; cut > 0) {
        const int sample_rate = r.sample_rate.toInt();
        graph += QStringLiteral(";[vout]trim=start_frame=%1,setpts=PTS-STARTPTS[preview_v]").arg(cut);
        graph += QStringLiteral(";[aout]atrim=start_sample=%1,asetpts=PTS-STARTPTS[preview_a]")
                     .arg(samples_at(first, rate, sample_rate) - samples_at(from, rate, sample_rate));
        video = QStringLiteral("[preview_v]");
        audio = QStringLiteral("[preview_a]");
    }
    if (r.audio_output.isEmpty()) graph += QLatin1Char(';') + audio + QStringLiteral("anullsink");

    QStringList& command = preview.command;
    command << r.ffmpeg << QStringLiteral("-v") << QStringLiteral("error") << QStringLiteral("-nostdin")
            << QStringLiteral("-y");
    command << onepass_inputs(pass);
    command << QStringLiteral("-filter_complex") << graph;
    // Every frame the graph makes, once: it already runs at the output's rate.
    // Each packet written as it is made: the file and pipe outputs would
    // otherwise hold back a quarter megabyte (over a second of sound) at a time
    // from a reader that plays them as they come.
    command << QStringLiteral("-map") << video << QStringLiteral("-fps_mode") << QStringLiteral("passthrough")
            << QStringLiteral("-flush_packets") << QStringLiteral("1")
            << QStringLiteral("-f") << QStringLiteral("rawvideo") << QStringLiteral("-pix_fmt") << QStringLiteral("bgra")
            << r.video_output;
    if (!r.audio_output.isEmpty())
        command << QStringLiteral("-map") << audio << QStringLiteral("-flush_packets") << QStringLiteral("1")
                << QStringLiteral("-f") << QStringLiteral("s16le")
                << QStringLiteral("-ar") << QString::number(kPreviewSampleRate) << QStringLiteral("-ac")
                << QString::number(kPreviewChannels) << r.audio_output;
    preview.first_frame = first;
    preview.frames = timeline.frames - first;
    return preview;
}

}  // namespace qw
