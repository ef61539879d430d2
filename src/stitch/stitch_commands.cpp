/*
 * Builds the clip plan from the queue, and the ffmpeg and ffprobe argument lists and filter texts
 * for the segment-by-segment render. It covers probes of sound format, streams and pictures; a
 * segment encode for each still or video with fades, framing and overlay; cross-fade pieces and
 * the concat join; the soundtrack mix; and two-pass loudness evaluation. Command lists put the
 * program first and the output path last, and with_audio_fades relies on that order. The JSON
 * parsers throw std::runtime_error on malformed input, while the loudness parser returns nothing
 * instead. RepeatedLineCollapser keeps state between feed calls, and finish flushes what is
 * pending.
 */
#include "stitch/stitch_commands.h"

#include "project/output_options.h"
#include "project/framing.h"
#include "project/transition_style.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qw {

// --- clip plan ----------------------------------------------------------

std::vector<StitchClip> build_clip_plan(const QList<QueueEntry>& entries) {
    std::vector<StitchClip> clips;
    // A fade-in transition waits here for the next video, image or untyped entry. A second fade-in
    // before that entry replaces the first, and one with no such entry after it is dropped.
    double pending_fade_in = 0.0;
    for (const QueueEntry& entry : entries) {
        switch (entry.kind) {
        // A bare-text entry gives a video clip with only its path: no duration, rotation or fades.
        // A pending fade-in is not used up here and waits for the next entry.
        case QueueEntry::Kind::BareText: {
            StitchClip clip;
            clip.path = entry.path.value_or(QString());
            clip.type = QStringLiteral("video");
            clips.push_back(clip);
            break;
        }
        case QueueEntry::Kind::Video:
        case QueueEntry::Kind::Image:
        case QueueEntry::Kind::Untyped: {
            StitchClip clip;
            clip.path = entry.path.value_or(QString());
            clip.type = entry.kind == QueueEntry::Kind::Image ? QStringLiteral("image") : QStringLiteral("video");
            clip.duration = entry.duration;
            clip.rotation = entry.rotation;
            // Framing is stored only when it differs from the fit value, so an empty text means
            // fit.
            if (const QString framing = framing_value(entry.framing); framing != FIT_FRAMING) clip.framing = framing;
            if (entry.is_trimmed()) {
                clip.trim_start = entry.trim_start.value_or(0.0);
                // For a trimmed entry, the clip's duration becomes the played length rather than
                // the source's length.
                clip.duration = played_length(entry);
            }
            if (pending_fade_in > 0) {
                clip.fade_in = pending_fade_in;
                pending_fade_in = 0.0;
            }
            clips.push_back(clip);
            break;
        }
        case QueueEntry::Kind::Transition: {
            // A transition without its own duration lasts one second.
            const double duration = entry.duration.value_or(1.0);
            if (entry.transition_kind == QLatin1String("fade_in")) {
                pending_fade_in = duration;
            } else if (entry.transition_kind == QLatin1String("fade_out")) {
                // Fade-outs and cross-fades attach to the last clip so far. One before any clip is
                // ignored, and a later one of the same kind replaces the earlier one.
                if (!clips.empty()) clips.back().fade_out = duration;
            } else if (entry.transition_kind == QLatin1String("cross_fade")) {
                if (!clips.empty()) {
                    clips.back().cross_fade_next = duration;
                    const TransitionStyle& style = transition_style(entry.transition_style);
                    // The dissolve style is stored as empty text, which
                    // crossfade_transition_command turns into xfade's "fade".
                    clips.back().cross_fade_transition = style.value == DISSOLVE_STYLE ? QString() : style.xfade;
                }
            }
            break;
        }
        case QueueEntry::Kind::Other:
            break;
        }
    }
    return clips;
}

// A trim start of 3 on a 10 s source gives 7; a trim start of 12 gives 0, not a negative length;
// with no trim the full length is returned.
double untold_clip_length(const StitchClip& clip, double full_length) {
    return clip.trim_start ? std::max(0.0, full_length - *clip.trim_start) : full_length;
}

// --- number forms -------------------------------------------------------

QString fixed3(double value) {
    // Always three decimals, so 1.5 gives "1.500" and 2 gives "2.000".
    QString text = QString::asprintf("%.3f", value);
    return text;
}

Canvas canvas_for(const QString& orientation) {
    // Portrait is a fixed 1080x1920, square and portrait_4_5 take their size from output_shape,
    // and any other text gives landscape 1920x1080.
    if (orientation == QLatin1String("portrait")) return {1080, 1920};
    if (orientation == QLatin1String("square") || orientation == QLatin1String("portrait_4_5")) {
        const OutputShape& shape = output_shape(orientation);
        return {shape.width, shape.height};
    }
    return {1920, 1080};
}

QString frame_rate_text_fallback(const QString& text) {
    // Empty text, any text containing "/0", or exactly "0/1" falls back to 30/1. Any other text,
    // even unreadable text, passes through unchanged.
    if (text.isEmpty() || text.contains(QLatin1String("/0")) || text == QLatin1String("0/1"))
        return QStringLiteral("30/1");
    return text;
}

QString frame_rate_text(double frame_rate) {
    return frame_rate_text_fallback(number_text(frame_rate) + QStringLiteral("/1"));
}

int segment_progress(int index, int count) {
    // Maps the segment index onto 5 to 85: index 3 of 8 gives 5 + floor(30) = 35, and a count of
    // zero gives 5.
    if (count <= 0) return 5;
    return 5 + int(std::floor(double(index) / double(count) * 80.0));
}

