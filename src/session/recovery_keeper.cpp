#include "session/recovery_keeper.h"

#include "session/activity_gate.h"
#include "session/project_session.h"

#include "shell/exception_trace.h"
#include "shell/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QList>
#include <QLockFile>
#include <QTimer>

#include <exception>

namespace qw {

namespace {

// The write follows the last change by this much...
constexpr int WRITE_DELAY_MS = 300;
// ...but changes that keep coming are written at least this often.
constexpr qint64 LONGEST_WAIT_MS = 1000;

std::unique_ptr<QLockFile> slot_lock(const QString& copy_path) {
    auto lock = std::make_unique<QLockFile>(copy_path + QStringLiteral(".lock"));
    // Stale only when its process is gone, however old: a window may stay open for days.
    lock->setStaleLockTime(0);
    return lock;
}

// The copy a slot holds: the current one, else one marked older ("" none).
QString copy_in_slot(const QString& folder, int slot) {
    const QString path = RecoveryKeeper::slot_path(folder, slot);
    if (QFileInfo::exists(path)) return path;
    const QString older = RecoveryKeeper::older_path(path);
    return QFileInfo::exists(older) ? older : QString();
}

bool remove_if_there(const QString& path) {
    QFile file(path);
    if (!file.exists() || file.remove()) return true;
    log_warning("Could not remove the recovery file %s: %s", path, file.errorString());
    return false;
}

}  // namespace

// ---- Texts ----

QString recovery_age_text(const QDateTime& written, const QDateTime& now) {
    const qint64 minutes = written.secsTo(now) / 60;
    if (minutes < 1) return QStringLiteral("less than a minute ago");
    const auto ago = [](qint64 n, const char* one, const char* many) {
        return n == 1 ? QStringLiteral("1 %1 ago").arg(QLatin1String(one))
                      : QStringLiteral("%1 %2 ago").arg(n).arg(QLatin1String(many));
    };
    if (minutes < 60) return ago(minutes, "minute", "minutes");
    if (minutes < 24 * 60) return ago(minutes / 60, "hour", "hours");
    return ago(minutes / (24 * 60), "day", "days");
}

QString recovery_copy_description(const RecoveryCopy& copy, const QDateTime& now) {
    const QString project = copy.document.project_path.isEmpty()
                                ? QStringLiteral("an unsaved project")
                                : QStringLiteral("the project %1").arg(QDir::toNativeSeparators(copy.document.project_path));
    return QStringLiteral("from %1 (%2) of %3")
        .arg(recovery_age_text(copy.written, now), QLocale().toString(copy.written, QLocale::ShortFormat), project);
}

QString recovery_offer_text(const RecoveryCopy& copy, const QDateTime& now) {
    QString text = QStringLiteral("Restore the unsaved work %1?").arg(recovery_copy_description(copy, now));
    if (copy.older)
        text += QStringLiteral(" Changes made after that could not be kept: the copy could not be written.");
    return text;
}

// ---- The slot search ----

RecoverySlotSearch RecoverySlotSearch::start(const QString& folder) {
    RecoverySlotSearch search;
    search.folder_ = folder;
    // The paths are worked out here; the thread touches nothing else.
    QStringList paths;
    for (int slot = 0; slot < kRecoverySlots; ++slot) paths << RecoveryKeeper::slot_path(folder, slot);
    search.found_ = std::async(std::launch::async, [folder, paths] {
        Found found;
        // The first slot no other window holds is this window's for its life.
        QDir().mkpath(folder);
        for (int slot = 0; slot < paths.size(); ++slot) {
            auto lock = slot_lock(paths[slot]);
            if (lock->tryLock(0)) {
                found.slot = slot;
                found.lock = std::move(lock);
                if (slot > 0)
                    log_info("Another Quiltwick window keeps the recovery file %s; this one keeps %s", paths.first(),
                             paths[slot]);
                break;
            }
            if (lock->error() != QLockFile::LockFailedError) {
                log_warning("Cannot lock the recovery file %s; unsaved work is not kept", paths[slot]);
                return found;
            }
        }
        if (!found.lock) {
            log_warning("Every recovery file is in use by another window; unsaved work is not kept");
            return found;
        }
        // Copies left by earlier runs wait for the offer; until then nothing is written.
        for (int slot = 0; slot < paths.size() && !found.copies_left; ++slot)
            found.copies_left = !copy_in_slot(folder, slot).isEmpty();
        return found;
    });
    return search;
}

// ---- The keeper ----

RecoveryKeeper::RecoveryKeeper(ProjectSession& session, const ActivityGate& gate, RecoverySlotSearch search,
                               QObject* parent)
    : QObject(parent), session_(session), gate_(gate), folder_(search.folder()), search_(std::move(search)) {
    timer_ = new QTimer(this);
    // Found by this name from outside (the window's tests wait for it).
    timer_->setObjectName(QStringLiteral("_recovery_timer"));
    timer_->setSingleShot(true);
    timer_->setInterval(WRITE_DELAY_MS);
    connect(timer_, &QTimer::timeout, this, [this] {
        // A save or a load changes the queue while it runs: write after it.
        if (gate_.current() == Activity::Saving || gate_.current() == Activity::Loading) timer_->start();
        else write_now();
    });
    connect(&session_, &ProjectSession::contents_changed, this, &RecoveryKeeper::schedule_write);
    connect(&session_, &ProjectSession::modified_changed, this, [this](bool modified) {
        // Back at the saved state (a save, an undo, New, Open): no copy is needed.
        if (!modified) discard();
        else schedule_write();
        update_notice();
    });
}

RecoveryKeeper::RecoveryKeeper(ProjectSession& session, const ActivityGate& gate, const QString& folder,
                               QObject* parent)
    : RecoveryKeeper(session, gate, RecoverySlotSearch::start(folder), parent) {}

RecoveryKeeper::~RecoveryKeeper() {
    // The search's thread ends before its result goes.
    if (search_.valid()) search_.take();
}

QString RecoveryKeeper::slot_path(const QString& folder, int slot) {
    const QString name = slot == 0 ? QStringLiteral("recovery.quiltwick")
                                   : QStringLiteral("recovery-%1.quiltwick").arg(slot + 1);
    return QDir(folder).filePath(name);
}

QString RecoveryKeeper::older_path(const QString& copy_path) { return copy_path + QStringLiteral(".older"); }

void RecoveryKeeper::settle_recovery_slot() {
    if (!search_.valid()) return;
    RecoverySlotSearch::Found found = search_.take();
    if (!found.lock) return;  // Off: this window keeps no copy
    slot_ = found.slot;
    lock_ = std::move(found.lock);
    state_ = found.copies_left ? State::Pending : State::Live;
}

QString RecoveryKeeper::file_path() {
    settle_recovery_slot();
    return slot_path(folder_, slot_);
}

bool RecoveryKeeper::is_keeping() {
    settle_recovery_slot();
    return state_ == State::Live;
}

void RecoveryKeeper::schedule_write() {
    if (!is_keeping()) return;
    if (!timer_->isActive()) waiting_.start();
    if (waiting_.elapsed() < LONGEST_WAIT_MS) timer_->start();
}

bool RecoveryKeeper::write_now() {
    if (!is_keeping() || !session_.is_modified()) return false;
    timer_->stop();
    const QString path = file_path();
    ProjectContents contents = session_.contents();
    contents.project_path = session_.project_path();
    try {
        // Written beside it and renamed over it, every write checked: never part of a file.
        save_project_document(path, contents);
    } catch (...) {
        write_failed_now(exception_text(std::current_exception()));
        return false;
    }
    // The copy is current again: no older one beside it.
    remove_if_there(older_path(path));
    if (failing_) log_info("Unsaved work is kept in %s again", path);
    else log_debug("Unsaved work kept in %s", path);
    failing_ = false;
    failure_.clear();
    update_notice();
    return true;
}

void RecoveryKeeper::write_failed_now(const QString& reason) {
    const QString path = file_path();
    // Said once until a write works again: a full disk fails every second.
    if (!failing_) log_warning("Unsaved work is not kept for recovery: %s", reason);
    else log_debug("Unsaved work is still not kept for recovery: %s", reason);
    // The copy there holds the work as it was: kept, but marked as older, so
    // that it never passes for the current work.
    if (QFileInfo::exists(path)) {
        const QString older = older_path(path);
        remove_if_there(older);
        if (!QFile::rename(path, older)) {
            log_warning("Could not mark the recovery file %s as older; removing it", path);
            remove_if_there(path);
        }
    }
    failure_ = reason;
    if (!failing_) {
        failing_ = true;
        emit write_failed(reason);
    }
    update_notice();
}

void RecoveryKeeper::discard() {
    if (!is_keeping()) return;
    timer_->stop();
    const QString path = file_path();
    remove_if_there(path);
    remove_if_there(older_path(path));
    update_notice();
}

void RecoveryKeeper::close() {
    if (session_.is_modified()) write_now();
    else discard();
}

QString RecoveryKeeper::notice() const {
    if (!failing_ || !session_.is_modified()) return QString();
    return QStringLiteral("Unsaved changes cannot be kept for recovery (%1). Save the project, or free some disk space.")
        .arg(failure_);
}

void RecoveryKeeper::update_notice() {
    const QString now = notice();
    if (now == shown_notice_) return;
    shown_notice_ = now;
    emit notice_changed(now);
}

// ---- Start-up ----

std::vector<RecoveryCopy> RecoveryKeeper::take_copies() {
    settle_recovery_slot();
    std::vector<RecoveryCopy> copies;
    if (state_ != State::Pending) return copies;
    // Offered once: whatever the answers, this window keeps its copy from now on.
    state_ = State::Live;

    // This window's own slot first, then those of windows that are gone (a
    // slot whose lock can be taken has no window any more).
    QList<int> order{slot_};
    for (int slot = 0; slot < kRecoverySlots; ++slot)
        if (slot != slot_) order << slot;
    for (const int slot : order) {
        const QString current = slot_path(folder_, slot);
        const QString found = copy_in_slot(folder_, slot);
        if (found.isEmpty()) continue;
        RecoveryCopy copy;
        copy.slot = slot;
        if (slot != slot_) {
            copy.lock = slot_lock(current);
            if (!copy.lock->tryLock(0)) continue;  // a window that still runs
        }
        // Both there: the current one was written after the older one.
        if (found == current) remove_if_there(older_path(current));
        copy.path = found;
        copy.older = found != current;
        copy.written = QFileInfo(found).lastModified();
        try {
            copy.document = read_project_document(found);
        } catch (...) {
            copy.error = exception_text(std::current_exception());
        }
        copies.push_back(std::move(copy));
    }
    return copies;
}

void RecoveryKeeper::discard_copy(RecoveryCopy& copy) {
    log_info("Unsaved work in %s discarded", copy.path);
    remove_if_there(copy.path);
}

QString RecoveryKeeper::set_aside(RecoveryCopy& copy) {
    const QString aside = slot_path(folder_, copy.slot) + QStringLiteral(".bad");
    QFile::remove(aside);
    if (!QFile::rename(copy.path, aside)) {
        log_warning("Recovery file %s cannot be read (%s) and could not be set aside", copy.path, copy.error);
        return QString();
    }
    log_warning("Recovery file %s cannot be read (%s); set aside as %s", copy.path, copy.error, aside);
    return aside;
}

void RecoveryKeeper::adopt(RecoveryCopy& copy) {
    log_info("Restoring unsaved work from %s", copy.path);
    // This window's own current copy holds the work already.
    if (copy.path == file_path()) return;
    // Kept in this window's copy first; the one found goes only once that is
    // on disk, so a failed write leaves it for the next start.
    if (write_now()) remove_if_there(copy.path);
}

}  // namespace qw
