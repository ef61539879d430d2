#include "project/project_assets.h"

#include "project/jpeg_orientation.h"
#include "project/project_file.h"
#include "shell/file_ops.h"
#include "shell/log.h"
#include "shell/startup_platform.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTransform>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qw {

namespace {

// The journal of a save, inside its staging folder.
const QString JOURNAL_NAME = QStringLiteral("journal.json");
// Where a save puts the files its renames replace, so that a failure can put them back.
const QString REPLACED_FOLDER = QStringLiteral("replaced");
const QString STAGING_PREFIX = QStringLiteral(".staging-");
// A still that has to be encoded again after its turn: quality at least this.
constexpr int TURN_JPEG_QUALITY = 95;

[[noreturn]] void throw_assets_error(const QString& message) { throw ProjectAssetsError(message.toStdString()); }

QString error_text(const std::error_code& ec) { return QString::fromLocal8Bit(ec.message().c_str()); }

// The same file on disk (links and ".." resolved), false when either is missing.
bool same_file(const QString& a, const QString& b) {
    std::error_code ec;
    const bool same = std::filesystem::equivalent(to_fs_path(a), to_fs_path(b), ec);
    return !ec && same;
}

bool inside_folder(const QString& file, const QString& folder) {
    const QString dir = QFileInfo(file).canonicalPath();
    const QString canonical_folder = QFileInfo(folder).canonicalFilePath();
    return !dir.isEmpty() && dir == canonical_folder;
}

// Hard link target -> link; false when the file system cannot.
bool hard_link(const QString& target, const QString& link) {
    std::error_code ec;
    std::filesystem::create_hard_link(to_fs_path(target), to_fs_path(link), ec);
    return !ec;
}

// Renames from over to in one step; throws when it cannot.
void rename_over(const QString& from, const QString& to) {
    std::error_code ec;
    std::filesystem::rename(to_fs_path(from), to_fs_path(to), ec);
    if (ec) throw_assets_error(QStringLiteral("cannot move %1 to %2: %3").arg(from, to, error_text(ec)));
}

bool exists_no_follow(const QString& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(to_fs_path(path), ec));
}

void remove_tree(const QString& path) {
    std::error_code ec;
    std::filesystem::remove_all(to_fs_path(path), ec);
    if (ec) log_warning("Could not remove %s: %s", path, error_text(ec));
}

QString relative_native(const QString& folder, const QString& path) {
    return QDir::toNativeSeparators(QDir(folder).relativeFilePath(path));
}

QString sha256_hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The digest of a project file as it is now: "" when there is none, nothing
// when there is something that cannot be read as one (read_project_bytes).
std::optional<QString> project_file_sha256(const QString& path) {
    if (!exists_no_follow(path)) return QString();
    try {
        return sha256_hex(read_project_bytes(path));
    } catch (const std::exception& e) {
        log_warning("%s", QString::fromLocal8Bit(e.what()));
        return std::nullopt;
    }
}

QStringList sorted(QSet<QString> set) {
    QStringList list(set.cbegin(), set.cend());
    list.sort();
    return list;
}

// ".staging-<pid>-XXXXXX": the process that made it (0 for folders without one).
qint64 staging_owner(const QString& folder_name) {
    static const QRegularExpression pattern(QStringLiteral("^\\.staging-%1$").arg(OWNER_PATTERN));
    return owner_in_name(pattern, folder_name).value_or(0);
}

