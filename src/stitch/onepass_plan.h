#pragma once

#include "stitch/stitch_commands.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The single-pass render engine's plan: which clip goes into which ffmpeg run
// and how long every piece lasts, computed from the clip plan and the probes
// alone. Pure functions: no processes, no files.
namespace qw {

// Settings key of the window's "Fast Stitch (single pass)" option (off by default).
inline constexpr char kFastStitchSettingsKey[] = "fast_stitch";

// What the probes found out about one clip.
struct OnePassClipFacts {
    double duration = 0.0;   // the length the join rules use (record, probe or the still's time)
    bool has_audio = false;  // videos whose sound the graph can read
};

// One clip as the graph takes it.
struct OnePassEntry {
    QString path;
    bool image = false;
    bool has_audio = false;
    int rotation = 0;
    double duration = 0.0;     // the fades and the cross-fade rule use this length
    qint64 frames = 1;         // frames at the output rate: the entry's exact length
    double fade_in = 0.0;
    double fade_out = 0.0;
    double cross_fade_next = 0.0;  // 0 when none, or when the rule bypasses it
    std::optional<double> trim_start;  // a trimmed video: read from here for duration seconds
    QString cross_fade_transition;  // xfade's transition for the cross-fade; "" is the dissolve ("fade")
    QString framing;  // framed_filter's: "" fits with black bars
};

// Output frames per second of a frame-rate text such as "24/1" or "29.97/1".
double frame_rate_value(const QString& frame_rate_text);

// The entries in clip order with the cross-fade rule (project/cross_fade_rule.h,
// the segment engine's and the queue total's too): a cross-fade is kept only
// when both sides last longer than it, the next side counting as shortened by
// an earlier cross-fade. bypassed receives the lengths of the cross-fades left
// out (for the log).
std::vector<OnePassEntry> onepass_entries(const std::vector<StitchClip>& clips,
                                          const std::vector<OnePassClipFacts>& facts, double rate,
                                          QList<double>* bypassed = nullptr);

// Seconds an entry's frames last.
double entry_length(const OnePassEntry& entry, double rate);
// Seconds a run of entries lasts once its cross-fades overlap.
double entries_length(const std::vector<OnePassEntry>& entries, double rate);

// Cuts the entries into runs of at most max_entries, only where no cross-fade
// joins two entries; a cross-faded chain longer than that stays whole.
std::vector<std::vector<OnePassEntry>> split_passes(const std::vector<OnePassEntry>& entries, int max_entries);

}  // namespace qw
