/*
 * Turns a save dialog's answer into the path to write. The chosen name gets the saved kind's
 * extension and is returned at once when nothing is there or when it is the open project itself.
 * Otherwise it is written only after the user agrees to replace it, with No as the default. An
 * empty choice or a refusal returns "".
 */
#include "ui/save_target.h"

#include "project/project_assets.h"
#include "project/project_file.h"
#include "shell/file_ops.h"
#include "shell/log.h"
#include "ui/dialog_provider.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace qw {

namespace {

// Any error from equivalent counts as different files, so a failed comparison leads to the
// question rather than a silent overwrite.
bool same_file(const QString& a, const QString& b) {
    std::error_code ec;
    return std::filesystem::equivalent(to_fs_path(a), to_fs_path(b), ec) && !ec;
}

// The media copies in the assets folder of the project that path holds: the
// files its saves wrote, which a save over it removes (or overwrites).
int media_copies_of(const QString& project_file) {
    // Counts the names project_written_files lists for that project that are still regular files
    // there: three written and one since deleted gives 2.
    const QDir assets(project_names(project_file).assets_folder);
    int count = 0;
    for (const QString& name : project_written_files(project_file))
        if (QFileInfo(assets.filePath(name)).isFile()) ++count;
    return count;
}

}  // namespace

QString confirm_save_target(QWidget* parent, DialogProvider& dialogs, const QString& title, const QString& chosen,
                            const QString& extension, const QString& own_project) {
    if (chosen.isEmpty()) return {};
    const QString target = with_file_extension(chosen, extension);
    if (target != chosen) log_info("Saving %s as %s", chosen, target);
    const QFileInfo info(target);
    // A dangling symlink reports exists() false, yet writing there still meets the link, so it is
    // asked about too.
    if (!info.exists() && !info.isSymLink()) return target;
    if (!own_project.isEmpty() && same_file(target, own_project)) return target;

    const QString shown = QDir::toNativeSeparators(target);
    QString question = QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(info.fileName());
    // Only a real file with the project extension gets the project wording and the count; a folder
    // or other kind gets the plain question.
    if (extension == QLatin1String(".quiltwick") && info.isFile()) {
        const int copies = media_copies_of(target);
        const QString assets = QDir::toNativeSeparators(project_names(target).assets_folder);
        question = copies == 0
                       ? QStringLiteral("'%1' is another project, without media copies.\n\nDo you want to replace it?")
                             .arg(shown)
                       : QStringLiteral("'%1' is another project. Replacing it removes its %2 in '%3' (files of "
                                        "your own in that folder are kept).\n\nDo you want to replace it?")
                             .arg(shown,
                                  copies == 1 ? QStringLiteral("media copy") : QStringLiteral("%1 media copies").arg(copies),
                                  assets);
    }
    if (!dialogs.message_box(parent, DialogProvider::BoxKind::QuestionDefaultNo, title, question)) {
        log_info("Not replacing %s", target);
        return {};
    }
    return target;
}

}  // namespace qw
