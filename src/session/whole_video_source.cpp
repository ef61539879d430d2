#include "session/whole_video_source.h"

#include "media/process.h"
#include "project/media_item.h"
#include "shell/helpers.h"
#include "stitch/onepass_commands.h"
#include "stitch/onepass_plan.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <thread>

namespace qw {

namespace {

// How long one probe may take: a local file answers in a fraction of a second.
constexpr int kProbeTimeoutMs = 10000;
// Seconds of packets read around a trim start to find the first picture after it.
constexpr double kDelayWindow = 3.0;

QString number_for_probe(double seconds) { return QString::number(std::max(0.0, seconds), 'f', 3); }

}  // namespace

QStringList preview_probe_command(const QString& ffprobe, const QString& path) {
    return {ffprobe,
            QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-show_entries"),
            QStringLiteral("stream=codec_type,sample_rate,channels:stream_disposition=attached_pic:format=duration"),
            QStringLiteral("-of"),
            QStringLiteral("json"),
            path};
}

PreviewMediaFacts parse_preview_probe(const QString& json_text) {
    PreviewMediaFacts facts;
    const QJsonDocument doc = QJsonDocument::fromJson(json_text.toUtf8());
    if (!doc.isObject()) return facts;
    const QJsonObject root = doc.object();
    bool picture = false;
    for (const QJsonValue& value : root.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = value.toObject();
        const QString type = stream.value(QStringLiteral("codec_type")).toString();
        const bool cover =
            stream.value(QStringLiteral("disposition")).toObject().value(QStringLiteral("attached_pic")).toInt() != 0;
        if (type == QLatin1String("video") && !cover) picture = true;
        if (type == QLatin1String("audio") && !facts.has_audio) {
            facts.has_audio = true;
            facts.sample_rate = stream.value(QStringLiteral("sample_rate")).toString();
            if (const QJsonValue channels = stream.value(QStringLiteral("channels")); channels.isDouble())
                facts.channels = channels.toInt();
        }
    }
    facts.readable = picture || facts.has_audio;
    bool ok = false;
    const double length =
        root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble(&ok);
    if (ok && std::isfinite(length) && length > 0) facts.length = length;
    return facts;
}

PreviewFactsCache::PreviewFactsCache(QString ffprobe) : ffprobe_(std::move(ffprobe)) {}

QString PreviewFactsCache::version_key(const QString& path) const {
    const QFileInfo info(path);
    return path + QLatin1Char('\n') + QString::number(info.size()) + QLatin1Char('\n') +
           QString::number(info.lastModified().toMSecsSinceEpoch());
}

PreviewMediaFacts PreviewFactsCache::facts(const QString& path, const std::atomic_bool* cancel) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) return {};
    const QString key = version_key(path);
    {
        std::lock_guard lock(mutex_);
        if (const auto it = facts_.constFind(key); it != facts_.constEnd()) return *it;
    }
    const ProcessResult r = run_bounded(preview_probe_command(ffprobe_, path), kProbeTimeoutMs, WindowMode::NoWindow, cancel);
    if (r.cancelled) return {};
    const PreviewMediaFacts found = r.ok() ? parse_preview_probe(r.std_out) : PreviewMediaFacts{};
    // A run that could not start says nothing of the file: asked again next time.
    if (r.started && !r.timed_out) {
        std::lock_guard lock(mutex_);
        facts_.insert(key, found);
    }
    return found;
}

void PreviewFactsCache::warm(const QStringList& paths, const std::atomic_bool* cancel) {
    QStringList unknown;
    {
        std::lock_guard lock(mutex_);
        for (const QString& path : paths)
            if (!path.isEmpty() && !unknown.contains(path) && !facts_.contains(version_key(path))) unknown << path;
    }
    constexpr qsizetype kAtOnce = 4;
    for (qsizetype first = 0; first < unknown.size() && !(cancel && *cancel); first += kAtOnce) {
        std::vector<std::thread> probes;
        for (qsizetype i = first; i < std::min(unknown.size(), first + kAtOnce); ++i)
            probes.emplace_back([this, path = unknown[i], cancel] { facts(path, cancel); });
        for (std::thread& probe : probes) probe.join();
    }
}

double PreviewFactsCache::picture_delay(const QString& path, double from, const std::atomic_bool* cancel) {
    const QString key = version_key(path) + QLatin1Char('\n') + number_for_probe(from);
    {
        std::lock_guard lock(mutex_);
        if (const auto it = delays_.constFind(key); it != delays_.constEnd()) return *it;
    }
    // Packets only, nothing decoded: the smallest time of a picture at or after `from`.
    const QString interval = from > 0 ? number_for_probe(from - kDelayWindow) + QStringLiteral("%+") +
                                            number_for_probe(2 * kDelayWindow)
                                      : QStringLiteral("%+#64");
    const ProcessResult r = run_bounded({ffprobe_, QStringLiteral("-v"), QStringLiteral("error"),
                                         QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                                         QStringLiteral("-read_intervals"), interval, QStringLiteral("-show_entries"),
                                         QStringLiteral("packet=pts_time"), QStringLiteral("-of"),
                                         QStringLiteral("csv=p=0"), path},
                                        kProbeTimeoutMs, WindowMode::NoWindow, cancel);
    if (!r.ok()) return 0.0;
    std::optional<double> first;
    for (const QString& line : split_output_lines(r.std_out)) {
        bool ok = false;
        const double t = line.trimmed().toDouble(&ok);
        if (ok && t >= from - 1e-6 && (!first || t < *first)) first = t;
    }
    const double delay = first ? *first - from : 0.0;
    std::lock_guard lock(mutex_);
    delays_.insert(key, delay);
    return delay;
}

