#pragma once

#include <QColor>
#include <QList>
#include <QPalette>

// The application's dark palette, laid over the "Fusion" style's own.
namespace qw {

struct PaletteColor {
    QPalette::ColorRole role;
    QColor color;
};

// The twelve roles the dark theme sets, with their colours.
QList<PaletteColor> dark_palette_colors();

// `base` with every role of dark_palette_colors set in all colour groups
// (active, inactive, disabled); every other role keeps its colour from `base`.
QPalette make_dark_palette(QPalette base);

}  // namespace qw
