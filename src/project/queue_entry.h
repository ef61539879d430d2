#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// One entry of the queue (a video, a still image or a transition marker) as a
// value. It meets the outside world at one border: the project file's record
// (a QVariantMap, see media_item.h), converted with queue_entry_from_data and
// queue_entry_record. Everything else reads the typed fields.
namespace qw {

struct QueueEntry {
    enum class Kind {
        Video,
        Image,
        Transition,
        Untyped,  // the record has no "type" (read as a video by the stitch)
        Other,    // a "type" this version does not know (kept as read)
        BareText, // not a record: a path text alone (a video that takes no transition)
    };

    Kind kind = Kind::Video;
    std::optional<QString> path;       // absent for transitions
    std::optional<double> duration;    // seconds; absent when unknown (missing, null or not a number)
    int rotation = 0;                  // degrees, images only
    std::optional<double> frame_rate;  // videos, once probed
    QString transition_kind;           // "fade_in", "fade_out" or "cross_fade"
    QString transition_style;          // cross-fades: how it blends (transition_style.h); "" is a dissolve
    QString framing;                   // videos and stills (framing.h); "" is the project's
    // Videos: the part of the clip that is used, in seconds from its start.
    // Absent: from the start, to the end.
    std::optional<double> trim_start;
    std::optional<double> trim_end;
    // The file name it was added under, once a save in this window has copied
    // it under another (absent before: the path's own name is that name).
    // Not part of the record: the project file keeps its form.
    std::optional<QString> source_name;

    // The record as it was read. Keys this type does not know, and the written
    // form of every value left unchanged (a null, an integer, a text where a
    // number belongs), come back from here, so a project round-trips.
    QVariantMap as_read;

    bool is_media() const { return kind == Kind::Video || kind == Kind::Image; }
    // True for a video with a trim point set.
    bool is_trimmed() const { return kind == Kind::Video && (trim_start || trim_end); }
    bool operator==(const QueueEntry&) const = default;
};

// The seconds of a clip the output uses: a trimmed video's part (its trim end,
// or its length, less its trim start, within the clip), else the duration.
// Absent when that cannot be told yet (a video without a probed length).
std::optional<double> played_length(const QueueEntry& entry);

// A trim of a clip lasting clip_length, made valid: both points inside the
// clip, the end after the start (at least min_length), and a point at the
// clip's own edge left out (absent), so that an untrimmed clip has none.
struct TrimPoints {
    std::optional<double> start;
    std::optional<double> end;
};
TrimPoints bounded_trim(double start, double end, double clip_length, double min_length = 0.1);

// A list entry's data or a project's media item. A record (QVariantMap) gives
// its fields; any other value gives a BareText entry with its text as path. Numbers are read from number values only: a text such as
// "abc" (or "5") leaves the field absent and is kept as read.
QueueEntry queue_entry_from_data(const QVariant& data);
QueueEntry queue_entry_from_record(const QVariantMap& record);
// The record of an entry: as_read with every changed field written over it.
QVariantMap queue_entry_record(const QueueEntry& entry);
// The list entry's data: the record, or the text of a BareText entry.
QVariant queue_entry_data(const QueueEntry& entry);

// New entries as the window's commands make them. A new video's length is
// written as null until a probe gives it.
QueueEntry video_entry(const QString& path);
QueueEntry image_entry(const QString& path, double duration);
QueueEntry transition_entry(const QString& transition_kind, double duration);

// The name a media entry shows: the name it was added under.
QString shown_file_name(const QueueEntry& entry);
// The entry moved to new_path (a copy the save placed), its shown name kept.
void move_entry_to(QueueEntry& entry, const QString& new_path);

// A quarter turn clockwise of an image entry. From its first turn on, the
// record keeps its rotation, also when four turns bring it back to 0.
void turn_clockwise(QueueEntry& entry);

QList<QueueEntry> queue_entries_from_data(const QVariantList& data);
QVariantList queue_entry_records(const QList<QueueEntry>& entries);

}  // namespace qw
