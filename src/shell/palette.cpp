/*
 * Builds the dark theme as a list of role and colour pairs and lays it over a given palette, so a
 * role added to the list is applied with no other change.
 */
#include "shell/palette.h"

namespace qw {

QList<PaletteColor> dark_palette_colors() {
    const QColor white(0xff, 0xff, 0xff);
    return {
        {QPalette::Window, QColor(0x20, 0x20, 0x20)},
        {QPalette::WindowText, white},
        {QPalette::Base, QColor(0x18, 0x18, 0x18)},
        {QPalette::AlternateBase, QColor(0x2b, 0x2b, 0x2b)},
        {QPalette::ToolTipBase, white},
        {QPalette::ToolTipText, white},
        {QPalette::Text, white},
        {QPalette::Button, QColor(0x33, 0x33, 0x33)},
        {QPalette::ButtonText, white},
        {QPalette::BrightText, QColor(0xff, 0x00, 0x00)},
        {QPalette::Highlight, QColor(0x00, 0x78, 0xd4)},
        {QPalette::HighlightedText, white},
    };
}

// base is taken by value, so the caller's palette stays as it was and only the changed copy is
// returned.
QPalette make_dark_palette(QPalette base) {
    // setColor(role, colour) without a group sets all groups.
    for (const PaletteColor& entry : dark_palette_colors()) base.setColor(entry.role, entry.color);
    return base;
}

}  // namespace qw
