/*
 * Turns a queue entry's record into the text and icon its queue row shows, and formats the seconds
 * and frame rates that text uses. A record given as a QVariant is checked to be a map, read into a
 * QueueEntry, and handed by kind to one builder each for stills, videos and transitions. Missing
 * durations fall back to the image or transition default; a video without one shows no length.
 */
#include "project/media_item.h"
#include "project/transition_style.h"

#include "project/queue_entry.h"
#include "shell/text_forms.h"

#include <QFileInfo>
#include <QLocale>

#include <charconv>
#include <cmath>

namespace qw {

// Only a map counts as a record; a list, string or number stored by hand-editing does not.
bool is_media_item(const QVariant& data) { return data.typeId() == QMetaType::QVariantMap; }

bool is_null_value(const QVariant& value) { return !value.isValid() || value.isNull(); }

// The duration is read through the full QueueEntry conversion, so this and the queue agree on what
// a usable duration is.
std::optional<double> item_duration(const MediaItem& item) { return queue_entry_from_record(item).duration; }

double item_duration_or(const MediaItem& item, double fallback) { return item_duration(item).value_or(fallback); }

QString format_seconds(double seconds) {
    // std::to_chars rounds the exact binary value correctly (ties to even), which
    // the one-decimal display promises; printf-style helpers of some libraries
    // round ties away from zero.
    char buffer[400];
    // Four hundred characters hold any finite double in fixed form: at most 309 integer digits, a
    // sign, the point and one decimal.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 1);
    if (result.ec != std::errc()) return QString::number(seconds, 'f', 1);
    // to_chars writes no terminator; the length comes from the end pointer it returns.
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString format_frame_rate(double rate) { return number_text(rate); }

QString video_length_text(double used, std::optional<double> clip_length) {
    QString text = format_seconds(used) + QStringLiteral("s");
    // The whole clip length is added only when known: 4.2 and 12.5 give "4.2s of 12.5s", 4.2 and
    // nothing give "4.2s".
    if (clip_length) text += QStringLiteral(" of ") + format_seconds(*clip_length) + QStringLiteral("s");
    return text;
}

namespace {

QString file_name(const QueueEntry& entry) { return shown_file_name(entry); }

ItemDisplay image_display(const QueueEntry& entry) {
    QString text = file_name(entry) + QStringLiteral(" (") +
                   format_seconds(entry.duration.value_or(DEFAULT_IMAGE_DURATION)) + QStringLiteral("s");
    // The stored rotation is shown as it is, only when non-zero: "beach.jpg (5.0s, 90°)".
    if (entry.rotation != 0) text += QStringLiteral(", ") + QString::number(entry.rotation) + QChar(0x00B0);
    text += QLatin1Char(')');
    return {true, text, ItemIcon::Image};
}

ItemDisplay video_display(const QueueEntry& entry) {
    QStringList parts;
    if (entry.is_trimmed()) {
        // For a trimmed clip, entry.duration is the whole clip's length; when played_length gives
        // nothing, the row shows no length at all.
        if (const auto used = played_length(entry)) parts.append(video_length_text(*used, entry.duration));
    } else if (entry.duration) {
        parts.append(format_seconds(*entry.duration) + QStringLiteral("s"));
    }
    if (entry.frame_rate) parts.append(format_frame_rate(*entry.frame_rate) + QStringLiteral(" fps"));
    QString text = file_name(entry);
    // Parentheses appear only with at least one part, so a clip with no known length or rate shows
    // its bare file name.
    if (!parts.isEmpty()) text += QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    return {true, text, ItemIcon::Video};
}

ItemDisplay transition_display(const QueueEntry& entry) {
    // The closing parenthesis is already in here, so each branch only prepends its own label.
    const QString seconds =
        format_seconds(entry.duration.value_or(DEFAULT_TRANSITION_DURATION)) + QStringLiteral("s)");
    const QString& kind = entry.transition_kind;
    if (kind == transition_kind::fade_in) return {true, QStringLiteral("Fade In (") + seconds, ItemIcon::FadeIn};
    if (kind == transition_kind::fade_out) return {true, QStringLiteral("Fade Out (") + seconds, ItemIcon::FadeOut};
    // A cross-fade names its style unless it is the plain dissolve.
    const TransitionStyle& style = transition_style(entry.transition_style);
    const QString styled = style.value == DISSOLVE_STYLE ? QString() : QStringLiteral(" \u00b7 ") + style.name;
    return {true, QStringLiteral("Cross Fade") + styled + QStringLiteral(" (") + seconds, ItemIcon::CrossFade};
}

}  // namespace

ItemDisplay item_display(const QVariant& data) {
    if (!is_media_item(data)) return {};
    return item_display(queue_entry_from_data(data));
}

ItemDisplay item_display(const QueueEntry& entry) {
    switch (entry.kind) {
    case QueueEntry::Kind::Image: return image_display(entry);
    case QueueEntry::Kind::Video: return video_display(entry);
    case QueueEntry::Kind::Transition: return transition_display(entry);
    // An unknown kind leaves changes false, so the row keeps what it shows.
    default: return {};
    }
}

}  // namespace qw
