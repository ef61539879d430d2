/*
 * Finds the ffmpeg or ffprobe executable by walking a fixed search order over an explicit
 * ToolSearchContext, so the same search can be run under any platform's rules. find_tool tries
 * bundled files under each base folder, then the optional provider, then the PATH entries with
 * Windows extension handling, then the common install folders. It returns the first hit with
 * native separators, or the bare name when nothing matched. current_tool_search_context fills the
 * context from the running process, and get_ffmpeg_path joins the two without caching anything
 * between calls.
 */
#include "media/tool_location.h"

#include "shell/constants.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/platform_id.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

namespace qw {

namespace {

// Adds '/' only when dir does not already end in either separator, so "/usr/bin" and "/usr/bin/"
// both give "/usr/bin/ffmpeg". An empty dir gives the name alone, which stays relative.
QString join_path(const QString& dir, const QString& name) {
    if (dir.isEmpty()) return name;
    if (dir.endsWith(QLatin1Char('/')) || dir.endsWith(QLatin1Char('\\'))) return dir + name;
    return dir + QLatin1Char('/') + name;
}

// Checks existence without the executable bit, and rejects directories so that a folder named like
// the tool never matches.
bool is_file(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

// A PATH hit the way the platform's command lookup counts it: on Windows any
// file; elsewhere a file the user may execute.
bool is_path_hit(const QString& platform, const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) return false;
    return is_windows(platform) || info.isExecutable();
}

// The file names PATH lookup tries for one variant: on Windows a name without
// one of the executable extensions gets each of them appended, as the shell does.
QStringList path_names(const ToolSearchContext& context, const QString& variant) {
    // Outside Windows the variant is tried as given. On Windows a variant already ending in a
    // PATHEXT extension (in any case) is tried alone; otherwise each non-empty extension is
    // appended in PATHEXT order, so "ffmpeg" with .COM;.EXE gives ffmpeg.COM, then ffmpeg.EXE.
    // With no extensions the list is empty and that variant finds nothing.
    if (!is_windows(context.platform)) return {variant};
    for (const QString& ext : context.path_extensions)
        if (!ext.isEmpty() && variant.endsWith(ext, Qt::CaseInsensitive)) return {variant};
    QStringList names;
    for (const QString& ext : context.path_extensions)
        if (!ext.isEmpty()) names << variant + ext;
    return names;
}

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

// Returns "" when there is no provider, when either call throws, or when the matching path is
// empty or missing. An exception is logged and dropped, so the search goes on.
QString ask_provider(const ToolSearchContext& context, const QString& executable) {
    if (!context.provider) {
        log_debug("FFmpeg provider not available: %s", "no provider in this build");
        return {};
    }
    ProvidedToolPaths paths;
    try {
        context.provider->add_paths();
        paths = context.provider->get_paths();
    } catch (const std::exception& e) {
        log_debug("FFmpeg provider not available: %s", e.what());
        return {};
    }
    // ffprobe is checked first on the lowered name, so a name containing both words gets the
    // ffprobe path.
    const QString lower = executable.toLower();
    if (lower.contains(QLatin1String("ffprobe")) && !paths.ffprobe.isEmpty() && QFileInfo::exists(paths.ffprobe)) {
        log_debug("Using provider %s: %s", "ffprobe", paths.ffprobe);
        return paths.ffprobe;
    }
    if (lower.contains(QLatin1String("ffmpeg")) && !paths.ffmpeg.isEmpty() && QFileInfo::exists(paths.ffmpeg)) {
        log_debug("Using provider %s: %s", "ffmpeg", paths.ffmpeg);
        return paths.ffmpeg;
    }
    return {};
}

}  // namespace

QStringList tool_name_variants(const QString& platform, const QString& executable) {
    const QString exe = executable + QStringLiteral(".exe");
    if (is_windows(platform)) return {exe, executable};
    return {executable, exe};
}

QStringList bundled_tool_candidates(const QString& platform, const QString& executable) {
    QStringList candidates;
    // Six locations for each of the two variants gives twelve, and all first-variant locations
    // come before any second-variant one.
    for (const QString& n : tool_name_variants(platform, executable)) {
        candidates << n                                                              //
                   << QStringLiteral("ffmpeg/bin/") + n                              //
                   << QStringLiteral("assets/ffmpeg/bin/") + n                       //
                   << QStringLiteral("assets/ffmpeg/ffmpeg-master-latest-win64-gpl-shared/bin/") + n
                   << QStringLiteral("ffmpeg/") + n                                  //
                   << QStringLiteral("assets/ffmpeg/") + n;
    }
    return candidates;
}

QStringList common_install_dirs(const QString& platform, const QString& home) {
    // The separator affects only the WinGet entry. Every platform gets all ten folders, and
    // find_tool skips those that are not absolute on the running system.
    const QString sep = is_windows(platform) ? QStringLiteral("\\") : QStringLiteral("/");
    return {
        QStringLiteral("/opt/homebrew/bin"),
        QStringLiteral("/usr/local/bin"),
        QStringLiteral("/usr/bin"),
        QStringLiteral("/opt/local/bin"),
        QStringLiteral("/snap/bin"),
        home + QStringLiteral("/.local/bin"),
        QStringLiteral("C:\\ffmpeg\\bin"),
        QStringLiteral("C:\\Program Files\\ffmpeg\\bin"),
        home + sep + QStringLiteral("AppData\\Local\\Microsoft\\WinGet\\Links"),
        QStringLiteral("C:\\ProgramData\\chocolatey\\bin"),
    };
}

QString find_tool(const ToolSearchContext& context, const QString& executable) {
    const QStringList variants = tool_name_variants(context.platform, executable);

    // 1. Files shipped with the application; a folder of that name never counts.
    for (const QString& candidate : bundled_tool_candidates(context.platform, executable)) {
        for (const QString& base : context.base_dirs) {
            const QString path = QDir::cleanPath(join_path(base, candidate));
            if (is_file(path)) {
                log_debug("Using bundled %s: %s", executable, native(path));
                return native(path);
            }
        }
    }

    // 2. The optional provider of downloadable builds.
    const QString provided = ask_provider(context, executable);
    if (!provided.isEmpty()) return native(provided);

    // 3. PATH, variant by variant. Empty entries (the current folder on POSIX
    // shells) are skipped: a command is never taken from the working directory.
    for (const QString& variant : variants) {
        for (const QString& dir : context.path_dirs) {
            if (dir.isEmpty() || !QDir::isAbsolutePath(dir)) continue;
            for (const QString& name : path_names(context, variant)) {
                const QString path = QDir::cleanPath(join_path(dir, name));
                if (is_path_hit(context.platform, path)) {
                    log_debug("Found %s via PATH (%s): %s", executable, variant, native(path));
                    return native(path);
                }
            }
        }
    }

    // 4. Common install folders. One that cannot exist here (a drive letter on
    // Linux) is skipped rather than read as a relative path.
    for (const QString& dir : context.common_dirs) {
        if (!QDir::isAbsolutePath(dir)) continue;
        for (const QString& variant : variants) {
            const QString path = QDir::cleanPath(join_path(dir, variant));
            if (is_file(path)) {
                log_debug("Found %s at system location: %s", executable, native(path));
                return native(path);
            }
        }
    }

    // 5. Leave it to the operating system's own lookup at start time.
    log_debug("Using system %s fallback", executable);
    return executable;
}

ToolSearchContext current_tool_search_context() {
    ToolSearchContext context;
    context.platform = QString::fromLatin1(PLATFORM);
    context.base_dirs = get_asset_base_dirs();
    const QString path = qEnvironmentVariable("PATH");
    // Keeping empty parts lets find_tool see empty entries and skip them itself.
    context.path_dirs = path.split(QDir::listSeparator(), Qt::KeepEmptyParts);
    if (is_windows(context.platform)) {
        QString pathext = qEnvironmentVariable("PATHEXT");
        // An unset or empty PATHEXT falls back to these four extensions.
        if (pathext.isEmpty()) pathext = QStringLiteral(".COM;.EXE;.BAT;.CMD");
        context.path_extensions = pathext.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    context.common_dirs = common_install_dirs(context.platform, QDir::homePath());
    return context;
}

QString get_ffmpeg_path(const QString& executable) { return find_tool(current_tool_search_context(), executable); }

}  // namespace qw
