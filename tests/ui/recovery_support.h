#pragma once

// Shared by test_recovery and its second process, recovery_child: the answers
// to the window's dialogs, the edits a user makes, and the editing state as
// one line of JSON, so the two processes compare the same thing.

#include "common/window_parts.h"
#include "ui/dialog_provider.h"
#include "ui/quiltwick_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QJsonDocument>
#include <QMessageBox>

#include <optional>

namespace qw::test {

// Answers the window's file dialogs and number prompts from lists, and its
// message boxes by the text of the button to press; remembers every box.
class Answers final : public DialogProvider {
public:
    struct Box {
        QString title, text;
        QStringList buttons;
    };
    QList<Box> boxes;
    QStringList box_answers;  // per box: the button to press; none left: closed without a choice
    QList<QStringList> files;
    QStringList file;   // single-file open dialogs
    QStringList saves;  // save dialogs
    QList<std::optional<double>> numbers;

    QStringList get_open_file_names(QWidget*, const QString&, const QString&, const QString&) override {
        return files.isEmpty() ? QStringList() : files.takeFirst();
    }
    QString get_open_file_name(QWidget*, const QString&, const QString&, const QString&) override {
        return file.isEmpty() ? QString() : file.takeFirst();
    }
    QString get_save_file_name(QWidget*, const QString&, const QString&, const QString&) override {
        return saves.isEmpty() ? QString() : saves.takeFirst();
    }
    std::optional<double> get_double(QWidget*, const QString&, const QString&, double, double, double, int) override {
        return numbers.isEmpty() ? std::nullopt : numbers.takeFirst();
    }
    // Questions are answered yes.
    bool message_box(QWidget*, BoxKind, const QString& title, const QString& text) override {
        boxes.append({title, text, {}});
        return true;
    }
    int exec_dialog(QDialog& dialog) override {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        if (!box) return QDialog::Rejected;
        Box b{box->windowTitle(), box->text(), {}};
        for (QAbstractButton* button : box->buttons()) b.buttons.append(button->text());
        boxes.append(b);
        const QString answer = box_answers.isEmpty() ? QString() : box_answers.takeFirst();
        for (QAbstractButton* button : box->buttons())
            if (button->text() == answer) button->click();
        return box->result();
    }
    QAction* exec_menu(QMenu&, const QPoint&) override { return nullptr; }
};

struct EditMedia {
    QString image, video, audio;
};

// A user's edits through the window's commands: an image shown 2.5 s, a video,
// a fade-in at the top, a soundtrack, the text overlay, landscape at 30 fps
// (the last edit, so the recovery write is due once this returns).
inline void make_edits(QuiltwickWindow& w, Answers& answers, const EditMedia& media) {
    const WindowParts parts(w);
    answers.files = {{media.image}, {media.video}};
    answers.numbers = {2.5, 1.5};
    w.add_image_clicked();
    w.add_video_clicked();
    select_rows(w, {0});
    w.add_fade_in_clicked();
    answers.file = {media.audio};
    w.browse_audio_clicked();
    parts.spin_audio_fade_out()->setValue(0.5);
    parts.overlay_text_edit()->setText(QStringLiteral("Kept through a crash"));
    parts.action_landscape()->trigger();
    parts.action_fps_30()->trigger();
}

// The editing state as the user sees it, with the title and the project.
inline QByteArray editing_state(const QuiltwickWindow& w) {
    const WindowParts parts(w);
    const QVariantMap state{
        {QStringLiteral("entries"), queue_records(w)},
        {QStringLiteral("overlay"), parts.overlay_text_edit()->text()},
        {QStringLiteral("orientation"), w.orientation()},
        {QStringLiteral("frame_rate"), parts.current_frame_rate()},
        {QStringLiteral("audio"),
         QVariantList{parts.audio_path_edit()->text(), parts.spin_audio_start()->value(),
                      parts.spin_audio_stop()->value(), parts.spin_audio_fade_in()->value(),
                      parts.spin_audio_fade_out()->value()}},
        {QStringLiteral("title"), w.windowTitle()},
        {QStringLiteral("project"), parts.current_project_path()},
    };
    return QJsonDocument::fromVariant(state).toJson(QJsonDocument::Compact);
}

}  // namespace qw::test
