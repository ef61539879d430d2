#include "media/still_image.h"

#include <QImageReader>

#include <algorithm>

namespace qw {

QImage load_preview_image(const QString& path, int max_side) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The stored size; turning by the orientation swaps the sides but keeps the
    // long side, so the same bound holds after the transformation.
    // The size is divided by a whole number: a JPEG then decodes straight at that
    // scale (its DCT scaling), several times faster than a full decode, with no
    // resampling afterwards when the division is exact.
    const QSize stored = reader.size();
    if (stored.isValid() && max_side > 0) {
        const int long_side = std::max(stored.width(), stored.height());
        if (long_side > max_side) {
            const int divisor = (long_side + max_side - 1) / max_side;
            reader.setScaledSize(QSize(std::max(1, stored.width() / divisor), std::max(1, stored.height() / divisor)));
        }
    }
    return reader.read();
}

}  // namespace qw
