/*
 * Returns Qt style sheet text for the window and its parts, in one dark palette with #0078d4 as
 * the accent. window_style_sheet and stitch_button_style_sheet fill %n markers with image paths or
 * a padding. group_box_style_sheet picks between two variants, and the remaining functions return
 * fixed text. Callers hand the results to setStyleSheet, as SoundtrackPanel does with
 * group_box_style_sheet(true).
 */
#include "ui/styles.h"

namespace qw::styles {

namespace {
QString url_path(QString path) { return path.replace(QLatin1Char('\\'), QLatin1Char('/')); }
}  // namespace

// Three images fill the markers: %1 is the spin boxes' up arrow, %2 their down arrow and %3 the
// check of a checked menu entry. Colors of eight hex digits such as #300078d4 are read alpha
// first, which gives the hover a translucent blue.
QString window_style_sheet(const QString& up_arrow_path, const QString& down_arrow_path, const QString& check_path) {
    QString css = QStringLiteral(R"(
QToolTip { background-color: #2b2b2b; color: #ffffff; border: 1px solid #2b2b2b; border-radius: 4px; padding: 4px 8px; }
QPushButton { background-color: #202020; border: 1px solid #666666; border-radius: 4px; padding: 5px 10px; color: #ffffff; min-width: 80px; }
QPushButton:hover { background-color: #300078d4; border: 1px solid #0078f3; }
QPushButton:pressed { background-color: #2b2b2b; border: 1px solid #555555; }
QPushButton:disabled { background-color: #2b2b2b; color: #555555; border: 1px solid #444444; }
QPushButton:focus { border: 1px solid #0078d4; }
#top_bar { background-color: #202020; border-bottom: 1px solid #333333; }
#top_bar > QToolButton { background-color: #202020; border: 1px solid #666666; border-radius: 4px; padding: 2px 6px; margin: 2px 4px; color: #ffffff; }
#top_bar > QToolButton:hover { background-color: #300078d4; border: 1px solid #0078f3; }
#top_bar > QToolButton:pressed { background-color: #2b2b2b; border: 1px solid #555555; }
#top_bar > QToolButton:disabled { border-color: #444444; }
QMenu { background-color: #1a1a1a; color: #ffffff; border: 1px solid #333333; border-radius: 4px; }
QMenu::item { padding: 6px 30px; background-color: transparent; }
QMenu::item:selected { background-color: #0078d4; color: #ffffff; }
QMenu::separator { height: 1px; background-color: #333333; margin: 4px 10px; }
QMenu::item:disabled { color: #6a6a6a; }
QMenu::indicator { width: 14px; height: 14px; margin-left: 8px; }
QMenu::indicator:unchecked { border: 1px solid #8a8a8a; border-radius: 3px; background-color: #1a1a1a; }
QMenu::indicator:checked { border: 1px solid #0078d4; border-radius: 3px; background-color: #0078d4; image: url(%3); }
QMenu::indicator:exclusive { border-radius: 8px; }
QMenu::indicator:disabled { border-color: #4a4a4a; }
QDoubleSpinBox { background-color: #181818; border: 1px solid #444444; border-radius: 4px; padding: 4px; color: #ffffff; min-width: 60px; }
QDoubleSpinBox::up-button { subcontrol-origin: border; subcontrol-position: top right; width: 18px; border-left: 1px solid #444444; border-bottom: 1px solid #444444; background-color: #2b2b2b; border-top-right-radius: 4px; }
QDoubleSpinBox::down-button { subcontrol-origin: border; subcontrol-position: bottom right; width: 18px; border-left: 1px solid #444444; background-color: #2b2b2b; border-bottom-right-radius: 4px; }
QDoubleSpinBox::up-button:hover, QDoubleSpinBox::down-button:hover { background-color: #3b3b3b; }
QDoubleSpinBox::up-button:pressed, QDoubleSpinBox::down-button:pressed { background-color: #005a9e; }
QDoubleSpinBox:disabled { color: #6a6a6a; background-color: #202020; border-color: #333333; }
QListView:disabled { color: #7a7a7a; }
QDoubleSpinBox::up-arrow { image: url(%1); width: 7px; height: 7px; }
QDoubleSpinBox::down-arrow { image: url(%2); width: 7px; height: 7px; }
)");
    // Trim dialog: the keyboard focus shows on its time fields and sliders
    // (the sliders keep a clear border of the same width when unfocused, so
    // nothing moves as the focus passes).
    css += QStringLiteral(R"(
qw--TrimDialog QDoubleSpinBox:focus { border: 1px solid #3a96dd; }
qw--TrimDialog QSlider { border: 1px solid transparent; border-radius: 3px; }
qw--TrimDialog QSlider:focus { border: 1px solid #3a96dd; }
)");
    // Qt style sheets write a namespaced class as qw--TrimDialog, since :: cannot appear in a type
    // selector. The three-argument arg replaces %1, %2 and %3 in one pass, so a path containing %2
    // is not replaced again; a literal % followed by a digit added to the sheet would be taken as
    // a marker.
    return css.arg(url_path(up_arrow_path), url_path(down_arrow_path), url_path(check_path));
}

// With audio_group true, labels are grey at 9pt and line edits get 4px padding; with false, labels
// keep their default look and the padding is 6px. The disabled rules come last in both cases.
QString group_box_style_sheet(bool audio_group) {
    QString css = QStringLiteral(R"(
QGroupBox { border: 1px solid #444444; border-radius: 6px; margin-top: 8px; padding-top: 10px; font-weight: bold; color: #0078d4; }
QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 10px; padding: 0 3px; background-color: #202020; }
)");
    // Only the audio group dims and shrinks its labels.
    if (audio_group) css += QStringLiteral("QLabel { color: #cccccc; font-size: 9pt; }\n");
    css += QStringLiteral(
               "QLineEdit { background-color: #181818; border: 1px solid #444444; border-radius: 4px; "
               "color: #ffffff; padding: %1; }\n")
               .arg(audio_group ? QStringLiteral("4px") : QStringLiteral("6px"));
    // Locked (while a stitch runs): dimmed, so that nothing looks editable that is not.
    css += QStringLiteral(
        "QGroupBox:disabled { color: #4f6f8f; }\n"
        "QLabel:disabled, QCheckBox:disabled { color: #6a6a6a; }\n"
        "QLineEdit:disabled, QDoubleSpinBox:disabled, QSpinBox:disabled { color: #6a6a6a; background-color: #202020; "
        "border-color: #333333; }\n");
    return css;
}

// The padding goes in verbatim, so callers pass a whole CSS value such as "8px 24px".
QString stitch_button_style_sheet(const QString& padding) {
    return QStringLiteral(R"(
QPushButton { background-color: #0078d4; color: #ffffff; font-weight: bold; border: 1px solid #005a9e; border-radius: 4px; padding: %1; }
QPushButton:hover { background-color: #106ebe; border-color: #0078f3; }
QPushButton:pressed { background-color: #005a9e; border-color: #004578; }
QPushButton:disabled { background-color: #2b2b2b; color: #555555; border: 1px solid #444444; }
)")
        .arg(padding);
}

// Green primary button with a fixed 6px 16px padding; its disabled look matches the stitch
// button's.
QString save_button_style_sheet() {
    return QStringLiteral(R"(
QPushButton { background-color: #107c41; color: #ffffff; font-weight: bold; border: 1px solid #0b5930; border-radius: 4px; padding: 6px 16px; }
QPushButton:hover { background-color: #1b8a4f; border-color: #107c41; }
QPushButton:pressed { background-color: #0b5930; border-color: #0a4726; }
QPushButton:disabled { background-color: #2b2b2b; color: #555555; border: 1px solid #444444; }
)");
}

// Matches the top bar's tool buttons, with a slightly wider horizontal padding (8px against 6px).
QString about_button_style_sheet() {
    return QStringLiteral(R"(
QToolButton { background-color: #202020; border: 1px solid #666666; border-radius: 4px; padding: 2px 8px; margin: 2px 4px; color: #ffffff; font-weight: normal; }
QToolButton:hover { background-color: #300078d4; border: 1px solid #0078f3; }
QToolButton:pressed { background-color: #2b2b2b; border: 1px solid #555555; }
)");
}

// The chunk's 3px radius sits one pixel inside the bar's 4px radius and 1px border.
QString progress_bar_style_sheet() {
    return QStringLiteral(R"(
QProgressBar { border: 1px solid #444444; border-radius: 4px; background-color: #1a1a1a; text-align: center; color: #ffffff; font-weight: bold; font-size: 10px; }
QProgressBar::chunk { background-color: #0078d4; border-radius: 3px; }
)");
}

// The #101010 background is the same as image_label_style_sheet's, so a shown image and the empty
// area around it look alike.
QString preview_stack_style_sheet() {
    return QStringLiteral("QStackedWidget { background-color: #101010; border: 1px solid #333333; border-radius: 4px; }");
}

// The sub-page is the groove left of the handle, filled in blue; the -4px margin lets the 12px
// handle stand out over the 4px groove.
QString position_slider_style_sheet() {
    return QStringLiteral(R"(
QSlider::groove:horizontal { height: 4px; background: #333333; border-radius: 2px; }
QSlider::sub-page:horizontal { background: #0078d4; border-radius: 2px; }
QSlider::handle:horizontal { background: #ffffff; width: 12px; margin: -4px 0; border-radius: 6px; }
QSlider::handle:horizontal:hover { background: #005a9e; }
)");
}

// Same groove as the position slider, with a grey fill and a smaller handle (10px with a -3px
// margin).
QString volume_slider_style_sheet() {
    return QStringLiteral(R"(
QSlider::groove:horizontal { height: 4px; background: #333333; border-radius: 2px; }
QSlider::sub-page:horizontal { background: #888888; border-radius: 2px; }
QSlider::handle:horizontal { background: #ffffff; width: 10px; margin: -3px 0; border-radius: 5px; }
)");
}

// Transparent and borderless until hovered.
QString volume_button_style_sheet() {
    return QStringLiteral(R"(
QToolButton { background-color: transparent; border: none; padding: 2px; }
QToolButton:hover { background-color: #2a2a2a; border-radius: 4px; }
)");
}

QString transitions_label_style_sheet() { return QStringLiteral("font-weight: bold; color: #ffffff;"); }

// min-width 0 cancels the 80px minimum the window sheet gives every QPushButton, so these buttons
// can stay narrow.
QString transition_button_style_sheet() { return QStringLiteral("QPushButton { min-width: 0px; padding: 4px; }"); }

// Uses the same blue as the group box titles.
QString preview_header_style_sheet() {
    return QStringLiteral("font-weight: bold; font-size: 13px; color: #0078d4;");
}

// The same grey as time_label_style_sheet.
QString placeholder_label_style_sheet() { return QStringLiteral("color: #888888; font-style: italic;"); }

QString image_label_style_sheet() { return QStringLiteral("background-color: #101010;"); }

QString time_label_style_sheet() { return QStringLiteral("color: #888888; font-size: 11px;"); }

}  // namespace qw::styles