QSet<QString> read_record(const QString& assets_folder) {
    QFile file(QDir(assets_folder).filePath(written_record_name()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QSet<QString> names;
    const QJsonArray list = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("written")).toArray();
    for (const QJsonValue& v : list)
        if (v.isString() && !v.toString().contains(QLatin1Char('/')) && !v.toString().contains(QLatin1Char('\\')))
            names.insert(v.toString());
    return names;
}

// The record: the files saves wrote, and for those that were copied under
// another name the name they were added under ("names": asset -> name).
// Without new names the ones recorded before stay, for the files still listed.
void write_record(const QString& assets_folder, const QSet<QString>& names,
                  const QHash<QString, QString>* shown = nullptr) {
    QJsonObject root;
    root.insert(QStringLiteral("written"), QJsonArray::fromStringList(sorted(names)));
    const QHash<QString, QString> kept = shown ? *shown : recorded_source_names(assets_folder);
    QJsonObject shown_json;
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        if (names.contains(it.key()) && !it.value().isEmpty()) shown_json.insert(it.key(), it.value());
    if (!shown_json.isEmpty()) root.insert(QStringLiteral("names"), shown_json);
    const QString path = QDir(assets_folder).filePath(written_record_name());
    try {
        write_file_atomically(path, QJsonDocument(root).toJson());
    } catch (const std::exception& e) {
        // The next save rebuilds what it can from the project file.
        log_warning("Could not record the files this save wrote: %s", QString::fromLocal8Bit(e.what()));
    }
}

// A save's plan, written before the commit.
struct Journal {
    QString project_sha256;
    QList<QPair<QString, QString>> moves;  // staged file name -> asset file name
    QStringList prune;                     // asset file names to remove after the moves
    QSet<QString> written;                 // the record after the save

    QByteArray to_json() const {
        QJsonArray moves_json;
        for (const auto& [from, to] : moves) moves_json.append(QJsonArray{from, to});
        QJsonObject root;
        root.insert(QStringLiteral("project_sha256"), project_sha256);
        root.insert(QStringLiteral("moves"), moves_json);
        root.insert(QStringLiteral("prune"), QJsonArray::fromStringList(prune));
        root.insert(QStringLiteral("written"), QJsonArray::fromStringList(sorted(written)));
        return QJsonDocument(root).toJson();
    }
    static std::optional<Journal> read(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
        const QJsonObject root = doc.object();
        Journal j;
        j.project_sha256 = root.value(QStringLiteral("project_sha256")).toString();
        const auto plain = [](const QString& name) {
            return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
                   name != QLatin1String("..") && name != QLatin1String(".");
        };
        for (const QJsonValue& v : root.value(QStringLiteral("moves")).toArray()) {
            const QJsonArray pair = v.toArray();
            const QString from = pair.at(0).toString(), to = pair.at(1).toString();
            if (!plain(from) || !plain(to)) return std::nullopt;
            j.moves.append({from, to});
        }
        for (const QJsonValue& v : root.value(QStringLiteral("prune")).toArray())
            if (plain(v.toString())) j.prune << v.toString();
        for (const QJsonValue& v : root.value(QStringLiteral("written")).toArray())
            if (plain(v.toString())) j.written.insert(v.toString());
        if (j.project_sha256.isEmpty()) return std::nullopt;
        return j;
    }
};

// Whether an entry of a staging folder is something a save puts there: a
// staged file ("temp_..."), the journal or the hidden file it is written
// through, the "replaced" folder holding the files the renames replaced.
bool is_stage_entry(const QFileInfo& entry) {
    if (entry.isSymLink()) return false;
    const QString name = entry.fileName();
    if (entry.isDir()) {
        if (name != REPLACED_FOLDER) return false;
        const QFileInfoList replaced = QDir(entry.filePath()).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        return std::all_of(replaced.cbegin(), replaced.cend(),
                           [](const QFileInfo& f) { return f.isFile() && !f.isSymLink(); });
    }
    if (!entry.isFile()) return false;
    static const QRegularExpression part(QStringLiteral("^\\.(temp_.*|journal)\\.part-%1(\\..*)?$").arg(OWNER_PATTERN));
    return name == JOURNAL_NAME || name.startsWith(QLatin1String("temp_")) || part.match(name).hasMatch();
}

// Whether a folder named ".staging-..." in an assets folder is one a save
// made, so that removing it loses nothing of the user's: a real folder that
// holds nothing but what a save puts there, with the name a save gives it
// (".staging-<pid>-XXXXXX") or a journal of a save inside. A folder of the
// user's that only looks like one is left alone.
bool is_save_stage(const QFileInfo& folder) {
    if (!folder.isDir() || folder.isSymLink() || !folder.fileName().startsWith(STAGING_PREFIX)) return false;
    const QFileInfoList entries =
        QDir(folder.filePath()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (!std::all_of(entries.cbegin(), entries.cend(), is_stage_entry)) return false;
    return staging_owner(folder.fileName()) != 0 ||
           Journal::read(QDir(folder.filePath()).filePath(JOURNAL_NAME)).has_value();
}

// The staging folders saves left in the assets folder (see is_save_stage).
QFileInfoList save_stages(const QString& assets_folder) {
    QFileInfoList stages;
    for (const QFileInfo& folder : QDir(assets_folder).entryInfoList({STAGING_PREFIX + QLatin1Char('*')},
                                                                     QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (is_save_stage(folder)) stages << folder;
        else log_info("Leaving %s alone: it is not a staging folder of a save", folder.filePath());
    }
    return stages;
}

// Removes the journal's obsolete files; failures are logged and left for a later save.
QStringList prune_files(const QString& assets_folder, const QStringList& names) {
    QStringList pruned;
    if (!names.isEmpty()) log_info("Pruning unused files from assets directory...");
    for (const QString& name : names) {
        const QString path = QDir(assets_folder).filePath(name);
        if (!QFileInfo(path).isFile()) continue;
        log_info("Removing obsolete asset file: %s", path);
        std::error_code ec;
        std::filesystem::remove(to_fs_path(path), ec);
        if (!ec) {
            pruned << name;
        } else if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
                   ec == std::errc::device_or_resource_busy) {
            log_debug("Obsolete file is locked and will be pruned later: %s", path);
        } else {
            log_warning("Failed to remove obsolete asset file %s: %s", path, error_text(ec));
        }
    }
    return pruned;
}

// After the commit: the staged files to their names, the replaced ones into
// the staging folder. Returns the moves done, in order, for an undo.
void apply_moves(const QString& assets_folder, const QString& stage, const Journal& journal,
                 QList<QPair<QString, QString>>& done) {
    const QDir assets(assets_folder);
    const QDir staged(stage);
    QDir().mkpath(staged.filePath(REPLACED_FOLDER));
    for (const auto& [from, to] : journal.moves) {
        const QString asset = assets.filePath(to);
        const QString replaced = staged.filePath(REPLACED_FOLDER + QLatin1Char('/') + to);
        if (exists_no_follow(asset)) {
            if (!QFileInfo(asset).isFile() || QFileInfo(asset).isSymLink())
                throw_assets_error(QStringLiteral("%1 is not a file this project wrote").arg(asset));
            rename_over(asset, replaced);
        }
        try {
            rename_over(staged.filePath(from), asset);
        } catch (...) {
            if (exists_no_follow(replaced)) rename_over(replaced, asset);
            throw;
        }
        done.append({from, to});
    }
}

// Puts back what apply_moves did.
void undo_moves(const QString& assets_folder, const QString& stage, const QList<QPair<QString, QString>>& done) {
    const QDir assets(assets_folder);
    const QDir staged(stage);
    for (auto it = done.crbegin(); it != done.crend(); ++it) {
        const QString asset = assets.filePath(it->second);
        const QString replaced = staged.filePath(REPLACED_FOLDER + QLatin1Char('/') + it->second);
        rename_over(asset, staged.filePath(it->first));
        if (exists_no_follow(replaced)) rename_over(replaced, asset);
    }
}

// Completes a committed save that was cut short: the staged files still there
// go to their names, then the pruning and the record.
void roll_forward(const QString& assets_folder, const QString& stage, const Journal& journal) {
    const QDir assets(assets_folder);
    const QDir staged(stage);
    for (const auto& [from, to] : journal.moves) {
        const QString source = staged.filePath(from);
        if (exists_no_follow(source)) rename_over(source, assets.filePath(to));
    }
    prune_files(assets_folder, journal.prune);
    write_record(assets_folder, journal.written);
}

// Removes the staging folder and, when this save made the assets folder and it
// is empty again, the assets folder.
struct StageCleanup {
    QString stage;
    QString assets_folder;
    bool made_assets_folder = false;
    bool keep = false;  // a committed save that could not be completed: the journal stays
    ~StageCleanup() {
        if (keep) return;
        if (!stage.isEmpty()) remove_tree(stage);
        if (made_assets_folder) QDir().rmdir(assets_folder);  // only when empty
    }
};

QString make_stage(const QString& assets_folder) {
    QTemporaryDir stage(QDir(assets_folder).filePath(STAGING_PREFIX + owner_tag()));
    if (!stage.isValid())
        throw_assets_error(QStringLiteral("cannot create a staging folder in %1: %2").arg(assets_folder, stage.errorString()));
    stage.setAutoRemove(false);  // StageCleanup decides
    return stage.path();
}

}  // namespace

ProjectNames project_names(const QString& project_file) {
    const QFileInfo info(project_file);
    ProjectNames names;
    names.project_folder = info.absolutePath();
    const QString file_name = info.fileName();
    const qsizetype dot = file_name.lastIndexOf(QLatin1Char('.'));
    names.name = dot > 0 ? file_name.left(dot) : file_name;
    names.assets_folder = QDir(names.project_folder).filePath(names.name + QStringLiteral("_assets"));
    return names;
}

QString asset_extension(const QString& source) {
    const QString file_name = QFileInfo(source).fileName();
    const qsizetype dot = file_name.lastIndexOf(QLatin1Char('.'));
    // A leading dot alone (".hidden") is part of the name, not an extension.
    if (dot <= 0) return {};
    return file_name.mid(dot).toLower();
}

QString asset_file_name(const QString& name, int row, const QString& extension) {
    return name + QLatin1Char('_') + QStringLiteral("%1").arg(row + 1, 3, 10, QLatin1Char('0')) + extension;
}

QString audio_asset_file_name(const QString& name, const QString& extension) {
    return name + QStringLiteral("_audio") + extension;
}

bool is_project_written_file(const QString& name, const QString& file_name) {
    const QString stem = QRegularExpression::escape(name);
    const QRegularExpression pattern(QStringLiteral("^%1_(\\d{3,}|audio)(\\.[^.]*)?(\\.\\d+_\\d+\\.bak)?$").arg(stem));
    return pattern.match(file_name).hasMatch();
}

QString written_record_name() { return QStringLiteral(".quiltwick-written.json"); }

QStringList project_written_files(const QString& project_file) {
    const ProjectNames names = project_names(project_file);
    QSet<QString> written = read_record(names.assets_folder);
    if (QFileInfo(project_file).isFile()) {
        try {
            const ProjectDocument doc = read_project_document(project_file);
            const auto take = [&](const QString& path) {
                const QFileInfo info(path);
                if (path.isEmpty() || !info.isAbsolute()) return;
                if (QDir::cleanPath(info.absolutePath()) != QDir::cleanPath(names.assets_folder)) return;
                if (is_project_written_file(names.name, info.fileName())) written.insert(info.fileName());
            };
            for (const QueueEntry& entry : doc.media_items) take(entry.path.value_or(QString()));
            if (doc.audio_track) take(doc.audio_track->path);
        } catch (const std::exception& e) {
            log_warning("Cannot tell the assets of %s from its file: %s", project_file, QString::fromLocal8Bit(e.what()));
        }
    }
    return sorted(written);
}

int recover_interrupted_saves(const QString& project_file) {
    const ProjectNames names = project_names(project_file);
    const QFileInfoList stages = save_stages(names.assets_folder);
    int completed = 0;
    // Whether a save committed is told by the project file: without a
    // readable one, nothing is finished or dropped.
    const std::optional<QString> sha = project_file_sha256(project_file);
    if (!sha) return 0;
    const QString current_sha = *sha;
    for (const QFileInfo& stage : stages) {
        const qint64 owner = staging_owner(stage.fileName());
        if (owner != 0 && owner != QCoreApplication::applicationPid() && platform::process_is_running(owner)) continue;
        const std::optional<Journal> journal = Journal::read(QDir(stage.filePath()).filePath(JOURNAL_NAME));
        if (journal && !current_sha.isEmpty() && journal->project_sha256 == current_sha) {
            try {
                log_info("Completing an interrupted save of %s", project_file);
                roll_forward(names.assets_folder, stage.filePath(), *journal);
                ++completed;
            } catch (const std::exception& e) {
                log_error("Could not complete the interrupted save in %s: %s", stage.filePath(),
                          QString::fromLocal8Bit(e.what()));
                continue;  // kept for another try
            }
        } else {
            log_info("Removing what an interrupted save left: %s", stage.filePath());
        }
        remove_tree(stage.filePath());
    }
    return completed;
}

ProjectDocument read_project_finishing_saves(const QString& project_file) {
    recover_interrupted_saves(project_file);
    const std::optional<QString> sha = project_file_sha256(project_file);
    if (sha && !sha->isEmpty()) {
        for (const QFileInfo& stage : save_stages(project_names(project_file).assets_folder)) {
            const std::optional<Journal> journal = Journal::read(QDir(stage.filePath()).filePath(JOURNAL_NAME));
            if (!journal || journal->project_sha256 != *sha) continue;
            const qint64 owner = staging_owner(stage.fileName());
            if (owner != 0 && owner != QCoreApplication::applicationPid() && platform::process_is_running(owner))
                throw ProjectFileError(QStringLiteral("%1 is being saved right now (by process %2); try again once "
                                                      "the save is done")
                                           .arg(QDir::toNativeSeparators(project_file))
                                           .arg(owner)
                                           .toStdString());
            throw ProjectFileError(QStringLiteral("a save of %1 was cut short and could not be finished here (see the "
                                                  "log); open the project in Quiltwick to finish it")
                                       .arg(QDir::toNativeSeparators(project_file))
                                       .toStdString());
        }
    }
    return read_project_document(project_file);
}

AssetSaveResult save_project_with_assets(const ProjectSaveRequest& request, const ProjectBytes& project_bytes,
                                         const AssetProgress& progress, const SaveHooks& hooks) {
    const ProjectNames names = project_names(request.project_file);
    log_info("Project assets directory: %s", names.assets_folder);
    StageCleanup cleanup;
    cleanup.assets_folder = names.assets_folder;
    cleanup.made_assets_folder = !QFileInfo(names.assets_folder).exists();
    if (!QDir().mkpath(names.assets_folder))
        throw_assets_error(QStringLiteral("cannot create the folder %1").arg(names.assets_folder));
    if (!cleanup.made_assets_folder) recover_interrupted_saves(request.project_file);

    // Staging lives inside the assets folder, on its file system, so that
    // staged files reach their places by renaming.
    cleanup.stage = make_stage(names.assets_folder);
    const QString stage = cleanup.stage;
    log_info("Created temporary directory for copy stage: %s", stage);

    const QDir assets(names.assets_folder);
    const QSet<QString> written_before = [&] {
        const QStringList list = project_written_files(request.project_file);
        return QSet<QString>(list.cbegin(), list.cend());
    }();
    QSet<QString> reserved;  // names entries with missing files still use
    for (const QString& path : request.reserved_paths)
        if (QDir::cleanPath(QFileInfo(path).absolutePath()) == QDir::cleanPath(assets.absolutePath()))
            reserved.insert(QFileInfo(path).fileName());

    struct Job {
        int index;        // into rows, or -1 for the soundtrack
        QString source;
        QString asset;    // absolute destination
        QString staged;   // file name in the stage; empty: stays where it is
        enum { InPlace, Link, Copy, LinkToStaged } how = Copy;
        int rotation = 0;
    };
    QList<Job> jobs;
    QSet<QString> planned_names;
    QHash<QString, QString> staged_by_source;  // canonical source -> first staged name
    qint64 total = 0;

    // A name is free for a new file when it is not reserved, not planned, and
    // not a file of the user's (present but never written by a save).
    const auto name_for = [&](const QString& wanted, const QString& source) {
        const auto usable = [&](const QString& n) {
            if (reserved.contains(n) || planned_names.contains(n)) return false;
            const QString path = assets.filePath(n);
            if (!exists_no_follow(path)) return true;
            // Only a plain file a save wrote may be replaced; a folder or a
            // link there is the user's, whatever the record says.
            const QFileInfo info(path);
            if (!info.isFile() || info.isSymLink()) return false;
            return written_before.contains(n) || same_file(source, path);
        };
        if (usable(wanted)) return wanted;
        const QString ext = asset_extension(wanted);
        const QString stem = wanted.left(wanted.size() - ext.size());
        for (int k = 2;; ++k) {
            const QString candidate = QStringLiteral("%1_%2%3").arg(stem).arg(k).arg(ext);
            if (usable(candidate)) {
                log_info("%s is taken in the assets folder; saving as %s", wanted, candidate);
                return candidate;
            }
        }
    };
    const auto plan = [&](int index, const QString& source, const QString& wanted, int rotation) {
        const QString name = name_for(wanted, source);
        planned_names.insert(name);
        Job job{index, source, assets.filePath(name), QStringLiteral("temp_%1").arg(name), Job::Copy, rotation};
        const QString canonical = QFileInfo(source).canonicalFilePath();
        if (same_file(source, job.asset) && rotation == 0) {
            job.how = Job::InPlace;
            job.staged.clear();
        } else if (staged_by_source.contains(canonical)) {
            job.how = Job::LinkToStaged;
        } else if (inside_folder(source, names.assets_folder)) {
            job.how = Job::Link;
            staged_by_source.insert(canonical, job.staged);
        } else {
            total += QFileInfo(source).size();
            staged_by_source.insert(canonical, job.staged);
        }
        jobs << job;
    };
    for (int i = 0; i < request.rows.size(); ++i) {
        const AssetRow& row = request.rows[i];
        const int rotation = row.is_image ? ((row.rotation % 360) + 360) % 360 : 0;
        plan(i, row.source, asset_file_name(names.name, row.row, asset_extension(row.source)), rotation);
    }
    if (!request.audio_source.isEmpty())
        plan(-1, request.audio_source, audio_asset_file_name(names.name, asset_extension(request.audio_source)), 0);

    // Staging: every new or changed file prepared beside the live ones, which
    // stay untouched until the project file is written.
    AssetSaveResult result;
    qint64 done = 0;
    if (progress) progress(0, total, request.rows.isEmpty() ? request.audio_source : request.rows.first().source);
    const QDir staged(stage);
    for (Job& job : jobs) {
        const QString target = job.staged.isEmpty() ? QString() : staged.filePath(job.staged);
        switch (job.how) {
        case Job::InPlace: ++result.files_in_place; break;
        case Job::Link:
        case Job::LinkToStaged: {
            // A file turned later is replaced in the stage, never written
            // through the link, so the original stays as it is.
            const QString from = job.how == Job::Link
                                     ? job.source
                                     : staged.filePath(staged_by_source.value(QFileInfo(job.source).canonicalFilePath()));
            if (hard_link(from, target)) {
                ++result.files_linked;
                if (progress) progress(done, total, job.source);
                break;
            }
            total += QFileInfo(from).size();
            [[fallthrough]];
        }
        case Job::Copy: {
            const QString from = job.how == Job::LinkToStaged
                                     ? staged.filePath(staged_by_source.value(QFileInfo(job.source).canonicalFilePath()))
                                     : job.source;
            log_debug("Copying original file %s to temp path %s", job.source, target);
            if (hooks.touching) hooks.touching(job.source);
            const qint64 before = done;
            try {
                copy_file_in_chunks(from, target, [&](qint64 n) {
                    done = before + n;
                    if (progress) progress(done, total, job.source);
                });
            } catch (const FileWriteError& e) {
                throw_assets_error(QString::fromLocal8Bit(e.what()));
            }
            ++result.files_copied;
            result.bytes_copied += done - before;
            break;
        }
        }
    }

    // Rotated stills are turned in the stage.
    for (const Job& job : jobs) {
        PlacedAsset placed{job.index < 0 ? -1 : request.rows[job.index].row, job.asset,
                           relative_native(names.project_folder, job.asset), false};
        if (job.rotation != 0) {
            const QString target = staged.filePath(job.staged);
            switch (turn_image_file(target, job.rotation)) {
            case TurnResult::Turned:
                log_info("Physically rotated saved asset file %s by %s degrees", job.asset, job.rotation);
                placed.turned = true;
                if (progress) progress(done, total, job.source);
                break;
            case TurnResult::WriteFailed: log_error("Failed to save physically rotated image to %s", job.asset); break;
            case TurnResult::Unreadable: break;
            }
        }
        if (job.index >= 0) result.placed << placed;
        else result.audio = placed;
    }

    // The plan, then the commit: the project file.
    if (hooks.before_commit) hooks.before_commit();
    if (hooks.touching) hooks.touching(request.project_file);
    const QByteArray bytes = project_bytes(result);
    Journal journal;
    journal.project_sha256 = sha256_hex(bytes);
    QSet<QString> kept = reserved;
    QSet<QString> wrote;
    for (const Job& job : jobs) {
        const QString name = QFileInfo(job.asset).fileName();
        kept.insert(name);
        if (!job.staged.isEmpty()) {
            journal.moves.append({job.staged, name});
            wrote.insert(name);
        }
    }
    for (const QString& name : written_before)
        if (!kept.contains(name)) journal.prune << name;
    journal.prune.sort();
    journal.written = (written_before & kept) | wrote;
    try {
        write_file_atomically(staged.filePath(JOURNAL_NAME), journal.to_json());
    } catch (const FileWriteError& e) {
        throw_assets_error(QString::fromLocal8Bit(e.what()));
    }

    const bool had_project = QFileInfo(request.project_file).isFile();
    QByteArray old_bytes;
    if (had_project) {
        QFile old(request.project_file);
        if (!old.open(QIODevice::ReadOnly))
            throw_assets_error(QStringLiteral("cannot read %1: %2").arg(request.project_file, old.errorString()));
        old_bytes = old.readAll();
    }
    try {
        write_file_atomically(request.project_file, bytes);
    } catch (const FileWriteError& e) {
        throw_assets_error(QString::fromLocal8Bit(e.what()));
    }

    // Committed: the files to their names. A failure here puts everything back.
    QList<QPair<QString, QString>> moved;
    try {
        apply_moves(names.assets_folder, stage, journal, moved);
    } catch (const std::exception& e) {
        const QString reason = QString::fromLocal8Bit(e.what());
        try {
            undo_moves(names.assets_folder, stage, moved);
            if (had_project) write_file_atomically(request.project_file, old_bytes);
            else if (!QFile::remove(request.project_file)) throw FileWriteError("cannot remove the new project file");
        } catch (const std::exception& undo_error) {
            cleanup.keep = true;
            log_error("Could not put the project back after a failed save: %s", QString::fromLocal8Bit(undo_error.what()));
            throw_assets_error(reason + QStringLiteral(
                                            "\nThe save will be completed the next time the project is opened or saved."));
        }
        throw_assets_error(reason);
    }
    for (const Job& job : jobs)
        if (!job.staged.isEmpty() && job.index < 0)
            log_info("Copying custom audio file to final destination: %s", job.asset);
        else if (job.staged.isEmpty() && job.index < 0)
            log_info("Custom audio track is already in assets folder. Skipping copy.");
    result.pruned = prune_files(names.assets_folder, journal.prune);
    // A file that could not be pruned now is tried again next time.
    QSet<QString> record = journal.written;
    for (const QString& name : std::as_const(journal.prune))
        if (QFileInfo(assets.filePath(name)).isFile()) record.insert(name);
    // The names the rows show: what each copy was added under.
    QHash<QString, QString> shown = recorded_source_names(names.assets_folder);
    for (const Job& job : std::as_const(jobs)) {
        if (job.index < 0 || job.index >= request.rows.size()) continue;
        const AssetRow& row = request.rows[job.index];
        const QString name = row.shown_name.isEmpty() ? QFileInfo(row.source).fileName() : row.shown_name;
        const QString asset = QFileInfo(job.asset).fileName();
        if (name != asset) shown.insert(asset, name);
        else shown.remove(asset);
    }
    write_record(names.assets_folder, record, &shown);
    return result;
}

QHash<QString, QString> recorded_source_names(const QString& assets_folder) {
    QFile file(QDir(assets_folder).filePath(written_record_name()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QHash<QString, QString> names;
    const QJsonObject shown = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("names")).toObject();
    for (auto it = shown.constBegin(); it != shown.constEnd(); ++it)
        if (it.value().isString() && !it.value().toString().isEmpty()) names.insert(it.key(), it.value().toString());
    return names;
}

void name_entries_from_record(QList<QueueEntry>& entries, const QString& project_file) {
    const QString assets = project_names(project_file).assets_folder;
    const QHash<QString, QString> names = recorded_source_names(assets);
    if (names.isEmpty()) return;
    const QString folder = QDir::cleanPath(assets);
    for (QueueEntry& entry : entries) {
        if (!entry.is_media() || !entry.path || entry.source_name) continue;
        const QFileInfo info(*entry.path);
        if (QDir::cleanPath(info.absolutePath()) != folder) continue;
        if (const auto it = names.constFind(info.fileName()); it != names.cend()) entry.source_name = *it;
    }
}

QStringList foreign_asset_entries(const QString& project_file) {
    const ProjectNames names = project_names(project_file);
    const QStringList written = project_written_files(project_file);
    const QSet<QString> ours(written.cbegin(), written.cend());
    QStringList foreign;
    for (const QFileInfo& entry :
         QDir(names.assets_folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString name = entry.fileName();
        if (ours.contains(name) || name == written_record_name()) continue;
        if (is_save_stage(entry)) continue;
        foreign << name;
    }
    return foreign;
}

ProjectDeletion delete_project_files(const QString& project_file) {
    const ProjectNames names = project_names(project_file);
    recover_interrupted_saves(project_file);
    const QStringList written = project_written_files(project_file);  // read before the file goes
    QFile file(project_file);
    if (file.exists() && !file.remove()) throw_assets_error(QStringLiteral("%1: %2").arg(project_file, file.errorString()));

    ProjectDeletion deletion;
    const QFileInfo folder(names.assets_folder);
    if (!folder.isDir() || folder.isSymLink()) return deletion;
    const QDir assets(names.assets_folder);
    QStringList failed;
    for (const QString& name : written) {
        const QString path = assets.filePath(name);
        if (!QFileInfo(path).isFile()) continue;
        if (QFile::remove(path)) deletion.deleted << name;
        else failed << name;
    }
    QFile::remove(assets.filePath(written_record_name()));
    for (const QFileInfo& stage : save_stages(names.assets_folder)) remove_tree(stage.filePath());
    deletion.kept = assets.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    if (deletion.kept.isEmpty()) deletion.folder_removed = QDir().rmdir(names.assets_folder);
    if (!failed.isEmpty())
        throw_assets_error(QStringLiteral("could not remove %1 from %2").arg(failed.join(QStringLiteral(", ")), names.assets_folder));
    return deletion;
}

TurnResult turn_image_file(const QString& path, int rotation) {
    QByteArray bytes;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return TurnResult::Unreadable;
        bytes = file.readAll();
    }
    const auto write_back = [&](const QByteArray& encoded) {
        // Written beside the old file and renamed over it: a file sharing the
        // old one's data keeps it, and a full disk leaves the old file as it was.
        try {
            write_file_atomically(path, encoded);
        } catch (const FileWriteError& e) {
            log_warning("%s", QString::fromLocal8Bit(e.what()));
            return TurnResult::WriteFailed;
        }
        return TurnResult::Turned;
    };

    // A JPEG turns by its orientation tag: not a bit of its picture or of its
    // other metadata changes.
    if (const std::optional<int> orientation = jpeg_orientation(bytes)) {
        if (const auto turned = jpeg_with_orientation(bytes, turned_orientation(*orientation, rotation)))
            return write_back(*turned);
        log_info("Cannot set the orientation of %s; encoding its turned picture again", path);
    }

    QBuffer source(&bytes);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    const QImage upright = reader.read();
    if (upright.isNull()) return TurnResult::Unreadable;
    // Quarter turns move pixels without resampling. The colour space and the
    // texts go with them (Qt's quarter turn drops them), for the writers to
    // store again (ICC profile, PNG texts).
    QImage turned = upright.transformed(QTransform().rotate(rotation), Qt::SmoothTransformation);
    turned.setColorSpace(upright.colorSpace());
    for (const QString& key : upright.textKeys()) turned.setText(key, upright.text(key));
    const bool sideways = (((rotation % 180) + 180) % 180) != 0;
    turned.setDotsPerMeterX(sideways ? upright.dotsPerMeterY() : upright.dotsPerMeterX());
    turned.setDotsPerMeterY(sideways ? upright.dotsPerMeterX() : upright.dotsPerMeterY());
    QByteArray write_format = QFileInfo(path).suffix().toLower().toLatin1();
    if (write_format.isEmpty()) write_format = format;
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, write_format);
    if (write_format == "jpg" || write_format == "jpeg") {
        // Never below the source's own quality, and high enough that a second
        // encoding shows no loss.
        writer.setQuality(std::max(TURN_JPEG_QUALITY, jpeg_quality_estimate(bytes).value_or(0)));
    } else if (write_format == "webp") {
        writer.setQuality(100);
    }
    if (!writer.write(turned)) return TurnResult::WriteFailed;
    return write_back(encoded);
}

}  // namespace qw