QImage unplayable_card(const QString& path, bool missing, const Canvas& size) {
    QImage card(size.width, size.height, QImage::Format_RGB32);
    card.fill(QColor(0x2b, 0x1d, 0x1d));
    QPainter painter(&card);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const int margin = size.width / 12;
    const QRect box(margin, margin, size.width - 2 * margin, size.height - 2 * margin);
    QFont font = painter.font();
    font.setPixelSize(std::max(12, size.height / 34));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0xff, 0x9a, 0x8a));
    const QString heading = missing ? QStringLiteral("File missing") : QStringLiteral("File cannot be read");
    painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap,
                     heading + QStringLiteral("\n\n") + QFileInfo(path).fileName() +
                         QStringLiteral("\n\nStitch Media refuses it until it is back or removed from the queue."));
    return card;
}

WholeVideoPlan whole_video_plan(const StitchRequest& request, PreviewFactsCache& cache, const QString& card_folder,
                                const std::atomic_bool* cancel) {
    WholeVideoPlan plan;
    OnePassPreviewRequest& preview = plan.request;
    preview.canvas = canvas_for(request.orientation);
    preview.frame_rate_text = frame_rate_text(request.frame_rate);
    preview.overlay_text = request.overlay_text;
    preview.font_family = get_system_font_name();
    preview.mix = request.soundtrack_mix;
    const double rate = frame_rate_value(preview.frame_rate_text);

    std::vector<StitchClip> clips = build_clip_plan(request.entries);
    QStringList paths;
    for (const StitchClip& clip : clips) paths << clip.path;
    if (request.soundtrack) paths << request.soundtrack->path;
    cache.warm(paths, cancel);
    std::vector<OnePassClipFacts> facts;
    bool sound_format_found = false;
    QList<int> source_channels;  // every source of sound: the render's channel rule
    for (size_t i = 0; i < clips.size(); ++i) {
        StitchClip& clip = clips[i];
        const bool image = clip.type == QLatin1String("image");
        const PreviewMediaFacts found = cache.facts(clip.path, cancel);
        OnePassClipFacts fact;
        if (!found.readable) {
            const bool missing = !QFileInfo(clip.path).isFile();
            plan.unplayable << clip.path;
            const QString card = QDir(card_folder).filePath(QStringLiteral("card_%1.png").arg(i));
            unplayable_card(clip.path, missing, preview_canvas(preview.canvas, kPreviewMaxHeight)).save(card);
            clip.path = card;
            clip.type = QStringLiteral("image");
            clip.rotation = 0;
            clip.trim_start.reset();
            fact.duration = clip.duration.value_or(DEFAULT_IMAGE_DURATION);
            if (fact.duration <= 0) fact.duration = DEFAULT_IMAGE_DURATION;
        } else if (image) {
            fact.duration = clip.duration.value_or(DEFAULT_IMAGE_DURATION);
        } else {
            fact.has_audio = found.has_audio;
            fact.duration = (clip.duration && *clip.duration != 0)
                                ? *clip.duration
                                : untold_clip_length(clip, found.length.value_or(0.0));
            // The render mixes at the first clip's sample rate, with the channels of all sources.
            if (found.has_audio && found.channels) source_channels << *found.channels;
            if (found.has_audio && !sound_format_found) {
                sound_format_found = true;
                if (!found.sample_rate.isEmpty()) preview.sample_rate = output_sample_rate(found.sample_rate);
            }
        }
        facts.push_back(fact);
    }
    preview.entries = onepass_entries(clips, facts, rate);
    plan.length = entries_length(preview.entries, rate);
    const OnePassTimeline timeline = onepass_timeline(preview.entries, preview.frame_rate_text);
    for (size_t k = 0; k < timeline.starts.size(); ++k)
        plan.clip_shown.push_back(timeline.starts[k] + (k > 0 ? timeline.overlaps[k - 1] : 0));

    if (const auto& track = request.soundtrack;
        track && !track->is_empty() && !track->path.isEmpty() && QFileInfo::exists(track->path)) {
        const PreviewMediaFacts found = cache.facts(track->path, cancel);
        if (found.has_audio && found.channels) source_channels << *found.channels;
        if (found.has_audio) {
            if (const auto cut = plan_soundtrack(track->start, track->stop, track->fade_in, track->fade_out,
                                                 found.length.value_or(0.0), plan.length))
                preview.soundtrack = OnePassSoundtrack{track->path, cut->filter + soundtrack_volume_suffix(preview.mix)};
        }
    }
    preview.channels = output_channel_count(source_channels);
    return plan;
}

void fill_picture_delays(OnePassPreviewRequest& request, PreviewFactsCache& cache, const std::atomic_bool* cancel) {
    request.picture_delays.assign(request.entries.size(), 0.0);
    if (request.start <= 0) return;
    const double rate = frame_rate_value(request.frame_rate_text);
    const OnePassTimeline timeline = onepass_timeline(request.entries, request.frame_rate_text);
    const auto at = qint64(std::floor(request.start * rate + 1e-6));
    // The entry under way, and the one before when a cross-fade may move the
    // start back into it (a second is more than any margin).
    for (size_t k = 0; k < request.entries.size(); ++k) {
        const OnePassEntry& entry = request.entries[k];
        if (entry.image) continue;
        const qint64 begins = timeline.starts[k];
        const qint64 ends = begins + entry.frames + qint64(std::ceil(rate));
        if (at >= begins && at < ends)
            request.picture_delays[k] = cache.picture_delay(entry.path, entry.trim_start.value_or(0.0), cancel);
    }
}

}  // namespace qw