// --- probes -------------------------------------------------------------

QStringList audio_format_probe_command(const QString& ffprobe, const QString& path) {
    return {ffprobe, QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
            QStringLiteral("a:0"), QStringLiteral("-show_entries"), QStringLiteral("stream=sample_rate,channels"),
            QStringLiteral("-of"), QStringLiteral("json"), path};
}

namespace {

// Unreadable JSON, or JSON whose top level is not an object, throws, and the parsers below let the
// exception pass to their callers.
QJsonObject parse_object(const QString& json_text) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json_text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error("unreadable JSON: " + error.errorString().toStdString());
    if (!doc.isObject()) throw std::runtime_error("JSON output is not an object");
    return doc.object();
}

}  // namespace

std::optional<AudioFormat> parse_audio_format(const QString& json_text) {
    const QJsonObject object = parse_object(json_text);
    const QJsonValue streams = object.value(QStringLiteral("streams"));
    // A missing "streams" key or an empty list means no sound stream (nullopt). A "streams" value
    // of the wrong type throws.
    if (streams.isUndefined()) return std::nullopt;
    if (!streams.isArray()) throw std::runtime_error("\"streams\" is not a list");
    const QJsonArray list = streams.toArray();
    if (list.isEmpty()) return std::nullopt;
    if (!list.first().isObject()) throw std::runtime_error("stream entry is not an object");
    const QJsonObject stream = list.first().toObject();
    AudioFormat format;
    if (stream.contains(QStringLiteral("sample_rate"))) {
        const QJsonValue rate = stream.value(QStringLiteral("sample_rate"));
        // The sample rate is kept as text; a numeric value goes through number_text. When the key
        // is missing, the format's default stays.
        if (rate.isString()) format.sample_rate = rate.toString();
        else if (rate.isDouble()) format.sample_rate = number_text(rate.toDouble());
        else throw std::runtime_error("\"sample_rate\" has a wrong type");
    }
    if (stream.contains(QStringLiteral("channels"))) {
        const QJsonValue channels = stream.value(QStringLiteral("channels"));
        if (channels.isDouble()) {
            // A numeric channel count is truncated to an int, with no check that it is whole.
            format.channels = int(channels.toDouble());
        } else if (channels.isString()) {
            bool ok = false;
            const int value = channels.toString().trimmed().toInt(&ok);
            if (!ok) throw std::runtime_error("\"channels\" is not a whole number");
            format.channels = value;
        } else {
            throw std::runtime_error("\"channels\" has a wrong type");
        }
    }
    return format;
}

QStringList audio_stream_check_command(const QString& ffprobe, const QString& path) {
    return {ffprobe, QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
            QStringLiteral("a:0"), QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name"),
            QStringLiteral("-of"), QStringLiteral("json"), path};
}

// Answers true unless "streams" is an empty array, so a missing key or a non-array value counts as
// having sound.
bool parse_has_audio(const QString& json_text) {
    const QJsonObject object = parse_object(json_text);
    const QJsonValue streams = object.value(QStringLiteral("streams"));
    // Only the shape of the answer matters: the codec_name the probe asks for is never read.
    return !(streams.isArray() && streams.toArray().isEmpty());
}

// --- filters ------------------------------------------------------------

QString escape_overlay_text(const QString& text) {
    // drawtext's own expansion: "\" escapes the next character, "%" starts an expansion.
    QString level_expansion;
    // Layer one escapes for drawtext's own expansion, so "50% a:b" becomes "50\% a:b". The layers
    // must run in this order, each wrapping the one before, or the backslashes added by an inner
    // layer would go unescaped by the outer ones.
    for (QChar c : text) {
        if (c == QLatin1Char('\\')) level_expansion += QStringLiteral("\\\\");
        else if (c == QLatin1Char('%')) level_expansion += QStringLiteral("\\%");
        else level_expansion += c;
    }
    // The option value: "\", "'" and ":" are special when the options are split.
    QString level_option;
    // Layer two escapes for option splitting, so "50\% a:b" becomes "50\\% a\:b". Each backslash
    // from layer one is doubled here.
    for (QChar c : level_expansion) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('\'') || c == QLatin1Char(':'))
            level_option += QLatin1Char('\\');
        level_option += c;
    }
    // The filtergraph: inside '...' nothing is special but the closing quote.
    QString level_graph;
    // Layer three closes the quote, adds an escaped quote and reopens it, so "it\'s" becomes
    // "it\'\''s".
    for (QChar c : level_option) {
        if (c == QLatin1Char('\'')) level_graph += QStringLiteral("'\\''");
        else level_graph += c;
    }
    return level_graph;
}

QString drawable_overlay_text(const QString& text, int* left_out) {
    QString kept;
    kept.reserve(text.size());
    int dropped = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A valid surrogate pair is kept whole, and the index moves past its low half.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            kept += c;
            kept += text.at(++i);
            continue;
        }
        // A NUL ends a program argument, so it would cut the whole filter short;
        // other control characters and halves of surrogate pairs draw nothing
        // useful. Line breaks and tabs are drawn as such.
        const bool control = c.category() == QChar::Other_Control && c != QLatin1Char('\n') && c != QLatin1Char('\t');
        // Lone surrogate halves, non-characters and control characters other than newline and tab
        // are dropped, one count each.
        if (control || c.isSurrogate() || c.isNonCharacter()) {
            ++dropped;
            continue;
        }
        kept += c;
    }
    // The count of dropped UTF-16 units is written only when the caller asks for it.
    if (left_out) *left_out = dropped;
    return kept;
}

