#pragma once

// Small helpers of the session tests and the window's recovery tests: queue
// entries without media on disk, and a full disk.
#include "project/queue_entry.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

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

// Fills the file system that holds folder (a small tmpfs in the tests): the
// next file written there fails. The filler is the file "filler" in folder.
inline bool fill(const QString& folder) {
    QFile filler(QDir(folder).filePath(QStringLiteral("filler")));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
    const QByteArray chunk(4096, 'f');
    while (filler.write(chunk) == chunk.size()) {
    }
    return true;
}

}  // namespace qw::test
