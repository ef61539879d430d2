#pragma once

#include "project/audio_track_settings.h"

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

class ProjectFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The soundtrack as stored; a missing number is absent (the loader decides).
struct ProjectAudioTrack {
    QString path;  // absolute after reading (empty: no soundtrack)
    std::optional<double> start;
    std::optional<double> stop;
    std::optional<double> fade_in;
    std::optional<double> fade_out;
};

struct ProjectDocument {
    QString orientation = QStringLiteral("portrait");  // "portrait" or "landscape"
    int frame_rate = 24;
    QString text;              // the overlay text exactly as typed
    QVariantList media_items;  // MediaItem records (QVariantMap), unknown keys kept
    std::optional<ProjectAudioTrack> audio_track;  // absent: the file had none
};

// What a save writes: paths already relative where the window made them so.
struct ProjectContents {
    QString orientation = QStringLiteral("portrait");
    int frame_rate = 24;
    QString text;
    QVariantList media_items;
    AudioTrackSettings audio_track;  // always written, "path" "" for none
};

// Frame-rate setter's conversion: a number is cut toward zero, a text of
// digits is read, anything else gives 24; any result but 24, 30, 60 or 120 gives 24.
int frame_rate_from_value(const QVariant& value);

// The file's bytes: 4-space indentation, ASCII with \uXXXX escapes, whole
// numbers without a point, reals in shortest round-trip form with a point,
// line_end between lines and no line break after the closing brace.
QByteArray serialize_project(const ProjectContents& contents, const QString& line_end);
QString platform_text_line_end();

// Reads the bytes of a project file in project_folder: relative paths become
// absolute against it. Throws ProjectFileError with a readable description.
ProjectDocument parse_project(const QByteArray& bytes, const QString& project_folder);

// File wrappers. Throw ProjectFileError.
void save_project_document(const QString& file_path, const ProjectContents& contents);
ProjectDocument read_project_document(const QString& file_path);

}  // namespace qw
