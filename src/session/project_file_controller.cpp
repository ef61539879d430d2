#include "session/project_file_controller.h"

#include "session/activity_gate.h"
#include "session/edit_history.h"
#include "session/project_session.h"
#include "session/queue_model.h"
#include "shell/exception_trace.h"
#include "shell/log.h"
#include "shell/text_forms.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

namespace qw {

namespace {

// A save that runs longer than this shows its progress.
constexpr qint64 SHOW_PROGRESS_AFTER_MS = 500;
constexpr int POLL_MS = 100;

// Thrown on the saving thread when the save was left behind.
struct SaveLeftBehind {};
// Thrown on the saving thread when the project file is not the one this window knows.
struct ProjectChangedOnDisk {};

int upright(int degrees) { return ((degrees % 360) + 360) % 360; }

// Whether path is a file of the folder (which exists).
bool in_folder(const QString& path, const QString& folder) {
    const QString dir = QFileInfo(path).absoluteDir().canonicalPath();
    return !dir.isEmpty() && dir == QFileInfo(folder).canonicalFilePath();
}

// The file an entry names, "" when it is no record or names none (as a save reads it).
QString record_path(const QueueEntry& entry) {
    return entry.kind == QueueEntry::Kind::BareText ? QString() : entry.path.value_or(QString());
}

QString error_text(const std::exception_ptr& error) {
    const QString text = exception_text(error);
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

}  // namespace

// ---- Fingerprints ----

DiskFingerprint DiskFingerprint::of(const QByteArray& bytes, const QDateTime& modified) {
    return {bytes.size(), modified, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)};
}

DiskFingerprint DiskFingerprint::of_file(const QString& path) {
    try {
        const QByteArray bytes = read_project_bytes(path);
        return of(bytes, QFileInfo(path).lastModified());
    } catch (const std::exception&) {
        return {};
    }
}

// ---- The jobs ----

// A save: what it was given when it started (read-only afterwards), what it
// tells while it runs (atomics and a locked text), and its result (read once
// its thread has finished).
struct ProjectFileController::SaveJob {
    QString project_file;
    QList<QueueEntry> entries;       // every queue entry, bare texts included
    ProjectContents settings;        // the settings; media_items empty
    QStringList history_paths;       // the files the undo history's states show
    std::optional<DiskFingerprint> expected;  // the file as this window knows it, when checked
    int history_index = 0;
    ProjectContents contents_before;  // the session's contents when it started
    CancelToken cancel;
    QElapsedTimer clock;

    std::atomic<qint64> done{0}, total{0};
    std::atomic<int> heartbeat{0};
    mutable QMutex mutex;
    QString touching;  // guarded by mutex: the file the save works on
    QString source;    // guarded by mutex: the file being copied

    JobResult result;
    ProjectSaveDetails details;
    QList<AssetRow> rows;
    QString audio_source;
    DiskFingerprint written;

    // The controller's view (GUI thread).
    int seen_heartbeat = -1;
    qint64 last_change_ms = 0;
    qint64 last_shown_ms = -1000;

    void run();
    void beat(const QString& path) {
        {
            const QMutexLocker lock(&mutex);
            touching = path;
        }
        heartbeat.fetch_add(1);
        if (cancel.is_cancelled()) throw SaveLeftBehind{};
    }
    QList<AssetRow> history_rows(const QList<AssetRow>& rows, const QString& audio) const;
    ProjectContents contents_for(const AssetSaveResult& placed) const;
};

struct ProjectFileController::LoadJob {
    QString project_file;
    bool own_lock = false;  // this window holds the project's lock
    JobResult result;
    ProjectLoadDetails details;

