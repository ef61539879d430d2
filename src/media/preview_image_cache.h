#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>

#include <utility>

namespace qw {

// Bytes of decoded pictures the preview cache keeps. Past it the pictures used
// longest ago are dropped; the preview decodes a dropped one again, in the
// background, when it is shown (a photo in well under a second, a thumbnail in
// milliseconds).
inline constexpr qint64 PREVIEW_CACHE_BUDGET_BYTES = 192LL * 1024 * 1024;

// The preview's decoded pictures (stills and video thumbnails) by path, within a
// byte budget. Keys are an image entry's path exactly as its record holds it, or
// a thumbnail file's path. A picture is kept with the size and time of the file
// it was decoded from: once the file has changed (a still turned or replaced by
// a save), it counts as absent and is decoded again. GUI thread only. A QObject only so that it can be
// owned by and found below the window (its object name is "preview_image_cache").
class PreviewImageCache : public QObject {
    Q_OBJECT
public:
    explicit PreviewImageCache(qint64 budget_bytes = PREVIEW_CACHE_BUDGET_BYTES, QObject* parent = nullptr);

    // Stores the picture as the most recently used one, dropping the ones used
    // longest ago until all fit. A picture larger than the whole budget is kept,
    // alone. A null image is not stored.
    void insert(const QString& key, const QImage& image);
    bool contains(const QString& key) const;
    // The picture (null when absent); reading it makes it the most recently used.
    QImage image(const QString& key) const;
    void remove(const QString& key);
    void clear();

    int count() const;
    qint64 total_bytes() const;
    qint64 budget_bytes() const;

private:
    // The size (-1: no such file) and modification time of the file at a key's path.
    using FileIdentity = std::pair<qint64, qint64>;
    // True when the key's picture is there and its file is as it was; a
    // changed one is dropped. Does not count as a use.
    bool current(const QString& key) const;
    mutable QCache<QString, QImage> cache_;  // cost: the picture's bytes
    mutable QHash<QString, FileIdentity> identities_;  // as stored; may outlive an evicted picture
};

}  // namespace qw
