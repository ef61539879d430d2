#pragma once

#include <QString>

// The dark theme's style sheets, as plain text builders.
namespace qw::styles {

// Whole window and its dialogs; the spin box arrows use the first two image
// files, the menus' ticked entries the third
// (absolute paths; written with forward slashes).
QString window_style_sheet(const QString& up_arrow_path, const QString& down_arrow_path, const QString& check_path);

// "Custom Audio Track" (audio_group true) and "Text Overlay" group boxes.
QString group_box_style_sheet(bool audio_group);

// The blue "Stitch Media" button when idle. Construction uses padding
// "6px 16px", every status refresh "6px 12px".
QString stitch_button_style_sheet(const QString& padding);
// The green "Save Video" button.
QString save_button_style_sheet();

QString about_button_style_sheet();
QString progress_bar_style_sheet();
QString preview_stack_style_sheet();
QString position_slider_style_sheet();
QString volume_slider_style_sheet();
QString volume_button_style_sheet();
QString transitions_label_style_sheet();
QString transition_button_style_sheet();
QString preview_header_style_sheet();
QString placeholder_label_style_sheet();
QString image_label_style_sheet();
QString time_label_style_sheet();

}  // namespace qw::styles