    void run();
};

// A save and the undo history: the files only the history shows that a save
// of the project would overwrite or prune are kept as extra rows (under new
// names, pruned by a later save once nothing needs them).
QList<AssetRow> ProjectFileController::SaveJob::history_rows(const QList<AssetRow>& rows, const QString& audio) const {
    const ProjectNames names = project_names(project_file);
    // Every file the save may prune, whatever its name (one saved as
    // "P_005_2.jpg" beside the user's own "P_005.jpg" too).
    const QStringList written_list = project_written_files(project_file);
    const QSet<QString> written_set(written_list.cbegin(), written_list.cend());
    QSet<QString> taken{audio};
    for (const AssetRow& row : rows) taken.insert(row.source);
    QList<AssetRow> extra;
    for (const QString& path : history_paths) {
        if (path.isEmpty() || taken.contains(path)) continue;
        taken.insert(path);
        if (!in_folder(path, names.assets_folder) || !QFileInfo(path).isFile() ||
            !written_set.contains(QFileInfo(path).fileName()))
            continue;
        extra << AssetRow{int(entries.size() + extra.size()), path, false, 0, {}};
    }
    return extra;
}

// The records a save writes, with the paths of the assets where it placed them.
ProjectContents ProjectFileController::SaveJob::contents_for(const AssetSaveResult& result) const {
    QHash<int, const PlacedAsset*> placed_by_row;
    for (const PlacedAsset& p : result.placed) placed_by_row.insert(p.row, &p);
    ProjectContents contents = settings;
    contents.media_items.clear();
    for (int i = 0; i < entries.size(); ++i) {
        QueueEntry entry = entries[i];
        if (entry.kind == QueueEntry::Kind::BareText) continue;
        if (const PlacedAsset* placed = placed_by_row.value(i)) {
            move_entry_to(entry, placed->relative_path);
            if (placed->turned) entry.rotation = 0;
        }
        contents.media_items << entry;
    }
    // A soundtrack whose file is missing keeps its path, so the next save can copy it.
    if (result.audio) contents.audio_track.path = result.audio->relative_path;
    return contents;
}

void ProjectFileController::SaveJob::run() {
    try {
        beat(project_file);
        if (expected && !DiskFingerprint::of_file(project_file).same_bytes(*expected)) throw ProjectChangedOnDisk{};

        ProjectSaveRequest request;
        request.project_file = project_file;
        for (int i = 0; i < entries.size(); ++i) {
            const QueueEntry& entry = entries[i];
            if (entry.kind == QueueEntry::Kind::BareText) continue;
            // A marker has no file to look for.
            if (entry.kind == QueueEntry::Kind::Transition && !entry.path) continue;
            const QString path = entry.path.value_or(QString());
            if (!path.isEmpty() && QFileInfo(path).isFile()) {
                rows << AssetRow{i, path, entry.kind == QueueEntry::Kind::Image, entry.rotation,
                                 entry.source_name.value_or(QString())};
            } else {
                log_warning("File not found on disk or invalid: %s", path);
                if (!path.isEmpty()) {
                    details.missing << path;
                    request.reserved_paths << path;
                }
            }
        }
        audio_source = settings.audio_track.path;
        if (!audio_source.isEmpty() && !QFileInfo(audio_source).isFile()) {
            log_warning("File not found on disk or invalid: %s", audio_source);
            details.missing << audio_source;
            request.reserved_paths << audio_source;
            audio_source.clear();
        }
        rows += history_rows(rows, audio_source);
        request.rows = rows;
        request.audio_source = audio_source;
        SaveHooks hooks;
        hooks.touching = [this](const QString& path) { beat(path); };
        hooks.before_commit = [this] {
            beat(project_file);
            // Checked again at the last moment: another window may have saved meanwhile.
            if (expected && !DiskFingerprint::of_file(project_file).same_bytes(*expected)) throw ProjectChangedOnDisk{};
        };
        QByteArray bytes;
        const AssetSaveResult saved = save_project_with_assets(
            request,
            [&](const AssetSaveResult& placed) {
                bytes = serialize_project(contents_for(placed), platform_line_end());
                return bytes;
            },
            [this](qint64 copied, qint64 all, const QString& file) {
                {
                    const QMutexLocker lock(&mutex);
                    source = file;
                    touching = file;
                }
                done = copied;
                total = all;
                heartbeat.fetch_add(1);
                if (cancel.is_cancelled()) throw SaveLeftBehind{};
            },
            hooks);
        details.assets = saved;
        written = DiskFingerprint::of(bytes, QFileInfo(project_file).lastModified());
        log_info("Saved %s: %s files copied (%s bytes), %s linked, %s already in place, %s pruned",
                 QFileInfo(project_file).fileName(), saved.files_copied, saved.bytes_copied, saved.files_linked,
                 saved.files_in_place, saved.pruned.size());
        result = JobResult::succeeded();
    } catch (const SaveLeftBehind&) {
        log_info("A save of %s that was left behind has stopped; nothing of it was kept", project_file);
        result = JobResult::cancelled();
    } catch (const ProjectChangedOnDisk&) {
        log_warning("Not saving %s: the file was changed on disk since this window read or saved it", project_file);
        details.changed_on_disk = true;
        result = JobResult::failed(QStringLiteral("%1 was changed on disk").arg(QDir::toNativeSeparators(project_file)));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        const QString text = error_text(error);
        log_exception(LogLevel::Error, QStringLiteral("Failed to save project file: %1").arg(text), error);
        result = JobResult::failed(text);
    }
}

void ProjectFileController::LoadJob::run() {
    try {
        // A save of this project that was cut short is finished (or undone)
        // first, so that every entry shows its own file.
        const QFileInfo info(project_file);
        if (info.isFile()) recover_interrupted_saves(project_file);
        const QByteArray bytes = read_project_bytes(project_file);
        details.document = parse_project(bytes, info.absolutePath());
        name_entries_from_record(details.document.media_items, project_file);
        details.fingerprint = DiskFingerprint::of(bytes, QFileInfo(project_file).lastModified());
        if (!own_lock) {
            QLockFile probe(lock_file_path(project_file));
            probe.setStaleLockTime(0);  // stale only when its process has ended
            if (probe.tryLock(0)) {
                probe.unlock();
            } else if (probe.error() == QLockFile::LockFailedError) {
                qint64 pid = 0;
                QString host, app;
                if (probe.getLockInfo(&pid, &host, &app))
                    details.open_elsewhere = QStringLiteral("process %1 on %2").arg(pid).arg(host);
            }
        }
        result = JobResult::succeeded();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        const QString text = error_text(error);
        log_exception(LogLevel::Error, QStringLiteral("Failed to load project file: %1").arg(text), error);
        result = JobResult::failed(text);
    }
}

// ---- The controller ----

ProjectFileController::ProjectFileController(ProjectSession& session, ActivityGate& gate, QObject* parent)
    : QObject(parent), session_(session), gate_(gate), poll_(new QTimer(this)), left_behind_(std::make_shared<int>(0)) {
    qRegisterMetaType<JobResult>();
    qRegisterMetaType<ProjectSaveDetails>();
    qRegisterMetaType<ProjectLoadDetails>();
    poll_->setInterval(POLL_MS);
    connect(poll_, &QTimer::timeout, this, &ProjectFileController::poll_save);
}

ProjectFileController::~ProjectFileController() {
    // A running save is joined: it owns the project's files until its end.
    for (QThread* thread : {save_thread_, load_thread_}) {
        if (!thread) continue;
        disconnect(thread, nullptr, this, nullptr);
        thread->wait();
        delete thread;
    }
    save_thread_ = load_thread_ = nullptr;
}

QString ProjectFileController::lock_file_path(const QString& project_file) {
    const QFileInfo info(project_file);
    return info.absoluteDir().filePath(QStringLiteral(".%1.lock").arg(info.fileName()));
}

bool ProjectFileController::holds_lock_of(const QString& project_file) const {
    return lock_ && !lock_project_.isEmpty() && QFileInfo(lock_project_).absoluteFilePath() == QFileInfo(project_file).absoluteFilePath();
}

bool ProjectFileController::is_saving() const { return save_thread_ != nullptr; }

int ProjectFileController::saves_left_behind() const { return *left_behind_; }

bool ProjectFileController::start_save(const QString& file_path, DiskCheck check) {
    if (!gate_.is_idle()) return false;
    saving_ = gate_.begin(Activity::Saving);
    auto job = std::make_shared<SaveJob>();
    job->project_file = file_path;
    job->entries = session_.queue().entries();
    job->settings = session_.contents();
    job->settings.media_items.clear();
    job->contents_before = session_.contents();
    job->history_index = session_.history().stack()->index();
    session_.history().visit([&](const SessionState& state) {
        for (const QueueEntry& entry : state.contents.media_items) job->history_paths << record_path(entry);
        job->history_paths << state.contents.audio_track.path;
    });
    job->history_paths.removeDuplicates();
    if (check == DiskCheck::Check && disk_state_.known() &&
        QFileInfo(disk_state_path_).absoluteFilePath() == QFileInfo(file_path).absoluteFilePath())
        job->expected = disk_state_;
    job->clock.start();

    save_ = job;
    stalled_ = false;
    save_thread_ = QThread::create([job] { job->run(); });
    save_thread_->setObjectName(QStringLiteral("project_save"));
    connect(save_thread_, &QThread::finished, this, &ProjectFileController::on_save_thread_finished);
    save_thread_->start();
    poll_->start();
    return true;
}

void ProjectFileController::poll_save() {
    if (!save_) return;
    SaveJob& job = *save_;
    const qint64 now = job.clock.elapsed();
    const int beat = job.heartbeat.load();
    if (beat != job.seen_heartbeat) {
        job.seen_heartbeat = beat;
        job.last_change_ms = now;
        if (stalled_) {
            stalled_ = false;
            emit save_stalled_changed(false);
        }
        if (now > SHOW_PROGRESS_AFTER_MS && now - job.last_shown_ms >= POLL_MS) {
            job.last_shown_ms = now;
            QString source;
            {
                const QMutexLocker lock(&job.mutex);
                source = job.source;
            }
            if (!source.isEmpty()) emit save_progress(job.done.load(), job.total.load(), source);
        }
    } else if (!stalled_ && now - job.last_change_ms >= stall_after_ms_) {
        stalled_ = true;
        log_warning("The save of %s has made no progress for %s ms; it waits on %s", job.project_file,
                    now - job.last_change_ms, stalled_folder());
        emit save_stalled_changed(true);
    }
}

QString ProjectFileController::stalled_folder() const {
    if (!save_) return {};
    QString path;
    {
        const QMutexLocker lock(&save_->mutex);
        path = save_->touching;
    }
    if (path.isEmpty()) path = save_->project_file;
    return QDir::toNativeSeparators(QFileInfo(path).absolutePath());
}

bool ProjectFileController::cancel_save() {
    if (!save_ || !stalled_ || !save_thread_) return false;
    log_warning("Leaving the stalled save of %s behind; it stops once %s answers", save_->project_file,
                stalled_folder());
    const std::shared_ptr<SaveJob> job = std::move(save_);
    job->cancel.cancel();
    // The thread is no longer the window's: it deletes itself once it ends,
    // and is never waited for (see the class comment).
    QThread* thread = std::exchange(save_thread_, nullptr);
    disconnect(thread, nullptr, this, nullptr);
    ++*left_behind_;
    const std::shared_ptr<int> count = left_behind_;
    connect(thread, &QThread::finished, thread, [thread, count] {
        --*count;
        thread->deleteLater();
    });
    poll_->stop();
    stalled_ = false;
    emit save_stalled_changed(false);
    ProjectSaveDetails details;
    details.project_file = job->project_file;
    end_save(JobResult::cancelled(QStringLiteral("The save was stopped: %1 did not answer.")
                                       .arg(QDir::toNativeSeparators(QFileInfo(job->project_file).absolutePath()))),
             details);
    return true;
}

void ProjectFileController::on_save_thread_finished() {
    if (!save_thread_) return;
    save_thread_->wait();
    delete std::exchange(save_thread_, nullptr);
    poll_->stop();
    const std::shared_ptr<SaveJob> job = std::move(save_);
    if (stalled_) {
        stalled_ = false;
        emit save_stalled_changed(false);
    }
    job->details.project_file = job->project_file;
    if (job->result.ok()) apply_saved(*job);
    end_save(job->result, job->details);
}

void ProjectFileController::end_save(const JobResult& result, const ProjectSaveDetails& details) {
    saving_.release();
    emit save_finished(result, details);
    const QList<std::function<void()>> actions = std::exchange(after_save_, {});
    for (const auto& action : actions) action();
}

void ProjectFileController::after_save(std::function<void()> action) {
    if (!is_saving()) {
        action();
        return;
    }
    after_save_.append(std::move(action));
}

void ProjectFileController::apply_saved(const SaveJob& job) {
    // Still what was written? (Probe results and edits made meanwhile are not in the file.)
    const bool unchanged =
        session_.history().stack()->index() == job.history_index && session_.contents() == job.contents_before;

    // The file is written: the entries now point at their assets. Each record
    // is taken as it is now, so a probe result that came in meanwhile stays.
    QueueModel& queue = session_.queue();
    for (const PlacedAsset& placed : job.details.assets.placed) {
        const int i = placed.row;
        if (i < 0 || i >= queue.count() || i >= job.entries.size()) continue;
        if (queue.at(i).kind == QueueEntry::Kind::BareText || record_path(queue.at(i)) != record_path(job.entries[i]))
            continue;
        QueueEntry own = queue.at(i);
        move_entry_to(own, QDir::toNativeSeparators(placed.asset_path));
        if (placed.turned) own.rotation = 0;
        queue.replace(i, own);
    }
    if (job.details.assets.audio && session_.audio_track().path == job.audio_source) {
        AudioTrackSettings track = session_.audio_track();
        track.path = QDir::toNativeSeparators(job.details.assets.audio->asset_path);
        session_.adjust_audio_track(track, false);
    }

    // Every state of the history is pointed at where its files went.
    struct Placement {
        QString asset;  // native separators, as the entries show it
        int turned_by;  // degrees now in the pixels
    };
    struct Source {
        QList<Placement> placements;
        bool inside = false;  // in the assets folder: its old contents are only at a placement now
    };
    QHash<int, const AssetRow*> row_by_number;
    for (const AssetRow& row : job.rows) row_by_number.insert(row.row, &row);
    const QString assets = project_names(job.project_file).assets_folder;
    QHash<QString, Source> sources;
    for (const PlacedAsset& placed : job.details.assets.placed)
        if (const AssetRow* row = row_by_number.value(placed.row))
            sources[row->source].placements.append(
                {QDir::toNativeSeparators(placed.asset_path), placed.turned ? upright(row->rotation) : 0});
    for (auto it = sources.begin(); it != sources.end(); ++it) it->inside = in_folder(it.key(), assets);
    // A file outside the assets folder is as it was: an entry moves to an asset
    // only when one shows it the same way. One inside must move.
    const auto placement = [&](const QString& path, int rotation) -> std::optional<Placement> {
        const auto found = sources.constFind(path);
        if (found == sources.cend()) return std::nullopt;
        for (const Placement& p : found->placements)
            if (p.turned_by == 0 || p.turned_by == rotation) return p;
        if (found->inside) return found->placements.first();
        return std::nullopt;
    };
    const auto move = [&](QueueEntry& entry) {
        const auto source = sources.constFind(record_path(entry));
        if (source == sources.cend()) return;
        // The rotation matters only to a picture the save turned.
        const bool turned = std::any_of(source->placements.cbegin(), source->placements.cend(),
                                        [](const Placement& p) { return p.turned_by != 0; });
        const int rotation = turned ? entry.rotation : 0;
        const std::optional<Placement> p = placement(source.key(), upright(rotation));
        if (!p) return;
        if (p->asset != source.key()) move_entry_to(entry, p->asset);
        if (p->turned_by != 0 && upright(rotation - p->turned_by) != rotation)
            entry.rotation = upright(rotation - p->turned_by);
    };
    const AssetSaveResult& result = job.details.assets;
    session_.history().patch(move, [&](SessionState& state) {
        QString& audio_path = state.contents.audio_track.path;
        if (result.audio && !job.audio_source.isEmpty() && audio_path == job.audio_source)
            audio_path = QDir::toNativeSeparators(result.audio->asset_path);
        else if (const std::optional<Placement> p = placement(audio_path, 0))
            audio_path = p->asset;
    });

    session_.set_project_path(job.project_file);
    if (unchanged) {
        session_.mark_saved();
    } else {
        log_info("The project changed while it was saved; it stays marked as unsaved");
    }
    // Saved, but not whole (files missing), or not all of it: unsaved until a save has everything.
    if (!unchanged || !job.details.missing.isEmpty()) session_.mark_unsaved();
    disk_state_ = job.written;
    disk_state_path_ = job.project_file;
    hold_lock(job.project_file);
}

bool ProjectFileController::start_load(const QString& file_path) {
    if (!gate_.is_idle()) return false;
    loading_ = gate_.begin(Activity::Loading);
    auto job = std::make_shared<LoadJob>();
    job->project_file = file_path;
    job->own_lock = holds_lock_of(file_path);
    load_ = job;
    load_thread_ = QThread::create([job] { job->run(); });
    load_thread_->setObjectName(QStringLiteral("project_load"));
    connect(load_thread_, &QThread::finished, this, &ProjectFileController::on_load_thread_finished);
    load_thread_->start();
    return true;
}

void ProjectFileController::on_load_thread_finished() {
    if (!load_thread_) return;
    load_thread_->wait();
    delete std::exchange(load_thread_, nullptr);
    const std::shared_ptr<LoadJob> job = std::move(load_);
    job->details.project_file = job->project_file;
    loading_.release();
    emit load_finished(job->result, job->details);
}

void ProjectFileController::adopt_loaded(const ProjectLoadDetails& details) {
    disk_state_ = details.fingerprint;
    disk_state_path_ = details.project_file;
    hold_lock(details.project_file);
}

void ProjectFileController::forget_project() {
    lock_.reset();  // unlocking removes the file
    lock_project_.clear();
    disk_state_ = {};
    disk_state_path_.clear();
}

void ProjectFileController::hold_lock(const QString& project_file) {
    if (holds_lock_of(project_file)) return;
    lock_.reset();
    lock_project_.clear();
    auto lock = std::make_unique<QLockFile>(lock_file_path(project_file));
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        // Another window has it (the user chose to open it anyway), or the
        // folder takes no new files: the project is used without a lock.
        log_info("Not holding the lock of %s (%s)", project_file,
                 lock->error() == QLockFile::LockFailedError ? QStringLiteral("held elsewhere")
                                                             : QStringLiteral("cannot be created"));
        return;
    }
    lock_ = std::move(lock);
    lock_project_ = project_file;
}

}  // namespace qw
