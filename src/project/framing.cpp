/*
 * Holds the fixed list of framings and maps stored values to menu names, falling back to fit for
 * anything unknown.
 */
#include "project/framing.h"

namespace qw {

const QList<Framing>& framings() {
    static const QList<Framing> all{
        {FIT_FRAMING, QStringLiteral("Fit with Black Bars")},
        {FILL_FRAMING, QStringLiteral("Fill the Frame")},
        {BLUR_FRAMING, QStringLiteral("Fit over Blurred Background")},
    };
    return all;
}

bool is_framing(const QString& text) {
    for (const Framing& framing : framings())
        if (framing.value == text) return true;
    return false;
}

QString framing_value(const QString& text) { return is_framing(text) ? text : FIT_FRAMING; }

QString framing_name(const QString& value) {
    for (const Framing& framing : framings())
        if (framing.value == value) return framing.name;
    // An unknown value gets fit's name, because fit is first in the list.
    return framings().first().name;
}

}  // namespace qw
