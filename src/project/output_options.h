#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// The output choices the window offers.
namespace qw {

inline constexpr int DEFAULT_FRAME_RATE = 24;
inline const QList<int> OUTPUT_FRAME_RATES = {24, 30, 60, 120};

// A requested output frame rate as one of the offered rates: converted to a whole
// number (reals cut to their whole part, whole-number text accepted), anything
// unconvertible or not offered becomes 24.
int output_frame_rate(const QVariant& rate);

// The output shapes, in the order of the window's orientation menu. The value
// is what a project stores; a reader that knows only "landscape" takes any
// other value for the default, portrait.
struct OutputShape {
    QString value;      // "portrait", "landscape", "square", "portrait_4_5"
    QString menu_text;  // the orientation menu's item
    int width = 1080;
    int height = 1920;
};
const QList<OutputShape>& output_shapes();
// The shape stored under value; portrait for anything unknown.
const OutputShape& output_shape(const QString& value);
// The index of value in output_shapes(), 0 (portrait) for anything unknown.
int output_shape_index(const QString& value);

}  // namespace qw
