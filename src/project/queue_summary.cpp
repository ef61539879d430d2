#include "project/queue_summary.h"

#include "project/cross_fade_rule.h"
#include "project/media_item.h"
#include "project/queue_entry.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace qw {

namespace {

// The clips as the render plans them (videos, images, untyped records and
// bare paths, in order) with the cross-fade marker each one takes into the
// next: the last one after it, as the render's clip plan takes it.
struct ClipWalk {
    std::vector<CrossFadeLink> links;
    std::vector<qsizetype> marker_rows;  // per clip: the row of its cross-fade marker, -1 when none
};

// A clip's length for the cross-fade rule as the render will find it: an
// image's time (its default when the record has none), a video's used part;
// absent for a video whose length the render measures itself.
std::optional<double> rule_length(const QueueEntry& entry) {
    if (entry.kind == QueueEntry::Kind::Image) return entry.duration.value_or(DEFAULT_IMAGE_DURATION);
    if (entry.kind == QueueEntry::Kind::BareText) return std::nullopt;
    const auto length = played_length(entry);
    if (length && *length == 0 && !entry.is_trimmed()) return std::nullopt;  // measured by the render
    return length;
}

ClipWalk walk_clips(const QList<QueueEntry>& entries) {
    ClipWalk walk;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QueueEntry& entry = entries[i];
        switch (entry.kind) {
        case QueueEntry::Kind::Video:
        case QueueEntry::Kind::Image:
        case QueueEntry::Kind::Untyped:
        case QueueEntry::Kind::BareText:
            walk.links.push_back({rule_length(entry), 0.0});
            walk.marker_rows.push_back(-1);
            break;
        case QueueEntry::Kind::Transition:
            if (entry.transition_kind == transition_kind::cross_fade && !walk.links.empty()) {
                walk.links.back().cross_fade_next = entry.duration.value_or(DEFAULT_TRANSITION_DURATION);
                walk.marker_rows.back() = i;
            }
            break;
        case QueueEntry::Kind::Other:
            break;
        }
    }
    return walk;
}

}  // namespace

QueueTotal estimate_queue_total(const QList<QueueEntry>& entries) {
    QueueTotal result;
    double total = 0.0;
    for (const QueueEntry& entry : entries) {
        if (!entry.is_media()) continue;
        if (const auto length = played_length(entry)) {
            total += *length;
        } else if (entry.kind == QueueEntry::Kind::Video) {
            result.all_known = false;
        }
    }
    // Only the cross-fades the render keeps shorten the video.
    const ClipWalk walk = walk_clips(entries);
    const std::vector<bool> kept = kept_cross_fades(walk.links);
    for (size_t i = 0; i < kept.size(); ++i)
        if (kept[i]) total -= walk.links[i].cross_fade_next;
    result.total = std::max(total, 0.0);
    return result;
}

QList<qsizetype> left_out_cross_fade_rows(const QList<QueueEntry>& entries) {
    QList<qsizetype> rows;
    const ClipWalk walk = walk_clips(entries);
    const std::vector<bool> kept = kept_cross_fades(walk.links);
    for (size_t i = 0; i + 1 < kept.size(); ++i)
        if (!kept[i] && walk.marker_rows[i] >= 0 && walk.links[i].cross_fade_next > 0) rows << walk.marker_rows[i];
    return rows;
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
