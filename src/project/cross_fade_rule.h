#pragma once

#include <optional>
#include <vector>

// The one rule for cross-fades, followed by both render engines, the
// whole-video preview and the queue's total: walking the clips in order, the
// cross-fade from a clip into the next is kept only when both last longer
// than it, the clip after a kept cross-fade counting as shortened by it. A
// cross-fade left out leaves the two clips back to back.
namespace qw {

struct CrossFadeLink {
    std::optional<double> length;  // the clip's seconds; absent while unknown (counted as long enough)
    double cross_fade_next = 0.0;  // seconds of the cross-fade into the next clip; 0 when none
};

// For each clip, whether its cross-fade into the next is kept (false where it
// has none, and for the last clip).
std::vector<bool> kept_cross_fades(const std::vector<CrossFadeLink>& clips);

}  // namespace qw
