#pragma once

#include <QDialog>

class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;

namespace qw {

// "Set Image Duration": the prompt for the display duration of one or several
// still images. Build it, run it modally, read value() when it was accepted.
class ImageDurationDialog : public QDialog {
    Q_OBJECT
public:
    // label_html: the rich-text prompt line (see image_duration_label).
    ImageDurationDialog(const QString& label_html, double initial_seconds, QWidget* parent = nullptr);

    double value() const;

    QLabel* label = nullptr;
    QDoubleSpinBox* spin_box = nullptr;
    QDialogButtonBox* button_box = nullptr;

protected:
    // The value is selected when the dialog opens: typing replaces it.
    void showEvent(QShowEvent* event) override;
};

// The dialog's prompt: for one image its base file name in bold (escaped, so a
// name such as "<b>.png" shows as written), for several the count in bold.
QString image_duration_label(const QStringList& paths);

// Style sheet of the dialog's OK and Cancel buttons.
QString image_duration_button_style_sheet();

}  // namespace qw
