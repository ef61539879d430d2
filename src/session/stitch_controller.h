#pragma once

#include "session/activity_gate.h"
#include "shell/job.h"
#include "stitch/stitch_progress.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace qw {

class ProjectSession;
class StitchWorker;
struct StitchRenderInput;  // what one render reads (stitch_controller.cpp)

// What the stitched result is now.
enum class StitchResultState {
    None,       // no result
    Temporary,  // a finished stitch's temporary file, never saved
    Saved,      // a copy was saved where the user chose (the temporary file may still exist)
    Kept,       // the last result, kept while a new stitch runs: a cancel or a
                // failure of the same contents gives it back
    OutOfDate,  // made from contents that differ from the session's now
};

// What a stitch is made with besides the session's contents: the program's
// own options, not the document's.
struct StitchOptions {
    bool even_loudness = false;  // the output's sound brought to -14 LUFS
    bool fast_stitch = false;    // the single-pass engine
};

// Runs stitches of the session's contents and owns what they leave: the
// worker (one at a time; it ends before this object does), the temporary
// output files, and the result with its state. While a worker runs it holds
// the gate's Stitching token. Temporary files it made or was handed are
// removed when they are no longer the result (and at the latest when this
// object goes); a saved copy is the user's and is never touched. Lives on the
// GUI thread; the worker reports to it through queued signals.
class StitchController : public QObject {
    Q_OBJECT
public:
    StitchController(ProjectSession& session, ActivityGate& gate, QObject* parent = nullptr);
    // Stops a running stitch, waits for it to end and removes the temporary files.
    ~StitchController() override;

    // Starts a stitch of the session's contents into a new temporary file; the
    // last result is kept until this one succeeds. False, with *error set and
    // nothing changed, when the gate is not idle or the file cannot be made.
    bool start(const StitchOptions& options, QString* error = nullptr);
    bool is_running() const;
    // Asks the running stitch to stop; its result (cancelled, or the failure of
    // the step the stop broke) arrives through finished().
    void cancel();
    // Stops the running stitch and waits up to wait_ms (negative: to its end)
    // for it to end; never terminates it. Its result is not wanted: finished()
    // is not emitted, the partial output is removed and the result is settled
    // as after a cancel. False when it still runs after the wait.
    bool stop_and_wait(int wait_ms);
    // A stitch was started since this object was made.
    bool worker_created() const { return worker_created_; }
    // The running or last worker; null once it has deleted itself.
    StitchWorker* worker() const;

    StitchResultState state() const;
    // A result exists (maybe out of date, maybe kept while a stitch runs).
    bool has_result() const { return !result_file().isEmpty(); }
    bool is_out_of_date() const { return has_result() && out_of_date_; }
    // A copy of the result was saved.
    bool is_saved() const { return has_result() && saved_; }
    // Closing would lose a result that was never saved.
    bool has_unsaved_result() const;
    // The temporary file holding the result ("" none): what a save copies.
    QString result_file() const;
    // The temporary output of the latest stitch (the running one's while it
    // runs; "" when none, or when the latest failed and nothing was given back).
    QString temporary_file() const { return temp_file_; }
    // The file the preview offers: the temporary result, or the saved copy.
    QString output_file() const { return output_file_; }

    // The running stitch's step with the time it has left ("Joining… about
    // 40 s left"); empty before its first step and when none runs.
    QString step_text() const;
    // The status line while a stitch runs: "Stitching media... Please wait.",
    // then "Stitching media... " and the step text.
    QString status_text() const;

    // A finished stitch's output becomes the result, made from the session's
    // contents as they are now. The file is owned from now on.
    void take_result(const QString& file);
    // The result is dropped (its temporary file removed, a saved copy left
    // alone). True when there was one. While a stitch runs its output stays.
    bool forget_result();
    // Copies the result to target (replacing it); the result is then saved.
    bool save_copy(const QString& target, QString* error = nullptr);
    // Saves a copy under a name no file in folder has yet (name, then
    // "base (2).mp4" and so on); its path, or "" with *error set.
    QString keep_copy(const QString& folder, const QString& name, QString* error = nullptr);
    // Removes every temporary file this object holds; the result goes with them.
    void remove_temporary_files();

signals:
    void progress(int percent);
    // The running stitch's step_text() changed (a new step, or a new estimate
    // of the time left with its progress).
    void step_changed(const QString& step_text);
    // The running stitch has ended; the result and its files are settled and
    // the gate is idle by then.
    void finished(const qw::JobResult& result);
    // The result's files changed (started, finished, taken, saved, forgotten).
    void result_changed();
    void state_changed(qw::StitchResultState state);

private:
    void on_worker_ended(JobOutcome outcome, const QString& message);
    // Settles the files after a run: success, or else the kept result back
    // when the run was of the same contents, or else nothing.
    void settle(bool success);
    void recheck_out_of_date();
    // Says what changed: result_changed when the files did, state_changed when the state did.
    void announce(bool files_changed);
    void remove_owned(QString& path, const char* failure_log);
    // Emits step_changed when the step text is not what it last said.
    void announce_step();

    ProjectSession& session_;
    ActivityGate& gate_;
    ActivityGate::Token token_;  // held while a worker runs
    QPointer<StitchWorker> worker_;
    bool worker_created_ = false;
    bool running_ = false;   // a worker runs and its result has not been settled
    bool unwanted_ = false;  // stop_and_wait gave the running stitch up: no finished()
    quint64 run_ = 0;        // counts the runs; a report of an earlier one is ignored

    QString temp_file_;    // last_temp_stitched_file
    QString output_file_;  // last_output_file
    QString kept_file_;    // the last result's temporary file while a stitch runs
    std::unique_ptr<StitchRenderInput> result_input_;   // what the result was made from (null: none)
    std::unique_ptr<StitchRenderInput> running_input_;  // what the running stitch is made from
    StitchProgressText progress_text_;  // the running stitch's step and time left
    QString step_text_;                 // what step_changed last said
    bool saved_ = false;
    bool out_of_date_ = false;
    StitchResultState announced_ = StitchResultState::None;
};

// Readable names for the log and test output: "none", "temporary", "saved", "kept", "out of date".
const char* stitch_result_state_name(StitchResultState state);

}  // namespace qw

Q_DECLARE_METATYPE(qw::StitchResultState)
