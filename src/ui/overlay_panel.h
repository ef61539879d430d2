#pragma once

#include <QGroupBox>

class QLabel;
class QLineEdit;

namespace qw {

class ProjectSession;

// "Text Overlay": the text burnt into every frame, bound to the session (an
// edit becomes the session's text; an undo, a load or a restore shows in the
// field), and the warning shown when the text would not fit the frame. The
// field is "overlay_text_edit", the warning "overlay_warning". GUI thread.
class OverlayPanel : public QGroupBox {
    Q_OBJECT
public:
    OverlayPanel(ProjectSession& session, QWidget* parent = nullptr);

    QLineEdit* text_edit() const { return text_edit_; }
    // The text would be cut off at the frame's edges.
    void show_cut_off(bool cut_off);

signals:
    // Typing or pasting reached the length limit; the message says so.
    void limit_reached(const QString& message);

private:
    QLineEdit* text_edit_;
    QLabel* warning_;
};

}  // namespace qw