namespace {
// A size in pixels on a picture scale times the output's, at least one pixel.
int scaled(int pixels, double scale) {
    // Scale 1 leaves the size untouched. Other scales round and keep at least one pixel: 24 at 0.5
    // gives 12, and 1 at 0.1 gives 1.
    return scale == 1.0 ? pixels : std::max(1, int(std::lround(pixels * scale)));
}
}  // namespace

// Trimming comes after dropping, so text made only of control characters and spaces draws nothing.
QString overlay_drawn_text(const QString& text) { return drawable_overlay_text(text).trimmed(); }

QString overlay_filter(const QString& text, const QString& font_family, double scale) {
    const QString trimmed = overlay_drawn_text(text);
    // Empty text gives no filter at all, so callers must skip an empty overlay.
    if (trimmed.isEmpty()) return {};
    const QString font_clause =
        font_family.isEmpty() ? QString() : QStringLiteral("font='") + font_family + QStringLiteral("':");
    return QStringLiteral("drawtext=") + font_clause + QStringLiteral("text='") + escape_overlay_text(trimmed) +
           QStringLiteral("':fontcolor=white:fontsize=%1:box=1:boxcolor=black@0.5:boxborderw=%2:"
                          "x=(w-text_w)/2:y=h-text_h-%3")
               .arg(scaled(kOverlayFontSize, scale))
               .arg(scaled(kOverlayBoxBorder, scale))
               .arg(scaled(kOverlayBottomMargin, scale));
}

namespace {

// The picture scaled inside w by h (its larger side touching), square pixels.
QString scale_inside(const QString& w, const QString& h) {
    // Fits the picture inside w by h, with sar making the pixels square first. Placing 1280x720 in
    // 1080x1920 gives w = min(1080, 3413) = 1080 and h = min(1920, 607.5) = 607.5, left for scale
    // to round.
    return QStringLiteral("scale=w='min(%1,iw*sar*%2/ih)':h='min(%2,ih*%1/(iw*sar))',setsar=1").arg(w, h);
}

// The picture scaled to cover w by h (its smaller side touching), cut to it at the centre.
QString scale_to_cover(const QString& w, const QString& h) {
    // Covers w by h, then crops to it at the centre. Placing 1280x720 in 1080x1920 gives w =
    // max(1080, 3413) = 3413 and h = 1920, cropped to 1080x1920.
    return QStringLiteral("scale=w='max(%1,iw*sar*%2/ih)':h='max(%2,ih*%1/(iw*sar))',setsar=1,crop=%1:%2").arg(w, h);
}

}  // namespace

QString fit_filter(const Canvas& canvas) {
    const QString w = QString::number(canvas.width);
    const QString h = QString::number(canvas.height);
    // The fitted picture is padded with black to the canvas, centred.
    return scale_inside(w, h) + QStringLiteral(",pad=w=%1:h=%2:x='(%1-iw)/2':y='(%2-ih)/2':color=black").arg(w, h);
}

QString framed_filter(const Canvas& canvas, const QString& framing, const QString& tag) {
    const QString w = QString::number(canvas.width);
    const QString h = QString::number(canvas.height);
    // Fill covers the canvas, and only the blur framing builds the graph below. Fit and any
    // unknown framing text get fit_filter.
    if (framing == FILL_FRAMING) return scale_to_cover(w, h);
    if (framing != BLUR_FRAMING) return fit_filter(canvas);
    // The background: the picture covering an eighth of the canvas, blurred,
    // brought back to its size and darkened (cheap at any output size); the
    // picture itself fitted over it at the centre.
    const int bw = std::max(2, canvas.width / 8 / 2 * 2);
    const int bh = std::max(2, canvas.height / 8 / 2 * 2);
    // The tag makes the labels unique, so several blurred inputs can share one graph. The blur
    // radius is min(bw, bh)/6, which is 22 for 240x134, and it is capped at half the smaller side
    // minus one.
    return QStringLiteral("split=2[fb%1][ff%1];[fb%1]%2,boxblur=lr='min(%3,min(w,h)/2-1)':lp=2,scale=%4:%5,"
                          "eq=brightness=-0.18:saturation=0.8,setsar=1[bg%1];[ff%1]%6[fg%1];"
                          "[bg%1][fg%1]overlay=x=(W-w)/2:y=(H-h)/2")
        .arg(tag, scale_to_cover(QString::number(bw), QString::number(bh)),
             QString::number(std::max(1, std::min(bw, bh) / 6)), w, h, scale_inside(w, h));
}

QString silent_channel_layout(int channels) {
    // Three or more channels are named as a count such as "6c", two is stereo, and anything below
    // two is mono.
    if (channels > 2) return QString::number(channels) + QLatin1Char('c');
    if (channels == 2) return QStringLiteral("stereo");
    return QStringLiteral("mono");
}

QString silent_source_input(int channels, const QString& sample_rate) {
    return QStringLiteral("anullsrc=channel_layout=") + silent_channel_layout(channels) +
           QStringLiteral(":sample_rate=") + sample_rate;
}

QString video_fade_in_text(double d) { return QStringLiteral("fade=t=in:st=0:d=") + fixed3(d); }

QString gamma_fade_in_text(double d) {
    const QString t = fixed3(d);
    return QStringLiteral("eq=eval=frame:gamma='if(lte(t,%1),0.2+0.8*(t/%1),1.0)'").arg(t);
}

QString video_fade_out_text(double start, double d) {
    return QStringLiteral("fade=t=out:st=") + fixed3(start) + QStringLiteral(":d=") + fixed3(d);
}

