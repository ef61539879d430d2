#pragma once

#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

namespace qw {

// Longest side, in pixels, of a still decoded for the preview. The preview never
// shows more, and decoding smaller keeps a queue of large photos in bounded memory.
inline constexpr int PREVIEW_MAX_SIDE = 2048;

// Decodes an image file for the preview: upright by its EXIF orientation (the
// way ffmpeg turns a still when it renders it) and, when its long side is above
// max_side, divided by the smallest whole number that brings it to max_side or
// below (4000x3000 gives 2000x1500). A null image when it cannot be decoded.
QImage load_preview_image(const QString& path, int max_side = PREVIEW_MAX_SIDE);

// Bytes of decoded pictures the preview cache keeps. Past it the pictures decoded
// longest ago are dropped; the preview decodes a dropped one again when it is
// shown (a photo in well under a second, a thumbnail in milliseconds).
inline constexpr qint64 PREVIEW_CACHE_BUDGET_BYTES = 192LL * 1024 * 1024;

// Stores image under key and appends key to order (oldest first); then drops
// the oldest entries named in order until the ones named there fit in budget.
// The entry just stored is never dropped. Returns the keys dropped.
QStringList insert_within_budget(QHash<QString, QImage>& cache, QStringList& order, const QString& key,
                                 const QImage& image, qint64 budget = PREVIEW_CACHE_BUDGET_BYTES);

}  // namespace qw
