/*
 * Converts queue entries between the project file's list form (a record map, or bare text) and
 * QueueEntry values, and holds the small rules the queue applies to them. Reading fills each field
 * through the readers below and keeps the whole record in as_read. Writing starts from as_read and
 * changes only the keys whose reading differs from the entry's field. Unchanged values and unknown
 * keys therefore keep the form they were read in. The remaining functions compute a played length,
 * bound trim points, rename on a move, rotate, and build new entries.
 */
#include "project/queue_entry.h"

#include <QFileInfo>

#include "project/media_item.h"
#include "project/transition_style.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qw {
namespace {

// The record's keys, as the list entry's records name them.
const QString& kType = item_key::type;
const QString& kPath = item_key::path;
const QString& kDuration = item_key::duration;
const QString& kRotation = item_key::rotation;
const QString& kFrameRate = item_key::frame_rate;
const QString& kTransitionType = item_key::transition_type;
const QString& kTransitionStyle = item_key::transition_style;
const QString& kFraming = item_key::framing;
const QString& kTrimStart = item_key::trim_start;
const QString& kTrimEnd = item_key::trim_end;


// Only the numeric meta types count: a string such as "5" or a bool is not a number, so its field
// reads as absent.
bool is_number(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Each field's reading of a record; queue_entry_record compares against these
// to leave unchanged values in their written form.
QueueEntry::Kind kind_of(const QVariantMap& record) {
    // A missing key gives Untyped; a value that is present but not one of the three words,
    // including a non-string, gives Other.
    const auto it = record.find(kType);
    if (it == record.end()) return QueueEntry::Kind::Untyped;
    const QString type = it->toString();
    if (type == QLatin1String("video")) return QueueEntry::Kind::Video;
    if (type == QLatin1String("image")) return QueueEntry::Kind::Image;
    if (type == QLatin1String("transition")) return QueueEntry::Kind::Transition;
    return QueueEntry::Kind::Other;
}

std::optional<QString> path_of(const QVariantMap& record) {
    const auto it = record.find(kPath);
    // A null path reads the same as no path; any other value goes through toString.
    if (it == record.end() || it->isNull()) return std::nullopt;
    return it->toString();
}

std::optional<double> number_of(const QVariantMap& record, const QString& key) {
    const auto it = record.find(key);
    if (it == record.end() || !is_number(*it)) return std::nullopt;
    return it->toDouble();
}

// A trim point: a number of seconds, finite and not negative.
std::optional<double> trim_point_of(const QVariantMap& record, const QString& key) {
    const auto value = number_of(record, key);
    // A negative, infinite or NaN trim point reads as absent, so -1 gives no trim.
    if (!value || !std::isfinite(*value) || *value < 0) return std::nullopt;
    return value;
}

int rotation_of(const QVariantMap& record) {
    const auto it = record.find(kRotation);
    if (it == record.end() || !is_number(*it)) return 0;
    const double degrees = it->toDouble();
    // Truncates toward zero (90.7 gives 90); a non-finite value, or a magnitude of 1e9 or more,
    // gives 0 so the int conversion stays in range.
    return std::isfinite(degrees) && std::fabs(degrees) < 1e9 ? int(degrees) : 0;
}

QString type_text(QueueEntry::Kind kind) {
    switch (kind) {
    case QueueEntry::Kind::Video: return QStringLiteral("video");
    case QueueEntry::Kind::Image: return QStringLiteral("image");
    case QueueEntry::Kind::Transition: return QStringLiteral("transition");
    default: return {};
    }
}

// A whole frame rate is written as an integer (30), any other as a real (12.5).
QVariant frame_rate_value(double rate) {
    // A NaN, an infinity or a whole rate beyond int range stays a double.
    if (std::isfinite(rate) && rate == std::trunc(rate) && std::fabs(rate) <= std::numeric_limits<int>::max())
        return int(rate);
    return rate;
}

}  // namespace

QueueEntry queue_entry_from_record(const QVariantMap& record) {
    QueueEntry entry;
    entry.kind = kind_of(record);
    entry.path = path_of(record);
    entry.duration = number_of(record, kDuration);
    entry.rotation = rotation_of(record);
    entry.frame_rate = number_of(record, kFrameRate);
    // These three text fields are the empty string when the key is missing.
    entry.transition_kind = record.value(kTransitionType).toString();
    entry.transition_style = record.value(kTransitionStyle).toString();
    entry.framing = record.value(kFraming).toString();
    entry.trim_start = trim_point_of(record, kTrimStart);
    entry.trim_end = trim_point_of(record, kTrimEnd);
    entry.as_read = record;
    return entry;
}

QueueEntry queue_entry_from_data(const QVariant& data) {
    // Anything that is not a map becomes BareText, with its toString value as the path.
    if (data.typeId() == QMetaType::QVariantMap) return queue_entry_from_record(data.toMap());
    QueueEntry entry;
    entry.kind = QueueEntry::Kind::BareText;
    entry.path = data.toString();
    return entry;
}

QVariant queue_entry_data(const QueueEntry& entry) {
    // BareText goes back out as the plain string it came from, not as a record.
    if (entry.kind == QueueEntry::Kind::BareText) return entry.path.value_or(QString());
    return queue_entry_record(entry);
}

QVariantMap queue_entry_record(const QueueEntry& entry) {
    QVariantMap record = entry.as_read;
    const QVariantMap& read = entry.as_read;
    // Other is never written, so an unrecognised type stays exactly as read; Untyped and BareText
    // drop the key.
    if (kind_of(read) != entry.kind) {
        if (entry.kind == QueueEntry::Kind::Untyped || entry.kind == QueueEntry::Kind::BareText) record.remove(kType);
        else if (entry.kind != QueueEntry::Kind::Other) record.insert(kType, type_text(entry.kind));
    }
    if (path_of(read) != entry.path) {
        if (entry.path) record.insert(kPath, *entry.path);
        else record.remove(kPath);
    }
    if (number_of(read, kDuration) != entry.duration) {
        if (entry.duration) record.insert(kDuration, *entry.duration);
        else record.remove(kDuration);
    }
    if (rotation_of(read) != entry.rotation) record.insert(kRotation, entry.rotation);
    if (number_of(read, kFrameRate) != entry.frame_rate) {
        if (entry.frame_rate) record.insert(kFrameRate, frame_rate_value(*entry.frame_rate));
        else record.remove(kFrameRate);
    }
    if (read.value(kTransitionType).toString() != entry.transition_kind) {
        if (entry.transition_kind.isEmpty()) record.remove(kTransitionType);
        else record.insert(kTransitionType, entry.transition_kind);
    }
    if (read.value(kTransitionStyle).toString() != entry.transition_style) {
        // The dissolve is what a record without a style means: never written.
        if (entry.transition_style.isEmpty() || entry.transition_style == DISSOLVE_STYLE) record.remove(kTransitionStyle);
        else record.insert(kTransitionStyle, entry.transition_style);
    }
    if (read.value(kFraming).toString() != entry.framing) {
        if (entry.framing.isEmpty()) record.remove(kFraming);
        else record.insert(kFraming, entry.framing);
    }
    if (trim_point_of(read, kTrimStart) != entry.trim_start) {
        if (entry.trim_start) record.insert(kTrimStart, *entry.trim_start);
        else record.remove(kTrimStart);
    }
    if (trim_point_of(read, kTrimEnd) != entry.trim_end) {
        if (entry.trim_end) record.insert(kTrimEnd, *entry.trim_end);
        else record.remove(kTrimEnd);
    }
    return record;
}

QString shown_file_name(const QueueEntry& entry) {
    // Prefers the name kept from before a move; with no path this gives an empty name.
    return entry.source_name.value_or(QFileInfo(entry.path.value_or(QString())).fileName());
}

void move_entry_to(QueueEntry& entry, const QString& new_path) {
    // Only the first move records a name, and only when the file name actually changes: moving
    // "a.mp4" into another folder as "a.mp4" records nothing.
    if (entry.path && !entry.source_name) {
        const QString name = QFileInfo(*entry.path).fileName();
        if (!name.isEmpty() && name != QFileInfo(new_path).fileName()) entry.source_name = name;
    }
    entry.path = new_path;
}

std::optional<double> played_length(const QueueEntry& entry) {
    // Without a trim the stored duration is returned as is, even when it is absent.
    if (!entry.is_trimmed()) return entry.duration;
    const double start = entry.trim_start.value_or(0.0);
    std::optional<double> end = entry.trim_end;
    // A known positive duration caps the end: duration 10 with trims 2 and 12 gives 10 - 2 = 8;
    // with no end and no duration the length is unknown.
    if (entry.duration && *entry.duration > 0) end = std::min(end.value_or(*entry.duration), *entry.duration);
    if (!end) return std::nullopt;
    return std::max(0.0, *end - start);
}

TrimPoints bounded_trim(double start, double end, double clip_length, double min_length) {
    TrimPoints points;
    // A zero, negative or NaN clip length returns points with neither end set.
    if (!(clip_length > 0)) return points;
    min_length = std::clamp(min_length, 0.0, clip_length);
    if (!std::isfinite(start)) start = 0.0;
    if (!std::isfinite(end)) end = clip_length;
    // Start is clamped first so that min_length always fits after it. With clip 10, min 1, start
    // 9.5 and end 3, start becomes 9 and end becomes 10. Only start 9 is kept, because a point
    // equal to its bound is left absent.
    start = std::clamp(start, 0.0, clip_length - min_length);
    end = std::clamp(end, start + min_length, clip_length);
    if (start > 0) points.start = start;
    if (end < clip_length) points.end = end;
    return points;
}

QueueEntry video_entry(const QString& path) {
    QueueEntry entry;
    entry.kind = QueueEntry::Kind::Video;
    entry.path = path;
    // A null duration is not a number, so the entry reads no duration and its record still carries
    // "duration": null until a probe sets it.
    entry.as_read.insert(kDuration, QVariant::fromValue(nullptr));  // known once probed
    return entry;
}

QueueEntry image_entry(const QString& path, double duration) {
    QueueEntry entry;
    entry.kind = QueueEntry::Kind::Image;
    entry.path = path;
    entry.duration = duration;
    return entry;
}

QueueEntry transition_entry(const QString& transition_kind, double duration) {
    QueueEntry entry;
    entry.kind = QueueEntry::Kind::Transition;
    entry.transition_kind = transition_kind;
    entry.duration = duration;
    return entry;
}

void turn_clockwise(QueueEntry& entry) {
    // The double modulo keeps the result in 0..359 even for a negative start: -180 gives 270.
    entry.rotation = (((entry.rotation + 90) % 360) + 360) % 360;
    // With a 0 in as_read, four turns bring the rotation back to 0, and the record then still
    // carries "rotation": 0 instead of dropping the key.
    if (!entry.as_read.contains(kRotation)) entry.as_read.insert(kRotation, 0);
}

QList<QueueEntry> queue_entries_from_data(const QVariantList& data) {
    QList<QueueEntry> entries;
    entries.reserve(data.size());
    // One entry per element, in order; elements that are not maps become BareText entries.
    for (const QVariant& value : data) entries << queue_entry_from_data(value);
    return entries;
}

QVariantList queue_entry_records(const QList<QueueEntry>& entries) {
    QVariantList records;
    records.reserve(entries.size());
    for (const QueueEntry& entry : entries) records << queue_entry_record(entry);
    return records;
}

}  // namespace qw
