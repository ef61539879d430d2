/*
 * Constructs the main window with an unsaved-project title and an 850 by 500 minimum size.
 */
#include "ui/quiltwick_window.h"

namespace qw {

QuiltwickWindow::QuiltwickWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Quiltwick - [Unsaved Project]"));
    setMinimumSize(850, 500);
}

QuiltwickWindow::~QuiltwickWindow() = default;

void QuiltwickWindow::load_project_file(const QString&) {}

}  // namespace qw