QString gamma_fade_out_text(double start, double d) {
    return QStringLiteral("eq=eval=frame:gamma='if(gte(t,%1),1.0-0.8*((t-%1)/%2),1.0)'").arg(fixed3(start), fixed3(d));
}

QString audio_fade_in_text(double d) {
    return QStringLiteral("afade=t=in:st=0:d=") + fixed3(d) + QStringLiteral(":curve=qsin");
}

QString audio_fade_out_text(double start, double d) {
    return QStringLiteral("afade=t=out:st=") + fixed3(start) + QStringLiteral(":d=") + fixed3(d) +
           QStringLiteral(":curve=qsin");
}

QString audio_fade_list(double fade_in, double fade_out, double duration) {
    QStringList parts;
    if (fade_in > 0) parts << audio_fade_in_text(fade_in);
    // The fade-out starts at duration minus its length. The result is empty text when neither fade
    // is positive.
    if (fade_out > 0) parts << audio_fade_out_text(duration - fade_out, fade_out);
    return parts.join(QLatin1Char(','));
}

QStringList with_audio_fades(QStringList command, const QString& filters) {
    // The two new items go before the last element, the output path, so "-af" lands among the
    // output options. An empty command or empty filters come back unchanged.
    if (filters.isEmpty() || command.isEmpty()) return command;
    command.insert(command.size() - 1, QStringLiteral("-af"));
    command.insert(command.size() - 1, filters);
    return command;
}

QString output_sample_rate(const QString& probed) {
    // Only the two rates of ordinary video sound are worth following: a low
    // first clip (8 kHz telephone sound) would drag every clip down to it, and
    // AAC's 1024-sample frames at such a rate overhang the picture by a tenth
    // of a second at each end.
    const QString text = probed.trimmed();
    // Any other text, including 8000, 96000 or empty text, gives 48000.
    if (text == QLatin1String("44100")) return text;
    return QStringLiteral("48000");
}

// Any source with two or more channels gives stereo, and all known-mono sources give mono. Counts
// of zero or below are skipped, so {1, 0, 1} gives 1, while {} and {1, 6} give 2.
int output_channel_count(const QList<int>& source_channels) {
    bool any = false;
    for (const int channels : source_channels) {
        if (channels <= 0) continue;
        if (channels > 1) return 2;
        any = true;
    }
    return any ? 1 : 2;
}

// --- input checks ---------------------------------------------------------

namespace {

QByteArray file_head(const QString& path, qint64 size) {
    QFile file(path);
    // A file that cannot be opened gives an empty array, which no signature check below matches.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(size);
}

}  // namespace

bool is_gif_file(const QString& path) {
    const QByteArray head = file_head(path, 6);
    // A GIF is recognised by the signature in its first six bytes, not by its file name.
    return head == "GIF87a" || head == "GIF89a";
}

QString still_over_black(const QString& path) {
    // A file that starts with the JPEG marker bytes needs no premultiply, since JPEG carries no
    // alpha.
    if (file_head(path, 3) == QByteArray("\xFF\xD8\xFF", 3)) return {};
    // Colours multiplied by their alpha are the picture laid over black; the
    // alpha itself is dropped by the yuv420p encode. In RGB, so that black is
    // the same black as the padding's.
    return QStringLiteral("format=gbrap,premultiply=inplace=1");
}

QStringList still_input_options(const QString& path) {
    if (is_gif_file(path)) return {QStringLiteral("-f"), QStringLiteral("gif")};
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    // Only the file name is checked, not the folder. A "%" there would make ffmpeg's image reader
    // treat the name as a numbered sequence, and "-pattern_type none" reads it literally.
    if (path.mid(slash + 1).contains(QLatin1Char('%'))) return {QStringLiteral("-pattern_type"), QStringLiteral("none")};
    return {};
}

QStringList audio_decode_check_command(const QString& ffmpeg, const QString& path) {
    // Decodes one second of the first sound stream into the null muxer, so ffmpeg's exit status
    // and error output tell whether that sound decodes.
    return {ffmpeg, QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-v"),
            QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-map"), QStringLiteral("0:a:0"),
            QStringLiteral("-t"), QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("null"),
            QStringLiteral("-")};
}

QStringList still_decode_check_command(const QString& ffmpeg, const QString& path) {
    QStringList command{ffmpeg, QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-v"),
                        QStringLiteral("error")};
    command << still_input_options(path) << QStringLiteral("-i") << path << QStringLiteral("-frames:v")
            << QStringLiteral("1") << QStringLiteral("-f") << QStringLiteral("null") << QStringLiteral("-");
    return command;
}

QStringList picture_check_command(const QString& ffprobe, const QString& path) {
    return {ffprobe, QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
            QStringLiteral("v"), QStringLiteral("-show_entries"),
            QStringLiteral("stream=codec_type:stream_disposition=attached_pic"), QStringLiteral("-of"),
            QStringLiteral("json"), path};
}

// True at the first video stream whose attached_pic disposition is 0 or missing, so a file with
// only cover art answers false.
bool parse_has_picture(const QString& json_text) {
    const QJsonObject object = parse_object(json_text);
    const QJsonValue streams = object.value(QStringLiteral("streams"));
    if (streams.isUndefined()) return false;
    if (!streams.isArray()) throw std::runtime_error("\"streams\" is not a list");
    for (const QJsonValue& stream : streams.toArray()) {
        if (!stream.isObject()) throw std::runtime_error("stream entry is not an object");
        const QJsonObject disposition = stream.toObject().value(QStringLiteral("disposition")).toObject();
        if (disposition.value(QStringLiteral("attached_pic")).toInt() == 0) return true;
    }
    return false;
}

