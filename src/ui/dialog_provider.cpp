#include "ui/dialog_provider.h"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>

namespace qw {

QString DialogProvider::get_open_file_name(QWidget* parent, const QString& title, const QString& dir,
                                           const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, dir, filter);
}

QString DialogProvider::get_save_file_name(QWidget* parent, const QString& title, const QString& dir,
                                           const QString& filter) {
    return QFileDialog::getSaveFileName(parent, title, dir, filter);
}

QStringList QtDialogProvider::get_open_file_names(QWidget* parent, const QString& title, const QString& dir,
                                                  const QString& filter) {
    return QFileDialog::getOpenFileNames(parent, title, dir, filter);
}

std::optional<double> QtDialogProvider::get_double(QWidget* parent, const QString& title, const QString& label,
                                                   double value, double minimum, double maximum, int decimals) {
    bool ok = false;
    const double result = QInputDialog::getDouble(parent, title, label, value, minimum, maximum, decimals, &ok);
    if (!ok) return std::nullopt;
    return result;
}

int QtDialogProvider::exec_dialog(QDialog& dialog) { return dialog.exec(); }

QAction* QtDialogProvider::exec_menu(QMenu& menu, const QPoint& global_pos) { return menu.exec(global_pos); }

bool DialogProvider::message_box(QWidget* parent, BoxKind kind, const QString& title, const QString& text) {
    switch (kind) {
    case BoxKind::Information: QMessageBox::information(parent, title, text); return true;
    case BoxKind::Warning: QMessageBox::warning(parent, title, text); return true;
    case BoxKind::Critical: QMessageBox::critical(parent, title, text); return true;
    case BoxKind::Question:
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    return false;
}

}  // namespace qw
