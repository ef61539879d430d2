#pragma once

#include <QObject>
#include <QThreadPool>

#include <functional>

// Asks the master-mute functions off the GUI thread, so that a sound server that
// answers slowly (each command may take up to a second) never stalls the window.
// The work runs on the probe's own one-thread pool, in the order asked; the
// results are emitted on the thread the probe lives on (the GUI thread).
namespace qw {

class MasterMuteProbe : public QObject {
    Q_OBJECT
public:
    using Query = std::function<bool()>;
    using Setter = std::function<bool(bool muted)>;

    // The running system's get_system_master_muted / set_system_master_muted.
    explicit MasterMuteProbe(QObject* parent = nullptr);
    // Other functions, for tests. They run on the pool's thread.
    MasterMuteProbe(Query query, Setter set, QObject* parent = nullptr);
    // Waits for the work still running (each call is bounded by its time limit).
    ~MasterMuteProbe() override;

    // Asks for the mute state; master_mute_state follows. While an earlier
    // request is still unanswered nothing new is started and false is returned,
    // so a slow system never piles up polls.
    bool request_state();
    // Asks for the mute state and, when the computer is muted, unmutes it;
    // only in that case `on_unmuted` is called (on the probe's thread, with the
    // set function's answer) and computer_unmuted follows. Work asked for later
    // (a request_state) is answered after this.
    void request_unmute_if_muted(std::function<void(bool handed_over)> on_unmuted = {});

    bool state_pending() const { return _state_pending; }

signals:
    void master_mute_state(bool muted);
    // The computer was muted and the unmute was asked for; `handed_over` is the
    // set function's answer.
    void computer_unmuted(bool handed_over);

private:
    Query _query;
    Setter _set;
    bool _state_pending = false;
    QThreadPool _pool;  // one thread; never the global pool, which Qt's painting uses
};

}  // namespace qw