QStringList picture_length_command(const QString& ffprobe, const QString& path) {
    return {ffprobe, QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
            QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("stream=duration"),
            QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1:nokey=1"), path};
}

// Repeats are counted only against a window of the four most recent distinct lines. Feeding A, B,
// A, B, C gives A, B, then "(the lines above repeated: 2 more lines)" and C. Feeding A, A, A, B
// gives A, "(the line above repeated 2 more times)" and B.
QStringList RepeatedLineCollapser::feed(const QString& line) {
    constexpr qsizetype kWindow = 4;  // repeating groups of up to four lines
    if (_recent.contains(line)) {
        // A repeat of anything but the latest line marks the repeats as a group rather than one
        // line repeating.
        if (line != _recent.last()) _single = false;
        ++_repeats;
        return {};
    }
    QStringList kept = finish();
    _recent << line;
    // The window keeps the four newest lines; repeats never enter it.
    if (_recent.size() > kWindow) _recent.removeFirst();
    kept << line;
    return kept;
}

QStringList RepeatedLineCollapser::finish() {
    // With no repeats pending nothing is returned. Callers must call finish at the end of the
    // stream, or a trailing run of repeats is never reported.
    if (_repeats == 0) return {};
    const QString text = summary();
    // The state is reset only after summary has read it.
    _repeats = 0;
    _single = true;
    // A new line starts a new group: the lines before it no longer repeat.
    _recent.clear();
    return {text};
}

QString RepeatedLineCollapser::summary() const {
    if (_single) return QStringLiteral("(the line above repeated %1 more times)").arg(_repeats);
    return QStringLiteral("(the lines above repeated: %1 more lines)").arg(_repeats);
}

// --- segments -----------------------------------------------------------

// Video fades, then the overlay, then fps= so that the frames are retimed to
// the output rate inside the graph (with -r alone the segments come out two
// frames long and late against their sound).
QStringList fade_and_overlay_filters(double fade_in, double fade_out, double duration,
                                     const SegmentFormat& format) {
    // Each fade gets both a fade filter and a gamma curve that runs from 0.2 to 1. Placing fps=
    // last retimes the faded and overlaid frames.
    QStringList parts;
    if (fade_in > 0) parts << video_fade_in_text(fade_in) << gamma_fade_in_text(fade_in);
    if (fade_out > 0) {
        // A 5 s segment with a 1 s fade-out starts the fade at 4.000.
        const double start = duration - fade_out;
        parts << video_fade_out_text(start, fade_out) << gamma_fade_out_text(start, fade_out);
    }
    if (!format.overlay_filter.isEmpty()) parts << format.overlay_filter;
    parts << QStringLiteral("fps=") + format.frame_rate_text;
    return parts;
}

QStringList encoding_arguments(const SegmentFormat& format) {
    // The rate is given again as the output -r, beside the fps= filter in the graph.
    return {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-profile:v"), QStringLiteral("main"),
            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-r"), format.frame_rate_text,
            QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-ar"), format.sample_rate,
            QStringLiteral("-ac"), QString::number(format.channels)};
}

QString rotation_prefix(int rotation) {
    switch (rotation) {
    // transpose=1 turns a quarter clockwise, so 180 is two of them and 270 is one turn the other
    // way. Any other value adds nothing.
    case 90: return QStringLiteral("transpose=1,");
    case 180: return QStringLiteral("transpose=1,transpose=1,");
    case 270: return QStringLiteral("transpose=2,");
    default: return {};
    }
}

QString image_filter(const ImageSegmentRequest& r) {
    QStringList chain;
    // A GIF's first frame, repeated at the still reader's 25 frames per second.
    if (is_gif_file(r.image_path))
        chain << QStringLiteral("trim=end_frame=1,loop=loop=-1:size=1:start=0,setpts=N/25/TB");
    // The rotation comes before the framing, so the fit or cover works on the turned shape.
    chain << rotation_prefix(r.rotation) + framed_filter(r.format.canvas, r.framing, QStringLiteral("0"));
    if (const QString over_black = still_over_black(r.image_path); !over_black.isEmpty()) chain << over_black;
    chain << fade_and_overlay_filters(r.fade_in, r.fade_out, r.duration, r.format);
    return chain.join(QLatin1Char(','));
}

QStringList image_segment_command(const ImageSegmentRequest& r) {
    QStringList command{r.ffmpeg, QStringLiteral("-y")};
    // A non-GIF still is repeated by the image reader; a GIF's first frame is looped by the filter
    // chain instead.
    if (!is_gif_file(r.image_path)) command << QStringLiteral("-loop") << QStringLiteral("1");
    command << still_input_options(r.image_path);
    // The second input is an endless silent source, so the still's segment has a sound track. The
    // -t placed after both inputs is an output option that ends the segment.
    command << QStringList{QStringLiteral("-i"),
                        r.image_path,
                        QStringLiteral("-f"),
                        QStringLiteral("lavfi"),
                        QStringLiteral("-i"),
                        silent_source_input(r.format.channels, r.format.sample_rate),
                        QStringLiteral("-t"),
                        shortest_real(r.duration),
                        QStringLiteral("-vf"),
                        image_filter(r)};
    command << encoding_arguments(r.format) << r.output;
    return with_audio_fades(command, audio_fade_list(r.fade_in, r.fade_out, r.duration));
}

QString video_filter_chain(const VideoSegmentRequest& r) {
    // Video segments get no rotation filter here, unlike stills.
    QStringList chain{framed_filter(r.format.canvas, r.framing, QStringLiteral("0"))};
    chain << fade_and_overlay_filters(r.fade_in, r.fade_out, r.duration, r.format);
    return chain.join(QLatin1Char(','));
}

QStringList trim_input_options(std::optional<double> trim_start, double duration) {
    // Without a trim the source is read from its start to its end, with no -t.
    if (!trim_start) return {};
    // Input options: ffmpeg seeks near the start, then decodes up to it and
    // drops what comes before, so the first frame and sample are those at the
    // trim start.
    return {QStringLiteral("-ss"), QString::number(*trim_start, 'f', 6), QStringLiteral("-t"),
            QString::number(duration, 'f', 6)};
}

QStringList video_command_with_sound(const VideoSegmentRequest& r) {
    QStringList command{r.ffmpeg, QStringLiteral("-y")};
    command << trim_input_options(r.trim_start, r.duration)
            << QStringList{QStringLiteral("-i"), r.source, QStringLiteral("-vf"), video_filter_chain(r)};
    command << encoding_arguments(r.format) << r.output;
    return with_audio_fades(command, audio_fade_list(r.fade_in, r.fade_out, r.duration));
}

// The picture comes from the source and the sound from the silent generator. Because the generator
// never ends, -shortest stops the output at the picture's end.
QStringList video_command_with_silence(const VideoSegmentRequest& r) {
    QStringList command{r.ffmpeg, QStringLiteral("-y")};
    command << trim_input_options(r.trim_start, r.duration);
    command << QStringList{QStringLiteral("-i"),
                        r.source,
                        QStringLiteral("-f"),
                        QStringLiteral("lavfi"),
                        QStringLiteral("-i"),
                        silent_source_input(r.format.channels, r.format.sample_rate),
                        QStringLiteral("-map"),
                        QStringLiteral("0:v:0"),
                        QStringLiteral("-map"),
                        QStringLiteral("1:a:0"),
                        QStringLiteral("-vf"),
                        video_filter_chain(r)};
    command << encoding_arguments(r.format) << QStringLiteral("-shortest") << r.output;
    return with_audio_fades(command, audio_fade_list(r.fade_in, r.fade_out, r.duration));
}

// --- cross-fades and concatenation ---------------------------------------

QStringList crossfade_transition_command(const CrossFadeRequest& r, const QString& output) {
    // The piece reads the last cf seconds of the current segment and the first cf seconds of the
    // next, each -t applying to the input after it. A 10 s segment with a 1 s cross-fade gives
    // "-ss 9.000 -t 1.000". The offset is 0 because both inputs begin at the piece's start, and
    // both inputs need a sound stream for acrossfade.
    const QString cf = fixed3(r.cross_fade);
    QStringList command{r.ffmpeg,
                        QStringLiteral("-y"),
                        QStringLiteral("-ss"),
                        fixed3(r.current_duration - r.cross_fade),
                        QStringLiteral("-t"),
                        cf,
                        QStringLiteral("-i"),
                        r.current_path,
                        QStringLiteral("-t"),
                        cf,
                        QStringLiteral("-i"),
                        r.next_path,
                        QStringLiteral("-filter_complex"),
                        QStringLiteral("[0:v][1:v]xfade=transition=") +
                            (r.transition.isEmpty() ? QStringLiteral("fade") : r.transition) + QStringLiteral(":duration=") + cf +
                            QStringLiteral(":offset=0[v];[0:a][1:a]acrossfade=d=") + cf + QStringLiteral("[a]"),
                        QStringLiteral("-map"),
                        QStringLiteral("[v]"),
                        QStringLiteral("-map"),
                        QStringLiteral("[a]")};
    // The piece is encoded in the segments' own format, so it can be stream-copied in the concat
    // join.
    command << encoding_arguments(r.format) << output;
    return command;
}

QStringList trim_head_command(const CrossFadeRequest& r, const QString& output) {
    // The head is the current segment up to its cross-fade's start, and the tail is the next
    // segment from the cross-fade's length on. With 10 s and 8 s segments and a 1 s cross-fade,
    // head, piece and tail give 9 + 1 + 7 = 17 s.
    QStringList command{r.ffmpeg, QStringLiteral("-y"), QStringLiteral("-t"), fixed3(r.current_duration - r.cross_fade),
                        QStringLiteral("-i"), r.current_path};
    command << encoding_arguments(r.format) << output;
    return command;
}

QStringList trim_tail_command(const CrossFadeRequest& r, const QString& output) {
    QStringList command{r.ffmpeg, QStringLiteral("-y"), QStringLiteral("-ss"), fixed3(r.cross_fade),
                        QStringLiteral("-i"), r.next_path};
    command << encoding_arguments(r.format) << output;
    return command;
}

QString concat_list_text(const QStringList& paths, const QString& line_end) {
    return concat_list_text(paths, {}, line_end);
}

QString concat_list_text(const QStringList& paths, const QList<double>& durations, const QString& line_end) {
    // Each path is wrapped in single quotes for the concat demuxer, and an inner quote becomes
    // close-escape-reopen, so it's.mp4 is written as 'it'\''s.mp4'.
    QString text;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        QString quoted = paths[i];
        quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
        text += QStringLiteral("file '") + quoted + QLatin1Char('\'') + line_end;
        const double duration = durations.value(i, 0.0);
        // A duration line follows only for a positive finite value, and paths without a matching
        // duration get none.
        if (duration > 0 && std::isfinite(duration))
            text += QStringLiteral("duration ") + QString::number(duration, 'f', 6) + line_end;
    }
    return text;
}


