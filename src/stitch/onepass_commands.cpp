#include "stitch/onepass_commands.h"

#include <QRegularExpression>

#include <cmath>

namespace qw {
namespace {

// Frames per second at which ffmpeg reads a single still by default.
constexpr int kStillReaderRate = 25;

QString seconds_text(double value) { return QString::number(value, 'f', 6); }

qint64 sample_count(double seconds, const QString& sample_rate) {
    return std::llround(seconds * sample_rate.toDouble());
}

// The soundtrack chain at the output rate, ending with the video's last sample.
QString soundtrack_end(const QString& filter, double length, const QString& sample_rate,
                       const QString& label = QStringLiteral("[aout]")) {
    return filter + QStringLiteral(",aresample=%1,atrim=end_sample=%2")
                        .arg(sample_rate)
                        .arg(sample_count(length, sample_rate)) +
           label;
}

// [i:v] ... [v<i>]: the picture of one entry, exactly entry.frames frames at the output rate.
QString video_chain(int index, const OnePassEntry& e, const SegmentFormat& format) {
    QStringList chain;
    if (e.image) {
        // One decoded, turned and fitted frame, repeated: the still is read once.
        // Repeated at the still reader's own 25 frames per second, so that the
        // fades fall on the same instants as when the still is read frame by frame.
        const qint64 repeats = std::llround(e.duration * kStillReaderRate) + 1;
        chain << QStringLiteral("trim=end_frame=1");
        chain << rotation_prefix(e.rotation) + fit_filter(format.canvas);
        if (const QString over_black = still_over_black(e.path); !over_black.isEmpty()) chain << over_black;
        chain << QStringLiteral("loop=loop=%1:size=1:start=0").arg(std::max<qint64>(0, repeats - 1));
        chain << QStringLiteral("setpts=N/%1/TB").arg(kStillReaderRate);
    } else {
        chain << fit_filter(format.canvas);
    }
    chain << fade_and_overlay_filters(e.fade_in, e.fade_out, e.duration, format);
    // A source shorter than its recorded length holds its last frame.
    chain << QStringLiteral("tpad=stop=-1:stop_mode=clone");
    chain << QStringLiteral("trim=end_frame=%1").arg(e.frames) << QStringLiteral("setpts=PTS-STARTPTS")
          << QStringLiteral("format=yuv420p");
    return QStringLiteral("[%1:v]").arg(index) + chain.join(QLatin1Char(',')) + QStringLiteral("[v%1]").arg(index);
}

// [i:a] ... [a<i>]: the sound of one entry, exactly as long as its picture.
QString audio_chain(int index, const OnePassEntry& e, const SegmentFormat& format, double rate) {
    const qint64 samples = sample_count(double(e.frames) / rate, format.sample_rate);
    const QString layout = silent_channel_layout(format.channels);
    QStringList chain;
    QString head;
    if (e.has_audio) {
        head = QStringLiteral("[%1:a]").arg(index);
        chain << QStringLiteral("aresample=%1:async=1:first_pts=0").arg(format.sample_rate)
              << QStringLiteral("aformat=sample_fmts=fltp:channel_layouts=%1").arg(layout) << QStringLiteral("apad");
    } else {
        chain << silent_source_input(format.channels, format.sample_rate)
              << QStringLiteral("aformat=sample_fmts=fltp");
    }
    chain << QStringLiteral("atrim=end_sample=%1").arg(samples);
    const QString fades = audio_fade_list(e.fade_in, e.fade_out, e.duration);
    if (!fades.isEmpty()) chain << fades;
    return head + chain.join(QLatin1Char(',')) + QStringLiteral("[a%1]").arg(index);
}

}  // namespace

QString onepass_filter_graph(const OnePassRequest& r) {
    const double rate = frame_rate_value(r.format.frame_rate_text);
    const bool mixed = r.soundtrack && r.mix.mixes_clip_sound();
    const bool clip_sound = !r.soundtrack || r.piece || mixed;
    // Mixed under a soundtrack, the clips' joined sound is one more input to the mix.
    const QString clip_out = mixed && !r.piece ? QStringLiteral("[clipsound]") : QStringLiteral("[aout]");
    QStringList parts;
    const int n = int(r.entries.size());
    for (int i = 0; i < n; ++i) {
        parts << video_chain(i, r.entries[size_t(i)], r.format);
        if (clip_sound) parts << audio_chain(i, r.entries[size_t(i)], r.format, rate);
    }
    // Chains of cross-faded entries, then one concat over the chains.
    QStringList chain_labels;
    int chains = 0;
    for (int i = 0; i < n;) {
        QString v = QStringLiteral("[v%1]").arg(i);
        QString a = QStringLiteral("[a%1]").arg(i);
        double length = entry_length(r.entries[size_t(i)], rate);
        int j = i;
        while (j + 1 < n && r.entries[size_t(j)].cross_fade_next > 0) {
            const double cf = r.entries[size_t(j)].cross_fade_next;
            const QString cf_text = fixed3(cf);
            const QString xv = QStringLiteral("[x%1]").arg(j + 1);
            parts << v + QStringLiteral("[v%1]xfade=transition=fade:duration=%2:offset=%3")
                             .arg(j + 1)
                             .arg(cf_text, seconds_text(length - cf)) +
                         xv;
            v = xv;
            if (clip_sound) {
                const QString xa = QStringLiteral("[y%1]").arg(j + 1);
                parts << a + QStringLiteral("[a%1]acrossfade=d=%2").arg(j + 1).arg(cf_text) + xa;
                a = xa;
            }
            length += entry_length(r.entries[size_t(j + 1)], rate) - cf;
            ++j;
        }
        chain_labels << v;
        if (clip_sound) chain_labels.last() += a;
        ++chains;
        i = j + 1;
    }
    const QString outputs = clip_sound ? QStringLiteral("[vout]") + clip_out : QStringLiteral("[vout]");
    if (chains == 1) {
        // Rename the single chain's outputs.
        QString v = chain_labels.first();
        parts << v.left(v.indexOf(QLatin1Char(']')) + 1) + QStringLiteral("null[vout]");
        if (clip_sound) parts << v.mid(v.indexOf(QLatin1Char(']')) + 1) + QStringLiteral("anull") + clip_out;
    } else {
        parts << chain_labels.join(QString()) +
                     QStringLiteral("concat=n=%1:v=1:a=%2").arg(chains).arg(clip_sound ? 1 : 0) + outputs;
    }
    if (r.soundtrack && !r.piece) {
        const double length = entries_length(r.entries, rate);
        if (mixed) {
            parts << QStringLiteral("[%1:a]").arg(n) + soundtrack_end(r.soundtrack->filter, length, r.format.sample_rate,
                                                                      QStringLiteral("[track]"));
            parts << clip_sound_mix(clip_out, QStringLiteral("[track]"), r.mix, QStringLiteral("[aout]"));
        } else {
            parts << QStringLiteral("[%1:a]").arg(n) + soundtrack_end(r.soundtrack->filter, length, r.format.sample_rate);
        }
    }
    return parts.join(QLatin1Char(';'));
}

QStringList onepass_command(const OnePassRequest& r) {
    QStringList command{r.ffmpeg, QStringLiteral("-y"), QStringLiteral("-nostdin"), QStringLiteral("-nostats"),
                        QStringLiteral("-progress"), QStringLiteral("pipe:1")};
    for (const OnePassEntry& e : r.entries) {
        if (e.image) command << still_input_options(e.path);
        else command << trim_input_options(e.trim_start, e.duration);
        command << QStringLiteral("-i") << e.path;
    }
    const bool with_soundtrack = r.soundtrack && !r.piece;
    if (with_soundtrack) command << QStringLiteral("-i") << r.soundtrack->path;
    command << QStringLiteral("-filter_complex") << onepass_filter_graph(r) << QStringLiteral("-map")
            << QStringLiteral("[vout]");
    const bool has_sound = !r.soundtrack || r.piece || r.mix.mixes_clip_sound();
    if (has_sound || with_soundtrack) command << QStringLiteral("-map") << QStringLiteral("[aout]");
    QStringList encoding = encoding_arguments(r.format);
    if (r.piece) {
        // Pieces keep their sound as PCM, so that the join encodes it once, without a gap.
        if (r.soundtrack && !r.mix.mixes_clip_sound()) {
            const qsizetype at = encoding.indexOf(QStringLiteral("-c:a"));
            encoding = encoding.mid(0, at);
        } else {
            encoding[encoding.indexOf(QStringLiteral("-c:a")) + 1] = QStringLiteral("pcm_s16le");
        }
    } else {
        encoding << QStringLiteral("-movflags") << QStringLiteral("+faststart");
    }
    command << encoding << r.output;
    return command;
}

QStringList onepass_join_command(const OnePassJoinRequest& r) {
    QStringList command{r.ffmpeg,
                        QStringLiteral("-y"),
                        QStringLiteral("-nostdin"),
                        QStringLiteral("-nostats"),
                        QStringLiteral("-progress"),
                        QStringLiteral("pipe:1"),
                        QStringLiteral("-f"),
                        QStringLiteral("concat"),
                        QStringLiteral("-safe"),
                        QStringLiteral("0"),
                        QStringLiteral("-i"),
                        r.list_file};
    if (r.soundtrack && r.mix.mixes_clip_sound()) {
        command << QStringLiteral("-i") << r.soundtrack->path << QStringLiteral("-filter_complex")
                << QStringLiteral("[1:a]") +
                       soundtrack_end(r.soundtrack->filter, r.length, r.format.sample_rate, QStringLiteral("[track];")) +
                       clip_sound_mix(QStringLiteral("[0:a]"), QStringLiteral("[track]"), r.mix, QStringLiteral("[aout]"))
                << QStringLiteral("-map") << QStringLiteral("0:v:0") << QStringLiteral("-map") << QStringLiteral("[aout]");
    } else if (r.soundtrack) {
        command << QStringLiteral("-i") << r.soundtrack->path << QStringLiteral("-filter_complex")
                << QStringLiteral("[1:a]") + soundtrack_end(r.soundtrack->filter, r.length, r.format.sample_rate)
                << QStringLiteral("-map") << QStringLiteral("0:v:0") << QStringLiteral("-map") << QStringLiteral("[aout]");
    } else {
        command << QStringLiteral("-map") << QStringLiteral("0:v:0");
        if (r.pieces_have_sound) command << QStringLiteral("-map") << QStringLiteral("0:a:0");
    }
    command << QStringLiteral("-c:v") << QStringLiteral("copy") << QStringLiteral("-c:a") << QStringLiteral("aac")
            << QStringLiteral("-ar") << r.format.sample_rate << QStringLiteral("-ac") << QString::number(r.format.channels)
            << QStringLiteral("-movflags") << QStringLiteral("+faststart") << r.output;
    return command;
}

bool is_graph_refusal(const QString& ffmpeg_output) {
    // ffmpeg 5.1's words when it cannot build, configure or feed a filter graph.
    static const char* const kRefusals[] = {
        "Error initializing complex filters", "Error initializing filter", "Error configuring complex filters",
        "Error configuring filter graph",     "Error reinitializing filters",  "Error while filtering",
        "Failed to inject frame into filter", "Error parsing filterchain",     "Error parsing a filter description",
        "No such filter",                     "matches no streams",            "Invalid stream specifier",
        "Cannot find a matching stream",      "Media type mismatch",           "unconnected output",
        "Too many inputs specified",          "Failed to configure",           "Error opening filters",
        // A clip's sound without a usable decoder: the segment engine renders
        // that clip with silence instead.
        "Error while opening decoder", "no decoder found", "experimental codecs are not enabled",
    };
    for (const char* words : kRefusals)
        if (ffmpeg_output.contains(QLatin1String(words), Qt::CaseInsensitive)) return true;
    return false;
}

std::optional<double> progress_out_time(const QString& line) {
    static const QRegularExpression re(QStringLiteral("^out_time_us=(-?[0-9]+)\\s*$"));
    const auto m = re.match(line);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1).toDouble() / 1e6;
}

bool is_progress_line(const QString& line) {
    static const QRegularExpression re(QStringLiteral(
        "^(frame|fps|stream_\\d+_\\d+_q|bitrate|total_size|out_time_us|out_time_ms|out_time|dup_frames|drop_frames|"
        "speed|progress)=\\S*\\s*$"));
    return re.match(line).hasMatch();
}

}  // namespace qw
