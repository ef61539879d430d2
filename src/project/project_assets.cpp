#include "project/project_assets.h"

#include "shell/helpers.h"
#include "shell/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTransform>

#include <filesystem>
#include <cerrno>
#include <cstring>
#ifdef __linux__
#include <unistd.h>
#endif
#include <system_error>

namespace qw {

namespace {

[[noreturn]] void throw_assets_error(const QString& message) { throw ProjectAssetsError(message.toStdString()); }

std::filesystem::path fs_path(const QString& path) { return std::filesystem::path(path.toStdU16String()); }

// The same file on disk (links and ".." resolved), false when either is missing.
bool same_file(const QString& a, const QString& b) {
    std::error_code ec;
    const bool same = std::filesystem::equivalent(fs_path(a), fs_path(b), ec);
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
    std::filesystem::create_hard_link(fs_path(target), fs_path(link), ec);
    return !ec;
}

// Moves from over to in one step (replacing to); falls back to the retrying copy.
void place_file(const QString& from, const QString& to) {
    std::error_code ec;
    std::filesystem::rename(fs_path(from), fs_path(to), ec);
    if (!ec) return;
    log_debug("Could not move %s to %s (%s); copying", from, to, QString::fromStdString(ec.message()));
    // The old asset may share its data with another asset (a hard link made by
    // an earlier save): it is removed, never written into.
    std::error_code ignored;
    std::filesystem::remove(fs_path(to), ignored);
    try {
        safe_copy2(from, to);
    } catch (const std::exception& e) {
        throw_assets_error(QStringLiteral("cannot write %1: %2").arg(to, QString::fromLocal8Bit(e.what())));
    }
}

QString relative_native(const QString& folder, const QString& path) {
    return QDir::toNativeSeparators(QDir(folder).relativeFilePath(path));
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

void copy_in_chunks(const QString& src, const QString& dst, const std::function<void(qint64)>& on_chunk) {
    QFile in(src);
    if (!in.open(QIODevice::ReadOnly)) throw_assets_error(QStringLiteral("cannot read %1: %2").arg(src, in.errorString()));
    QFile out(dst);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw_assets_error(QStringLiteral("cannot write %1: %2").arg(dst, out.errorString()));
    qint64 written = 0;
#ifdef __linux__
    // In-kernel copy in steps, as cp does: no bytes pass through this process.
    {
        constexpr size_t step = 4 * 1024 * 1024;
        bool kernel_copy = true;
        for (;;) {
            const ssize_t n = ::copy_file_range(in.handle(), nullptr, out.handle(), nullptr, step, 0);
            if (n < 0) {
                if (written == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                    kernel_copy = false;
                    break;
                }
                throw_assets_error(QStringLiteral("cannot copy %1 to %2: %3").arg(src, dst, QString::fromLocal8Bit(std::strerror(errno))));
            }
            if (n == 0) break;
            written += n;
            if (on_chunk) on_chunk(written);
        }
        if (kernel_copy) {
            // QFile's own position knows nothing of the copy; it is not used again.
            in.close();
            in.setFileName(src);
            if (!in.open(QIODevice::ReadOnly)) throw_assets_error(QStringLiteral("cannot read %1: %2").arg(src, in.errorString()));
        }
    }
    if (written == 0)
#endif
    {
        constexpr qint64 chunk = 4 * 1024 * 1024;
        QByteArray buffer(chunk, Qt::Uninitialized);
        for (;;) {
            const qint64 n = in.read(buffer.data(), chunk);
            if (n < 0) throw_assets_error(QStringLiteral("cannot read %1: %2").arg(src, in.errorString()));
            if (n == 0) break;
            if (out.write(buffer.constData(), n) != n)
                throw_assets_error(QStringLiteral("cannot write %1: %2").arg(dst, out.errorString()));
            written += n;
            if (on_chunk) on_chunk(written);
        }
    }
    const QFileInfo info(src);
    out.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
    out.setFileTime(info.lastRead(), QFileDevice::FileAccessTime);
    if (!out.flush()) throw_assets_error(QStringLiteral("cannot write %1: %2").arg(dst, out.errorString()));
    out.close();
    out.setPermissions(in.permissions());
}

TurnResult turn_image_file(const QString& path, int rotation) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    const QImage upright = reader.read();
    if (upright.isNull()) return TurnResult::Unreadable;
    const QImage turned = upright.transformed(QTransform().rotate(rotation), Qt::SmoothTransformation);
    QByteArray write_format = QFileInfo(path).suffix().toLower().toLatin1();
    if (write_format.isEmpty()) write_format = format;
    // A new file renamed over the old one: the written image carries no
    // orientation tag, and a file sharing the old one's data keeps it.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return TurnResult::WriteFailed;
    QImageWriter writer(&file, write_format);
    if (!writer.write(turned)) {
        file.cancelWriting();
        return TurnResult::WriteFailed;
    }
    return file.commit() ? TurnResult::Turned : TurnResult::WriteFailed;
}

AssetSaveResult save_project_assets(const QString& project_file, const QList<AssetRow>& rows,
                                    const QString& audio_source, const AssetProgress& progress) {
    const ProjectNames names = project_names(project_file);
    log_info("Project assets directory: %s", names.assets_folder);
    if (!QDir().mkpath(names.assets_folder)) throw_assets_error(QStringLiteral("cannot create the folder %1").arg(names.assets_folder));

    // The staging folder lives inside the assets folder, on its file system,
    // so that staged files reach their places by renaming.
    QTemporaryDir stage(QDir(names.assets_folder).filePath(QStringLiteral(".staging-XXXXXX")));
    if (!stage.isValid()) throw_assets_error(QStringLiteral("cannot create a staging folder in %1: %2").arg(names.assets_folder, stage.errorString()));
    log_info("Created temporary directory for copy stage: %s", stage.path());

    AssetSaveResult result;
    QSet<QString> kept;

    // What each source needs: staying, a link, or a copy; the bytes to copy in all.
    struct Job {
        int index;             // into rows, or -1 for the soundtrack
        QString source;
        QString asset;         // absolute destination
        QString staged;        // empty: already in place
        enum { InPlace, Link, Copy, LinkToStaged } how = Copy;
    };
    QList<Job> jobs;
    QHash<QString, QString> staged_by_source;  // canonical source -> first staged file
    qint64 total = 0;
    auto plan = [&](int index, const QString& source, const QString& asset, const QString& staged_name) {
        Job job{index, source, asset, QDir(stage.path()).filePath(staged_name)};
        const QString canonical = QFileInfo(source).canonicalFilePath();
        if (same_file(source, asset)) {
            job.how = Job::InPlace;
            job.staged.clear();
        } else if (staged_by_source.contains(canonical)) {
            job.how = Job::LinkToStaged;
        } else if (inside_folder(source, names.assets_folder)) {
            job.how = Job::Link;
            staged_by_source.insert(canonical, job.staged);
        } else {
            job.how = Job::Copy;
            total += QFileInfo(source).size();
            staged_by_source.insert(canonical, job.staged);
        }
        jobs << job;
    };
    for (int i = 0; i < rows.size(); ++i) {
        const QString extension = asset_extension(rows[i].source);
        plan(i, rows[i].source,
             QDir(names.assets_folder).filePath(asset_file_name(names.name, rows[i].row, extension)),
             QStringLiteral("temp_%1%2").arg(rows[i].row).arg(extension));
    }
    if (!audio_source.isEmpty()) {
        const QString extension = asset_extension(audio_source);
        plan(-1, audio_source, QDir(names.assets_folder).filePath(audio_asset_file_name(names.name, extension)),
             QStringLiteral("temp_audio") + extension);
    }

    // Staging: every source read before any asset is written.
    qint64 done = 0;
    for (Job& job : jobs) {
        switch (job.how) {
        case Job::InPlace: ++result.files_in_place; break;
        case Job::Link:
        case Job::LinkToStaged: {
            const QString from = job.how == Job::Link ? job.source
                                                      : staged_by_source.value(QFileInfo(job.source).canonicalFilePath());
            if (hard_link(from, job.staged)) {
                ++result.files_linked;
                if (progress) progress(done, total, job.source);
                break;
            }
            log_debug("Copying original file %s to temp path %s", job.source, job.staged);
            const qint64 before = done;
            total += QFileInfo(from).size();
            copy_in_chunks(from, job.staged, [&](qint64 n) {
                done = before + n;
                if (progress) progress(done, total, job.source);
            });
            ++result.files_copied;
            result.bytes_copied += QFileInfo(job.staged).size();
            break;
        }
        case Job::Copy: {
            log_debug("Copying original file %s to temp path %s", job.source, job.staged);
            const qint64 before = done;
            if (progress) progress(done, total, job.source);
            copy_in_chunks(job.source, job.staged, [&](qint64 n) {
                done = before + n;
                if (progress) progress(done, total, job.source);
            });
            ++result.files_copied;
            result.bytes_copied += done - before;
            break;
        }
        }
    }

    // Placing under the asset names.
    for (const Job& job : jobs) {
        if (!job.staged.isEmpty()) {
            if (job.index < 0) log_info("Copying custom audio file to final destination: %s", job.asset);
            else log_debug("Copying temp file %s to final destination %s", job.staged, job.asset);
            place_file(job.staged, job.asset);
            if (progress) progress(done, total, job.source);
        } else if (job.index < 0) {
            log_info("Custom audio track is already in assets folder. Skipping copy.");
        }
        PlacedAsset placed{job.index < 0 ? -1 : rows[job.index].row, job.asset,
                           relative_native(names.project_folder, job.asset), false};
        if (job.index >= 0) {
            const AssetRow& row = rows[job.index];
            const int rotation = ((row.rotation % 360) + 360) % 360;
            if (row.is_image && rotation != 0) {
                switch (turn_image_file(job.asset, row.rotation)) {
                case TurnResult::Turned:
                    log_info("Physically rotated saved asset file %s by %s degrees", job.asset, row.rotation);
                    placed.turned = true;
                    if (progress) progress(done, total, job.asset);
                    break;
                case TurnResult::WriteFailed: log_error("Failed to save physically rotated image to %s", job.asset); break;
                case TurnResult::Unreadable: break;
                }
            }
            result.placed << placed;
        } else {
            result.audio = placed;
        }
        kept.insert(QFileInfo(job.asset).absoluteFilePath());
    }

    // Pruning: only what a save of this project writes; the user's own files stay.
    log_info("Pruning unused files from assets directory...");
    const QFileInfoList entries =
        QDir(names.assets_folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (kept.contains(entry.absoluteFilePath())) continue;
        if (!is_project_written_file(names.name, entry.fileName())) {
            log_info("Keeping %s in the assets folder: not a file a save of this project writes", entry.fileName());
            result.kept_foreign << entry.fileName();
            continue;
        }
        log_info("Removing obsolete asset file: %s", entry.absoluteFilePath());
        std::error_code ec;
        std::filesystem::remove(fs_path(entry.absoluteFilePath()), ec);
        if (!ec) {
            result.pruned << entry.fileName();
        } else if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
                   ec == std::errc::device_or_resource_busy) {
            log_debug("Obsolete file is locked and will be pruned later: %s", entry.absoluteFilePath());
        } else {
            log_warning("Failed to remove obsolete asset file %s: %s", entry.absoluteFilePath(),
                        QString::fromStdString(ec.message()));
        }
    }
    return result;
}

}  // namespace qw
