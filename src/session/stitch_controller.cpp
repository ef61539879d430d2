#include "session/stitch_controller.h"

#include "project/queue_entry.h"
#include "session/project_session.h"
#include "session/queue_model.h"
#include "shell/log.h"
#include "stitch/output_file.h"
#include "stitch/stitch_commands.h"
#include "stitch/stitch_worker.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryFile>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace qw {

// Everything a render reads, as the worker sees it: the clip plan (not the
// records, whose probed frame rates and unknown keys draw nothing) and the
// request's run-wide settings. A setting added to the request is compared
// with the others without a word here.
struct StitchRenderInput {
    std::vector<StitchClip> clips;
    StitchRequest settings;  // without the records and the output file
};

namespace {

using RenderInput = StitchRenderInput;

RenderInput render_input(const StitchRequest& request) {
    RenderInput input{build_clip_plan(request.entries), request};
    input.settings.entries.clear();
    input.settings.output_file.clear();
    // Without a soundtrack the mix mixes nothing.
    if (!input.settings.soundtrack) input.settings.soundtrack_mix = {};
    return input;
}

// The render made from `made` is the render `now` would make. A video whose
// length was not known when it was made was measured by the worker itself, so
// the length a probe has written in since changes nothing.
bool same_render(const RenderInput& made, const RenderInput& now) {
    if (made.clips.size() != now.clips.size() || !(made.settings == now.settings)) return false;
    for (size_t i = 0; i < made.clips.size(); ++i) {
        StitchClip probed_since = now.clips[i];
        const StitchClip& before = made.clips[i];
        if (!before.duration && before.type == QLatin1String("video")) probed_since.duration.reset();
        if (!(before == probed_since)) return false;
    }
    return true;
}

QString records_text(const QList<QueueEntry>& entries) {
    QJsonArray list;
    for (const QueueEntry& entry : entries) list.append(QJsonValue::fromVariant(queue_entry_data(entry)));
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

}  // namespace

StitchController::StitchController(ProjectSession& session, ActivityGate& gate, QObject* parent)
    : QObject(parent), session_(session), gate_(gate) {
    connect(&session_, &ProjectSession::contents_changed, this, [this] {
        recheck_out_of_date();
        announce(false);
    });
}

StitchController::~StitchController() {
    // The worker must end before its thread object (a child) goes; its stop
    // ends the running ffmpeg within one wait slice.
    // (A result may have been settled already while its worker still cleans
    // up, and a new stitch started meanwhile: every one is waited for.)
    for (StitchWorker* stitch : findChildren<StitchWorker*>(QString(), Qt::FindDirectChildrenOnly)) {
        stitch->stop();
        stitch->wait();
    }
    running_ = false;
    token_.release();
    remove_temporary_files();
}

// ---- Running ----

bool StitchController::start(const StitchOptions& options, QString* error) {
    if (running_ || !gate_.is_idle()) {
        if (error) *error = gate_.refusal(QStringLiteral("Stitch Media"));
        return false;
    }
    // The name carries this process's id: a later start cleans it up if this process dies.
    QTemporaryFile temp(owned_temp_template(QStringLiteral("stitched_temp_"), QStringLiteral(".mp4")));
    temp.setAutoRemove(false);
    if (!temp.open()) {
        log_exception(LogLevel::Error, QStringLiteral("Failed to create temporary file for stitching"),
                      std::make_exception_ptr(std::runtime_error(temp.errorString().toStdString())));
        if (error) *error = temp.errorString();
        return false;
    }
    const QString output = QFileInfo(temp.fileName()).absoluteFilePath();
    temp.close();

    // The last result is kept until this stitch succeeds: a cancel or a
    // failure of the same contents gives it back.
    remove_owned(kept_file_, "Could not remove old temp stitched file %s: %s");
    kept_file_ = temp_file_;
    temp_file_ = output;
    log_info("Stitching videos triggered to temp file. Files list: %s, output path: %s",
             records_text(session_.queue().entries()), output);

    StitchRequest request = stitch_request_for(session_.contents(), output);
    request.even_loudness = options.even_loudness;
    running_input_ = std::make_unique<StitchRenderInput>(render_input(request));
    running_ = true;
    token_ = gate_.begin(Activity::Stitching);

    auto* stitch = new StitchWorker(std::move(request), this);
    stitch->setObjectName(QStringLiteral("worker"));
    stitch->set_fast_stitch(options.fast_stitch);
    // Only this run's reports count: one given up by stop_and_wait may still
    // have a report on its way when the next run starts.
    const quint64 run = ++run_;
    connect(stitch, &StitchWorker::stitch_ended, this, [this, run](StitchOutcome outcome, const QString& message) {
        if (run == run_ && running_) on_worker_ended(outcome, message);
    });
    connect(stitch, &StitchWorker::progress, this, [this, run](int percent) {
        if (run != run_ || !running_) return;
        emit progress(percent);
        progress_text_.set_percent(percent);
        announce_step();
    });
    connect(stitch, &StitchWorker::step_changed, this, [this, run](const QString& step) {
        if (run != run_ || !running_) return;
        progress_text_.set_step(step);
        announce_step();
    });
    progress_text_.start();
    step_text_.clear();
    connect(stitch, &QThread::finished, stitch, &QObject::deleteLater);
    worker_ = stitch;
    worker_created_ = true;
    stitch->start();
    announce(true);
    return true;
}

bool StitchController::is_running() const { return running_; }

QString StitchController::step_text() const { return running_ ? step_text_ : QString(); }

QString StitchController::status_text() const {
    const QString step = step_text();
    return QStringLiteral("Stitching media... ") + (step.isEmpty() ? QStringLiteral("Please wait.") : step);
}

void StitchController::announce_step() {
    const QString now = progress_text_.text();
    if (now == step_text_) return;
    step_text_ = now;
    emit step_changed(now);
}

StitchWorker* StitchController::worker() const { return worker_.data(); }

void StitchController::cancel() {
    if (!running_ || !worker_ || !worker_->isRunning()) return;
    log_info("User requested cancellation of video stitching.");
    gate_.set_cancelling(true);
    worker_->stop();
}

bool StitchController::stop_and_wait(int wait_ms) {
    // A worker whose result has arrived may still be cleaning up: waited for too.
    if (StitchWorker* stitch = worker_; stitch && stitch->isRunning()) {
        if (running_) unwanted_ = true;
        stitch->stop();
        stitch->quit();
        const QDeadlineTimer deadline =
            wait_ms < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(wait_ms);
        if (!stitch->wait(deadline)) {
            // Never terminated: a thread killed inside ffmpeg's runner would
            // leave its child and its locks behind. It ends by itself, and
            // its result is settled quietly when it arrives.
            log_warning("Thread did not stop cleanly within %sms; it ends by itself", wait_ms);
            return false;
        }
    }
    if (!running_) return true;
    running_ = false;
    unwanted_ = false;
    settle(false);
    token_.release();
    return true;
}

void StitchController::on_worker_ended(JobOutcome outcome, const QString& message) {
    running_ = false;
    settle(outcome == JobOutcome::Succeeded);
    token_.release();
    if (std::exchange(unwanted_, false)) return;
    emit finished(JobResult{outcome, message});
}

void StitchController::settle(bool success) {
    if (success) {
        remove_owned(kept_file_, "Could not remove old temp stitched file %s: %s");  // the new result replaces it
        result_input_ = std::move(running_input_);
        output_file_ = temp_file_;
        saved_ = false;
    } else {
        // Empty or half written: nothing anyone should save or play.
        remove_owned(temp_file_, "Could not remove old temp stitched file %s: %s");
        if (result_input_ && running_input_ && same_render(*result_input_, *running_input_)) {
            // The last result was made from these very contents: it stays.
            temp_file_ = std::exchange(kept_file_, QString());
        } else {
            // The contents have changed since the last result: it is not theirs.
            remove_owned(kept_file_, "Could not remove old temp stitched file %s: %s");
            result_input_.reset();
            output_file_.clear();  // a saved copy is the user's: forgotten, never removed
            saved_ = false;
        }
    }
    running_input_.reset();
    // Probe results may have changed the contents while it ran.
    recheck_out_of_date();
    announce(true);
}

// ---- The result ----

StitchResultState StitchController::state() const {
    if (running_) return kept_file_.isEmpty() ? StitchResultState::None : StitchResultState::Kept;
    if (temp_file_.isEmpty()) return StitchResultState::None;
    if (out_of_date_) return StitchResultState::OutOfDate;
    return saved_ ? StitchResultState::Saved : StitchResultState::Temporary;
}

QString StitchController::result_file() const { return running_ ? kept_file_ : temp_file_; }

bool StitchController::has_unsaved_result() const {
    const QString file = result_file();
    return !file.isEmpty() && !saved_ && QFileInfo::exists(file);
}

void StitchController::take_result(const QString& file) {
    QString& slot = running_ ? kept_file_ : temp_file_;
    if (slot != file) remove_owned(slot, "Could not remove old temp stitched file %s: %s");
    slot = file;
    output_file_ = file;
    saved_ = false;
    result_input_ = std::make_unique<StitchRenderInput>(render_input(stitch_request_for(session_.contents(), file)));
    recheck_out_of_date();
    announce(true);
}

bool StitchController::forget_result() {
    const bool had_result = !output_file_.isEmpty() || !kept_file_.isEmpty() || (!running_ && !temp_file_.isEmpty());
    remove_owned(kept_file_, "Could not remove old temp stitched file %s: %s");
    result_input_.reset();
    output_file_.clear();  // a saved copy is the user's: forgotten, never removed
    saved_ = false;
    out_of_date_ = false;
    // While a stitch runs the temporary file is its output.
    if (!running_) remove_owned(temp_file_, "Could not remove old temp stitched file %s: %s");
    announce(true);
    return had_result;
}

bool StitchController::save_copy(const QString& target, QString* error) {
    const QString source = result_file();
    if (source.isEmpty() || !QFileInfo::exists(source)) {
        if (error) *error = QStringLiteral("There is no stitched video to save.");
        return false;
    }
    if (!atomic_copy_file(source, target, error)) return false;
    output_file_ = target;
    saved_ = true;
    announce(true);
    return true;
}

QString StitchController::keep_copy(const QString& folder, const QString& name, QString* error) {
    if (!QDir().mkpath(folder)) {
        if (error) *error = QStringLiteral("Could not create the folder %1").arg(QDir::toNativeSeparators(folder));
        return {};
    }
    const QFileInfo named(name);
    const QString base = named.completeBaseName();
    const QString suffix = named.suffix().isEmpty() ? QString() : QLatin1Char('.') + named.suffix();
    QString target = QDir(folder).filePath(name);
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = QDir(folder).filePath(QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix));
    return save_copy(target, error) ? target : QString();
}

