#include "project/queue_summary.h"

#include "project/media_item.h"

#include <algorithm>

namespace qw {

namespace {

QString type_of(const QVariant& data) {
    return is_media_item(data) ? data.toMap().value(item_key::type).toString() : QString();
}

bool is_media(const QString& type) { return type == item_type::video || type == item_type::image; }

}  // namespace

QueueTotal estimate_queue_total(const QVariantList& entries) {
    QueueTotal result;
    double total = 0.0;
    qsizetype first_media = -1;
    qsizetype last_media = -1;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString type = type_of(entries[i]);
        if (!is_media(type)) continue;
        if (first_media < 0) first_media = i;
        last_media = i;
        if (const auto duration = item_duration(entries[i].toMap())) {
            total += *duration;
        } else if (type == item_type::video) {
            result.all_known = false;
        }
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (type_of(entries[i]) != item_type::transition) continue;
        const MediaItem item = entries[i].toMap();
        if (item.value(item_key::transition_type).toString() != transition_kind::cross_fade) continue;
        if (first_media >= 0 && first_media < i && i < last_media)
            total -= item_duration_or(item, DEFAULT_TRANSITION_DURATION);
    }
    result.total = std::max(total, 0.0);
    return result;
}

QString queue_status_text(const QVariantList& entries) {
    const qsizetype count = entries.size();
    if (count == 0) return QStringLiteral("Ready. Add files and drag to reorder.");
    if (count == 1) return QStringLiteral("Add at least 1 more file to stitch.");
    const QueueTotal estimate = estimate_queue_total(entries);
    QString total_part;
    if (estimate.all_known)
        total_part = QStringLiteral(" (") + format_seconds(estimate.total) + QStringLiteral("s total)");
    else if (estimate.total != 0.0)
        total_part = QStringLiteral(" (~") + format_seconds(estimate.total) + QStringLiteral("s total)");
    return QString::number(count) + QStringLiteral(" media files queued. Drag to reorder.") + total_part;
}

SelectionActions selection_actions(const QVariantList& selected) {
    SelectionActions actions;
    for (const QVariant& data : selected) {
        const QString type = type_of(data);
        if (type == item_type::image) actions.rotate = true;
        if (type == item_type::image || type == item_type::transition) actions.set_duration = true;
    }
    return actions;
}

}  // namespace qw
