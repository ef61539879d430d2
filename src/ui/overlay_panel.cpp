#include "ui/overlay_panel.h"

#include "project/project_file.h"
#include "session/project_session.h"
#include "ui/overlay_preview.h"
#include "ui/styles.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace qw {

OverlayPanel::OverlayPanel(ProjectSession& session, QWidget* parent)
    : QGroupBox(QStringLiteral("Text Overlay"), parent),
      text_edit_(new QLineEdit(this)),
      warning_(new QLabel(QString::fromLatin1(kOverlayCutOffWarning), this)) {
    setObjectName(QStringLiteral("overlay_group"));
    setStyleSheet(styles::group_box_style_sheet(false));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 12, 10, 10);
    layout->setSpacing(6);

    text_edit_->setObjectName(QStringLiteral("overlay_text_edit"));
    text_edit_->setPlaceholderText(QStringLiteral("Enter text overlay to display on video (optional)..."));
    text_edit_->setAccessibleName(QStringLiteral("Text overlay"));
    // The same limit as a project file's; typing or pasting beyond it says so.
    text_edit_->setMaxLength(kMaxOverlayLength);
    connect(text_edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text.size() >= kMaxOverlayLength)
            emit limit_reached(QStringLiteral("The overlay text is limited to %1 characters.").arg(kMaxOverlayLength));
    });
    layout->addWidget(text_edit_);

    // Shown before any stitch when the text would not fit the frame.
    warning_->setObjectName(QStringLiteral("overlay_warning"));
    warning_->setStyleSheet(QStringLiteral("color: #e81123;"));
    warning_->setWordWrap(true);
    warning_->hide();
    layout->addWidget(warning_);

    // Setting the field to the text it already has does nothing, so the two
    // directions never loop.
    connect(text_edit_, &QLineEdit::textChanged, &session, &ProjectSession::set_overlay_text);
    connect(&session, &ProjectSession::overlay_text_changed, this, [this](const QString& text) {
        if (text_edit_->text() != text) text_edit_->setText(text);
    });
}

void OverlayPanel::show_cut_off(bool cut_off) { warning_->setVisible(cut_off); }

}  // namespace qw
