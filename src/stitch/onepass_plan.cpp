/*
 * Turns the clip plan and the probe facts into single-pass entries whose exact length is a whole
 * number of frames, measures runs of them, and groups them into passes. onepass_entries first
 * copies each clip's settings into an entry and counts its frames at the output rate. It then
 * keeps a cross-fade only where kept_cross_fades allows it, and can report the lengths of the
 * dropped ones. entries_length adds up frame lengths minus the kept overlaps. split_passes cuts
 * the entries only at joins with no cross-fade.
 */
#include "stitch/onepass_plan.h"

#include "project/cross_fade_rule.h"

#include <algorithm>
#include <cmath>

namespace qw {

// Reads "num/den" or a plain number. An unreadable part, or a zero or negative one, gives 30:
// "30000/1001" gives 29.97, "24" gives 24, and "25/0" gives 30.
double frame_rate_value(const QString& frame_rate_text) {
    const QStringList parts = frame_rate_text.split(QLatin1Char('/'));
    bool ok_num = false;
    const double num = parts.value(0).toDouble(&ok_num);
    double den = 1.0;
    if (parts.size() > 1) {
        bool ok_den = false;
        den = parts.value(1).toDouble(&ok_den);
        // An unreadable denominator becomes 0 rather than staying 1, so the check below sends the
        // whole text to the fallback.
        if (!ok_den) den = 0.0;
    }
    if (!ok_num || !(num > 0) || !(den > 0)) return 30.0;
    return num / den;
}

std::vector<OnePassEntry> onepass_entries(const std::vector<StitchClip>& clips,
                                          const std::vector<OnePassClipFacts>& facts, double rate,
                                          QList<double>* bypassed) {
    std::vector<OnePassEntry> entries;
    // Only clips that have facts become entries; extra items in either list are ignored.
    const size_t count = std::min(clips.size(), facts.size());
    for (size_t i = 0; i < count; ++i) {
        const StitchClip& clip = clips[i];
        OnePassEntry entry;
        entry.path = clip.path;
        entry.image = clip.type == QLatin1String("image");
        entry.has_audio = !entry.image && facts[i].has_audio;
        entry.rotation = clip.rotation;
        entry.duration = facts[i].duration;
        // Rounded to the nearest frame and never under one: 2.5 s at 24 fps gives 60, and 0.01 s
        // gives llround(0.24) = 0, raised to 1.
        entry.frames = std::max<qint64>(1, std::llround(entry.duration * rate));
        entry.fade_in = clip.fade_in;
        entry.fade_out = clip.fade_out;
        // Stills never carry a trim start, even if the clip has one.
        if (!entry.image) entry.trim_start = clip.trim_start;
        entry.framing = clip.framing;
        entries.push_back(entry);
    }
    // The cross-fade decisions: the rule the segment engine and the queue's total follow too.
    std::vector<CrossFadeLink> links;
    links.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) links.push_back({entries[i].duration, clips[i].cross_fade_next});
    const std::vector<bool> kept = kept_cross_fades(links);
    // The last entry keeps cross_fade_next at 0, since nothing follows it.
    for (size_t i = 0; i + 1 < entries.size(); ++i) {
        const double cf = clips[i].cross_fade_next;
        if (kept[i]) {
            entries[i].cross_fade_next = cf;
            entries[i].cross_fade_transition = clips[i].cross_fade_transition;
        }
        else if (cf > 0 && bypassed) *bypassed << cf;
    }
    return entries;
}

double entry_length(const OnePassEntry& entry, double rate) { return double(entry.frames) / rate; }

// Two entries of 48 frames at 24 fps with a kept 0.5 s cross-fade between them last 2 + 2 - 0.5 =
// 3.5 s.
double entries_length(const std::vector<OnePassEntry>& entries, double rate) {
    double total = 0.0;
    for (size_t i = 0; i < entries.size(); ++i) {
        total += entry_length(entries[i], rate);
        if (i + 1 < entries.size()) total -= entries[i].cross_fade_next;
    }
    return total;
}

std::vector<std::vector<OnePassEntry>> split_passes(const std::vector<OnePassEntry>& entries, int max_entries) {
    std::vector<std::vector<OnePassEntry>> passes;
    // Chains of entries joined by cross-fades: the only units that can be cut apart.
    std::vector<std::vector<OnePassEntry>> chains;
    for (const OnePassEntry& entry : entries) {
        // A new chain starts after any entry that has no positive cross-fade to the next one.
        if (chains.empty() || !(chains.back().back().cross_fade_next > 0)) chains.emplace_back();
        chains.back().push_back(entry);
    }
    for (auto& chain : chains) {
        // Zeroing also clears a negative value, and a cross-fade on the very last entry.
        if (!chain.empty()) chain.back().cross_fade_next = 0.0;  // nothing follows inside the pass
        // A limit below 1 counts as 1, and a chain larger than the limit gets a pass of its own.
        // With chains of 2, 3 and 1 entries and a limit of 4, the passes are [2] and [3+1].
        if (passes.empty() || int(passes.back().size() + chain.size()) > std::max(1, max_entries))
            passes.emplace_back();
        passes.back().insert(passes.back().end(), chain.begin(), chain.end());
    }
    return passes;
}

}  // namespace qw
