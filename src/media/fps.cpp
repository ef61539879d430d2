/*
 * Turns frame rates from ffprobe into numbers and nominal values. parse_fps_value accepts numeric
 * variants or text such as a fraction and rejects anything not finite or outside (0, 1000].
 * normalize_fps then snaps the parsed rate to a common rate, to a whole number, or to two
 * decimals. fps_text formats a stored rate for display.
 */
#include "media/fps.h"

#include "shell/text_forms.h"

#include <QLocale>
#include <QStringList>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace qw {

std::optional<double> read_real(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// A correctly rounded decimal conversion does exactly this rounding; reading
// the two-decimal text back gives the double nearest to it.
double round_two_decimals(double v) {
    char buf[64];
    // One byte is held back for the terminator written next; 14.985 is written as "14.98".
    const auto res = std::to_chars(buf, buf + sizeof buf - 1, v, std::chars_format::fixed, 2);
    *res.ptr = '\0';
    // strtod reads "14.98" back as the double nearest to 14.98.
    return std::strtod(buf, nullptr);
}

std::optional<double> parse_fps_value(const QVariant& raw_val) {
    if (!raw_val.isValid() || raw_val.isNull()) return std::nullopt;
    std::optional<double> value;
    const auto type = raw_val.typeId();
    if (type == QMetaType::Double || type == QMetaType::Float || type == QMetaType::Int ||
        type == QMetaType::LongLong || type == QMetaType::UInt || type == QMetaType::ULongLong) {
        const double v = raw_val.toDouble();
        if (std::isfinite(v)) value = v;
    } else {
        const QString text = raw_val.toString();
        // Both forms are rejected up front. "0/0" would also fail the zero-denominator check, and
        // "0" the positive check.
        if (text.isEmpty() || text == QLatin1String("0/0") || text == QLatin1String("0")) return std::nullopt;
        if (text.contains(QLatin1Char('/'))) {
            const QStringList parts = text.split(QLatin1Char('/'));
            // "1/2/3" splits into three parts and is rejected.
            if (parts.size() != 2) return std::nullopt;
            const auto num = read_real(parts[0]);
            const auto den = read_real(parts[1]);
            if (!num || !den || *den == 0.0) return std::nullopt;
            // "30000/1001" gives about 29.97003.
            value = *num / *den;
        } else {
            value = read_real(text);
        }
    }
    // Numeric variants also pass through this check, so an int 0 or 5000 is rejected just like
    // text.
    if (!value || !std::isfinite(*value) || *value <= 0.0 || *value > 1000.0) return std::nullopt;
    return value;
}

QVariant normalize_fps(std::optional<double> val) {
    if (!val) return {};
    const double v = *val;
    auto near = [v](double target, double tolerance) { return std::fabs(v - target) < tolerance; };
    // The tolerances widen with the rate: 29.97003 is within 0.05 of 29.97 and becomes 30, and
    // 59.94 is within 0.1 of 59.94 and becomes 60.
    if (near(23.976, 0.05) || near(24.0, 0.05)) return 24;
    if (near(29.97, 0.05) || near(30.0, 0.05)) return 30;
    if (near(59.94, 0.1) || near(60.0, 0.1)) return 60;
    if (near(119.88, 0.2) || near(120.0, 0.2)) return 120;
    const double whole = std::nearbyint(v);
    // 25.03 becomes 25. 12.5 is 0.5 away from its nearest whole number, so it goes on to
    // two-decimal rounding.
    if (std::fabs(v - whole) < 0.05) return static_cast<int>(whole);
    // Returned as a double, while the snapped cases return an int, so the variant's type shows
    // whether the rate was snapped.
    return round_two_decimals(v);
}

QString fps_text(const QVariant& frame_rate) {
    if (!frame_rate.isValid() || frame_rate.isNull()) return {};
    return number_text(frame_rate.toDouble());
}

}  // namespace qw