// "-safe 0" lets the list name absolute paths and any file names.
QStringList concat_command(const QString& ffmpeg, const QString& list_file, const SegmentFormat& format,
                           const QString& output) {
    // The picture is joined by stream copy; the sound is encoded again and
    // resampled against its timestamps, so that encoder priming at every join
    // and gaps around cross-fades do not pile up into drift.
    return {ffmpeg,
            QStringLiteral("-y"),
            QStringLiteral("-f"),
            QStringLiteral("concat"),
            QStringLiteral("-safe"),
            QStringLiteral("0"),
            QStringLiteral("-i"),
            list_file,
            QStringLiteral("-c:v"),
            QStringLiteral("copy"),
            QStringLiteral("-af"),
            QStringLiteral("aresample=async=1:min_hard_comp=0.001:first_pts=0"),
            QStringLiteral("-c:a"),
            QStringLiteral("aac"),
            QStringLiteral("-ar"),
            format.sample_rate,
            QStringLiteral("-ac"),
            QString::number(format.channels),
            QStringLiteral("-movflags"),
            QStringLiteral("+faststart"),
            output};
}

// --- soundtrack and final output ----------------------------------------

std::optional<SoundtrackPlan> plan_soundtrack(double start, double stop, double fade_in, double fade_out,
                                              double track_length, double video_length) {
    SoundtrackPlan plan;
    plan.start = start;
    // With no stop after the start, the track plays for its own length, else for the video's
    // length, else for 10 s. Start 5 with stop 0 and a 180 s track gives an end of 185, and atrim
    // stops wherever the file itself ends.
    if (!(stop > start)) {
        double length = 10.0;
        if (track_length > 0) length = track_length;
        else if (video_length > 0) length = video_length;
        plan.end = start + length;
    } else {
        plan.end = stop;
    }
    const double soundtrack_length = plan.end - start;
    // Shortened to the video when the video's length is known.
    plan.output_length = video_length > 0 ? std::min(soundtrack_length, video_length) : soundtrack_length;
    // Nothing to play, for example stop equal to start with no lengths known, gives no plan.
    if (!(plan.output_length > 0)) return std::nullopt;

    QStringList chain{QStringLiteral("atrim=start=") + fixed3(start) + QStringLiteral(":end=") + fixed3(plan.end),
                      QStringLiteral("asetpts=PTS-STARTPTS")};
    if (fade_in > 0) chain << audio_fade_in_text(fade_in);
    if (fade_out > 0) {
        const double fo = std::min(fade_out, plan.output_length);
        // The fade-out is capped at the output length and ends exactly there: a 30 s output with a
        // 5 s fade starts it at 25.000, and a 10 s fade on a 4 s output starts at 0.
        chain << audio_fade_out_text(std::max(0.0, plan.output_length - fo), fo);
    }
    // apad adds endless silence after the track, so the output's length is set by -t or -shortest
    // in the mix command.
    chain << QStringLiteral("apad");
    plan.filter = chain.join(QLatin1Char(','));
    return plan;
}

