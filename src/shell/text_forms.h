#pragma once

#include <QString>

// The one home of the small text forms used across the program: numbers in
// commands, logs and labels, and the platform's line end in written files.
namespace qw {

// Shortest round-trip form, whole values with ".0": 1 -> "1.0", 0.1 -> "0.1".
QString shortest_real(double value);

// Shortest round-trip form, whole values without a point: 24 -> "24",
// 29.97 -> "29.97". Frame rates are shown and passed to ffmpeg in this form.
QString number_text(double value);

// "\r\n" on Windows, "\n" elsewhere: text files the program writes.
QString platform_line_end();

}  // namespace qw
