#pragma once

#include <QString>

// Tests on the platform identifiers of PLATFORM (shell/constants.h), for the
// functions that take the platform as a parameter.
namespace qw {

inline bool is_windows(const QString& platform) { return platform == QLatin1String("win32"); }
inline bool is_macos(const QString& platform) { return platform == QLatin1String("darwin"); }

}  // namespace qw
