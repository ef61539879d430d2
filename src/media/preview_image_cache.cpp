#include "media/preview_image_cache.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

namespace qw {

namespace {

// The size and time of the file at path; size -1 when there is none.
std::pair<qint64, qint64> identity_of(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile()) return {-1, 0};
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

}  // namespace

PreviewImageCache::PreviewImageCache(qint64 budget_bytes, QObject* parent)
    : QObject(parent), cache_(std::max<qint64>(1, budget_bytes)) {
    setObjectName(QStringLiteral("preview_image_cache"));
}

void PreviewImageCache::insert(const QString& key, const QImage& image) {
    if (image.isNull()) return;
    // QCache refuses an object that costs more than the whole budget; charged at
    // the budget, an oversized picture instead pushes out every other one.
    const qint64 cost = std::clamp<qint64>(image.sizeInBytes(), 1, cache_.maxCost());
    identities_.insert(key, identity_of(key));
    cache_.insert(key, new QImage(image), cost);
}

bool PreviewImageCache::current(const QString& key) const {
    if (!cache_.contains(key)) return false;
    if (identities_.value(key) == identity_of(key)) return true;
    cache_.remove(key);
    identities_.remove(key);
    return false;
}

bool PreviewImageCache::contains(const QString& key) const { return current(key); }

QImage PreviewImageCache::image(const QString& key) const {
    if (!current(key)) return QImage();
    const QImage* found = cache_.object(key);
    return found ? *found : QImage();
}

void PreviewImageCache::remove(const QString& key) {
    cache_.remove(key);
    identities_.remove(key);
}
void PreviewImageCache::clear() {
    cache_.clear();
    identities_.clear();
}
int PreviewImageCache::count() const { return int(cache_.count()); }
qint64 PreviewImageCache::total_bytes() const { return cache_.totalCost(); }
qint64 PreviewImageCache::budget_bytes() const { return cache_.maxCost(); }

}  // namespace qw

#include "moc_preview_image_cache.cpp"  // compiled here rather than in a file of its own
