#pragma once

#include <QList>
#include <QString>

// How a cross-fade marker blends one clip into the next: the plain dissolve,
// wipes, slides, a circle opening and a fade through black. A marker's record
// names its style under "transition_style"; a record without one (every
// project written before styles existed) is a dissolve, and a reader that
// does not know the key still renders it as one.
namespace qw {

struct TransitionStyle {
    QString value;  // the record's text; "dissolve" is never written
    QString name;   // as menus and rows show it
    QString xfade;  // ffmpeg's xfade transition
};

// Every style, the dissolve first.
const QList<TransitionStyle>& transition_styles();
// The style a record's text names: the dissolve for "" and for a text this
// version does not know (kept as read in the record).
const TransitionStyle& transition_style(const QString& value);

inline const QString DISSOLVE_STYLE = QStringLiteral("dissolve");

}  // namespace qw
