#pragma once

#include "project/project_assets.h"
#include "project/project_file.h"
#include "session/activity_gate.h"
#include "shell/job.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLockFile;
class QThread;
class QTimer;

namespace qw {

class ProjectSession;

// A project file as it was on disk when this window read or wrote it: a save
// that finds other bytes there stops before it prunes anything.
struct DiskFingerprint {
    qint64 size = -1;
    QDateTime modified;
    QByteArray sha256;  // empty: unknown (nothing read or written yet)

    bool known() const { return !sha256.isEmpty(); }
    // The same bytes (a touched file with the same bytes is the same project).
    bool same_bytes(const DiskFingerprint& other) const { return size == other.size && sha256 == other.sha256; }
    static DiskFingerprint of(const QByteArray& bytes, const QDateTime& modified);
    // The file as it is now; not known() when there is none or it cannot be read.
    static DiskFingerprint of_file(const QString& path);
};

// What a save did besides its outcome.
struct ProjectSaveDetails {
    QString project_file;
    QStringList missing;      // sources that could not be copied (their entries keep their paths)
    AssetSaveResult assets;
    // Stopped before anything was written: the project file on disk is no longer
    // the one this window read or last saved (another window saved it).
    bool changed_on_disk = false;
};

// What an open read besides its outcome.
struct ProjectLoadDetails {
    QString project_file;
    ProjectDocument document;
    DiskFingerprint fingerprint;
    // "process 4242 on studio-pc" when another running window holds the
    // project open; "" when none does.
    QString open_elsewhere;
};

// Saves and opens project files off the window's thread. A save works on a
// copy of the session's contents taken when it starts (the entries, the
// settings and the files the undo history still shows) and reports its end as
// one signal; on success the entries point at their assets, the history
// follows, and the session is marked saved only when it is still what was
// written. An open reads and checks the whole file (finishing a save that was
// cut short first) and hands over the document; the caller decides what to
// do with it. Each holds the gate's token (Saving, Loading) while it runs.
//
// A save that makes no progress for a while (a share that stopped answering)
// says which folder it waits on and can be left behind: the gate is idle
// again and the user works on; the stuck thread is never terminated (a thread
// killed inside a file-system call can leave locks taken). It keeps what it
// needs by value and stops at its next step once the file system answers;
// what it staged is removed then, or by the next save of the project. A
// thread still blocked when the program quits is not waited for: its QThread
// object is deliberately never destroyed (destroying a running QThread
// aborts) and the process's exit ends it.
//
// While the window holds a project open, a lock file beside it
// (".<name>.quiltwick.lock": process id, host and program written at once)
// tells other windows so; a lock whose process has ended is ignored.
//
// Lives on the GUI thread; takes the session and the gate by reference (both
// outlive it).
class ProjectFileController : public QObject {
    Q_OBJECT
public:
    ProjectFileController(ProjectSession& session, ActivityGate& gate, QObject* parent = nullptr);
    // Waits for a running save to end; one left behind is not waited for.
    ~ProjectFileController() override;

    enum class DiskCheck {
        Check,      // stop when the file on disk is not the one this window knows
        Overwrite,  // the user chose to write over it
    };
    // Starts saving the session as it is now to file_path; false (nothing
    // started) unless the gate is idle.
    bool start_save(const QString& file_path, DiskCheck check = DiskCheck::Check);
    // Starts reading file_path; false unless the gate is idle.
    bool start_load(const QString& file_path);

    bool is_saving() const;
    // The running save has made no progress for stall_after() ms.
    bool save_stalled() const { return stalled_; }
    // The folder the stalled save waits on (native separators).
    QString stalled_folder() const;
    // Leaves a stalled save behind: it ends as cancelled at once (the gate is
    // idle, the session stays unsaved). False when no save is stalled.
    bool cancel_save();
    int stall_after() const { return stall_after_ms_; }
    void set_stall_after(int ms) { stall_after_ms_ = ms; }
    // Saves left behind whose thread has not ended yet.
    int saves_left_behind() const;

    // Runs `action` once the running save has ended and its result has been
    // handled (at once when none runs): a close asked for during a save.
    void after_save(std::function<void()> action);

    // The project file as this window last read or wrote it.
    const DiskFingerprint& disk_state() const { return disk_state_; }
    // The document of an open has been taken over: its file is the window's
    // project now (its lock held unless another window has it).
    void adopt_loaded(const ProjectLoadDetails& details);
    // The window no longer has a project file (New, Delete, close): the lock goes.
    void forget_project();
    // The lock file of project_file, and whether this window holds it.
    static QString lock_file_path(const QString& project_file);
    bool holds_lock_of(const QString& project_file) const;

signals:
    // At most ten times a second once a save has run for half a second: bytes
    // copied of all it copies, and the file being copied.
    void save_progress(qint64 done, qint64 total, const QString& source);
    // The save stopped making progress (true) or goes on again (false).
    void save_stalled_changed(bool stalled);
    void save_finished(const qw::JobResult& result, const qw::ProjectSaveDetails& details);
    void load_finished(const qw::JobResult& result, const qw::ProjectLoadDetails& details);

private:
    struct SaveJob;
    struct LoadJob;
    void poll_save();
    void on_save_thread_finished();
    void on_load_thread_finished();
    void apply_saved(const SaveJob& job);
    void end_save(const JobResult& result, const ProjectSaveDetails& details);
    void hold_lock(const QString& project_file);

    ProjectSession& session_;
    ActivityGate& gate_;
    ActivityGate::Token saving_;      // held while a save runs
    ActivityGate::Token loading_;     // held while an open reads
    std::shared_ptr<SaveJob> save_;   // the running save
    QThread* save_thread_ = nullptr;  // owned while running (no parent: see above)
    std::shared_ptr<LoadJob> load_;
    QThread* load_thread_ = nullptr;
    QTimer* poll_ = nullptr;          // child; progress and stall while a save runs
    bool stalled_ = false;
    int stall_after_ms_ = 5000;
    std::shared_ptr<int> left_behind_;  // shared with the left-behind threads' clean-up
    QList<std::function<void()>> after_save_;
    DiskFingerprint disk_state_;
    QString disk_state_path_;         // the file disk_state_ describes
    std::unique_ptr<QLockFile> lock_;
    QString lock_project_;            // the project lock_ is held for
};

}  // namespace qw

Q_DECLARE_METATYPE(qw::ProjectSaveDetails)
Q_DECLARE_METATYPE(qw::ProjectLoadDetails)