void StitchController::remove_temporary_files() {
    const bool had_result = has_result();
    remove_owned(kept_file_, "Could not remove temporary stitched file %s: %s");
    if (running_) {
        // The worker still writes it: removed now, and once more when it has ended.
        QString file = temp_file_;
        remove_owned(file, "Could not remove temporary stitched file %s: %s");
    } else {
        remove_owned(temp_file_, "Could not remove temporary stitched file %s: %s");
    }
    if (!saved_) output_file_.clear();
    result_input_.reset();
    saved_ = false;
    out_of_date_ = false;
    if (had_result) announce(true);
}

// ---- Bookkeeping ----

void StitchController::recheck_out_of_date() {
    bool out_of_date = false;
    if (result_input_) {
        StitchRequest now = stitch_request_for(session_.contents(), QString());
        now.even_loudness = result_input_->settings.even_loudness;  // a program option, not the document's
        out_of_date = !same_render(*result_input_, render_input(now));
    }
    out_of_date_ = out_of_date;
}

void StitchController::announce(bool files_changed) {
    if (files_changed) emit result_changed();
    const StitchResultState now = state();
    if (now == announced_) return;
    log_debug("Stitched result: %s -> %s", QString::fromLatin1(stitch_result_state_name(announced_)),
              QString::fromLatin1(stitch_result_state_name(now)));
    announced_ = now;
    emit state_changed(now);
}

void StitchController::remove_owned(QString& path, const char* failure_log) {
    const QString file = std::exchange(path, QString());
    if (file.isEmpty() || !QFileInfo::exists(file)) return;
    QFile handle(file);
    if (!handle.remove()) log_debug(failure_log, file, handle.errorString());
}

const char* stitch_result_state_name(StitchResultState state) {
    switch (state) {
    case StitchResultState::None: return "none";
    case StitchResultState::Temporary: return "temporary";
    case StitchResultState::Saved: return "saved";
    case StitchResultState::Kept: return "kept";
    case StitchResultState::OutOfDate: return "out of date";
    }
    return "none";
}

}  // namespace qw
