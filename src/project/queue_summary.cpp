#include "project/queue_summary.h"

#include "project/media_item.h"
#include "project/queue_entry.h"

#include <algorithm>

namespace qw {

QueueTotal estimate_queue_total(const QList<QueueEntry>& entries) {
    QueueTotal result;
    double total = 0.0;
    qsizetype first_media = -1;
    qsizetype last_media = -1;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QueueEntry& entry = entries[i];
        if (!entry.is_media()) continue;
        if (first_media < 0) first_media = i;
        last_media = i;
        if (const auto length = played_length(entry)) {
            total += *length;
        } else if (entry.kind == QueueEntry::Kind::Video) {
            result.all_known = false;
        }
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QueueEntry& entry = entries[i];
        if (entry.kind != QueueEntry::Kind::Transition || entry.transition_kind != transition_kind::cross_fade) continue;
        if (first_media >= 0 && first_media < i && i < last_media)
            total -= entry.duration.value_or(DEFAULT_TRANSITION_DURATION);
    }
    result.total = std::max(total, 0.0);
    return result;
}

QString queue_status_text(const QList<QueueEntry>& entries) {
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

SelectionActions selection_actions(const QList<QueueEntry>& selected) {
    SelectionActions actions;
    for (const QueueEntry& entry : selected) {
        const QueueEntry::Kind kind = entry.kind;
        if (kind == QueueEntry::Kind::Image) actions.rotate = true;
        if (kind == QueueEntry::Kind::Image || kind == QueueEntry::Kind::Transition) actions.set_duration = true;
    }
    actions.trim = selected.size() == 1 && selected.first().kind == QueueEntry::Kind::Video;
    return actions;
}

}  // namespace qw