// Picture from the joined file, stream-copied; sound only from the filtered soundtrack. The clips'
// own sound is left out here.
QStringList soundtrack_mix_command(const SoundtrackMixRequest& r) {
    QStringList command{r.ffmpeg,
                        QStringLiteral("-y"),
                        QStringLiteral("-i"),
                        r.joined_file,
                        QStringLiteral("-i"),
                        r.soundtrack,
                        QStringLiteral("-filter_complex"),
                        QStringLiteral("[1:a]") + r.filter + QStringLiteral("[aud]"),
                        QStringLiteral("-map"),
                        QStringLiteral("0:v:0"),
                        QStringLiteral("-map"),
                        QStringLiteral("[aud]"),
                        QStringLiteral("-c:v"),
                        QStringLiteral("copy"),
                        QStringLiteral("-c:a"),
                        QStringLiteral("aac"),
                        QStringLiteral("-ar"),
                        r.sample_rate,
                        QStringLiteral("-ac"),
                        QString::number(r.channels)};
    // With a known video length, -t ends the output exactly there. Otherwise -shortest ends it
    // with the picture, since the padded track never ends.
    if (r.video_length > 0) command << QStringLiteral("-t") << fixed3(r.video_length);
    else command << QStringLiteral("-shortest");
    command << r.output;
    return command;
}

QString soundtrack_volume_suffix(const SoundtrackMix& mix) {
    // Volume 1, a non-finite volume or a negative volume adds no filter.
    if (mix.volume == 1.0 || !std::isfinite(mix.volume) || mix.volume < 0) return {};
    return QStringLiteral(",volume=") + fixed3(mix.volume);
}

// amix with duration=first lasts as long as the clips' sound, and normalize=0 keeps both inputs at
// their own levels rather than scaling them down. The fixed mixclip, mixkey and mixtrack labels
// let this mix appear only once in a graph.
QString clip_sound_mix(const QString& clip_label, const QString& track_label, const SoundtrackMix& mix,
                       const QString& out_label) {
    QStringList parts;
    QString track = track_label;
    if (mix.ducking) {
        // The clips' sound keys a compressor on the soundtrack: a clip's speech
        // or beep pulls the music down, silence between them lets it back.
        parts << clip_label + QStringLiteral("volume=") + fixed3(mix.clips_volume) +
                     QStringLiteral(",asplit=2[mixclip][mixkey]");
        // The compressor lowers the track whenever the clips' sound passes its threshold.
        parts << track_label + QStringLiteral("[mixkey]sidechaincompress=threshold=0.05:ratio=8:attack=20:release=150"
                                              "[mixtrack]");
        track = QStringLiteral("[mixtrack]");
    } else {
        parts << clip_label + QStringLiteral("volume=") + fixed3(mix.clips_volume) + QStringLiteral("[mixclip]");
    }
    parts << QStringLiteral("[mixclip]") + track +
                 QStringLiteral("amix=inputs=2:duration=first:dropout_transition=0:normalize=0") + out_label;
    return parts.join(QLatin1Char(';'));
}

