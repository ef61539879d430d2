#include "media/preview_image_cache.h"

#include <algorithm>

namespace qw {

PreviewImageCache::PreviewImageCache(qint64 budget_bytes, QObject* parent)
    : QObject(parent), cache_(std::max<qint64>(1, budget_bytes)) {
    setObjectName(QStringLiteral("preview_image_cache"));
}

void PreviewImageCache::insert(const QString& key, const QImage& image) {
    if (image.isNull()) return;
    // QCache refuses an object that costs more than the whole budget; charged at
    // the budget, an oversized picture instead pushes out every other one.
    const qint64 cost = std::clamp<qint64>(image.sizeInBytes(), 1, cache_.maxCost());
    cache_.insert(key, new QImage(image), cost);
}

bool PreviewImageCache::contains(const QString& key) const { return cache_.contains(key); }

QImage PreviewImageCache::image(const QString& key) const {
    const QImage* found = cache_.object(key);
    return found ? *found : QImage();
}

void PreviewImageCache::remove(const QString& key) { cache_.remove(key); }
void PreviewImageCache::clear() { cache_.clear(); }
int PreviewImageCache::count() const { return int(cache_.count()); }
qint64 PreviewImageCache::total_bytes() const { return cache_.totalCost(); }
qint64 PreviewImageCache::budget_bytes() const { return cache_.maxCost(); }

}  // namespace qw

#include "moc_preview_image_cache.cpp"  // compiled here rather than in a file of its own
