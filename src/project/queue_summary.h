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

// Sum of video and image durations minus every cross-fade that the render
// keeps (project/cross_fade_rule.h), clamped at 0.0. A cross-fade marker
// counts as the render's clip plan takes it: into the next clip, from the last
// clip before it, the last marker between two clips alone. A video whose length
// is not known yet counts as long enough for any cross-fade.
QueueTotal estimate_queue_total(const QList<QueueEntry>& entries);

// Rows of the cross-fade markers that the render leaves out because a clip
// beside them does not last longer than they do.
QList<qsizetype> left_out_cross_fade_rows(const QList<QueueEntry>& entries);
// What the text of such a row ends in.
inline const QString LEFT_OUT_CROSS_FADE_SUFFIX = QStringLiteral(" \u2014 too long for its neighbours");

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
