/*
 * Builds the "Set Image Duration" dialog and the two helpers it uses: image_duration_label makes
 * the rich-text prompt, and image_duration_button_style_sheet styles the OK and Cancel buttons.
 * The constructor stacks the prompt, a seconds spin box and the button box, with OK and Cancel
 * wired to accept and reject. value() reads the spin box; showEvent puts the focus on it each time
 * the dialog opens.
 */
#include "ui/image_duration_dialog.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

namespace qw {

QString image_duration_label(const QStringList& paths) {
    // Only the base name is shown, because fileName() drops the directories; an empty list falls
    // to the count branch and reads "0 selected images".
    if (paths.size() == 1)
        return QStringLiteral("Set display duration for:<br/><b>") +
               QFileInfo(paths.first()).fileName().toHtmlEscaped() + QStringLiteral("</b>");
    return QStringLiteral("Set display duration for <b>") + QString::number(paths.size()) +
           QStringLiteral("</b> selected images:");
}

QString image_duration_button_style_sheet() {
    return QStringLiteral(
        "QPushButton {"
        " background-color: #202020;"
        " border: 1px solid #666666;"
        " border-radius: 4px;"
        " padding: 5px 15px;"
        " color: #ffffff;"
        " min-width: 65px;"
        "}"
        "QPushButton:hover {"
        " background-color: #300078d4;"
        " border: 1px solid #0078f3;"
        "}"
        "QPushButton:pressed {"
        " background-color: #2b2b2b;"
        " border: 1px solid #555555;"
        "}"
        "QPushButton:disabled {"
        " background-color: #2b2b2b;"
        " color: #555555;"
        " border: 1px solid #444444;"
        "}");
}

ImageDurationDialog::ImageDurationDialog(const QString& label_html, double initial_seconds, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Set Image Duration"));
    setMinimumWidth(280);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->setSpacing(12);

    label = new QLabel(label_html, this);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: white;"));
    layout->addWidget(label);

    spin_box = new QDoubleSpinBox(this);
    // A one-decimal range of 0.1 to 3600 seconds; setValue clamps an initial_seconds outside it,
    // so 0 opens as 0.1 and 5000 as 3600.
    spin_box->setRange(0.1, 3600.0);
    spin_box->setDecimals(1);
    spin_box->setSingleStep(1.0);
    spin_box->setSuffix(QStringLiteral(" seconds"));
    spin_box->setAccessibleName(QStringLiteral("Duration"));
    // The description is the prompt with its markup stripped, so a screen reader reads "Set
    // display duration for:" and the file name without the tags.
    spin_box->setAccessibleDescription(QTextDocumentFragment::fromHtml(label_html).toPlainText());
    spin_box->setValue(initial_seconds);
    layout->addWidget(spin_box);

    button_box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    button_box->setStyleSheet(image_duration_button_style_sheet());
    connect(button_box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(button_box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(button_box);
}

double ImageDurationDialog::value() const { return spin_box->value(); }

void ImageDurationDialog::showEvent(QShowEvent* event) {
    // The focus is set only after the base class has shown the dialog, so it lands on the visible
    // spin box.
    QDialog::showEvent(event);
    spin_box->setFocus(Qt::TabFocusReason);
    spin_box->selectAll();
}

}  // namespace qw

#include "moc_image_duration_dialog.cpp"  // compiled here rather than in a file of its own
