#pragma once

#include "stitch/onepass_preview.h"
#include "stitch/stitch_worker.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

// What the whole-video preview plays: the render's own plan of a project's
// contents, with the facts the render would probe (a clip's sound, a length
// the record lacks, where a trimmed clip's first picture lies) taken from a
// cache that probes each file once. A file that has gone or cannot be read
// since it was added plays as a card saying so, for as long as it would have
// lasted; the render's own checks still refuse it.
namespace qw {

// What a probe of one media file tells the preview.
struct PreviewMediaFacts {
    bool readable = false;
    bool has_audio = false;
    std::optional<double> length;  // seconds
    QString sample_rate;           // of its sound, as ffprobe writes it; empty: none
    std::optional<int> channels;
};

// ffprobe of a file's streams and length, as JSON.
QStringList preview_probe_command(const QString& ffprobe, const QString& path);
// Reads preview_probe_command's output; unreadable when it names no picture or sound.
PreviewMediaFacts parse_preview_probe(const QString& json_text);

// Probes files once per version (path, size and modification time) and keeps
// the answers. Thread-safe: the playback's worker asks while the window's
// thread may warm it; two asking for the same file may both probe it.
class PreviewFactsCache {
public:
    explicit PreviewFactsCache(QString ffprobe = QStringLiteral("ffprobe"));

    PreviewMediaFacts facts(const QString& path, const std::atomic_bool* cancel = nullptr);
    // Probes the files not known yet side by side (a probe is mostly the
    // tool's own start-up), a few at a time.
    void warm(const QStringList& paths, const std::atomic_bool* cancel = nullptr);
    // Seconds from `from` in the source to its first picture at or after it.
    double picture_delay(const QString& path, double from, const std::atomic_bool* cancel = nullptr);

private:
    QString version_key(const QString& path) const;

    const QString ffprobe_;
    std::mutex mutex_;
    QHash<QString, PreviewMediaFacts> facts_;
    QHash<QString, double> delays_;
};

// What the preview plays of a project, and where its clips begin.
struct WholeVideoPlan {
    OnePassPreviewRequest request;  // start, outputs and the ffmpeg path left for the caller
    // The whole video's frame where each clip is first shown alone: its
    // first, or the first after a cross-fade into it.
    std::vector<qint64> clip_shown;
    QStringList unplayable;           // files shown as cards
    double length = 0.0;              // seconds
};

// The plan of `request` as the single-pass render makes it, with cards
// written into card_folder for unplayable files. The probes look at cancel.
WholeVideoPlan whole_video_plan(const StitchRequest& request, PreviewFactsCache& cache, const QString& card_folder,
                                const std::atomic_bool* cancel = nullptr);

// The delays the preview begun at request.start needs (those of the entries
// under way there), probed through the cache.
void fill_picture_delays(OnePassPreviewRequest& request, PreviewFactsCache& cache,
                         const std::atomic_bool* cancel = nullptr);

// The card shown for a file that cannot be played, at the given size.
QImage unplayable_card(const QString& path, bool missing, const Canvas& size);

}  // namespace qw
