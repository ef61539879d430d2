#include "media/still_image.h"

#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace qw {

QImage load_preview_image(const QString& path, int max_side) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The stored size; turning by the orientation swaps the sides but keeps the
    // long side, so the same bound holds after the transformation.
    const QSize stored = reader.size();
    if (stored.isValid() && max_side > 0) {
        const int long_side = std::max(stored.width(), stored.height());
        if (long_side > max_side) {
            const double scale = double(max_side) / long_side;
            const QSize scaled(std::max(1, int(std::lround(stored.width() * scale))),
                               std::max(1, int(std::lround(stored.height() * scale))));
            reader.setScaledSize(scaled);
        }
    }
    return reader.read();
}

}  // namespace qw
