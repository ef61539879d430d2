#pragma once

#include <QMetaType>
#include <QString>

#include <atomic>
#include <memory>

// The one shape of background work: a job reports progress, watches a cancel
// token and ends with one typed result. Its owner tells a cancel from a failure
// by the outcome, never by the message's words.
namespace qw {

enum class JobOutcome { Succeeded, Failed, Cancelled };

struct JobResult {
    JobOutcome outcome = JobOutcome::Succeeded;
    QString message;  // what to tell the user; for a failure, what went wrong

    static JobResult succeeded(QString message = {}) { return {JobOutcome::Succeeded, std::move(message)}; }
    static JobResult failed(QString message) { return {JobOutcome::Failed, std::move(message)}; }
    static JobResult cancelled(QString message = {}) { return {JobOutcome::Cancelled, std::move(message)}; }

    bool ok() const { return outcome == JobOutcome::Succeeded; }
    bool was_cancelled() const { return outcome == JobOutcome::Cancelled; }
};

// A job's result and what it made; value is meaningful only when it succeeded
// (a failed or cancelled job leaves it default).
template <typename T>
struct JobOutput {
    JobResult result;
    T value{};

    bool ok() const { return result.ok(); }
};

// Shared between the job's owner (which cancels) and the job (which looks):
// copies see the same flag, from any thread.
class CancelToken {
public:
    CancelToken() : flag_(std::make_shared<std::atomic_bool>(false)) {}
    void cancel() const { flag_->store(true); }
    bool is_cancelled() const { return flag_->load(); }
    // The flag itself, for the media runner's watch (process.h); lives as long
    // as any copy of the token.
    const std::atomic_bool* flag() const { return flag_.get(); }

private:
    std::shared_ptr<std::atomic_bool> flag_;
};

}  // namespace qw

Q_DECLARE_METATYPE(qw::JobResult)
