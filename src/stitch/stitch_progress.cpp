/*
 * Builds the texts a running stitch shows beside its percentage: the step names, each ending in
 * one ellipsis character, a progress value for the cross-fade stage, and an estimate of the time
 * left. StitchProgressText holds the current step and percentage, plus a clock that start()
 * begins; text() reads the clock and hands the elapsed time to text_at, which joins the step and
 * the estimate.
 */
#include "stitch/stitch_progress.h"

#include <algorithm>
#include <cmath>

namespace qw {

namespace stitch_step {

namespace {
// U+2026, a single character rather than three dots.
const QChar kEllipsis(0x2026);
}  // namespace

QString preparing() { return QStringLiteral("Preparing") + kEllipsis; }
QString rendering_clip(int number, int count) {
    return QStringLiteral("Rendering clip %1 of %2").arg(number).arg(count) + kEllipsis;
}
QString rendering() { return QStringLiteral("Rendering") + kEllipsis; }
QString rendering_piece(int number, int count) {
    return QStringLiteral("Rendering piece %1 of %2").arg(number).arg(count) + kEllipsis;
}
QString cross_fading(int number, int count) {
    return QStringLiteral("Cross-fading %1 of %2").arg(number).arg(count) + kEllipsis;
}
QString joining() { return QStringLiteral("Joining") + kEllipsis; }
QString laying_soundtrack() { return QStringLiteral("Laying the soundtrack") + kEllipsis; }
QString evening_loudness() { return QStringLiteral("Evening the loudness") + kEllipsis; }
QString finishing() { return QStringLiteral("Finishing") + kEllipsis; }

}  // namespace stitch_step

// Clamping keeps index within 0..count, so the value stays in 85..95. Index 1 of 4 gives 85 +
// floor(2.5) = 87.
int cross_fade_progress(int index, int count) {
    if (count <= 0) return 85;
    return 85 + int(std::floor(double(std::clamp(index, 0, count)) / double(count) * 10.0));
}

QString time_left_text(double elapsed_seconds, int percent) {
    // Earlier than this the pace says little: the probes and the first clip
    // are not the rest of the render.
    if (!(elapsed_seconds >= 5.0) || percent < 10 || percent >= 100) return {};
    // The rest is taken to go at the pace so far: 20 s at 25 % leaves 20 × 75 / 25 = 60 s, shown
    // as "about 1 min left".
    const double left = elapsed_seconds * double(100 - percent) / double(percent);
    // Rounds up to a whole multiple of step. The 1e-9 keeps an exact multiple, such as 60 / 10,
    // from rising a step through floating-point noise.
    auto up_to = [](double seconds, double step) { return qint64(std::ceil(seconds / step - 1e-9) * step); };
    if (left <= 55.0) return QStringLiteral("about %1 s left").arg(std::max<qint64>(5, up_to(left, 5)));
    if (left <= 590.0) {
        const qint64 rounded = up_to(left, 10);
        const qint64 minutes = rounded / 60;
        const qint64 seconds = rounded % 60;
        return seconds == 0 ? QStringLiteral("about %1 min left").arg(minutes)
                            : QStringLiteral("about %1 min %2 s left").arg(minutes).arg(seconds);
    }
    if (left <= 3540.0) return QStringLiteral("about %1 min left").arg(up_to(left, 60) / 60);
    // Whole minutes after rounding up to 5: 4000 s becomes 4200 s, that is 70 min, shown as "about
    // 1 h 10 min left".
    const qint64 rounded = up_to(left, 300) / 60;
    const qint64 hours = rounded / 60;
    const qint64 minutes = rounded % 60;
    return minutes == 0 ? QStringLiteral("about %1 h left").arg(hours)
                        : QStringLiteral("about %1 h %2 min left").arg(hours).arg(minutes);
}

void StitchProgressText::start() {
    _clock.start();
    _percent = 0;
    _step.clear();
}

QString StitchProgressText::text() const {
    // Before start() the clock is invalid and counts as 0 s, for which time_left_text gives no
    // estimate.
    return text_at(_clock.isValid() ? double(_clock.elapsed()) / 1000.0 : 0.0);
}

QString StitchProgressText::text_at(double elapsed_seconds) const {
    if (_step.isEmpty() || _percent >= 100) return {};  // not begun, or done
    const QString left = time_left_text(elapsed_seconds, _percent);
    return left.isEmpty() ? _step : _step + QLatin1Char(' ') + left;
}

}  // namespace qw
