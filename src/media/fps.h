#pragma once

#include <QVariant>

#include <optional>

namespace qw {

// A finite real number from ffprobe's text (surrounding white space allowed);
// absent for anything else, "N/A", NaN and infinities included.
std::optional<double> read_real(const QString& text);

// Frame-rate text as ffprobe prints it ("30000/1001", "25", or a number) to
// frames per second; absent for "0/0", "0", empty, unreadable, non-positive or
// above 1000. Never fails.
std::optional<double> parse_fps_value(const QVariant& raw_val);

// Snaps a rate to its nominal value: 24, 30, 60, 120 for the NTSC-style rates
// and their neighbours, a whole number (int) within 0.05 of one, otherwise the
// rate rounded to two decimals (double, from the exact binary value, ties to
// even). An invalid QVariant stands for absent, both ways.
QVariant normalize_fps(std::optional<double> val);

// v rounded to two decimals from its exact binary value, an exact tie going to
// the even digit: 25.125 gives 25.12, 14.985 gives 14.98, 12.345 gives 12.35.
double round_two_decimals(double v);

// A probed rate in its shortest text form: "25", "12.5", "14.98"; "" when absent.
QString fps_text(const QVariant& frame_rate);

}  // namespace qw
