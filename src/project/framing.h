#pragma once

#include <QList>
#include <QString>

// How a still or a clip whose shape differs from the output's fills the
// frame: fitted inside it with black bars (the default, and all there was
// before), scaled to cover it and cut to it at the centre, or fitted over a
// blurred, darkened copy of itself that covers the frame. A project holds a
// default ("framing", absent: fit); an entry may name its own ("framing" in
// its record, absent: the project's).
namespace qw {

inline const QString FIT_FRAMING = QStringLiteral("fit");
inline const QString FILL_FRAMING = QStringLiteral("fill");
inline const QString BLUR_FRAMING = QStringLiteral("blur");

struct Framing {
    QString value;  // as records and project files write it
    QString name;   // as menus show it
};

// The three, fit first.
const QList<Framing>& framings();
// A known framing's value, or fit for anything else.
QString framing_value(const QString& text);
bool is_framing(const QString& text);
QString framing_name(const QString& value);

}  // namespace qw
