#pragma once

#include "project/media_item.h"
#include "project/queue_entry.h"

#include <QAbstractListModel>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QString>

namespace qw {

// The queue: its entries in order, the one place they live. The queue's list
// view shows it (text, painted icon, the path as tooltip, the mark of a file
// that cannot be read and of a cross-fade the render leaves out) and moves its
// rows when the user drags them;
// everything else reads and changes the entries through the methods below,
// each of which tells the view what changed.
class QueueModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct Icons {
        QIcon video, image, fade_in, fade_out, cross_fade;
    };

    explicit QueueModel(QObject* parent = nullptr);
    ~QueueModel() override;

    // The painted icons of the entries' kinds (the window's buttons share them).
    void set_icons(const Icons& icons);
    const Icons& icons() const { return icons_; }

    const QList<QueueEntry>& entries() const { return entries_; }
    const QueueEntry& at(int row) const { return entries_.at(row); }
    int count() const { return int(entries_.size()); }
    bool is_empty() const { return entries_.isEmpty(); }

    void append(const QueueEntry& entry) { insert(count(), {entry}); }
    void insert(int row, const QList<QueueEntry>& entries);
    // Replaces one entry; the view learns of it only when it differs.
    void replace(int row, const QueueEntry& entry);
    // Removes the rows (any order, duplicates ignored).
    void remove(QList<int> rows);
    // The whole queue at once (New, Open, an undo that adds or removes entries).
    void reset(const QList<QueueEntry>& entries);
    void clear() { reset({}); }

    // Files the queue cannot use: their entries are marked (tooltip, colour)
    // until the mark is lifted.
    void mark_unreadable(const QString& path, const QString& reason);
    void clear_unreadable(const QString& path);
    const QHash<QString, QString>& unreadable() const { return unreadable_; }
    // A small picture of a media file (a still, or a video's first frame),
    // shown in its rows instead of the kind's icon; a still's is turned by
    // the row's rotation.
    void set_thumbnail(const QString& path, const QImage& picture);
    bool has_thumbnail(const QString& path) const { return thumbnails_.contains(path); }
    // The reason for an entry's mark; empty when it has none.
    QString unreadable_reason(const QueueEntry& entry) const;
    // True for a cross-fade marker the render leaves out (a clip beside it is
    // not longer than it); its row's text says so.
    bool is_left_out(int row) const { return row >= 0 && row < count() && left_out_.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    bool moveRows(const QModelIndex& source_parent, int source_row, int count, const QModelIndex& destination_parent,
                  int destination_child) override;

private:
    void rows_changed_for(const QString& path);
    // Works out again which cross-fades the render leaves out (any change of
    // the queue can change that of rows it did not touch) and tells the view
    // of the rows whose mark changed.
    void refresh_left_out();

    QList<QueueEntry> entries_;
    QList<ItemDisplay> displays_;  // each entry's text and icon, made when it changes
    QList<bool> left_out_;         // per row: a cross-fade the render leaves out
    QHash<QString, QString> unreadable_;
    QHash<QString, QImage> thumbnails_;  // by path, at most kThumbnailSide
    Icons icons_;
};

}  // namespace qw