QStringList soundtrack_under_clips_command(const SoundtrackMixRequest& r, const SoundtrackMix& mix) {
    QStringList command = soundtrack_mix_command(r);
    // Replaces the argument after "-filter_complex" in the plain mix command, so that command must
    // keep the flag; the inputs, maps and lengths stay as they are.
    const qsizetype at = command.indexOf(QStringLiteral("-filter_complex")) + 1;
    command[at] = QStringLiteral("[1:a]") + r.filter + QStringLiteral("[trk];") +
                  clip_sound_mix(QStringLiteral("[0:a]"), QStringLiteral("[trk]"), mix, QStringLiteral("[aud]"));
    return command;
}

// --- even loudness -------------------------------------------------------

namespace {

QString loudnorm_targets() {
    // Both the measuring pass and the applying pass use these same targets, which the measured
    // values depend on.
    return QStringLiteral("loudnorm=I=%1:TP=%2:LRA=20").arg(number_text(kLoudnessTarget), number_text(kLoudnessCeiling));
}

}  // namespace

// The first pass: loudnorm measures the first sound stream and prints its JSON block into ffmpeg's
// log; no file is written.
QStringList loudness_measure_command(const QString& ffmpeg, const QString& input) {
    return {ffmpeg,
            QStringLiteral("-hide_banner"),
            QStringLiteral("-nostdin"),
            QStringLiteral("-i"),
            input,
            QStringLiteral("-map"),
            QStringLiteral("0:a:0"),
            QStringLiteral("-af"),
            loudnorm_targets() + QStringLiteral(":print_format=json"),
            QStringLiteral("-f"),
            QStringLiteral("null"),
            QStringLiteral("-")};
}

std::optional<LoudnessMeasurement> parse_loudness_measurement(const QString& output) {
    // The block is the last "{ ... }" of the output, after the filter's own line.
    const qsizetype open = output.lastIndexOf(QLatin1Char('{'));
    const qsizetype close = output.lastIndexOf(QLatin1Char('}'));
    // The block is found by the last "{" and the last "}"; output without a brace pair in that
    // order gives nothing.
    if (open < 0 || close < open) return std::nullopt;
    QJsonParseError error;
    // The span includes both braces.
    const QJsonDocument doc = QJsonDocument::fromJson(output.mid(open, close - open + 1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject object = doc.object();
    LoudnessMeasurement m;
    const std::pair<const char*, QString*> fields[] = {{"input_i", &m.input_i},
                                                       {"input_tp", &m.input_tp},
                                                       {"input_lra", &m.input_lra},
                                                       {"input_thresh", &m.input_thresh},
                                                       {"target_offset", &m.target_offset}};
    for (const auto& [key, value] : fields) {
        const QString text = object.value(QLatin1String(key)).toString().trimmed();
        bool ok = false;
        // Every field must be present and a finite number, so one "-inf" or missing key rejects
        // the whole measurement. The values are kept as trimmed text for the second pass.
        const double number = text.toDouble(&ok);
        // Silence measures "-inf": there is nothing to bring to the target.
        if (!ok || !std::isfinite(number)) return std::nullopt;
        *value = text;
    }
    return m;
}

QStringList loudness_apply_command(const QString& ffmpeg, const QString& input, const LoudnessMeasurement& m,
                                   const QString& sample_rate, int channels, const QString& output) {
    // loudnorm works at 192 kHz inside; the output goes back to the file's rate.
    const QString filter = loudnorm_targets() +
                           QStringLiteral(":measured_I=%1:measured_TP=%2:measured_LRA=%3:measured_thresh=%4:offset=%5:"
                                          "linear=true,aresample=%6")
                               .arg(m.input_i, m.input_tp, m.input_lra, m.input_thresh, m.target_offset, sample_rate);
    // The second pass copies the picture and re-encodes only the first sound stream with the
    // measured values. linear=true asks loudnorm for one even gain rather than dynamic correction.
    return {ffmpeg,
            QStringLiteral("-y"),
            QStringLiteral("-nostdin"),
            QStringLiteral("-i"),
            input,
            QStringLiteral("-map"),
            QStringLiteral("0:v:0"),
            QStringLiteral("-map"),
            QStringLiteral("0:a:0"),
            QStringLiteral("-c:v"),
            QStringLiteral("copy"),
            QStringLiteral("-af"),
            filter,
            QStringLiteral("-c:a"),
            QStringLiteral("aac"),
            QStringLiteral("-ar"),
            sample_rate,
            QStringLiteral("-ac"),
            QString::number(channels),
            QStringLiteral("-movflags"),
            QStringLiteral("+faststart"),
            output};
}

// Stream copy of every stream into the output, with no filtering or re-encoding.
QStringList final_copy_command(const QString& ffmpeg, const QString& joined_file, const QString& output) {
    return {ffmpeg, QStringLiteral("-y"), QStringLiteral("-i"), joined_file, QStringLiteral("-c"),
            QStringLiteral("copy"), output};
}

}  // namespace qw
