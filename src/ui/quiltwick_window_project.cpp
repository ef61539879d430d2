// QuiltwickWindow: project commands, the window title and the recent projects.
// The commands themselves are not built yet: the menu entries are wired and
// they do nothing visible.
#include "ui/quiltwick_window.h"

#include <QFileInfo>

namespace qw {

void QuiltwickWindow::update_window_title() {
    const QString name = current_project_path.isEmpty() ? QStringLiteral("[Unsaved Project]")
                                                        : QFileInfo(current_project_path).fileName();
    setWindowTitle(QStringLiteral("Quiltwick - ") + name);
}

void QuiltwickWindow::mark_modified() {
    const QString title = windowTitle();
    if (!title.endsWith(QLatin1Char('*'))) setWindowTitle(title + QLatin1Char('*'));
}

void QuiltwickWindow::new_project() {}
void QuiltwickWindow::open_project() {}
void QuiltwickWindow::save_project() {}
void QuiltwickWindow::save_project_as() {}
void QuiltwickWindow::delete_project() {}
void QuiltwickWindow::open_recent_project(const QString&) {}
void QuiltwickWindow::clear_recent_projects() {}
void QuiltwickWindow::add_recent_project(const QString&) {}
void QuiltwickWindow::update_recent_menu() {}
void QuiltwickWindow::load_project_file(const QString&) {}

}  // namespace qw
