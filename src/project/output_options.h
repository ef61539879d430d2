#pragma once

#include <QList>
#include <QVariant>

// The output choices the window offers.
namespace qw {

inline constexpr int DEFAULT_FRAME_RATE = 24;
inline const QList<int> OUTPUT_FRAME_RATES = {24, 30, 60, 120};

// A requested output frame rate as one of the offered rates: converted to a whole
// number (reals cut to their whole part, whole-number text accepted), anything
// unconvertible or not offered becomes 24.
int output_frame_rate(const QVariant& rate);

}  // namespace qw
