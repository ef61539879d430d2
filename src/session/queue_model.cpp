/*
 * Keeps the queue's entries in three parallel lists (the entries, each one's cached text and icon,
 * and its left-out flag), which every change edits together so that a row index means the same in
 * all three. Each change tells attached views which rows and roles changed. Insert, replace,
 * remove and moveRows end with refresh_left_out, because a change can alter which untouched
 * cross-fades are left out; reset sets the flags inside the reset instead. Unreadable marks and
 * thumbnails are kept by path, so they outlive edits and reach every media row with that path.
 */
#include "session/queue_model.h"

#include "project/media_item.h"
#include "project/queue_summary.h"

#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <QTransform>

#include <algorithm>

namespace qw {

namespace {
// The text colour of an entry whose file cannot be read.
constexpr unsigned int UNREADABLE_ENTRY_RGB = 0xff6b6b;
// A row's picture: its longer side, in pixels (twice the icon, for dense screens).
constexpr int kThumbnailSide = 48;
}  // namespace

namespace {

// An entry that is not a record of a known kind shows its text as it was read.
ItemDisplay display_of(const QueueEntry& entry) {
    // When item_display reports no change and the entry is bare text, the row shows the raw path
    // text, or nothing when there is no path.
    ItemDisplay display = item_display(entry);
    if (!display.changes && entry.kind == QueueEntry::Kind::BareText) display.text = entry.path.value_or(QString());
    return display;
}

}  // namespace

QueueModel::QueueModel(QObject* parent) : QAbstractListModel(parent) {}

QueueModel::~QueueModel() = default;

void QueueModel::set_icons(const Icons& icons) {
    icons_ = icons;
    // Only the icon role changes; an empty queue gets no signal, as there is no row range to name.
    if (!entries_.isEmpty()) emit dataChanged(index(0), index(count() - 1), {Qt::DecorationRole});
}

void QueueModel::insert(int row, const QList<QueueEntry>& entries) {
    if (entries.isEmpty()) return;
    // An out-of-range row is clamped: -3 becomes 0, and anything past count appends.
    row = std::clamp(row, 0, count());
    beginInsertRows({}, row, row + int(entries.size()) - 1);
    QList<ItemDisplay> displays;
    displays.reserve(entries.size());
    for (const QueueEntry& entry : entries) displays.append(display_of(entry));
    // Blank slots are opened in all three lists and then overwritten, so the lists keep equal
    // lengths; the new flags start false until refresh_left_out sets them.
    entries_.insert(row, entries.size(), QueueEntry{});
    displays_.insert(row, displays.size(), ItemDisplay{});
    left_out_.insert(row, entries.size(), false);
    std::copy(entries.cbegin(), entries.cend(), entries_.begin() + row);
    std::copy(displays.cbegin(), displays.cend(), displays_.begin() + row);
    endInsertRows();
    refresh_left_out();
}

void QueueModel::replace(int row, const QueueEntry& entry) {
    // An index out of range, or an equal entry, changes nothing and emits nothing.
    if (row < 0 || row >= count() || entries_[row] == entry) return;
    entries_[row] = entry;
    displays_[row] = display_of(entry);
    emit dataChanged(index(row), index(row));
    refresh_left_out();
}

void QueueModel::remove(QList<int> rows) {
    // The rows are sorted from last to first and deduplicated, so removing a later run never
    // shifts an earlier one. Example: {2,5,3,4,9,5} becomes {9,5,4,3,2}, giving the runs [9] and
    // [2..5].
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Neighbouring rows go in one step, from the last run to the first.
    for (qsizetype i = 0; i < rows.size();) {
        const int last = rows[i];
        qsizetype j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] - 1) ++j;
        const int first = rows[j];
        i = j + 1;
        // A run that reaches outside the queue is skipped whole, including its in-range rows: with
        // 4 rows, the run [3..4] removes nothing.
        if (first < 0 || last >= count()) continue;
        beginRemoveRows({}, first, last);
        entries_.remove(first, last - first + 1);
        displays_.remove(first, last - first + 1);
        left_out_.remove(first, last - first + 1);
        endRemoveRows();
    }
    refresh_left_out();
}

void QueueModel::reset(const QList<QueueEntry>& entries) {
    beginResetModel();
    entries_ = entries;
    displays_.clear();
    displays_.reserve(entries.size());
    for (const QueueEntry& entry : entries) displays_.append(display_of(entry));
    left_out_.fill(false, entries.size());
    // The flags are set inside the reset, so no separate dataChanged is needed.
    for (const qsizetype row : left_out_cross_fade_rows(entries_)) left_out_[row] = true;
    endResetModel();
}

void QueueModel::mark_unreadable(const QString& path, const QString& reason) {
    // The contains check separates a stored empty reason from an absent path; the same reason
    // again emits nothing.
    if (unreadable_.value(path) == reason && unreadable_.contains(path)) return;
    unreadable_.insert(path, reason);
    rows_changed_for(path);
}

