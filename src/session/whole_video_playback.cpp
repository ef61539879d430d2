#include "session/whole_video_playback.h"

#include "media/process.h"
#include "shell/log.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

namespace qw {

namespace {
// Frames read ahead of the clock; ffmpeg waits on the full pipe beyond them,
// unless its sound lags behind its pictures (it does at a join): then more are
// read, so that the sound the clock runs on comes, up to a few seconds' worth.
constexpr size_t kFramesAhead = 8;
constexpr double kMostSecondsAhead = 4.0;
constexpr qint64 kMostBytesAhead = 256LL * 1024 * 1024;
// How often the GUI thread looks at the clock and feeds the sound.
constexpr int kTickMs = 5;
constexpr int kBytesPerSample = 2 * kPreviewChannels;
}  // namespace

// What the worker thread and the GUI thread share.
struct WholeVideoFeed {
    std::mutex mutex;
    std::condition_variable room;  // signalled when the GUI thread takes frames
    std::deque<QImage> frames;     // in order, the next frame to show first
    bool finished = false;         // the run has ended; result (or error) holds how
    ProcessResult result;
    QString error;                 // the request could not be made
    // Set once the worker has made the request and its command.
    bool prepared = false;
    OnePassPreviewRequest request;
    OnePassPreview preview;
    std::atomic_bool cancel{false};
    std::atomic<qint64> pid{0};
};

namespace {

// The worker: makes the request, runs ffmpeg and cuts its output into frames.
void read_frames(const std::shared_ptr<WholeVideoFeed>& feed, const WholeVideoPlayback::Prepare& prepare,
                 const QString& sound_path) {
    QString error;
    std::optional<OnePassPreviewRequest> request = prepare(feed->cancel, &error);
    OnePassPreview preview;
    if (request && !feed->cancel) {
        request->video_output = QStringLiteral("pipe:1");
        request->audio_output = sound_path;
        preview = onepass_preview(*request);
        if (preview.command.isEmpty() || preview.frames <= 0) error = QStringLiteral("The queue has nothing to play.");
    }
    if (!request || feed->cancel || !error.isEmpty()) {
        std::lock_guard lock(feed->mutex);
        feed->error = feed->cancel ? QString() : (error.isEmpty() ? QStringLiteral("The queue has nothing to play.") : error);
        feed->result.cancelled = feed->cancel;
        feed->finished = true;
        return;
    }
    double rate = frame_rate_value(request->frame_rate_text);
    if (rate <= 0) rate = 24.0;
    const Canvas size = preview.size;
    const QStringList command = preview.command;
    {
        std::lock_guard lock(feed->mutex);
        feed->request = std::move(*request);
        feed->preview = preview;
        feed->prepared = true;
    }
    const qsizetype frame_bytes = qsizetype(size.width) * size.height * 4;
    const size_t most_frames =
        std::max<size_t>(kFramesAhead, size_t(std::min(kMostSecondsAhead * rate, double(kMostBytesAhead / frame_bytes))));
    qint64 frames_read = 0;
    // True while the sound written so far reaches the frame about to be queued.
    const auto sound_keeps_up = [&] {
        const qint64 sound_bytes = QFileInfo(sound_path).size();
        return sound_bytes >= qint64(frames_read / rate * kPreviewSampleRate) * kBytesPerSample;
    };
    QImage current;
    qsizetype filled = 0;
    PipedRun piped;
    piped.cancel = &feed->cancel;
    piped.on_started = [&](qint64 pid) { feed->pid = pid; };
    piped.on_output = [&](const QByteArray& chunk) {
        qsizetype at = 0;
        while (at < chunk.size() && !feed->cancel) {
            if (current.isNull()) current = QImage(size.width, size.height, QImage::Format_RGB32);
            const qsizetype n = std::min(chunk.size() - at, frame_bytes - filled);
            std::memcpy(current.bits() + filled, chunk.constData() + at, size_t(n));
            filled += n;
            at += n;
            if (filled < frame_bytes) continue;
            std::unique_lock lock(feed->mutex);
            while (!feed->cancel && (feed->frames.size() >= most_frames ||
                                     (feed->frames.size() >= kFramesAhead && sound_keeps_up())))
                feed->room.wait_for(lock, std::chrono::milliseconds(50));
            feed->frames.push_back(std::move(current));
            ++frames_read;
            current = QImage();
            filled = 0;
        }
    };
    ProcessResult result = run_piped(command, piped);
    std::lock_guard lock(feed->mutex);
    feed->result = std::move(result);
    feed->finished = true;
    feed->pid = 0;
}

QString failure_text(const ProcessResult& r) {
    if (!r.started) return QStringLiteral("The preview could not start ffmpeg: %1").arg(r.error);
    QString text = r.std_err.trimmed();
    if (text.isEmpty()) text = QStringLiteral("ffmpeg ended with code %1").arg(r.exit_code);
    return QStringLiteral("The preview stopped: %1").arg(text.split(QLatin1Char('\n')).last());
}

}  // namespace

WholeVideoPlayback::WholeVideoPlayback(QObject* parent) : QObject(parent), timer_(new QTimer(this)) {
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(kTickMs);
    connect(timer_, &QTimer::timeout, this, &WholeVideoPlayback::tick);
}

WholeVideoPlayback::~WholeVideoPlayback() { stop(); }

bool WholeVideoPlayback::start(OnePassPreviewRequest request, bool held) {
    const qint64 start_ms = qint64(request.start * 1000.0 + 0.5);
    return start(
        [request = std::move(request)](const std::atomic_bool&, QString*) { return std::optional(request); },
        start_ms, held);
}

bool WholeVideoPlayback::start(Prepare prepare, qint64 start_ms, bool held) {
    stop();
    folder_ = std::make_unique<QTemporaryDir>();
    if (!folder_->isValid()) {
        folder_.reset();
        emit failed(QStringLiteral("The preview could not create a temporary folder."));
        return false;
    }
    sound_path_ = folder_->filePath(QStringLiteral("sound.pcm"));
    prepared_ = false;
    request_ = {};
    held_ = held;
    start_ms_ = std::max<qint64>(0, start_ms);
    rate_ = 24.0;
    first_frame_ = 0;
    duration_ms_ = 0;
    next_frame_ = shown_ = dropped_ = 0;
    wall_paused_ms_ = 0;
    last_position_ = -1;
    started_clock_ = paused_ = false;

    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (!device.isNull()) {
        QAudioFormat format;
        format.setSampleRate(kPreviewSampleRate);
        format.setChannelCount(kPreviewChannels);
        format.setSampleFormat(QAudioFormat::Int16);
        if (device.isFormatSupported(format)) {
            sink_ = std::make_unique<QAudioSink>(device, format);
            sink_->setBufferSize(kPreviewSampleRate * kBytesPerSample / 5);  // 200 ms
            sink_->setVolume(volume_);
        }
    }
    if (!sink_) log_info("Whole-video preview without sound: no sound device.");

    feed_ = std::make_shared<WholeVideoFeed>();
    worker_.reset(QThread::create(read_frames, feed_, std::move(prepare), sound_path_));
    worker_->setObjectName(QStringLiteral("whole-video-preview"));
    worker_->start();
    timer_->start();
    emit position_changed(position_ms());
    return true;
}

// Takes over what the worker made once it is there; false until then.
bool WholeVideoPlayback::take_prepared() {
    if (prepared_) return true;
    OnePassPreview preview;
    {
        std::lock_guard lock(feed_->mutex);
        if (!feed_->prepared) return false;
        request_ = feed_->request;
        preview = feed_->preview;
    }
    rate_ = frame_rate_value(request_.frame_rate_text);
    if (rate_ <= 0) rate_ = 24.0;
    first_frame_ = preview.first_frame;
    duration_ms_ = qint64((preview.first_frame + preview.frames) * 1000.0 / rate_ + 0.5);
    prepared_ = true;
    emit duration_changed(duration_ms_);
    return true;
}

void WholeVideoPlayback::stop() {
    timer_->stop();
    if (feed_) {
        feed_->cancel = true;
        feed_->room.notify_all();
    }
    if (worker_) {
        worker_->wait();
        worker_.reset();
    }
    feed_.reset();
    if (sink_) {
        sink_->stop();
        sink_device_ = nullptr;
        sink_.reset();
    }
    sound_file_.reset();
    wall_.reset();
    folder_.reset();
    paused_ = false;
    held_ = false;
    prepared_ = false;
}

void WholeVideoPlayback::pause() {
    if (!feed_ || paused_) return;
    paused_ = true;
    if (sink_) sink_->suspend();
    if (wall_) {
        wall_paused_ms_ += wall_->elapsed();
        wall_.reset();
    }
}

void WholeVideoPlayback::resume() {
    if (!feed_) return;
    held_ = false;  // asked to play before the held frame came: it plays on
    if (!paused_) return;
    paused_ = false;
    if (sink_ && sink_device_) sink_->resume();
    if (started_clock_ && !sink_) {
        wall_ = std::make_unique<QElapsedTimer>();
        wall_->start();
    }
}

void WholeVideoPlayback::set_volume(double volume) {
    volume_ = std::clamp(volume, 0.0, 1.0);
    if (sink_) sink_->setVolume(volume_);
}

qint64 WholeVideoPlayback::process_id() const { return feed_ ? feed_->pid.load() : 0; }

qint64 WholeVideoPlayback::clock_ms() const {
    if (!started_clock_) return 0;
    if (sink_) return sink_->processedUSecs() / 1000;
    return wall_paused_ms_ + (wall_ ? wall_->elapsed() : 0);
}

qint64 WholeVideoPlayback::position_ms() const {
    if (!prepared_) return start_ms_;
    return std::min(duration_ms_, qint64(first_frame_ * 1000.0 / rate_ + 0.5) + clock_ms());
}

// The sound is pushed, not pulled: a device pulling from the file would take
// its end for the end of the sound while ffmpeg is still writing.
void WholeVideoPlayback::feed_sound() {
    if (!sink_ || paused_) return;
    if (!sound_file_) {
        auto file = std::make_unique<QFile>(sound_path_);
        if (!file->open(QIODevice::ReadOnly)) return;  // ffmpeg has not opened its outputs yet
        sound_file_ = std::move(file);
    }
    if (!sink_device_) {
        sink_device_ = sink_->start();
        if (!sink_device_) {
            log_warning("Whole-video preview without sound: the sound device did not start.");
            sink_.reset();
            return;
        }
    }
    qint64 room = sink_->bytesFree();
    room -= room % kBytesPerSample;
    const qint64 ready = sound_file_->size() - sound_file_->pos();
    const qint64 n = std::min(room, ready - ready % kBytesPerSample);
    if (n <= 0) return;
    const QByteArray bytes = sound_file_->read(n);
    const qint64 written = sink_device_->write(bytes);
    // What the device did not take is read again next time.
    if (written >= 0 && written < bytes.size()) sound_file_->seek(sound_file_->pos() - (bytes.size() - written));
}

void WholeVideoPlayback::tick() {
    if (!feed_ || paused_) return;
    if (!take_prepared()) {
        QString error;
        {
            std::lock_guard lock(feed_->mutex);
            if (!feed_->finished) return;
            error = feed_->error;
        }
        finish(error.isEmpty() ? QStringLiteral("The queue has nothing to play.") : error);
        return;
    }
    bool finished = false;
    bool queued = false;
    {
        std::lock_guard lock(feed_->mutex);
        finished = feed_->finished;
        queued = !feed_->frames.empty();
    }
    // Held: the first frame is shown and the clock waits for resume().
    if (held_ && !started_clock_) {
        if (!queued && !finished) return;
        held_ = false;
        QImage first;
        {
            std::lock_guard lock(feed_->mutex);
            if (!feed_->frames.empty()) {
                first = std::move(feed_->frames.front());
                feed_->frames.pop_front();
            }
        }
        if (!first.isNull()) {
            feed_->room.notify_all();
            next_frame_ = 1;
            ++shown_;
            emit frame_ready(first);
        }
        paused_ = true;
        emit position_changed(position_ms());
        return;
    }
    // The clock starts with the first frame, so that the picture is there when the sound begins.
    if (!started_clock_ && (queued || finished)) {
        started_clock_ = true;
        if (!sink_) {
            wall_ = std::make_unique<QElapsedTimer>();
            wall_->start();
        }
    }
    if (!started_clock_) return;
    feed_sound();
    if (!sink_ && !wall_) {  // the sound device gave up: go on by the wall clock from here
        wall_ = std::make_unique<QElapsedTimer>();
        wall_->start();
        wall_paused_ms_ = qint64(next_frame_ * 1000.0 / rate_);
    }

    const qint64 clock = clock_ms();
    QImage due;
    qint64 skipped = 0;
    {
        std::lock_guard lock(feed_->mutex);
        while (!feed_->frames.empty() && qint64(next_frame_ * 1000.0 / rate_) <= clock) {
            if (!due.isNull()) ++skipped;
            due = std::move(feed_->frames.front());
            feed_->frames.pop_front();
            ++next_frame_;
        }
        queued = !feed_->frames.empty();
    }
    if (!due.isNull()) {
        feed_->room.notify_all();
        dropped_ += skipped;
        ++shown_;
        emit frame_ready(due);
    }
    if (const qint64 position = position_ms(); position != last_position_) {
        last_position_ = position;
        emit position_changed(position);
    }
    if (!finished || queued) return;

    const ProcessResult& result = feed_->result;  // the worker is done with it
    if (!result.ok() && !result.cancelled) {
        finish(failure_text(result));
        return;
    }
    // The end: every frame shown, and the sound played out (or stalled).
    if (sink_ && sound_file_ && sound_file_->pos() < sound_file_->size()) return;
    const qint64 sound_ms = sound_file_ ? sound_file_->pos() * 1000 / (kPreviewSampleRate * kBytesPerSample) : 0;
    if (sink_ && sink_->state() == QAudio::ActiveState && clock < sound_ms) return;
    finish(QString());
}

void WholeVideoPlayback::finish(const QString& error) {
    const qint64 shown = shown_;
    const qint64 dropped = dropped_;
    stop();
    log_info("Whole-video preview ended: %s frames shown, %s dropped.", shown, dropped);
    if (error.isEmpty()) emit ended();
    else emit failed(error);
}

}  // namespace qw
