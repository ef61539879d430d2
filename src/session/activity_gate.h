#pragma once

#include <QObject>
#include <QString>

namespace qw {

// What the window is doing, in one place. A long activity holds a token for as
// long as it runs; the commands follow the gate (their groups are enabled or
// not) instead of checking flags, and a refused command learns why.
enum class Activity { Idle, Stitching, Saving, Loading };

// The groups of commands that an activity locks.
enum class CommandGroup {
    Editing,       // the queue, its settings, undo and redo
    ProjectFiles,  // New, Open, Save, Save As, Delete, Open Recent
    Playback,      // the player's controls
    SaveVideo,     // copying the stitched result out
};

class ActivityGate : public QObject {
    Q_OBJECT
public:
    // Held while an activity runs: the gate is idle again when the last copy
    // of it is destroyed or released. Move-only.
    class Token {
    public:
        Token() = default;
        Token(Token&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
        Token& operator=(Token&& other) noexcept;
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        ~Token() { release(); }
        explicit operator bool() const { return gate_ != nullptr; }
        void release();

    private:
        friend class ActivityGate;
        explicit Token(ActivityGate* gate) : gate_(gate) {}
        ActivityGate* gate_ = nullptr;
    };

    explicit ActivityGate(QObject* parent = nullptr) : QObject(parent) {}

    Activity current() const { return current_; }
    bool is_idle() const { return current_ == Activity::Idle; }
    // A running stitch was asked to stop and has not ended yet.
    bool cancelling() const { return cancelling_; }
    void set_cancelling(bool cancelling);

    // Starts an activity; an empty token (nothing started) unless idle.
    [[nodiscard]] Token begin(Activity activity);

    // Whether a command of the group may run now.
    bool allows(CommandGroup group) const;
    // Why a command cannot run now ("" when it can), for the status line:
    // "Save Project has to wait until the project is saved."
    QString refusal(const QString& command, CommandGroup group = CommandGroup::Editing) const;

signals:
    void changed(Activity activity);

private:
    void end();

    Activity current_ = Activity::Idle;
    bool cancelling_ = false;
};

// Readable names for the log: "idle", "stitching", "saving", "loading".
const char* activity_name(Activity activity);

}  // namespace qw
