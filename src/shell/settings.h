#pragma once

#include <QString>
#include <QStringList>

class QSettings;
class QVariant;

// Reading the persistent settings and the working folders below the home folder.
// Pure functions over a QSettings store or a stored value, so the rules can be
// tested without a window.
namespace qw {

// Preview volume used when nothing usable is stored (also for a muted 0.0).
inline constexpr double DEFAULT_VOLUME = 0.7;
// Stored volumes at or below this come back as DEFAULT_VOLUME.
inline constexpr double MIN_STORED_VOLUME = 0.05;

// The program's folders below the user's home folder.
struct AppFolders {
    QString working;  // Videos/Quiltwick: default for opening and saving projects
    QString output;   // Videos/Quiltwick/Output: default for "Save Video"
    QString cache;    // Videos/Quiltwick/cache/thumbnails: the thumbnail cache
    QString logs;     // Videos/Quiltwick/logs
};

AppFolders app_folders(const QString& home);

// Creates the working, output and cache folders (with parents), in that order.
// Returns false after logging an error when one of them could not be made.
bool create_app_folders(const AppFolders& folders);

// home/name when that folder exists ("Videos", "Pictures", "Music"), else home.
QString default_user_folder(const QString& home, const QString& name);

// The stored folder for key when it is text, not blank and exists on disk;
// default_path in every other case.
QString get_valid_dir(const QSettings& settings, const QString& key, const QString& default_path);

// The stored volume as a real number; DEFAULT_VOLUME when it is missing, not a
// number, not finite, or MIN_STORED_VOLUME or less.
double volume_from_setting(const QVariant& value);
double read_volume(const QSettings& settings);

// The stored recent-projects list: only a value that reads back as a list counts;
// its non-empty elements are normalised project paths.
QStringList recent_projects_from_setting(const QVariant& value);
QStringList read_recent_projects(const QSettings& settings);

}  // namespace qw
