#include "stitch/onepass_commands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <numeric>
#include <optional>
#include <utility>

namespace qw {
namespace {

// Frames per second at which ffmpeg reads a single still by default.
constexpr int kStillReaderRate = 25;

QString seconds_text(double value) { return QString::number(value, 'f', 6); }

qint64 sample_count(double seconds, const QString& sample_rate) {
    return std::llround(seconds * sample_rate.toDouble());
}

// The soundtrack chain at the output rate, ending with the video's last sample.
// From from_sample on (a run that begins inside the video), restarting there.
QString soundtrack_end(const QString& filter, double length, const QString& sample_rate,
                       const QString& label = QStringLiteral("[aout]"), qint64 from_sample = 0) {
    if (from_sample > 0)
        return filter + QStringLiteral(",aresample=%1,atrim=start_sample=%2:end_sample=%3,asetpts=PTS-STARTPTS")
                            .arg(sample_rate)
                            .arg(from_sample)
                            .arg(sample_count(length, sample_rate)) +
               label;
    return filter + QStringLiteral(",aresample=%1,atrim=end_sample=%2")
                        .arg(sample_rate)
                        .arg(sample_count(length, sample_rate)) +
           label;
}

QString microseconds_text(qint64 us) { return QString::number(double(us) / 1e6, 'f', 6); }

// [i:v] ... [v<i>]: the picture of one entry, exactly entry.frames frames at the output rate;
// with start, only those from its skip_frames on.
QString video_chain(int index, const OnePassEntry& e, const SegmentFormat& format, const OnePassStart* start = nullptr) {
    const qint64 skip = start ? start->skip_frames : 0;
    QStringList chain;
    if (e.image) {
        // One decoded, turned and fitted frame, repeated: the still is read once.
        // Repeated at the still reader's own 25 frames per second, so that the
        // fades fall on the same instants as when the still is read frame by frame.
        const qint64 repeats = std::llround(e.duration * kStillReaderRate) + 1;
        // Repeats before the sought moment are not made at all.
        const qint64 dropped =
            start ? std::clamp<qint64>(start->seek_us * kStillReaderRate / 1000000, 0, repeats - 1) : 0;
        chain << QStringLiteral("trim=end_frame=1");
        chain << rotation_prefix(e.rotation) + framed_filter(format.canvas, e.framing, QString::number(index));
        if (const QString over_black = still_over_black(e.path); !over_black.isEmpty()) chain << over_black;
        // In the output's pixel format before it is repeated: converted once, not once a frame.
        chain << QStringLiteral("format=yuv420p");
        chain << QStringLiteral("loop=loop=%1:size=1:start=0").arg(std::max<qint64>(0, repeats - 1 - dropped));
        if (dropped > 0) chain << QStringLiteral("setpts=(N+%2)/%1/TB").arg(kStillReaderRate).arg(dropped);
        else chain << QStringLiteral("setpts=N/%1/TB").arg(kStillReaderRate);
    } else {
        // A sought source starts at 0 again: back to the entry's own time, where its fades are.
        if (start && start->seek_us > 0) chain << QStringLiteral("setpts=PTS+%1/TB").arg(microseconds_text(start->seek_us));
        chain << framed_filter(format.canvas, e.framing, QString::number(index));
    }
    chain << fade_and_overlay_filters(e.fade_in, e.fade_out, e.duration, format);
    // A source shorter than its recorded length holds its last frame.
    chain << QStringLiteral("tpad=stop=-1:stop_mode=clone");
    // By timestamp when entered part-way: the frame rate conversion counts from
    // the entry's start, whatever frame it met first.
    if (skip > 0)
        chain << QStringLiteral("trim=start_pts=%1:end_pts=%2").arg(skip + start->first_tick).arg(e.frames + start->first_tick);
    else chain << QStringLiteral("trim=end_frame=%1").arg(e.frames);
    chain << QStringLiteral("setpts=PTS-STARTPTS") << QStringLiteral("format=yuv420p");
    return QStringLiteral("[%1:v]").arg(index) + chain.join(QLatin1Char(',')) + QStringLiteral("[v%1]").arg(index);
}

// [i:a] ... [a<i>]: the sound of one entry, exactly as long as its picture;
// with start, from the first frame shown on.
QString audio_chain(int index, const OnePassEntry& e, const SegmentFormat& format, double rate,
                    const OnePassStart* start = nullptr) {
    const qint64 samples = sample_count(double(e.frames) / rate, format.sample_rate);
    const qint64 skipped = start ? sample_count(double(start->skip_frames) / rate, format.sample_rate) : 0;
    const qint64 seek_us = start ? start->seek_us : 0;
    const QString layout = silent_channel_layout(format.channels);
    QStringList chain;
    QString head;
    if (e.has_audio) {
        head = QStringLiteral("[%1:a]").arg(index);
        if (seek_us > 0) chain << QStringLiteral("asetpts=PTS+%1/TB").arg(microseconds_text(seek_us));
        chain << QStringLiteral("aresample=%1:async=1:first_pts=%2")
                     .arg(format.sample_rate)
                     .arg(std::llround(double(seek_us) * format.sample_rate.toDouble() / 1e6))
              << QStringLiteral("aformat=sample_fmts=fltp:channel_layouts=%1").arg(layout) << QStringLiteral("apad");
    } else {
        chain << silent_source_input(format.channels, format.sample_rate)
              << QStringLiteral("aformat=sample_fmts=fltp");
    }
    if (skipped > 0 && !e.has_audio) {
        // Silence: only its length matters.
        chain << QStringLiteral("atrim=end_sample=%1").arg(samples - skipped);
        return head + chain.join(QLatin1Char(',')) + QStringLiteral("[a%1]").arg(index);
    }
    if (skipped > 0) chain << QStringLiteral("atrim=start_pts=%1:end_pts=%2").arg(skipped).arg(samples);
    else chain << QStringLiteral("atrim=end_sample=%1").arg(samples);
    const QString fades = audio_fade_list(e.fade_in, e.fade_out, e.duration);
    if (!fades.isEmpty()) chain << fades;
    if (skipped > 0) chain << QStringLiteral("asetpts=PTS-STARTPTS");
    return head + chain.join(QLatin1Char(',')) + QStringLiteral("[a%1]").arg(index);
}


// An exact fraction num/den for a decimal such as "29.97" (2997/100); absent for other forms.
std::optional<std::pair<qint64, qint64>> decimal_fraction(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^([0-9]{1,9})(?:\\.([0-9]{1,6}))?$"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const QString decimals = m.captured(2);
    qint64 den = 1;
    for (qsizetype k = 0; k < decimals.size(); ++k) den *= 10;
    return std::make_pair(m.captured(1).toLongLong() * den + (decimals.isEmpty() ? 0 : decimals.toLongLong()), den);
}

// The frame a time of offset_text seconds falls on at the output rate, rounded
// as ffmpeg rounds an option's time to the 1/rate time base of the frames
// (nearest, halves away from zero). Absent for a rate that is not a plain
// fraction of decimals, or one ffmpeg would approximate.
std::optional<qint64> frame_at(const QString& offset_text, const QString& frame_rate_text) {
    const QStringList parts = frame_rate_text.split(QLatin1Char('/'));
    const auto top = decimal_fraction(parts.value(0));
    const auto bottom = parts.size() == 2 ? decimal_fraction(parts.value(1)) : std::make_optional(std::make_pair(1LL, 1LL));
    if (!top || !bottom || top->first <= 0 || bottom->first <= 0 || parts.size() > 2) return std::nullopt;
    // frames per second = num / den
    qint64 num = top->first * bottom->second;
    qint64 den = top->second * bottom->first;
    const qint64 g = std::gcd(num, den);
    num /= g;
    den /= g;
    constexpr qint64 kLargestTerm = 1001000;  // beyond it ffmpeg takes a nearby fraction instead
    if (num > kLargestTerm || den > kLargestTerm) return std::nullopt;
    bool ok = false;
    const double seconds = offset_text.toDouble(&ok);
    if (!ok || seconds < 0 || seconds > 1e6) return std::nullopt;
    const qint64 micro = std::llround(seconds * 1e6);
    const __int128 scaled = __int128(micro) * num;
    const __int128 unit = __int128(den) * 1000000;
    return qint64((scaled + unit / 2) / unit);
}

// [v<first>] to [v<last>] joined by their cross-fades (xfade, in order); the
// label of the joined picture. xfade takes no 4:2:0 picture, so whatever goes
// through it is turned to 4:4:4 and back: only the frames that overlap go
// through it, the rest of every entry is cut off around the blends and joined
// to them untouched. The blends fall on the frames, and weigh them, exactly as
// xfade over the whole entries would; when an entry keeps fewer than two
// frames of its own between its blends, the whole entries go through xfade.
struct Blend {
    QString transition;  // xfade's name for the blend (the cross-fade's style)
    QString duration;
    QString offset;  // into the joined picture so far
    qint64 frames = 0;
};

// The blends of the cross-faded chain first..last, in order. exact is false when
// ffmpeg would round a blend's first frame in a way frame_at cannot tell; its
// frames are then the nearest guess.
std::vector<Blend> chain_blends(const std::vector<OnePassEntry>& entries, int first, int last,
                                const QString& frame_rate_text, bool* exact) {
    const double rate = frame_rate_value(frame_rate_text);
    std::vector<Blend> blends;
    double length = entry_length(entries[size_t(first)], rate);
    qint64 joined = entries[size_t(first)].frames;
    *exact = true;
    for (int k = first; k < last; ++k) {
        const double cf = entries[size_t(k)].cross_fade_next;
        const QString& style = entries[size_t(k)].cross_fade_transition;
        Blend blend{style.isEmpty() ? QStringLiteral("fade") : style, fixed3(cf), seconds_text(length - cf)};
        // xfade blends the frames of the joined picture from its offset on.
        const auto start = frame_at(blend.offset, frame_rate_text);
        if (!start) *exact = false;
        blend.frames = joined - (start ? *start : std::llround((length - cf) * rate));
        blends.push_back(blend);
        length += entry_length(entries[size_t(k + 1)], rate) - cf;
        joined += entries[size_t(k + 1)].frames - blend.frames;
    }
    return blends;
}

QString cross_faded_pictures(const std::vector<OnePassEntry>& entries, int first, int last,
                             const QString& frame_rate_text, QStringList& parts) {
    if (first == last) return QStringLiteral("[v%1]").arg(first);
    bool cut = true;
    const std::vector<Blend> blends = chain_blends(entries, first, last, frame_rate_text, &cut);
    // A piece of one frame would be joined as lasting none (concat takes a
    // piece's last frame to last as long as its frames on average).
    auto head = [&](int k) { return k > first ? blends[size_t(k - first - 1)].frames : 0; };
    auto tail = [&](int k) { return k < last ? blends[size_t(k - first)].frames : 0; };
    for (int k = first; k <= last && cut; ++k)
        if (entries[size_t(k)].frames - head(k) - tail(k) < 2 || (k < last && tail(k) < 2)) cut = false;

    if (!cut) {
        QString v = QStringLiteral("[v%1]").arg(first);
        for (int k = first; k < last; ++k) {
            const Blend& b = blends[size_t(k - first)];
            const QString xv = QStringLiteral("[x%1]").arg(k + 1);
            parts << v + QStringLiteral("[v%1]xfade=transition=%2:duration=%3:offset=%4").arg(k + 1).arg(b.transition, b.duration, b.offset) +
                         xv;
            v = xv;
        }
        return v;
    }
    QString pieces;
    for (int k = first; k <= last; ++k) {
        const qint64 frames = entries[size_t(k)].frames;
        const qint64 h = head(k);
        const qint64 t = tail(k);
        const QString id = QString::number(k);
        QString outs = QStringLiteral("[v%1b]").arg(id);
        if (h > 0) outs.prepend(QStringLiteral("[v%1h]").arg(id));
        if (t > 0) outs += QStringLiteral("[v%1t]").arg(id);
        parts << QStringLiteral("[v%1]split=%2").arg(id).arg((h > 0) + 1 + (t > 0)) + outs;
        if (h > 0) parts << QStringLiteral("[v%1h]trim=end_frame=%2[h%1]").arg(id).arg(h);
        QString body = QStringLiteral("[v%1b]trim=").arg(id);
        if (h > 0) body += QStringLiteral("start_frame=%1:").arg(h);
        body += QStringLiteral("end_frame=%1").arg(frames - t);
        if (h > 0) body += QStringLiteral(",setpts=PTS-STARTPTS");
        parts << body + QStringLiteral("[b%1]").arg(id);
        if (t > 0)
            parts << QStringLiteral("[v%1t]trim=start_frame=%2,setpts=PTS-STARTPTS[t%1]").arg(id).arg(frames - t);
        if (h > 0) {
            // The blend, back in the output's pixel format for the join.
            const Blend& b = blends[size_t(k - first - 1)];
            parts << QStringLiteral("[t%1][h%2]xfade=transition=%3:duration=%4:offset=0,format=yuv420p[x%2]")
                         .arg(k - 1)
                         .arg(id, b.transition, b.duration);
            pieces += QStringLiteral("[x%1]").arg(id);
        }
        pieces += QStringLiteral("[b%1]").arg(id);
    }
    parts << pieces + QStringLiteral("concat=n=%1:v=1:a=0[c%2]").arg(2 * (last - first) + 1).arg(first);
    return QStringLiteral("[c%1]").arg(first);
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
    const OnePassStart* start = r.start ? &*r.start : nullptr;
    // What the joins see: the first entry without the frames left out.
    std::vector<OnePassEntry> joined = r.entries;
    if (start && n > 0) joined.front().frames -= start->skip_frames;
    for (int i = 0; i < n; ++i) {
        parts << video_chain(i, r.entries[size_t(i)], r.format, i == 0 ? start : nullptr);
        if (clip_sound) parts << audio_chain(i, r.entries[size_t(i)], r.format, rate, i == 0 ? start : nullptr);
    }
    // Chains of cross-faded entries, then one concat over the chains.
    QStringList chain_labels;
    int chains = 0;
    for (int i = 0; i < n;) {
        int j = i;
        while (j + 1 < n && r.entries[size_t(j)].cross_fade_next > 0) ++j;
        const QString v = cross_faded_pictures(joined, i, j, r.format.frame_rate_text, parts);
        QString a = QStringLiteral("[a%1]").arg(i);
        for (int k = i; k < j && clip_sound; ++k) {
            const QString xa = QStringLiteral("[y%1]").arg(k + 1);
            parts << a + QStringLiteral("[a%1]acrossfade=d=%2").arg(k + 1).arg(fixed3(r.entries[size_t(k)].cross_fade_next)) +
                         xa;
            a = xa;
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
        // Cut for the whole video, then entered where the run begins.
        const double length = start ? start->whole_length : entries_length(r.entries, rate);
        const qint64 from = start ? sample_count(start->at, r.format.sample_rate) : 0;
        if (mixed) {
            parts << QStringLiteral("[%1:a]").arg(n) + soundtrack_end(r.soundtrack->filter, length, r.format.sample_rate,
                                                                      QStringLiteral("[track]"), from);
            parts << clip_sound_mix(clip_out, QStringLiteral("[track]"), r.mix, QStringLiteral("[aout]"));
        } else {
            parts << QStringLiteral("[%1:a]").arg(n) + soundtrack_end(r.soundtrack->filter, length, r.format.sample_rate,
                                                                      QStringLiteral("[aout]"), from);
        }
    }
    return parts.join(QLatin1Char(';'));
}

QStringList onepass_command(const OnePassRequest& r) {
    QStringList command{r.ffmpeg, QStringLiteral("-y"), QStringLiteral("-nostdin"), QStringLiteral("-nostats"),
                        QStringLiteral("-progress"), QStringLiteral("pipe:1")};
    command << onepass_inputs(r);
    const bool with_soundtrack = r.soundtrack && !r.piece;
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

QStringList onepass_inputs(const OnePassRequest& r) {
    QStringList command;
    for (size_t i = 0; i < r.entries.size(); ++i) {
        const OnePassEntry& e = r.entries[i];
        if (r.decode_threads > 0) command << QStringLiteral("-threads") << QString::number(r.decode_threads);
        if (e.image) {
            command << still_input_options(e.path);
        } else if (i == 0 && r.start && r.start->seek_us > 0) {
            // Entered part-way: read from the moment sought, to where the entry ends.
            const qint64 seek = r.start->seek_us;
            if (e.trim_start) {
                command << QStringLiteral("-ss") << microseconds_text(std::llround(*e.trim_start * 1e6) + seek)
                        << QStringLiteral("-t") << microseconds_text(std::llround(e.duration * 1e6) - seek);
            } else {
                command << QStringLiteral("-ss") << microseconds_text(seek);
            }
        } else {
            command << trim_input_options(e.trim_start, e.duration);
        }
        command << QStringLiteral("-i") << e.path;
    }
    if (r.soundtrack && !r.piece) command << QStringLiteral("-i") << r.soundtrack->path;
    return command;
}

OnePassTimeline onepass_timeline(const std::vector<OnePassEntry>& entries, const QString& frame_rate_text) {
    OnePassTimeline timeline;
    const int n = int(entries.size());
    timeline.starts.assign(size_t(n), 0);
    timeline.overlaps.assign(size_t(n), 0);
    qint64 at = 0;
    for (int i = 0; i < n;) {
        int j = i;
        while (j + 1 < n && entries[size_t(j)].cross_fade_next > 0) ++j;
        bool exact = true;
        const std::vector<Blend> blends = i < j ? chain_blends(entries, i, j, frame_rate_text, &exact)
                                                : std::vector<Blend>();
        timeline.starts[size_t(i)] = at;
        for (int k = i; k < j; ++k) {
            timeline.overlaps[size_t(k)] = blends[size_t(k - i)].frames;
            timeline.starts[size_t(k + 1)] =
                timeline.starts[size_t(k)] + entries[size_t(k)].frames - timeline.overlaps[size_t(k)];
        }
        at = timeline.starts[size_t(j)] + entries[size_t(j)].frames;
        i = j + 1;
    }
    timeline.frames = at;
    return timeline;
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

QStringList stream_kinds_command(const QString& ffprobe, const QString& path) {
    return {ffprobe, QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
            QStringLiteral("stream=codec_type:stream_disposition=attached_pic"), QStringLiteral("-of"),
            QStringLiteral("json"), path};
}

StreamKinds parse_stream_kinds(const QString& json_text) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json_text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error("unreadable JSON: " + error.errorString().toStdString());
    if (!doc.isObject()) throw std::runtime_error("JSON output is not an object");
    const QJsonValue streams = doc.object().value(QStringLiteral("streams"));
    if (streams.isUndefined()) return {false, true};
    if (!streams.isArray()) throw std::runtime_error("\"streams\" is not a list");
    StreamKinds kinds{false, false};
    for (const QJsonValue& stream : streams.toArray()) {
        if (!stream.isObject()) throw std::runtime_error("stream entry is not an object");
        const QJsonObject object = stream.toObject();
        const QString type = object.value(QStringLiteral("codec_type")).toString();
        const int cover = object.value(QStringLiteral("disposition")).toObject().value(QStringLiteral("attached_pic")).toInt();
        if (type == QLatin1String("video") && cover == 0) kinds.picture = true;
        if (type == QLatin1String("audio")) kinds.sound = true;
    }
    return kinds;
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
