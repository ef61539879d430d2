/*
 * Formats numbers in two shortest round-trip styles that differ only for whole values, and gives
 * the platform's line end.
 */
#include "shell/text_forms.h"

#include <QLocale>

#include <cmath>

namespace qw {
namespace {

// Values of 1e16 or more go to the 'g' form, which writes them with an exponent instead of every
// digit.
bool is_whole(double value) { return std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e16; }

}  // namespace

QString shortest_real(double value) {
    if (is_whole(value)) return QString::number(value, 'f', 1);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString number_text(double value) {
    if (is_whole(value)) return QString::number(value, 'f', 0);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString platform_line_end() {
#ifdef _WIN32
    return QStringLiteral("\r\n");
#else
    return QStringLiteral("\n");
#endif
}

}  // namespace qw
