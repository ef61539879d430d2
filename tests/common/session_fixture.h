#pragma once

// Queue entries for tests that edit a queue without media on disk.
#include "project/queue_entry.h"

namespace qw::test {

// A probed video: a path and a length.
inline QueueEntry clip(const QString& path, double seconds) {
    QueueEntry entry = video_entry(path);
    entry.duration = seconds;
    return entry;
}

// Clip, cross fade, still: one entry of each kind a user adds.
inline QList<QueueEntry> sample_queue() {
    return {clip(QStringLiteral("/media/a.mp4"), 4.0), transition_entry(QStringLiteral("cross_fade"), 1.0),
            image_entry(QStringLiteral("/media/b.jpg"), 3.0)};
}

}  // namespace qw::test
