#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <set>

class QImage;
class QTimer;

namespace qw {

class ActivityGate;
class MediaJobs;
class PreviewImageCache;
class ProjectSession;
struct QueueEntry;

// The distinct frame rates of the queue's videos that have one, ascending.
std::set<double> video_rates(const QList<QueueEntry>& entries);
// A rate as the frame-rate boxes print it: "25", "29.97".
QString rate_text(double rate);
// "25 fps, 30 fps": the rates in ascending order.
QString rates_text(const std::set<double>& rates);

// Follows the media of the session's queue in the background: lengths and
// frame rates probed into the entries (and into every state of the undo
// history, since a result is no edit), files that turn out unreadable marked
// on their entries, video thumbnails and decoded stills kept in the preview's
// cache, and the frame-rate check that a burst of probe results leads to, held
// back while the window is busy. GUI thread; the work itself runs on the
// media jobs' pool.
class MediaFollower : public QObject {
    Q_OBJECT
public:
    // thumbnail_folder: where video thumbnails are written and looked for.
    MediaFollower(ProjectSession& session, ActivityGate& gate, MediaJobs& jobs, PreviewImageCache& pictures,
                  QString thumbnail_folder, QObject* parent = nullptr);

    // Queues a background length and frame-rate probe of the video; returns at once.
    void probe_video_duration(const QString& file_path);
    // A probe's result: written into every entry of that file (frame_rate may be invalid: absent).
    void on_duration_probed(const QString& file_path, double duration, const QVariant& frame_rate);
    // Makes sure the video's thumbnail is decoded, on disk, or on its way.
    void pre_cache_video_thumbnail(const QString& video_path);
    // Decodes an image file into the cache (upright, bounded size) unless it is there.
    void pre_cache_image(const QString& path);
    // The same on the media jobs' pool: many photos never hold up the window.
    void pre_cache_image_in_background(const QString& path);

    // A file the queue cannot use: marked on its entries, refused by the stitch.
    void flag_unreadable(const QString& path, const QString& reason);
    // The marked files as "path: reason" lines, each file once.
    QStringList unreadable_queue_files() const;
    // The status line's "Cannot read a, b: remove or replace before stitching." ("" none).
    QString unreadable_status_text() const;

    // The frame-rate check may run now: true when the window is idle; else it
    // is held back and falls due again once the gate is idle.
    bool frame_rate_check_may_run();
    // The check could not be shown now: it falls due again in 300 ms.
    void check_frame_rates_later();
    // Probes asked for and not answered yet (a cancelled one stays until stop_checks).
    bool probes_waiting() const;
    // Closing: no held-back check falls due any more.
    void stop_checks();

signals:
    // Probe results or unreadable marks changed what the queue shows.
    void entries_refreshed();
    // A picture arrived in the cache: path is the still's file, or the video
    // whose thumbnail it is.
    void picture_ready(const QString& path);
    // 300 ms after the last of a burst of probe results (the timer
    // "_frame_rate_check_timer"), or after the busy spell that held it back.
    void frame_rate_check_due();

private:
    void on_still_decoded(const QString& path, const QImage& image);
    void on_thumbnail_ready(const QString& video_path, const QString& thumbnail_path);
    void on_probe_failed(const QString& file_path, const QString& error);
    void on_probe_result_checked(const QString& file_path, const QVariant& frame_rate);
    void on_still_checked(const QString& path, const QImage& image);
    void on_picture_checked(const QString& path, bool has_picture);
    void on_gate_changed();

    ProjectSession& session_;
    ActivityGate& gate_;
    MediaJobs& jobs_;
    PreviewImageCache& pictures_;
    const QString thumbnail_folder_;
    QTimer* check_timer_;
    QSet<QString> probes_waiting_;  // the files of probes not answered yet
    bool check_pending_ = false;  // the check fell while busy: run it once idle
    bool stopped_ = false;
};

}  // namespace qw