void QueueModel::set_thumbnail(const QString& path, const QImage& picture) {
    if (path.isEmpty() || picture.isNull()) return;
    // Centred in a square, so that every row keeps the icon's height.
    const QImage small = picture.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage square(kThumbnailSide, kThumbnailSide, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.drawImage((kThumbnailSide - small.width()) / 2, (kThumbnailSide - small.height()) / 2, small);
    painter.end();
    thumbnails_.insert(path, square);
    // Only media rows with this path are told; the picture is kept even when no row uses the path
    // yet.
    for (int row = 0; row < count(); ++row)
        if (entries_[row].is_media() && entries_[row].path == path)
            emit dataChanged(index(row), index(row), {Qt::DecorationRole});
}

void QueueModel::clear_unreadable(const QString& path) {
    if (unreadable_.remove(path) > 0) rows_changed_for(path);
}

QString QueueModel::unreadable_reason(const QueueEntry& entry) const {
    // Entries that are not media, or have no path, never carry a mark.
    if (!entry.is_media() || !entry.path) return {};
    return unreadable_.value(*entry.path);
}

void QueueModel::rows_changed_for(const QString& path) {
    for (int row = 0; row < count(); ++row)
        if (entries_[row].is_media() && entries_[row].path == path)
            emit dataChanged(index(row), index(row), {Qt::ToolTipRole, Qt::ForegroundRole});
}

int QueueModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant QueueModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    const QueueEntry& entry = entries_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return left_out_[index.row()] ? displays_[index.row()].text + LEFT_OUT_CROSS_FADE_SUFFIX
                                      : displays_[index.row()].text;
    case Qt::DecorationRole:
        if (entry.is_media() && entry.path) {
            if (const auto it = thumbnails_.constFind(*entry.path); it != thumbnails_.cend()) {
                // Other kinds, and images turned by a multiple of 360, use the square as stored;
                // any other image is rotated by its degrees.
                if (entry.kind != QueueEntry::Kind::Image || entry.rotation % 360 == 0)
                    return QIcon(QPixmap::fromImage(*it));
                return QIcon(QPixmap::fromImage(it->transformed(QTransform().rotate(entry.rotation))));
            }
        }
        // With no thumbnail, the icon chosen for the entry's kind is used.
        switch (displays_[index.row()].icon) {
        case ItemIcon::Video: return icons_.video;
        case ItemIcon::Image: return icons_.image;
        case ItemIcon::FadeIn: return icons_.fade_in;
        case ItemIcon::FadeOut: return icons_.fade_out;
        case ItemIcon::CrossFade: return icons_.cross_fade;
        case ItemIcon::None: return {};
        }
        return {};
    case Qt::ToolTipRole: {
        // The left-out explanation takes the place of the path and of any unreadable reason.
        if (left_out_[index.row()])
            return QStringLiteral("The video leaves this cross-fade out: a clip beside it is not longer than it. "
                                  "Shorten it, or lengthen the clips.");
        if (!entry.path || entry.kind == QueueEntry::Kind::BareText) return {};
        const QString reason = unreadable_reason(entry);
        return reason.isEmpty() ? *entry.path : *entry.path + QStringLiteral("\nCannot be read: ") + reason;
    }
    case Qt::ForegroundRole:
        if (unreadable_reason(entry).isEmpty()) return {};
        return QColor(QRgb(UNREADABLE_ENTRY_RGB));
    default: return {};
    }
}

Qt::ItemFlags QueueModel::flags(const QModelIndex& index) const {
    // Rows are dragged to another place; nothing is dropped onto a row.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

bool QueueModel::moveRows(const QModelIndex& source_parent, int source_row, int n, const QModelIndex& destination_parent,
                          int destination_child) {
    if (source_parent.isValid() || destination_parent.isValid() || n <= 0 || source_row < 0 ||
        source_row + n > count() || destination_child < 0 || destination_child > count())
        return false;
    // Onto itself or just after itself: no move.
    if (destination_child >= source_row && destination_child <= source_row + n) return false;
    if (!beginMoveRows({}, source_row, source_row + n - 1, {}, destination_child)) return false;
    // destination_child counts rows before the removal; when it lies below the moved rows it drops
    // by n. Example: rows 1–2 of six moved to 5 give to = 3, so [0,1,2,3,4,5] becomes
    // [0,3,4,1,2,5].
    const int to = destination_child > source_row ? destination_child - n : destination_child;
    const QList<QueueEntry> moved = entries_.mid(source_row, n);
    const QList<ItemDisplay> shown = displays_.mid(source_row, n);
    // The flags move with their rows, so the view's picture stays consistent until
    // refresh_left_out recomputes them.
    const QList<bool> marked = left_out_.mid(source_row, n);
    entries_.remove(source_row, n);
    displays_.remove(source_row, n);
    left_out_.remove(source_row, n);
    for (int i = 0; i < n; ++i) {
        entries_.insert(to + i, moved[i]);
        displays_.insert(to + i, shown[i]);
        left_out_.insert(to + i, marked[i]);
    }
    endMoveRows();
    refresh_left_out();
    return true;
}

void QueueModel::refresh_left_out() {
    QList<bool> now(entries_.size(), false);
    for (const qsizetype row : left_out_cross_fade_rows(entries_)) now[row] = true;
    // One dataChanged covers the first through the last changed row, including unchanged rows
    // between them.
    int first = -1;
    int last = -1;
    for (int row = 0; row < count(); ++row) {
        if (now[row] == left_out_[row]) continue;
        if (first < 0) first = row;
        last = row;
    }
    left_out_ = std::move(now);
    if (first >= 0) emit dataChanged(index(first), index(last), {Qt::DisplayRole, Qt::ToolTipRole});
}

}  // namespace qw
