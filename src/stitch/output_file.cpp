#include "stitch/output_file.h"

#include "shell/file_ops.h"
#include "shell/helpers.h"
#include "shell/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <filesystem>
#include <functional>
#include <system_error>

namespace qw {
namespace {

void set_error(QString* error, const QString& text) {
    if (error) *error = text;
}


// The path a file would have once resolved: links and ".." followed where the
// file (or at least its folder) exists.
QString resolved(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty()) return canonical;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (!folder.isEmpty()) return QDir(folder).filePath(info.fileName());
    return QDir::cleanPath(info.absoluteFilePath());
}


}  // namespace

QString output_path_problem(const QString& output) {
    const QString shown = QDir::toNativeSeparators(output);
    if (QFileInfo(output).isDir())
        return QStringLiteral("The output is a folder; name a file ending in .mp4: %1").arg(shown);
    if (QFileInfo(output).suffix().compare(QLatin1String("mp4"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("The output file must end in .mp4: %1").arg(shown);
    const QString folder = QFileInfo(output).absolutePath();
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("The output folder does not exist: %1").arg(QDir::toNativeSeparators(folder));
    // Written to and removed at once: the only sure test of a folder.
    QString why;
    const QString probe = create_temp_beside(output, &why);
    if (probe.isEmpty()) return why;
    QFile::remove(probe);
    return {};
}

QString output_conflict(const QString& output, const QStringList& inputs) {
    if (output.isEmpty()) return {};
    const QString target = resolved(output);
    for (const QString& input : inputs) {
        if (input.isEmpty()) continue;
        if (QString::compare(resolved(input), target, file_name_case()) == 0) return input;
    }
    return {};
}

bool atomic_copy_file(const QString& source, const QString& target, QString* error) {
    if (!output_conflict(target, {source}).isEmpty()) {
        set_error(error, QStringLiteral("Cannot copy %1 onto itself").arg(QDir::toNativeSeparators(source)));
        return false;
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        set_error(error, QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(source), in.errorString()));
        return false;
    }
    // What a copy or render of this target that died left beside it goes first.
    remove_dead_parts_beside(target);
    const QString temp = create_temp_beside(target, error);
    if (temp.isEmpty()) return false;
    in.close();
    // The copy makes the file anew; its name stays this process's meanwhile.
    QFile::remove(temp);
    try {
        copy_file_in_chunks(source, temp);
    } catch (const std::exception& e) {
        QFile::remove(temp);
        set_error(error, QStringLiteral("Cannot copy to %1: %2")
                             .arg(QDir::toNativeSeparators(target), QString::fromUtf8(e.what())));
        return false;
    }
    return replace_with(temp, target, error);
}

QString owned_temp_template(const QString& prefix, const QString& suffix) {
    return QDir(QDir::tempPath()).filePath(prefix + owner_tag() + suffix);
}

QString create_owned_temp_file(const QString& prefix, const QString& suffix, QString* error) {
    QTemporaryFile file(owned_temp_template(prefix, suffix));
    file.setAutoRemove(false);
    if (!file.open()) {
        set_error(error, QStringLiteral("Could not create a temporary file in %1: %2")
                             .arg(QDir::toNativeSeparators(QDir::tempPath()), file.errorString()));
        return {};
    }
    const QString path = file.fileName();
    file.close();
    return path;
}

std::optional<qint64> temp_leftover_owner(const QString& file_name) {
    // The names the renders and the window give their temporary files, and
    // the hidden files beside an output that lies in the temporary folder.
    static const QRegularExpression pattern(
        QStringLiteral("^(?|(?:temp_image_|temp_norm_video_|temp_trans_|temp_trim1_|temp_trim2_|temp_concat_|"
                       "temp_pass_|stitch_list_|stitched_temp_)%1\\.(?:mp4|mov|txt)"
                       "|\\..+\\.part-%1(?:\\.[A-Za-z0-9]+)?)$")
            .arg(OWNER_PATTERN));
    return owner_in_name(pattern, file_name);
}

QStringList remove_dead_temp_leftovers(const QString& folder) {
    return remove_dead_owned_files(folder.isEmpty() ? QDir::tempPath() : folder,
                       {QStringLiteral("temp_*"), QStringLiteral("stitch*"), QStringLiteral(".*.part-*")},
                       temp_leftover_owner);
}


}  // namespace qw
