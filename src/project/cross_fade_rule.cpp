#include "project/cross_fade_rule.h"

namespace qw {

namespace {

bool longer_than(const std::optional<double>& length, double cross_fade) { return !length || *length > cross_fade; }

}  // namespace

std::vector<bool> kept_cross_fades(const std::vector<CrossFadeLink>& clips) {
    std::vector<bool> kept(clips.size(), false);
    if (clips.empty()) return kept;
    // What is left of the current clip once a cross-fade into it has taken its head.
    std::optional<double> current = clips.front().length;
    for (size_t i = 0; i + 1 < clips.size(); ++i) {
        const double cf = clips[i].cross_fade_next;
        const std::optional<double>& next = clips[i + 1].length;
        if (cf > 0 && longer_than(current, cf) && longer_than(next, cf)) {
            kept[i] = true;
            current = next ? std::optional<double>(*next - cf) : std::nullopt;
        } else {
            current = next;
        }
    }
    return kept;
}

}  // namespace qw
