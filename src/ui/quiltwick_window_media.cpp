// QuiltwickWindow: length and frame-rate probes, video thumbnails and the
// decoded-image cache of the preview. Workers run in their own threads and
// report through queued signals; everything here runs on the GUI thread.
#include "ui/quiltwick_window.h"

#include "media/fps.h"
#include "media/probe.h"
#include "media/still_image.h"
#include "media/thumbnail.h"
#include "project/media_item.h"
#include "shell/log.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QListWidget>
#include <QListWidgetItem>
#include <QTimer>

#include <exception>

namespace qw {

namespace {

// How long a finished worker stays listed after its result.
constexpr int WORKER_RELEASE_MS = 2000;

bool non_empty_file(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

}  // namespace

void QuiltwickWindow::probe_video_duration(const QString& file_path) {
    // No parent: the worker deletes itself once its thread has finished; the list
    // holds a guarded reference that reads null from then on.
    auto* worker = new DurationProbeWorker(file_path);
    connect(worker, &DurationProbeWorker::probe_finished, this, &QuiltwickWindow::on_duration_probed);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    const QPointer<QThread> guard(worker);
    active_probers.append(guard);
    connect(worker, &QThread::finished, this, [this, guard] {
        QTimer::singleShot(WORKER_RELEASE_MS, this, [this, guard] {
            // Drops this worker's entry, and with it any entry whose worker is gone.
            active_probers.removeIf([&](const QPointer<QThread>& p) { return p.isNull() || p == guard; });
        });
    });
    worker->start();
}

void QuiltwickWindow::on_duration_probed(const QString& file_path, double duration, const QVariant& frame_rate) {
    const bool has_rate = frame_rate.isValid() && !frame_rate.isNull();
    log_info("Probed video info: %s -> duration=%s, frame_rate=%s", file_path, duration,
             has_rate ? fps_text(frame_rate) : QStringLiteral("None"));
    for (int i = 0; i < list_widget->count(); ++i) {
        QListWidgetItem* item = list_widget->item(i);
        const QVariant data = item->data(Qt::UserRole);
        if (!is_media_item(data)) continue;
        MediaItem record = data.toMap();
        if (record.value(item_key::path).toString() != file_path) continue;
        record.insert(item_key::duration, duration);
        if (has_rate) record.insert(item_key::frame_rate, frame_rate);
        item->setData(Qt::UserRole, record);
        update_item_display(item);
    }
    update_ui();
    // Restarting begins the 300 ms anew: a burst of results leads to one check.
    _frame_rate_check_timer->start(300);
}

void QuiltwickWindow::pre_cache_video_thumbnail(const QString& video_path) {
    if (video_path.isEmpty()) return;
    const QString thumb = thumbnail_file_path(video_path, cache_dir);
    if (preview_image_cache.contains(thumb)) return;
    if (non_empty_file(thumb)) {
        pre_cache_image(thumb);
        return;
    }
    if (thumbnail_workers.contains(video_path)) return;  // on its way, or its result is less than 2 s old
    // No parent: deletes itself once finished; the map's guarded reference then reads null.
    auto* worker = new ThumbnailWorker(video_path, cache_dir);
    connect(worker, &ThumbnailWorker::thumbnail_ready, this, &QuiltwickWindow::on_thumbnail_ready);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    thumbnail_workers.insert(video_path, worker);
    worker->start();
}

void QuiltwickWindow::pre_cache_image(const QString& path) {
    if (path.isEmpty() || preview_image_cache.contains(path)) return;
    if (!QFileInfo::exists(path)) return;
    try {
        // Upright by its EXIF orientation, as the stitch renders it, and no larger
        // than the preview can show, so that many large photos stay cheap.
        const QImage image = load_preview_image(path);
        if (!image.isNull()) insert_within_budget(preview_image_cache, preview_cache_order, path, image);
    } catch (const std::exception& e) {
        log_debug("Could not preload image %s: %s", path, e.what());
    }
}

void QuiltwickWindow::pre_cache_image_in_background(const QString& path) {
    if (path.isEmpty() || preview_image_cache.contains(path) || pending_image_decodes.contains(path)) return;
    if (!QFileInfo::exists(path)) return;
    pending_image_decodes.insert(path);
    // The watcher belongs to the window (GUI thread); the decode touches only its own values.
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, path] {
        pending_image_decodes.remove(path);
        const QImage image = watcher->result();
        watcher->deleteLater();
        // A synchronous decode for the preview may have been quicker.
        if (image.isNull() || preview_image_cache.contains(path)) return;
        insert_within_budget(preview_image_cache, preview_cache_order, path, image);
        const QList<QListWidgetItem*> selected = list_widget->selectedItems();
        if (selected.size() == 1 &&
            selected.first()->data(Qt::UserRole).toMap().value(item_key::path).toString() == path)
            update_image_preview();
    });
    watcher->setFuture(QtConcurrent::run([path]() -> QImage {
        try {
            return load_preview_image(path);
        } catch (const std::exception& e) {
            log_debug("Could not preload image %s: %s", path, e.what());
            return {};
        }
    }));
}

void QuiltwickWindow::on_thumbnail_ready(const QString& video_path, const QString& thumbnail_path) {
    if (!thumbnail_path.isEmpty() && non_empty_file(thumbnail_path)) pre_cache_image(thumbnail_path);
    QTimer::singleShot(WORKER_RELEASE_MS, this, [this, video_path] { thumbnail_workers.remove(video_path); });
    const QList<QListWidgetItem*> selected = list_widget->selectedItems();
    if (selected.size() == 1 &&
        selected.first()->data(Qt::UserRole).toMap().value(item_key::path).toString() == video_path)
        update_image_preview();
}

double QuiltwickWindow::probe_audio_duration(const QString& file_path) { return qw::probe_audio_duration(file_path); }

}  // namespace qw
