#pragma once

#include "desktop/master_mute_native.h"

#include <QString>
#include <QStringList>

#include <functional>

// The operating system's master output mute: read it, and lift it. macOS and
// Linux ask a command-line tool (osascript, pactl) bounded by one second;
// Windows asks Core Audio in-process (master_mute_native.h). Every failure
// answers false.
namespace qw {

struct ProcessResult;

// The time limit of every mute command, in milliseconds.
inline constexpr int MASTER_MUTE_COMMAND_TIMEOUT_MS = 1000;

// Runs a command with a time limit (see run_bounded).
using BoundedCommandRunner = std::function<ProcessResult(const QStringList& command, int timeout_ms)>;

// What the two functions need from the system; tests replace the parts.
struct MasterMuteSystem {
    BoundedCommandRunner run;                        // macOS and Linux
    std::function<native::MuteAnswer()> windows_query;  // Windows
    std::function<native::MuteAnswer(bool)> windows_set;
};
// run_bounded and the Core Audio layer.
MasterMuteSystem default_master_mute_system();

// The query command for `platform` ("darwin" or any identifier beginning with
// "linux"); empty for every other platform.
QStringList master_mute_query_command(const QString& platform);
// The mute (muted=true) or unmute command; empty for other platforms.
QStringList master_mute_set_command(const QString& platform, bool muted);
// Reads the query command's standard output: trimmed and lower-cased, it holds
// "true" (macOS) or "yes" (Linux) somewhere.
bool parse_master_mute_answer(const QString& platform, const QString& std_out);

bool get_system_master_muted(const QString& platform, const MasterMuteSystem& system);
bool set_system_master_muted(bool muted, const QString& platform, const MasterMuteSystem& system);

// The running system. These block for up to one second (macOS, Linux): call
// them off the GUI thread, e.g. through MasterMuteProbe.
bool get_system_master_muted();
bool set_system_master_muted(bool muted);

}  // namespace qw
