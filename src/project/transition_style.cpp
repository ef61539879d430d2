/*
 * Keeps the fixed list of cross-fade styles, the dissolve first, each pairing a record's text with
 * its shown name and its ffmpeg xfade name, and looks a style up by its record text.
 */
#include "project/transition_style.h"

namespace qw {

const QList<TransitionStyle>& transition_styles() {
    // Built once, on the first call, and returned by reference, so every caller shares this one
    // list.
    static const QList<TransitionStyle> styles{
        {DISSOLVE_STYLE, QStringLiteral("Dissolve"), QStringLiteral("fade")},
        {QStringLiteral("wipe_left"), QStringLiteral("Wipe Left"), QStringLiteral("wipeleft")},
        {QStringLiteral("wipe_right"), QStringLiteral("Wipe Right"), QStringLiteral("wiperight")},
        {QStringLiteral("wipe_up"), QStringLiteral("Wipe Up"), QStringLiteral("wipeup")},
        {QStringLiteral("wipe_down"), QStringLiteral("Wipe Down"), QStringLiteral("wipedown")},
        {QStringLiteral("slide_left"), QStringLiteral("Slide Left"), QStringLiteral("slideleft")},
        {QStringLiteral("slide_right"), QStringLiteral("Slide Right"), QStringLiteral("slideright")},
        {QStringLiteral("slide_up"), QStringLiteral("Slide Up"), QStringLiteral("slideup")},
        {QStringLiteral("slide_down"), QStringLiteral("Slide Down"), QStringLiteral("slidedown")},
        {QStringLiteral("circle_open"), QStringLiteral("Circle Open"), QStringLiteral("circleopen")},
        {QStringLiteral("fade_black"), QStringLiteral("Fade Through Black"), QStringLiteral("fadeblack")},
    };
    return styles;
}

const TransitionStyle& transition_style(const QString& value) {
    for (const TransitionStyle& style : transition_styles())
        if (style.value == value) return style;
    // No match, as for "" or a text this list lacks, gives the first style: the dissolve, whose
    // xfade name is "fade".
    return transition_styles().first();
}

}  // namespace qw
