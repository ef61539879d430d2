#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QAction;
class QDialog;
class QInputDialog;
class QMenu;
class QPoint;
class QWidget;

namespace qw {

// The modal dialogs and menus that the window's commands open, behind one small
// interface: the window asks it instead of calling QFileDialog, QInputDialog,
// QDialog::exec or QMenu::exec itself, so tests can answer them. The window holds
// one (see QuiltwickWindow::dialogs()); QtDialogProvider is the real thing.
class DialogProvider {
public:
    virtual ~DialogProvider() = default;

    // Multi-file open dialog. An empty list means cancelled.
    virtual QStringList get_open_file_names(QWidget* parent, const QString& title, const QString& dir,
                                            const QString& filter) = 0;

    // Single-file open and save dialogs. An empty text means cancelled. The real
    // dialogs unless a provider answers them itself. The save dialog does not
    // ask about replacing an existing file: the caller asks, about the name it
    // will really write (confirm_save_target).
    virtual QString get_open_file_name(QWidget* parent, const QString& title, const QString& dir,
                                       const QString& filter);
    virtual QString get_save_file_name(QWidget* parent, const QString& title, const QString& dir,
                                       const QString& filter);

    // A number prompt (QInputDialog::getDouble). Nothing means cancelled.
    virtual std::optional<double> get_double(QWidget* parent, const QString& title, const QString& label,
                                             double value, double minimum, double maximum, int decimals) = 0;

    // Runs a dialog the window has built, modally; returns its QDialog::DialogCode.
    virtual int exec_dialog(QDialog& dialog) = 0;

    // Runs a menu modally at a global position; returns the chosen action (its
    // triggered signal has fired by then) or nullptr when the menu was dismissed.
    virtual QAction* exec_menu(QMenu& menu, const QPoint& global_pos) = 0;

    // Message boxes (QMessageBox's static functions). A question offers Yes and
    // No and answers true for Yes; the other kinds answer true. A
    // QuestionDefaultNo is a question whose Yes loses something (replacing a
    // file): shown as a warning, with No as the default button.
    enum class BoxKind { Information, Warning, Critical, Question, QuestionDefaultNo };
    virtual bool message_box(QWidget* parent, BoxKind kind, const QString& title, const QString& text);

};

// The real dialogs and menus.
class QtDialogProvider final : public DialogProvider {
public:
    QStringList get_open_file_names(QWidget* parent, const QString& title, const QString& dir,
                                    const QString& filter) override;
    std::optional<double> get_double(QWidget* parent, const QString& title, const QString& label, double value,
                                     double minimum, double maximum, int decimals) override;
    int exec_dialog(QDialog& dialog) override;
    QAction* exec_menu(QMenu& menu, const QPoint& global_pos) override;
};

// Sets up `dialog` as the number prompt of QtDialogProvider::get_double, wide
// enough for its title: a window manager cuts a title off at the dialog's
// width ("Edit Cross Fade Duration" is wider than the prompt's fields).
void setup_double_dialog(QInputDialog& dialog, const QString& title, const QString& label, double value,
                         double minimum, double maximum, int decimals);

// The width a dialog needs for the window manager to show `title` whole: the
// title in bold (most title bars use it) and room for the frame's buttons.
int title_bar_width(const QWidget& dialog, const QString& title);

}  // namespace qw
