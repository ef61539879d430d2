// QuiltwickWindow: the recovery copy of unsaved work. Closing never asks about
// unsaved changes, so while the title carries "*" the editing state is kept in
// a project file beside the caches, and a crash, a kill or a power cut loses
// nothing. The copy refers to the sources where they are (nothing is copied)
// and names the project the work belongs to. One window at a time keeps it,
// guarded by a lock file beside it.
//
// The copy is written a little after the last change and at close; a save,
// New, Open or a close without changes removes it. At start-up a copy left by
// an earlier run is offered once ("Restore" loads it as unsaved work,
// "Discard" deletes it); one that cannot be read is set aside and the user
// told where. Each window keeps its own copy; the copies of windows that are
// gone are offered one after another until one is restored.
#include "ui/quiltwick_window.h"

#include "project/project_file.h"
#include "shell/exception_trace.h"
#include "shell/log.h"
#include "ui/dialog_provider.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLockFile>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

#include <vector>

#include <exception>

namespace qw {

namespace {

// The write follows the last change by this much...
constexpr int WRITE_DELAY_MS = 300;
// ...but changes that keep coming are written at least this often.
constexpr qint64 LONGEST_WAIT_MS = 1000;
// Windows open at once, each with a copy of its own.
constexpr int RECOVERY_SLOTS = 16;

bool is_modified(const QString& title) { return title.endsWith(QLatin1Char('*')); }

// Moves a file that cannot be read out of the way as "<name>.bad", replacing
// one set aside earlier. Returns the new path, or "" when it could not be moved.
QString set_aside(const QString& path) {
    const QString aside = path + QStringLiteral(".bad");
    QFile::remove(aside);
    return QFile::rename(path, aside) ? aside : QString();
}

}  // namespace

QString QuiltwickWindow::recovery_slot_path(int slot) const {
    const QString name = slot == 0 ? QStringLiteral("recovery.quiltwick")
                                   : QStringLiteral("recovery-%1.quiltwick").arg(slot + 1);
    return QDir(QFileInfo(folders.cache).absolutePath()).filePath(name);
}

QString QuiltwickWindow::recovery_file_path() const {
    // Settled by every recovery step before it asks.
    return recovery_slot_path(_recovery_slot);
}

void QuiltwickWindow::start_recovery_lock() {
    // The paths are worked out here; the thread touches nothing of the window.
    QStringList slot_paths;
    for (int slot = 0; slot < RECOVERY_SLOTS; ++slot) slot_paths << recovery_slot_path(slot);
    _recovery_slot_search = std::async(std::launch::async, [slot_paths] {
        RecoverySlot found;
        // The first slot no other window holds is this window's for its life.
        QDir().mkpath(QFileInfo(slot_paths.first()).absolutePath());
        for (int slot = 0; slot < slot_paths.size(); ++slot) {
            auto lock = std::make_unique<QLockFile>(slot_paths[slot] + QStringLiteral(".lock"));
            // Stale only when its process is gone, however old: a window may stay open for days.
            lock->setStaleLockTime(0);
            if (lock->tryLock(0)) {
                found.slot = slot;
                found.lock = std::move(lock);
                if (slot > 0) log_info("Another Quiltwick window keeps the recovery file %s; this one keeps %s",
                                       slot_paths.first(), slot_paths[slot]);
                break;
            }
            if (lock->error() != QLockFile::LockFailedError) {
                log_warning("Cannot lock the recovery file %s; unsaved work is not kept", slot_paths[slot]);
                return found;
            }
        }
        if (!found.lock) {
            log_warning("Every recovery file is in use by another window; unsaved work is not kept");
            return found;
        }
        // Copies left by earlier runs wait for offer_recovery; until then nothing is written.
        for (const QString& path : slot_paths) found.copies_left = found.copies_left || QFileInfo::exists(path);
        return found;
    });
}

void QuiltwickWindow::init_recovery() {
    _recovery_timer = new QTimer(this);
    _recovery_timer->setSingleShot(true);
    _recovery_timer->setInterval(WRITE_DELAY_MS);
    connect(_recovery_timer, &QTimer::timeout, this, [this] {
        // A save or a load changes the queue while it runs: write after it.
        if (_busy == BusyMode::Saving || _busy == BusyMode::Loading) _recovery_timer->start();
        else write_recovery_file();
    });
}

void QuiltwickWindow::settle_recovery_slot() {
    if (!_recovery_slot_search.valid()) return;
    RecoverySlot found = _recovery_slot_search.get();
    if (!found.lock) return;  // Off: this window keeps no copy
    _recovery_slot = found.slot;
    _recovery_lock = std::move(found.lock);
    _recovery_state = found.copies_left ? RecoveryState::Pending : RecoveryState::Live;
}

void QuiltwickWindow::schedule_recovery_write() {
    settle_recovery_slot();
    if (!_recovery_timer || _recovery_state != RecoveryState::Live) return;
    if (!_recovery_timer->isActive()) _recovery_waiting.start();
    if (_recovery_waiting.elapsed() < LONGEST_WAIT_MS) _recovery_timer->start();
}

void QuiltwickWindow::write_recovery_file() {
    settle_recovery_slot();
    if (_recovery_state != RecoveryState::Live || !is_modified(windowTitle())) return;
    _recovery_timer->stop();
    const QString path = recovery_file_path();
    ProjectContents contents = project_contents();
    contents.project_path = current_project_path;
    try {
        // Written beside it and renamed over it, every write checked: never half a file.
        save_project_document(path, contents);
    } catch (...) {
        log_warning("Could not write the recovery file %s: %s", path, exception_text(std::current_exception()));
        return;
    }
    log_debug("Unsaved work kept in %s", path);
}

void QuiltwickWindow::discard_recovery_file() {
    settle_recovery_slot();
    if (_recovery_state != RecoveryState::Live) return;
    _recovery_timer->stop();
    QFile file(recovery_file_path());
    if (file.exists() && !file.remove())
        log_warning("Could not remove the recovery file %s: %s", file.fileName(), file.errorString());
}

void QuiltwickWindow::close_recovery() {
    if (is_modified(windowTitle())) write_recovery_file();
    else discard_recovery_file();
}

void QuiltwickWindow::offer_recovery() {
    settle_recovery_slot();
    if (_recovery_state != RecoveryState::Pending) return;
    // Offered once: whatever the answer, this window keeps its file from now on.
    _recovery_state = RecoveryState::Live;

    // This window's own slot first, then those of windows that are gone (a
    // slot whose lock can be taken has no window any more).
    struct Copy {
        QString path;
        std::unique_ptr<QLockFile> lock;  // held while it is offered; null for the own slot
    };
    std::vector<Copy> copies;
    if (QFileInfo::exists(recovery_file_path())) copies.push_back({recovery_file_path(), nullptr});
    for (int slot = 0; slot < RECOVERY_SLOTS; ++slot) {
        if (slot == _recovery_slot || !QFileInfo::exists(recovery_slot_path(slot))) continue;
        auto lock = std::make_unique<QLockFile>(recovery_slot_path(slot) + QStringLiteral(".lock"));
        lock->setStaleLockTime(0);
        if (lock->tryLock(0)) copies.push_back({recovery_slot_path(slot), std::move(lock)});
    }

    for (Copy& copy : copies) {
        const QString& path = copy.path;
        ProjectDocument doc;
        try {
            doc = read_project_document(path);
        } catch (...) {
            const QString reason = exception_text(std::current_exception());
            const QString aside = set_aside(path);
            if (aside.isEmpty()) {
                log_warning("Recovery file %s cannot be read (%s) and could not be set aside", path, reason);
                continue;
            }
            log_warning("Recovery file %s cannot be read (%s); set aside as %s", path, reason, aside);
            dialogs().message_box(this, DialogProvider::BoxKind::Warning, QStringLiteral("Restore Unsaved Work"),
                                  QStringLiteral("The unsaved work kept from an earlier session cannot be read (%1).\n"
                                                 "It was set aside as %2.")
                                      .arg(reason, QDir::toNativeSeparators(aside)));
            continue;
        }

        const QString when = QLocale().toString(QFileInfo(path).lastModified(), QLocale::ShortFormat);
        QMessageBox box(QMessageBox::Question, QStringLiteral("Restore Unsaved Work"),
                        QStringLiteral("Restore the unsaved work from %1?").arg(when), QMessageBox::NoButton, this);
        QPushButton* restore = box.addButton(QStringLiteral("Restore"), QMessageBox::AcceptRole);
        QPushButton* discard = box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
        box.setDefaultButton(restore);
        // Closing the box destroys nothing: only "Discard" deletes the work.
        box.setEscapeButton(restore);
        dialogs().exec_dialog(box);
        if (box.clickedButton() == discard) {
            log_info("Unsaved work in %s discarded", path);
            if (!QFile::remove(path)) log_warning("Could not remove the recovery file %s", path);
            continue;
        }
        log_info("Restoring unsaved work from %s", path);
        restore_recovered_work(doc);
        if (copy.lock) {
            // The work is this window's now, kept in its own file.
            write_recovery_file();
            QFile::remove(path);
        }
        // One restore fills the queue: copies of other windows wait for the next start.
        break;
    }
}

void QuiltwickWindow::restore_recovered_work(const ProjectDocument& doc) {
    {
        _busy = BusyMode::Loading;
        const auto done = qScopeGuard([this] {
            _busy = BusyMode::Idle;
            run_deferred_frame_rate_check();
        });
        apply_project_document(doc);
    }
    // Saving goes back to the project the work belongs to while it is there.
    current_project_path =
        !doc.project_path.isEmpty() && QFileInfo(doc.project_path).isFile() ? doc.project_path : QString();
    stop_preview_for_project();
    update_window_title();
    mark_modified();
    update_ui();
    clear_history();  // the restored work starts with nothing to undo
}

}  // namespace qw
