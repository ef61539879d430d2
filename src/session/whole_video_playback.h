#pragma once

#include "stitch/onepass_preview.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QAudioSink;
class QElapsedTimer;
class QFile;
class QIODevice;
class QTemporaryDir;
class QThread;
class QTimer;

namespace qw {

struct WholeVideoFeed;

// Plays the whole video live from one preview run of ffmpeg (onepass_preview):
// a worker thread reads the raw frames from the run's standard output, the
// sound goes to a file in a temporary folder that the sound device reads as
// ffmpeg writes it. The sound device's played time is the
// clock; without a sound device a wall clock started at the first frame takes
// its place (picture without sound). The frame due at the clock's time is
// handed out; frames that come late are dropped and counted, the sound is
// never held back for a picture.
//
// Lives on the GUI thread; the worker thread and its ffmpeg end within a
// fraction of a second of stop() or destruction, and are waited for.
class WholeVideoPlayback : public QObject {
    Q_OBJECT
public:
    explicit WholeVideoPlayback(QObject* parent = nullptr);
    ~WholeVideoPlayback() override;

    // What to play, made on the worker thread just before ffmpeg starts (it
    // may probe files); it looks at cancel between its own steps. No request:
    // failed() with the error it set.
    using Prepare = std::function<std::optional<OnePassPreviewRequest>(const std::atomic_bool& cancel, QString* error)>;

    // Starts playing the request from its start (its outputs are set here);
    // a running playback is stopped first. held: the first frame is shown and
    // the playback waits, paused, for resume(). False, with failed() emitted,
    // when there is nothing to play.
    bool start(OnePassPreviewRequest request, bool held = false);
    // The same, with the request made on the worker thread; position_ms()
    // reports start_ms until the request is made.
    bool start(Prepare prepare, qint64 start_ms, bool held = false);
    void stop();
    void pause();
    void resume();
    void set_volume(double volume);  // 0 to 1

    bool is_active() const { return feed_ != nullptr; }
    bool is_paused() const { return paused_; }
    bool has_sound() const { return sink_ != nullptr; }
    qint64 position_ms() const;
    qint64 duration_ms() const { return duration_ms_; }
    qint64 frames_shown() const { return shown_; }
    qint64 frames_dropped() const { return dropped_; }
    // The running ffmpeg's process id; 0 before it runs and after.
    qint64 process_id() const;
    // The request being played, once made (null before and after).
    const OnePassPreviewRequest* request() const { return prepared_ ? &request_ : nullptr; }

signals:
    void frame_ready(const QImage& frame);
    void position_changed(qint64 ms);
    void duration_changed(qint64 ms);
    void ended();
    void failed(const QString& message);

private:
    void tick();
    void feed_sound();
    qint64 clock_ms() const;
    void finish(const QString& error);
    bool take_prepared();

    std::shared_ptr<WholeVideoFeed> feed_;
    std::unique_ptr<QThread> worker_;
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<QFile> sound_file_;
    std::unique_ptr<QAudioSink> sink_;
    std::unique_ptr<QElapsedTimer> wall_;
    QIODevice* sink_device_ = nullptr;  // where the sound is pushed; owned by sink_
    QTimer* timer_ = nullptr;
    QString sound_path_;
    OnePassPreviewRequest request_;
    bool prepared_ = false;
    bool held_ = false;         // show the first frame, then wait paused
    qint64 start_ms_ = 0;       // the position reported until the request is made
    double rate_ = 24.0;
    qint64 first_frame_ = 0;
    qint64 duration_ms_ = 0;
    qint64 next_frame_ = 0;   // the index (from the first) of the next frame to show
    qint64 shown_ = 0;
    qint64 dropped_ = 0;
    qint64 wall_paused_ms_ = 0;  // the wall clock's time at the pause
    qint64 last_position_ = -1;
    double volume_ = 1.0;
    bool started_clock_ = false;
    bool paused_ = false;
};

}  // namespace qw
