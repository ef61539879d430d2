#pragma once

#include "project/audio_track_settings.h"
#include "project/queue_entry.h"
#include "shell/startup.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>
#include <stdexcept>

// The ".quiltwick" project file: one writer and one reader for the whole
// program. Pure code: bytes in, values out (and back); the window's save and
// load add the assets folder, the panels and the settings around it.
namespace qw {

class ProjectFileError : public FileContentError {
public:
    using FileContentError::FileContentError;
};

// The soundtrack as stored; a missing number is absent (the loader decides).
struct ProjectAudioTrack {
    QString path;  // absolute after reading (empty: no soundtrack)
    std::optional<double> start;
    std::optional<double> stop;
    std::optional<double> fade_in;
    std::optional<double> fade_out;
};

// The largest project file read: far above any real project (one of 10,000
// entries is about 2 MB), and small enough that a file which is not one (a
// disk image renamed, a link to an endless device) is refused at once.
inline constexpr qint64 kMaxProjectFileBytes = 64 * 1024 * 1024;

// More entries than any real queue holds: such a file is refused when read,
// before anything probes or renders a million entries.
inline constexpr int kMaxQueueEntries = 10000;
// The longest overlay text taken from a file or typed into the field. The text
// is passed to ffmpeg inside one argument per entry, and one argument may not
// exceed 128 KiB on Linux; a line this long is already far wider than a frame.
inline constexpr int kMaxOverlayLength = 1000;

struct ProjectDocument {
    QString orientation = QStringLiteral("portrait");  // an output_shapes() value
    int frame_rate = 24;       // output_frame_rate of the stored value
    QString framing = QStringLiteral("fit");  // the entries' default (framing.h)
    QString text;              // the overlay text exactly as typed
    QList<QueueEntry> media_items;  // unknown keys kept as read
    std::optional<ProjectAudioTrack> audio_track;  // absent: the file had none
    SoundtrackMix soundtrack_mix;  // the "audio_track" record's optional level keys
    QString project_path;  // a recovery copy's "project_path"; empty when none
};

// What a save writes: paths already relative where the window made them so.
struct ProjectContents {
    QString orientation = QStringLiteral("portrait");
    int frame_rate = 24;
    // The entries' default framing (framing.h); written only when not "fit",
    // so a project that does not use it keeps its bytes.
    QString framing = QStringLiteral("fit");
    QString text;
    QList<QueueEntry> media_items;
    AudioTrackSettings audio_track;  // always written, "path" "" for none
    // Written into "audio_track" only where it differs from the default, so a
    // project that does not use it keeps its bytes.
    SoundtrackMix soundtrack_mix;
    // Recovery copies of unsaved work only: the project file that work belongs
    // to, written last as "project_path" when not empty. Loading a project
    // ignores it.
    QString project_path;

    bool operator==(const ProjectContents&) const = default;
};

// A document as the contents it holds, the one way from the file to what the
// window edits and the renderer renders. A soundtrack keeps its path and
// values whether or not its file is there (the caller decides what a missing
// one means); a stop the file does not give is 0 (the caller probes the
// track's length).
ProjectContents project_contents_of(const ProjectDocument& doc);

// Why a soundtrack file cannot be read ("" when it can, or for no path): "the
// file is missing", "it is a folder", "it is not an ordinary file", "it cannot
// be read". Such a track stays in the project; a render leaves it out.
QString soundtrack_problem(const QString& path);

// The file's bytes: 4-space indentation, ASCII with \uXXXX escapes, whole
// numbers without a point, reals in shortest round-trip form with a point,
// line_end between lines (platform_line_end() when saved) and no line break
// after the closing brace.
QByteArray serialize_project(const ProjectContents& contents, const QString& line_end);

// Reads the bytes of a project file in project_folder: relative paths become
// absolute against it. Throws ProjectFileError with a readable description.
ProjectDocument parse_project(const QByteArray& bytes, const QString& project_folder);

// File wrappers. Throw ProjectFileError.
void save_project_document(const QString& file_path, const ProjectContents& contents);
ProjectDocument read_project_document(const QString& file_path);

// The file a save dialog's answer names once it carries the extension of the
// kind of file saved (extension with its dot: ".quiltwick", ".mp4"): a name
// without it gets it, also one with another extension, which is taken as part
// of the name ("summer_trip" gives "summer_trip.quiltwick", "trip.v2" gives
// "trip.v2.quiltwick"); one that ends in it, in any letter case, stays as
// typed. Dots at the end of the name are dropped first ("trip." gives
// "trip.quiltwick"), as Windows drops them. The folder part is kept as given.
QString with_file_extension(const QString& chosen, const QString& extension);

// The bytes of a project file, for every reader of one (the window, the
// command-line renderer, recovery, the saves' own checks). Anything but a
// regular file (a folder, a named pipe, a device, a socket) is refused before
// it is opened, since opening or reading one can wait or run for ever, and so
// is a file larger than kMaxProjectFileBytes. Throws ProjectFileError naming
// the file and what it is.
QByteArray read_project_bytes(const QString& file_path);

}  // namespace qw
