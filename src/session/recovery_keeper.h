#pragma once

#include "project/project_file.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <future>
#include <memory>
#include <vector>

class QTimer;

namespace qw {

class ActivityGate;
class ProjectSession;

// Windows open at once, each with a recovery copy of its own.
inline constexpr int kRecoverySlots = 16;

// A recovery copy left by an earlier run (or by a window that is gone), as the
// start-up offer shows it. Move-only: it may hold the lock of the slot it was
// found in.
struct RecoveryCopy {
    int slot = 0;
    QString path;        // the file found
    QDateTime written;   // its last write
    // The work went on after this copy was written, but later writes failed
    // (a full disk): the copy is older than the work was.
    bool older = false;
    QString error;              // why it cannot be read; "" when `document` holds it
    ProjectDocument document;   // its contents, "project_path" among them
    std::unique_ptr<QLockFile> lock;  // held while offered; null for the window's own slot

    bool readable() const { return error.isEmpty(); }
};

// "3 minutes ago", "less than a minute ago", "2 days ago": how long before
// `now` a copy was written.
QString recovery_age_text(const QDateTime& written, const QDateTime& now);
// "from 3 minutes ago (12/17/26 10:04 AM) of the project /p/trip.quiltwick",
// or "... of an unsaved project".
QString recovery_copy_description(const RecoveryCopy& copy, const QDateTime& now);
// The start-up question: "Restore the unsaved work from ... ?", saying when
// the copy is older than the work was.
QString recovery_offer_text(const RecoveryCopy& copy, const QDateTime& now);

// Searches, on another thread, the first recovery slot no other window holds
// and locks it: the lock file is synced to disk, which the first frame need
// not wait for. Move-only; handed to the RecoveryKeeper that settles it.
class RecoverySlotSearch {
public:
    struct Found {
        int slot = 0;
        std::unique_ptr<QLockFile> lock;  // null: no slot could be locked
        bool copies_left = false;         // earlier runs left copies in some slot
    };
    RecoverySlotSearch() = default;
    // Starts the search among the copies in folder (created when missing).
    static RecoverySlotSearch start(const QString& folder);

    const QString& folder() const { return folder_; }
    bool valid() const { return found_.valid(); }
    // Waits for the search to end; once only.
    Found take() { return found_.get(); }

private:
    QString folder_;
    std::future<Found> found_;
};

// The recovery copy of one window's unsaved work, without widgets. Closing
// never asks about unsaved changes, so while the session is modified its
// contents are kept in a project file beside the caches, and a crash, a kill
// or a power cut loses at most the last second of editing. The copy refers to
// the sources where they are (nothing is copied) and names the project the
// work belongs to ("project_path").
//
// Each window keeps its own slot: recovery.quiltwick for the first,
// recovery-2.quiltwick for a second one, and so on, guarded by a lock file
// beside it that is held while the keeper lives. Copies found in slots no
// window holds wait, untouched, until start-up has offered them
// (take_copies); from then on the keeper writes its copy a little after each
// change of the session (at the latest a second after the first change not
// yet written), not while a save or a load runs, and removes it when the
// session is clean (saved, undone to the saved state, new, opened).
//
// A write that fails (a full disk) never replaces the copy with part of a
// file: the copy that was there is renamed to "<copy>.older", which the next
// start offers as older than the work; write_failed is said once, and again
// only after a write has worked and another failed; notice() says it while
// the work is unsaved.
//
// Lives on the GUI thread; the session and the gate outlive it.
class RecoveryKeeper : public QObject {
    Q_OBJECT
public:
    // Copies are kept in the search's folder, from the slot it locks.
    RecoveryKeeper(ProjectSession& session, const ActivityGate& gate, RecoverySlotSearch search,
                   QObject* parent = nullptr);
    RecoveryKeeper(ProjectSession& session, const ActivityGate& gate, const QString& folder,
                   QObject* parent = nullptr);
    ~RecoveryKeeper() override;

    // A slot's copy in folder.
    static QString slot_path(const QString& folder, int slot);
    // The mark of a copy that is older than the work: "<copy>.older".
    static QString older_path(const QString& copy_path);

    // This window's copy.
    QString file_path();
    // The copy is written and removed as the session changes (not before the
    // start-up offer, nor when no slot could be locked).
    bool is_keeping();

    // Start-up, once: the copies earlier runs left, this window's own slot
    // first, then those of windows that are gone, each read (or why it could
    // not be). From then on the keeper keeps its own copy. A copy the caller
    // does not act on stays where it is for the next start.
    std::vector<RecoveryCopy> take_copies();
    // "Discard": the copy is removed.
    void discard_copy(RecoveryCopy& copy);
    // An unreadable copy is moved aside as "<slot's copy>.bad" (replacing one
    // set aside earlier); its new path, or "" when it could not be moved.
    QString set_aside(RecoveryCopy& copy);
    // "Restore": the session holds the copy's work now; it is kept in this
    // window's own copy, and the copy found is removed once that is written.
    void adopt(RecoveryCopy& copy);

    // Restarts the wait before the next write (every change calls it).
    void schedule_write();
    // Writes the session now when it is modified; true when the copy on disk
    // holds the work.
    bool write_now();
    // No copy is needed (the session is clean): removed.
    void discard();
    // At close: written when modified, removed when clean.
    void close();

    // What the status line says while the unsaved work cannot be kept; "".
    QString notice() const;

signals:
    // A write failed after the last one worked (or after the first failure of
    // the keeper's life): `reason` names the file and the system's reason.
    void write_failed(const QString& reason);
    // notice() changed.
    void notice_changed(const QString& notice);

private:
    // Takes over what the slot search found (waits for it); every step
    // begins with it.
    void settle_recovery_slot();
    void write_failed_now(const QString& reason);
    void update_notice();

    // Off: no slot could be locked; Pending: copies of earlier runs wait for
    // take_copies and nothing is written or removed; Live: the copy follows
    // the session.
    enum class State { Off, Pending, Live };

    ProjectSession& session_;
    const ActivityGate& gate_;
    QString folder_;
    RecoverySlotSearch search_;  // valid until settled
    State state_ = State::Off;
    int slot_ = 0;
    std::unique_ptr<QLockFile> lock_;  // this window's slot, held while the keeper lives
    QTimer* timer_ = nullptr;          // child, single shot: the write after the last change
    QElapsedTimer waiting_;            // since the first change not yet written
    bool failing_ = false;             // the last write failed
    QString failure_;                  // its reason
    QString shown_notice_;             // the notice last said
};

}  // namespace qw
