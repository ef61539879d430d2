#include "ui/save_target.h"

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

bool same_file(const QString& a, const QString& b) {
    std::error_code ec;
    return std::filesystem::equivalent(to_fs_path(a), to_fs_path(b), ec) && !ec;
}

}  // namespace

QString confirm_save_target(QWidget* parent, DialogProvider& dialogs, const QString& title, const QString& chosen,
                            const QString& extension, const QString& own_project) {
    if (chosen.isEmpty()) return {};
    const QString target = with_file_extension(chosen, extension);
    if (target != chosen) log_info("Saving %s as %s", chosen, target);
    const QFileInfo info(target);
    if (!info.exists() && !info.isSymLink()) return target;
    if (!own_project.isEmpty() && same_file(target, own_project)) return target;

    const QString question = QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(info.fileName());
    if (!dialogs.message_box(parent, DialogProvider::BoxKind::QuestionDefaultNo, title, question)) {
        log_info("Not replacing %s", target);
        return {};
    }
    return target;
}

}  // namespace qw
