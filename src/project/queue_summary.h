#pragma once

#include "project/queue_entry.h"

#include <QList>
#include <QString>

// The queue's status line and its estimated total length, computed from every
// queue entry in queue order (entries that are not records still count).
namespace qw {

struct QueueTotal {
    double total = 0.0;     // seconds, never negative
    bool all_known = true;  // false while some video has no probed duration
};

// Sum of video and image durations minus every cross-fade that has a video or
// image somewhere before and somewhere after it, clamped at 0.0.
QueueTotal estimate_queue_total(const QList<QueueEntry>& entries);

// "Ready. Add files and drag to reorder.", "Add at least 1 more file to stitch."
// or "<n> media files queued. Drag to reorder." with the total part.
QString queue_status_text(const QList<QueueEntry>& entries);

// Which editing buttons a selection allows.
struct SelectionActions {
    bool set_duration = false;  // some selected entry is an image or a transition
    bool rotate = false;        // some selected entry is an image
    bool trim = false;          // the selection is one video
};

SelectionActions selection_actions(const QList<QueueEntry>& selected);

}  // namespace qw
