#pragma once

#include <QString>
#include <QStringList>

namespace qw {

// Paths an optional provider of downloadable FFmpeg builds hands out.
struct ProvidedToolPaths {
    QString ffmpeg;
    QString ffprobe;
};

// An optional provider of downloadable FFmpeg builds. Either call may throw
// (std::exception) for an operating-system error or a bad value; the search
// then logs the error and goes on. Our own build ships none.
class FfmpegProvider {
public:
    virtual ~FfmpegProvider() = default;
    // Adds the folder of the provider's executables to the process's search path.
    virtual void add_paths() = 0;
    // Paths of the provider's executables; may download them on first use.
    virtual ProvidedToolPaths get_paths() = 0;
};

// Everything the tool search depends on, so that it runs the same for every
// platform in a test on any machine.
struct ToolSearchContext {
    QString platform;            // "win32", "darwin" or "linux"
    QStringList base_dirs;       // application base folders, in lookup order
    QStringList path_dirs;       // the PATH entries, in order
    QStringList path_extensions; // Windows PATHEXT entries (".COM", ".EXE", ...)
    QStringList common_dirs;     // common install folders, "~" already expanded
    FfmpegProvider* provider = nullptr;  // not owned; nullptr: none in this build
};

// The two file names tried for a tool, in order: "T.exe" then "T" on Windows,
// "T" then "T.exe" elsewhere.
QStringList tool_name_variants(const QString& platform, const QString& executable);

// The twelve application-relative candidates ("/"-separated, relative to a base folder).
QStringList bundled_tool_candidates(const QString& platform, const QString& executable);

// The ten common install folders in search order, with a leading "~" replaced by home.
QStringList common_install_dirs(const QString& platform, const QString& home);

// The search of get_ffmpeg_path over an explicit context: bundled files, the
// provider, PATH, the common folders, then the bare name. Never fails; writes
// debug log lines only. Returns native separators for the running system.
QString find_tool(const ToolSearchContext& context, const QString& executable);

// A context filled from the running process (platform, base folders, PATH, home).
ToolSearchContext current_tool_search_context();

// The path to run for "ffmpeg" or "ffprobe": the full path of an existing file,
// or the bare name when nothing was found. Searches afresh on every call, keeps
// no state, and is safe to call from any thread.
QString get_ffmpeg_path(const QString& executable);

}  // namespace qw
