#pragma once

#include "project/project_file.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

// The assets folder of a project: the names a save gives its files, and the
// file work of a save (staging, placing, turning rotated stills into pixels,
// the soundtrack and pruning). Qt Core and Gui only; the window supplies the
// rows and reacts to the outcome.
namespace qw {

class ProjectAssetsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// For a project file P: its folder, its name N (base name without the last
// extension) and the assets folder "<folder>/<N>_assets".
struct ProjectNames {
    QString project_folder;
    QString name;
    QString assets_folder;
};
ProjectNames project_names(const QString& project_file);

// The source's last extension in lower case, with its dot ("CLIP.MOV" gives
// ".mov"); "" when the name has none.
QString asset_extension(const QString& source);
// N + "_" + (row + 1) with at least three digits + extension: trip_001.mov.
QString asset_file_name(const QString& name, int row, const QString& extension);
// N + "_audio" + extension.
QString audio_asset_file_name(const QString& name, const QString& extension);
// True for the names a save of project N gives its files in the assets folder
// (row assets, the soundtrack asset, and the "<asset>.<pid>_<attempt>.bak"
// backups of older versions). Pruning goes by the saves' record of what they
// wrote; the name alone marks only the assets of projects saved before it.
bool is_project_written_file(const QString& name, const QString& file_name);

// One queue row with a file to keep in the assets folder.
struct AssetRow {
    int row = 0;           // queue position, 0 first
    QString source;        // an existing file
    bool is_image = false;
    int rotation = 0;      // degrees clockwise; images only
    QString shown_name;    // the name its row shows when not the source's own
};

struct PlacedAsset {
    int row = 0;
    QString asset_path;        // absolute: assets folder + asset name
    QString relative_path;     // relative to the project folder, native separators
    bool turned = false;       // the rotation is now in the pixels
};

struct AssetSaveResult {
    QList<PlacedAsset> placed;           // in the order of the rows given
    std::optional<PlacedAsset> audio;    // the soundtrack asset, when there was one
    QStringList pruned;                  // file names removed
    qint64 bytes_copied = 0;
    int files_copied = 0;
    int files_linked = 0;                // staged by hard link (no bytes copied)
    int files_in_place = 0;              // already their own asset
};

// Called between chunks of every copy: bytes copied so far of the bytes this
// save copies in all, and the source being copied.
using AssetProgress = std::function<void(qint64 done, qint64 total, const QString& source)>;

// The project file's bytes, made once the assets' names are known.
using ProjectBytes = std::function<QByteArray(const AssetSaveResult&)>;

struct ProjectSaveRequest {
    QString project_file;
    QList<AssetRow> rows;       // the rows whose files are kept
    QString audio_source;       // "" for none
    // Paths that entries whose files are missing still name: a save never
    // gives their names to other files.
    QStringList reserved_paths;
};

// Called on the saving thread: `touching` before each file a copy opens (the
// place a stalled share is waited on), `before_commit` once every file is
// staged and nothing is changed yet. Either may throw to stop the save, which
// then leaves the project as it was.
struct SaveHooks {
    std::function<void(const QString& path)> touching;
    std::function<void()> before_commit;
};

// Saves a project as one transaction. Every new or changed file is prepared in
// a private staging folder inside the assets folder (a file already in the
// folder is staged by a hard link, others are copied once; rotated stills are
// turned there), then the project file is written (the commit), and only then
// are the staged files renamed to their asset names and the files that earlier
// saves wrote and no row uses any more pruned. A journal in the staging folder
// lets the next open or save finish a save that was cut short after its
// commit; one cut short before it leaves the old project exactly as it was.
// On failure everything is put back and ProjectAssetsError thrown.
// The user's own files in the assets folder are never overwritten or removed:
// only the files that saves of this project recorded writing (kept in a hidden
// file there) are replaced or pruned; a row whose asset name is taken by a file
// of the user's gets another name.
AssetSaveResult save_project_with_assets(const ProjectSaveRequest& request, const ProjectBytes& project_bytes,
                                         const AssetProgress& progress = {}, const SaveHooks& hooks = {});

// Finishes or removes what interrupted saves of project_file left in its
// assets folder (a save whose project file was written is completed, any other
// is dropped). Staging folders of saves still running in other processes are
// left alone, and so is every ".staging-..." folder that cannot be shown to be
// a save's (a save's name with its process id, or a save's journal inside, and
// nothing inside but what a save puts there): it may be the user's. Returns
// the number of saves completed. Logs failures.
int recover_interrupted_saves(const QString& project_file);

// Reads a project for use without a window (the command-line renderer) by the
// same rules as opening it in the window: what interrupted saves left is
// finished or dropped first (recover_interrupted_saves), so the document names
// the files its last save meant. A save whose project file was written but
// whose files are not in place yet (one still running in another process, or
// one that could not be finished here) makes it refuse: the files named may
// still hold other pictures. Throws ProjectFileError.
ProjectDocument read_project_finishing_saves(const QString& project_file);

// The file names in the assets folder that saves of project_file wrote: those
// recorded in the folder's hidden record, and the assets the project file
// names there (projects saved before the record existed).
QStringList project_written_files(const QString& project_file);

// The hidden record of the files saves wrote, in the assets folder.
QString written_record_name();

struct ProjectDeletion {
    QStringList deleted;        // file names removed from the assets folder
    QStringList kept;           // names of the user's own files and folders left there
    bool folder_removed = false;
};
// Deletes project_file and the files its saves wrote; the assets folder goes
// only when nothing else is left in it. Throws ProjectAssetsError (the project
// file is deleted first: when it cannot be, nothing is touched).
ProjectDeletion delete_project_files(const QString& project_file);
// What a deletion would keep: the entries of the assets folder that no save of
// the project wrote.
// The names the files of an assets folder were added under, as saves
// recorded them beside the files (asset file name -> name), and the entries
// of a project read from its file given those names.
QHash<QString, QString> recorded_source_names(const QString& assets_folder);
void name_entries_from_record(QList<QueueEntry>& entries, const QString& project_file);

QStringList foreign_asset_entries(const QString& project_file);

// Turns the image file by rotation degrees clockwise, as the preview shows it
// (EXIF orientation applied), without loss: a JPEG gets the orientation tag
// that shows it turned (its picture and other metadata stay byte for byte);
// any other picture, and a JPEG whose EXIF cannot be rewritten, is decoded,
// turned and written again in the format its extension names (PNG stays
// lossless, JPEG at quality 95 or the source's own if higher), with its colour
// profile. Through a temporary file: a file that cannot be read, or written
// back, stays as it was.
enum class TurnResult { Turned, Unreadable, WriteFailed };
TurnResult turn_image_file(const QString& path, int rotation);

}  // namespace qw
