#pragma once

// Shared by test_recovery and its second process, recovery_child: the answers
// to the window's dialogs, the edits a user makes, and the editing state as
// one line of JSON, so the two processes compare the same thing.

#include "common/fake_dialogs.h"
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


struct EditMedia {
    QString image, video, audio;
};

// A user's edits through the window's commands: an image shown 2.5 s, a video,
// a fade-in at the top, a soundtrack, the text overlay, landscape at 30 fps
// (the last edit, so the recovery write is due once this returns).
inline void make_edits(QuiltwickWindow& w, FakeDialogs& answers, const EditMedia& media) {
    const WindowParts parts(w);
    answers.file_answers = {{media.image}, {media.video}};
    answers.double_answers = {2.5, 1.5};
    w.add_image_clicked();
    w.add_video_clicked();
    select_rows(w, {0});
    w.add_fade_in_clicked();
    answers.open_answers = {media.audio};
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
