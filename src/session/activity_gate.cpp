#include "session/activity_gate.h"

#include <utility>

namespace qw {

ActivityGate::Token& ActivityGate::Token::operator=(Token&& other) noexcept {
    if (this != &other) {
        release();
        gate_ = std::exchange(other.gate_, nullptr);
    }
    return *this;
}

void ActivityGate::Token::release() {
    if (ActivityGate* gate = std::exchange(gate_, nullptr)) gate->end();
}

ActivityGate::Token ActivityGate::begin(Activity activity) {
    if (current_ != Activity::Idle || activity == Activity::Idle) return Token();
    current_ = activity;
    cancelling_ = false;
    emit changed(current_);
    return Token(this);
}

void ActivityGate::end() {
    current_ = Activity::Idle;
    cancelling_ = false;
    emit changed(current_);
}

void ActivityGate::set_cancelling(bool cancelling) {
    if (cancelling == cancelling_ || current_ != Activity::Stitching) return;
    cancelling_ = cancelling;
    emit changed(current_);
}

bool ActivityGate::allows(CommandGroup group) const {
    switch (current_) {
    case Activity::Idle: return true;
    // An open reads the file in the background: what the user changed
    // meanwhile would be replaced by the project it reads.
    case Activity::Loading: return group == CommandGroup::Playback || group == CommandGroup::SaveVideo;
    // The render reads the queue's files and settings; the player would
    // compete with it for the same files.
    case Activity::Stitching: return false;
    // A save rewrites the queue's files; playing them is harmless.
    case Activity::Saving: return group == CommandGroup::Playback || group == CommandGroup::SaveVideo;
    }
    return true;
}

QString ActivityGate::refusal(const QString& command, CommandGroup group) const {
    if (allows(group)) return {};
    switch (current_) {
    case Activity::Saving: return QStringLiteral("%1 has to wait until the project is saved.").arg(command);
    case Activity::Stitching:
        return QStringLiteral("%1 has to wait until the stitch is done (or cancelled).").arg(command);
    case Activity::Loading: return QStringLiteral("%1 has to wait until the project is open.").arg(command);
    case Activity::Idle: break;
    }
    return {};
}

const char* activity_name(Activity activity) {
    switch (activity) {
    case Activity::Idle: return "idle";
    case Activity::Stitching: return "stitching";
    case Activity::Saving: return "saving";
    case Activity::Loading: return "loading";
    }
    return "idle";
}

}  // namespace qw
