/*
 * Runs the mute query and setter on a private one-thread pool and reports the results through
 * signals on the probe's thread. Each request wraps its task in a QFutureWatcher parented to the
 * probe. The watcher's finished handler reads the result, schedules the watcher's deletion and
 * emits. Because the pool has one thread, tasks finish in the order they were requested.
 */
#include "desktop/master_mute_probe.h"

#include "desktop/master_mute.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace qw {

MasterMuteProbe::MasterMuteProbe(QObject* parent)
    : MasterMuteProbe([] { return get_system_master_muted(); },
                      [](bool muted) { return set_system_master_muted(muted); }, parent) {}

MasterMuteProbe::MasterMuteProbe(Query query, Setter set, QObject* parent)
    : QObject(parent), _query(std::move(query)), _set(std::move(set)) {
    // A single thread runs the calls one at a time, so a query never overlaps a set.
    _pool.setMaxThreadCount(1);
    _pool.setObjectName(QStringLiteral("MasterMuteProbe"));
}

// Blocks destruction until queued tasks finish, so no task outlives the pool it runs on.
MasterMuteProbe::~MasterMuteProbe() { _pool.waitForDone(); }

bool MasterMuteProbe::request_state() {
    if (_state_pending) return false;
    _state_pending = true;
    auto* watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher] {
        // Cleared before emitting, so a slot connected to master_mute_state can call request_state
        // again at once.
        _state_pending = false;
        // With no result in the future, the state reads as not muted.
        const bool muted = watcher->future().resultCount() > 0 && watcher->result();
        watcher->deleteLater();
        emit master_mute_state(muted);
    });
    // The task holds its own copy of the function, never the probe.
    watcher->setFuture(QtConcurrent::run(&_pool, [query = _query] {
        try {
            return query && query();
        } catch (...) {
            return false;
        }
    }));
    return true;
}

void MasterMuteProbe::request_unmute_if_muted(std::function<void(bool)> on_unmuted) {
    // -1: not muted; 0: muted, the unmute failed; 1: muted and unmuted.
    auto* watcher = new QFutureWatcher<int>(this);
    // Unlike request_state there is no pending flag: every call starts a task, queued behind
    // earlier ones.
    connect(watcher, &QFutureWatcher<int>::finished, this, [this, watcher, on_unmuted = std::move(on_unmuted)] {
        // A missing result counts as "not muted", so nothing is emitted and on_unmuted is not
        // called.
        const int outcome = watcher->future().resultCount() > 0 ? watcher->result() : -1;
        watcher->deleteLater();
        if (outcome < 0) return;
        if (on_unmuted) on_unmuted(outcome == 1);
        emit computer_unmuted(outcome == 1);
    });
    watcher->setFuture(QtConcurrent::run(&_pool, [query = _query, set = _set] {
        try {
            if (!query || !query()) return -1;
            // Reached only when muted: 1 when the setter answered true, 0 when it is empty or
            // answered false.
            return set && set(false) ? 1 : 0;
        } catch (...) {
            return -1;
        }
    }));
}

}  // namespace qw

#include "moc_master_mute_probe.cpp"  // compiled here rather than in a file of its own
