/*
 * Reads and sets the operating system's master output mute for a given platform identifier. On
 * Windows it calls the in-process Core Audio functions held in a MasterMuteSystem. On macOS and
 * Linux it builds an osascript or pactl command, runs it through the same struct's runner with a
 * one-second limit, and reads the standard output. The overloads taking a platform and a system do
 * the work and turn exceptions into false; the argument-free overloads bind them to the build's
 * PLATFORM and the real system.
 */
#include "desktop/master_mute.h"

#include "media/process.h"
#include "shell/constants.h"
#include "shell/log.h"
#include "shell/platform_id.h"

namespace qw {
namespace {

// Any identifier beginning with "linux" counts, not only the exact word.
bool is_linux(const QString& platform) { return platform.startsWith(QLatin1String("linux")); }

}  // namespace

MasterMuteSystem default_master_mute_system() {
    // Each member wraps a free function, so single members can be replaced without touching the
    // others.
    return {
        [](const QStringList& command, int timeout_ms) { return run_bounded(command, timeout_ms); },
        [] { return native::query_master_mute(); },
        [](bool muted) { return native::set_master_mute(muted); },
    };
}

QStringList master_mute_query_command(const QString& platform) {
    if (is_macos(platform))
        return {QStringLiteral("osascript"), QStringLiteral("-e"), QStringLiteral("output muted of (get volume settings)")};
    if (is_linux(platform))
        return {QStringLiteral("pactl"), QStringLiteral("get-sink-mute"), QStringLiteral("@DEFAULT_SINK@")};
    // Windows and unknown platforms get an empty list, which the callers treat as "cannot ask" and
    // answer false.
    return {};
}

QStringList master_mute_set_command(const QString& platform, bool muted) {
    if (is_macos(platform))
        return {QStringLiteral("osascript"), QStringLiteral("-e"),
                muted ? QStringLiteral("set volume with output muted") : QStringLiteral("set volume without output muted")};
    if (is_linux(platform))
        return {QStringLiteral("pactl"), QStringLiteral("set-sink-mute"), QStringLiteral("@DEFAULT_SINK@"),
                muted ? QStringLiteral("1") : QStringLiteral("0")};
    return {};
}

bool parse_master_mute_answer(const QString& platform, const QString& std_out) {
    // osascript prints "true" or "false", and pactl prints "Mute: yes" or "Mute: no". Lower-casing
    // lets "Mute: YES" count as well.
    const QString text = std_out.trimmed().toLower();
    if (is_macos(platform)) return text.contains(QLatin1String("true"));
    if (is_linux(platform)) return text.contains(QLatin1String("yes"));
    return false;
}

bool get_system_master_muted(const QString& platform, const MasterMuteSystem& system) {
    try {
        if (is_windows(platform)) {
            // An empty member answers false directly instead of going through the exception path.
            if (!system.windows_query) return false;
            const native::MuteAnswer answer = system.windows_query();
            if (!answer.error.empty())
                log_debug("Failed to query Windows system master mute state: %s", answer.error);
            // An error overrides the value, so a failed query always reads as not muted.
            return answer.error.empty() && answer.value;
        }
        const QStringList command = master_mute_query_command(platform);
        if (command.isEmpty() || !system.run) return false;
        const ProcessResult result = system.run(command, MASTER_MUTE_COMMAND_TIMEOUT_MS);
        // The exit code is not consulted; a run that never started or was abandoned answers false.
        if (!result.started || result.timed_out) return false;
        return parse_master_mute_answer(platform, result.std_out);
    } catch (const std::exception& e) {
        // Only Windows failures are logged; command failures on the other platforms stay silent.
        if (is_windows(platform)) log_debug("Failed to query Windows system master mute state: %s", e.what());
        return false;
    }
}

bool set_system_master_muted(bool muted, const QString& platform, const MasterMuteSystem& system) {
    try {
        if (is_windows(platform)) {
            if (!system.windows_set) return false;
            const native::MuteAnswer answer = system.windows_set(muted);
            if (!answer.error.empty()) {
                log_debug("Failed to set Windows system master mute state: %s", answer.error);
                return false;
            }
            // For a set, value means the request was handed over. The new mute state is not read
            // back.
            return answer.value;
        }
        const QStringList command = master_mute_set_command(platform, muted);
        if (command.isEmpty() || !system.run) return false;
        const ProcessResult result = system.run(command, MASTER_MUTE_COMMAND_TIMEOUT_MS);
        // Success means only that the command started and finished within the limit; its exit code
        // and output are ignored.
        return result.started && !result.timed_out;
    } catch (const std::exception& e) {
        if (is_windows(platform)) log_debug("Failed to set Windows system master mute state: %s", e.what());
        return false;
    }
}

bool get_system_master_muted() {
    return get_system_master_muted(QString::fromLatin1(PLATFORM), default_master_mute_system());
}

bool set_system_master_muted(bool muted) {
    return set_system_master_muted(muted, QString::fromLatin1(PLATFORM), default_master_mute_system());
}

}  // namespace qw
