/*
 * Gives the default and Qt-backed answers of DialogProvider, each calling the matching
 * QFileDialog, QInputDialog, QDialog, QMenu or QMessageBox function. Results are passed back
 * unchanged, except that get_double turns a rejected prompt into nothing and message_box turns the
 * button pressed into a bool. The number prompt is built by setup_double_dialog, which uses
 * title_bar_width to make the dialog wide enough for its title.
 */
#include "ui/dialog_provider.h"

#include <QDialog>
#include <QFileDialog>
#include <QFont>
#include <QFontMetrics>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>

#include <algorithm>

namespace qw {

QString DialogProvider::get_open_file_name(QWidget* parent, const QString& title, const QString& dir,
                                           const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, dir, filter);
}

QString DialogProvider::get_save_file_name(QWidget* parent, const QString& title, const QString& dir,
                                           const QString& filter) {
    // DontConfirmOverwrite leaves the replace question to the caller, who asks about the file name
    // it will really write.
    return QFileDialog::getSaveFileName(parent, title, dir, filter, nullptr, QFileDialog::DontConfirmOverwrite);
}

QStringList QtDialogProvider::get_open_file_names(QWidget* parent, const QString& title, const QString& dir,
                                                  const QString& filter) {
    return QFileDialog::getOpenFileNames(parent, title, dir, filter);
}

int title_bar_width(const QWidget& dialog, const QString& title) {
    // The frame's icon and its close, maximise and minimise buttons.
    constexpr int FRAME_BUTTONS = 160;
    QFont bold = dialog.font();
    bold.setBold(true);
    // A title that measures 150 px in bold gives a needed width of 310.
    return QFontMetrics(bold).horizontalAdvance(title) + FRAME_BUTTONS;
}

void setup_double_dialog(QInputDialog& dialog, const QString& title, const QString& label, double value,
                         double minimum, double maximum, int decimals) {
    // What QInputDialog::getDouble sets up.
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setInputMode(QInputDialog::DoubleInput);
    dialog.setDoubleRange(minimum, maximum);
    dialog.setDoubleDecimals(decimals);
    dialog.setDoubleStep(1.0);
    dialog.setDoubleValue(value);
    // Taking the maximum means the dialog is only ever widened, never narrowed below its existing
    // minimum.
    dialog.setMinimumWidth(std::max(dialog.minimumWidth(), title_bar_width(dialog, title)));
}

std::optional<double> QtDialogProvider::get_double(QWidget* parent, const QString& title, const QString& label,
                                                   double value, double minimum, double maximum, int decimals) {
    QInputDialog dialog(parent);
    setup_double_dialog(dialog, title, label, value, minimum, maximum, decimals);
    // Any result other than Accepted, including closing the window, counts as cancelled.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.doubleValue();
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
    case BoxKind::QuestionDefaultNo:
        // Shown as a warning with No as the default button, so pressing Enter keeps the file.
        return QMessageBox::warning(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    }
    // Reached only for a value outside the listed kinds, which gets false.
    return false;
}

}  // namespace qw
