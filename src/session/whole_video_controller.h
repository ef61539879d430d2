#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class QTemporaryDir;
class QThread;
class QTimer;

namespace qw {

class ActivityGate;
class PreviewFactsCache;
class ProjectSession;
class WholeVideoPlayback;

// The preview's whole-video mode: plays the session's contents as the render
// will make them (whole_video_plan), from any moment. A seek, or an edit of
// the session, starts the preview run again at the same moment, playing or
// held on its frame as it was; a stitch ends the mode. Widget-free; GUI thread.
class WholeVideoController : public QObject {
    Q_OBJECT
public:
    WholeVideoController(ProjectSession* session, ActivityGate* gate, QObject* parent = nullptr);
    ~WholeVideoController() override;

    // The programs and the picture's largest height (kPreviewMaxHeight at most).
    void set_tools(const QString& ffmpeg, const QString& ffprobe);
    void set_height(int height);
    void set_volume(double volume);  // 0 to 1

    bool is_active() const { return active_; }
    bool is_playing() const;
    qint64 position_ms() const;
    qint64 duration_ms() const { return duration_ms_; }
    // Files shown as cards in the last run.
    QStringList unplayable() const;
    // The last run's frames, for the note on a slow machine.
    qint64 frames_shown() const;
    qint64 frames_dropped() const;
    // The running ffmpeg's process id (0 when none).
    qint64 process_id() const;

    // Enters the mode and plays from its current moment (the start when it
    // was not active, the start again after the end).
    void play();
    void pause();
    void toggle();
    // Starts again at ms, playing or held as now.
    void seek(qint64 ms);
    // Held on the first frame that shows the queue row's entry alone (after a
    // cross-fade into it); a transition marker: the entry after it.
    void show_row(int row);
    // Stops the run and leaves the mode.
    void leave();

signals:
    void active_changed(bool active);
    void playing_changed(bool playing);
    void frame_ready(const QImage& frame);
    void position_changed(qint64 ms);
    void duration_changed(qint64 ms);
    // A line for the status bar (files shown as cards, frames dropped).
    void note(const QString& text);
    void failed(const QString& message);

private:
    struct RunFacts;
    void restart(qint64 ms, bool held);
    void restart_soon(qint64 ms);
    void on_ended();
    void check_drops();
    void set_playing(bool playing);
    void warm_facts();
    void stop_warming();

    ProjectSession* session_;
    ActivityGate* gate_;
    WholeVideoPlayback* playback_;  // child
    std::shared_ptr<PreviewFactsCache> cache_;
    std::unique_ptr<QTemporaryDir> cards_;
    std::shared_ptr<RunFacts> run_;  // what the worker made of the last run
    QTimer* restart_timer_;          // child: edits and slider moves come in bursts
    QTimer* warm_timer_;             // child: probes the files ahead once edits settle
    QElapsedTimer last_restart_;
    std::unique_ptr<QThread> warmer_;  // probes ahead; stopped and waited for
    std::shared_ptr<std::atomic_bool> warm_cancel_;
    QString ffmpeg_ = QStringLiteral("ffmpeg");
    QString ffprobe_ = QStringLiteral("ffprobe");
    int height_ = 540;
    qint64 duration_ms_ = 0;
    qint64 pending_ms_ = 0;
    std::vector<qint64> clip_shown_ms_;
    bool active_ = false;
    bool playing_ = false;   // what the user asked for: playing, or held
    bool at_end_ = false;
    bool drops_noted_ = false;
};

}  // namespace qw
