#pragma once

#include <QImage>
#include <QString>

namespace qw {

// Longest side, in pixels, of a still decoded for the preview. The preview never
// shows more, and decoding smaller keeps a queue of large photos in bounded memory.
inline constexpr int PREVIEW_MAX_SIDE = 2048;

// Decodes an image file for the preview: upright by its EXIF orientation (the
// way ffmpeg turns a still when it renders it) and, when its long side is above
// max_side, divided by the smallest whole number that brings it to max_side or
// below (4000x3000 gives 2000x1500). A null image when it cannot be decoded.
QImage load_preview_image(const QString& path, int max_side = PREVIEW_MAX_SIDE);

}  // namespace qw
