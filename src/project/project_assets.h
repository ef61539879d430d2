#pragma once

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
// True for the names a save of project N writes into its assets folder (row
// assets, the soundtrack asset) and the backups the retrying copy leaves beside
// them ("<asset>.<pid>_<attempt>.bak"). Only these are ever pruned.
bool is_project_written_file(const QString& name, const QString& file_name);

// One queue row with a file to keep in the assets folder.
struct AssetRow {
    int row = 0;           // queue position, 0 first
    QString source;        // an existing file
    bool is_image = false;
    int rotation = 0;      // degrees clockwise; images only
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
    QStringList kept_foreign;            // file names left because no save writes them
    qint64 bytes_copied = 0;
    int files_copied = 0;
    int files_linked = 0;                // staged by hard link (no bytes copied)
    int files_in_place = 0;              // already their own asset
};

// Called between chunks of every copy: bytes copied so far of the bytes this
// save copies in all, and the source being copied.
using AssetProgress = std::function<void(qint64 done, qint64 total, const QString& source)>;

// The file work of a save of project_file: creates the assets folder, stages
// every row's source in a private folder inside it (a file that already is
// its row's asset stays where it is; one inside the assets folder is staged by
// a hard link, not copied; other sources are copied once, in chunks), places
// the staged files under their asset names by renaming, turns rotated stills
// into their pixels, copies the soundtrack (audio_source, "" for none) and
// prunes the files a save of this project wrote that no row uses any more.
// Throws ProjectAssetsError; the staging folder is gone either way.
AssetSaveResult save_project_assets(const QString& project_file, const QList<AssetRow>& rows,
                                    const QString& audio_source, const AssetProgress& progress = {});

// Turns the image file by rotation degrees clockwise, starting from its upright
// picture (EXIF orientation applied, as the preview reads it), and writes it
// back in the format its extension names, without an orientation tag, through
// a temporary file. A file that cannot be read, or written back, stays as it was.
enum class TurnResult { Turned, Unreadable, WriteFailed };
TurnResult turn_image_file(const QString& path, int rotation);

// Copies src to dst in chunks (contents, times, permission bits), calling
// on_chunk with the bytes written so far after each chunk. Throws
// ProjectAssetsError.
void copy_in_chunks(const QString& src, const QString& dst, const std::function<void(qint64)>& on_chunk);

}  // namespace qw
