#pragma once

// The one stand-in for the window's dialogs and menus in tests: answers are
// queued per kind of question (first in, first out; none left means the user
// cancelled or closed it) and everything asked is recorded in order.
#include "ui/dialog_provider.h"
#include "ui/image_duration_dialog.h"
#include "ui/trim_dialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QList>
#include <QMenu>
#include <QMessageBox>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>

#include <optional>
#include <utility>

namespace qw::test {

class FakeDialogs final : public DialogProvider {
public:
    // ---- Answers
    QList<QStringList> file_answers;               // multi-file open dialogs
    QStringList open_answers;                      // single-file open dialogs
    QStringList save_answers;                      // save dialogs
    QList<std::optional<double>> double_answers;   // number prompts; nothing: Cancel
    // Message boxes run as dialogs: per box, the text of the button to press
    // ("" or none left: closed without a choice).
    QStringList box_answers;
    bool answer_yes = true;                        // every message_box question
    // Every image duration dialog: the value typed before OK; none: Cancel.
    std::optional<double> dialog_answer;
    // Every trim dialog: start and end typed before OK; none: Cancel.
    std::optional<std::pair<double, double>> trim_answer;
    QString menu_choice;                           // the item to choose; empty: dismiss the menu

    // ---- What was asked
    enum class FileDialog { OpenMany, OpenOne, Save };
    struct FileCall {
        FileDialog kind;
        QString title, dir, filter;
    };
    struct DoubleCall {
        QString title, label;
        double value, minimum, maximum;
        int decimals;
    };
    struct Box {
        std::optional<BoxKind> kind;  // message_box; none: a QMessageBox run as a dialog
        QString title, text, informative;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;          // as added, without '&'
        QString default_button;
    };
    QList<FileCall> file_calls;
    QList<DoubleCall> double_calls;
    QList<Box> boxes;
    QStringList dialog_labels;       // the image duration dialogs' prompts
    QList<double> dialog_initials;   // and their spin boxes' first values
    QList<double> trim_bounds;       // each trim dialog's upper bound
    QList<QStringList> menu_texts;   // every menu shown ("---": a separator)
    QList<QPoint> menu_positions;
    QPointer<QDialog> last_dialog;   // the last dialog run
    QStringList executed;            // the titles of the message boxes run as dialogs
    QStringList save_dirs;           // where the save dialogs started

    QStringList titles() const {
        QStringList t;
        for (const Box& b : boxes) t << b.title;
        return t;
    }

    QStringList get_open_file_names(QWidget*, const QString& title, const QString& dir,
                                    const QString& filter) override {
        file_calls.append({FileDialog::OpenMany, title, dir, filter});
        return file_answers.isEmpty() ? QStringList() : file_answers.takeFirst();
    }
    QString get_open_file_name(QWidget*, const QString& title, const QString& dir, const QString& filter) override {
        file_calls.append({FileDialog::OpenOne, title, dir, filter});
        return open_answers.isEmpty() ? QString() : open_answers.takeFirst();
    }
    QString get_save_file_name(QWidget*, const QString& title, const QString& dir, const QString& filter) override {
        file_calls.append({FileDialog::Save, title, dir, filter});
        save_dirs.append(dir);
        return save_answers.isEmpty() ? QString() : save_answers.takeFirst();
    }
    std::optional<double> get_double(QWidget*, const QString& title, const QString& label, double value,
                                     double minimum, double maximum, int decimals) override {
        double_calls.append({title, label, value, minimum, maximum, decimals});
        return double_answers.isEmpty() ? std::nullopt : double_answers.takeFirst();
    }
    bool message_box(QWidget*, BoxKind kind, const QString& title, const QString& text) override {
        boxes.append({kind, title, text, {}, QMessageBox::NoIcon, {}, {}});
        if (kind == BoxKind::Critical) qWarning("%s: %s", qPrintable(title), qPrintable(text));
        return kind == BoxKind::Question || kind == BoxKind::QuestionDefaultNo ? answer_yes : true;
    }

    int exec_dialog(QDialog& dialog) override {
        last_dialog = &dialog;
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) return run_box(*box);
        if (auto* trim = qobject_cast<TrimDialog*>(&dialog)) {
            trim_bounds.append(trim->end_spin->maximum());
            if (!trim_answer) return QDialog::Rejected;
            trim->start_spin->setValue(trim_answer->first);
            trim->end_spin->setValue(trim_answer->second);
            trim->button_box->button(QDialogButtonBox::Ok)->click();
            return trim->result();
        }
        if (auto* d = qobject_cast<ImageDurationDialog*>(&dialog)) {
            dialog_labels.append(d->label->text());
            dialog_initials.append(d->spin_box->value());
            if (dialog_answer) {
                d->spin_box->setValue(*dialog_answer);
                d->button_box->button(QDialogButtonBox::Ok)->click();
            } else {
                d->button_box->button(QDialogButtonBox::Cancel)->click();
            }
            return d->result();
        }
        return QDialog::Rejected;
    }

    QAction* exec_menu(QMenu& menu, const QPoint& global_pos) override {
        QStringList texts;
        QAction* chosen = nullptr;
        for (QAction* a : menu.actions()) {
            texts << (a->isSeparator() ? QStringLiteral("---") : a->text());
            if (!menu_choice.isEmpty() && a->text() == menu_choice && a->isEnabled()) chosen = a;
        }
        menu_texts.append(texts);
        menu_positions.append(global_pos);
        if (chosen) chosen->trigger();
        return chosen;
    }

private:
    static QString plain(const QAbstractButton* button) { return button->text().remove(QLatin1Char('&')); }

    int run_box(QMessageBox& box) {
        Box b{std::nullopt, box.windowTitle(), box.text(), box.informativeText(), box.icon(), {}, {}};
        for (QAbstractButton* button : box.buttons()) b.buttons.append(plain(button));
        if (box.defaultButton()) b.default_button = plain(box.defaultButton());
        boxes.append(b);
        executed.append(b.title);
        const QString answer = box_answers.isEmpty() ? QString() : box_answers.takeFirst();
        for (QAbstractButton* button : box.buttons())
            if (!answer.isEmpty() && plain(button) == answer) button->click();
        return box.result();
    }
};

}  // namespace qw::test
