#pragma once

#include <QByteArray>

#include <optional>

// A JPEG's EXIF orientation, read and rewritten without touching its
// compressed picture: turning a photo this way loses nothing, keeps every
// other marker (colour profile, EXIF, XMP, comments) byte for byte, and works
// for any size (a lossless turn of the compressed blocks needs sides that are
// whole multiples of the block size, which most camera pictures' are not).
// Every reader the program uses shows the picture by its orientation: Qt's
// with autoTransform (the preview, the thumbnails) and ffmpeg (the stitch).
// Pure code: bytes in, bytes out.
namespace qw {

// The orientation values of EXIF tag 0x0112, 1 (upright) to 8.
// The orientation that shows a picture stored with `orientation` turned a
// further `rotation` degrees clockwise (a multiple of 90, any sign).
int turned_orientation(int orientation, int rotation);

// The orientation the JPEG's EXIF gives: 1 when it has none (or no valid
// value); nothing when the bytes are not a JPEG whose markers can be walked
// up to the picture data.
std::optional<int> jpeg_orientation(const QByteArray& jpeg);

// The JPEG with its EXIF orientation set to `orientation` (1 to 8): the value
// rewritten in place, or the first image directory rewritten at the end of
// the EXIF block with the tag added, or a new EXIF block when there is none
// (or in place of one that does not hold together, which no reader can use).
// Nothing when the bytes cannot be changed safely (not a JPEG whose markers
// can be walked, an EXIF block that would grow past its 64 KiB limit).
std::optional<QByteArray> jpeg_with_orientation(const QByteArray& jpeg, int orientation);

// The quality (1 to 100, libjpeg's scale) the JPEG's luminance quantisation
// table was made with, estimated; nothing without such a table.
std::optional<int> jpeg_quality_estimate(const QByteArray& jpeg);

}  // namespace qw
