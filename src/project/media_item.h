#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The record form of a queue entry (a video, a still image or a transition
// marker) as the project file writes it: its keys and values, and the text
// the queue shows for an entry.
namespace qw {

struct QueueEntry;

using MediaItem = QVariantMap;

namespace item_key {
inline const QString type = QStringLiteral("type");
inline const QString path = QStringLiteral("path");
inline const QString duration = QStringLiteral("duration");
inline const QString rotation = QStringLiteral("rotation");
inline const QString frame_rate = QStringLiteral("frame_rate");
inline const QString transition_type = QStringLiteral("transition_type");
inline const QString transition_style = QStringLiteral("transition_style");  // cross-fades; absent: a dissolve
inline const QString framing = QStringLiteral("framing");  // videos and stills; absent: the project's
inline const QString trim_start = QStringLiteral("trim_start");  // videos: seconds into the clip
inline const QString trim_end = QStringLiteral("trim_end");
}  // namespace item_key

namespace item_type {
inline const QString video = QStringLiteral("video");
inline const QString image = QStringLiteral("image");
inline const QString transition = QStringLiteral("transition");
}  // namespace item_type

namespace transition_kind {
inline const QString fade_in = QStringLiteral("fade_in");
inline const QString fade_out = QStringLiteral("fade_out");
inline const QString cross_fade = QStringLiteral("cross_fade");
}  // namespace transition_kind

// What readers assume when a record lacks its duration.
inline constexpr double DEFAULT_IMAGE_DURATION = 5.0;
inline constexpr double DEFAULT_TRANSITION_DURATION = 1.0;

// True when the entry's data is a record at all (a hand-edited project may hold
// other values).
bool is_media_item(const QVariant& data);

// A value that stands for "not known": missing (invalid) or an explicit null
// (a JSON null reads back as a null variant).
bool is_null_value(const QVariant& value);

// The record's duration (QueueEntry's reading), or nothing when it is missing,
// null or not a number.
std::optional<double> item_duration(const MediaItem& item);
// The record's duration, or fallback when it is missing, null or not a number.
double item_duration_or(const MediaItem& item, double fallback);

// Seconds with exactly one decimal, rounded from the exact stored double with
// ties to even: 12.25 -> "12.2", 12.26 -> "12.3", 0.04 -> "0.0".
QString format_seconds(double seconds);

// A video's length in its queue row: "4.2s", or "4.2s of 12.5s" for the used
// part of a trimmed clip whose whole length is known.
QString video_length_text(double used, std::optional<double> clip_length);

// A frame rate in its shortest form: "30", "12.5", "23.45" (number_text).
QString format_frame_rate(double rate);

// Which painted icon an entry shows.
enum class ItemIcon { None, Video, Image, FadeIn, FadeOut, CrossFade };

// An entry's visible text and icon, derived from its data. `changes` is false
// when the entry must be left as it is (not a record, or an unknown type).
struct ItemDisplay {
    bool changes = false;
    QString text;
    ItemIcon icon = ItemIcon::None;
};

ItemDisplay item_display(const QVariant& data);
ItemDisplay item_display(const QueueEntry& entry);

}  // namespace qw
