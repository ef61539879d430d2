#pragma once

#include <string>

// The Windows package query of the desktop shortcut. Free of Qt: the Windows
// implementation (desktop_shortcut_win.cpp) is also built with a plain cross
// compiler as a check.
namespace qw::native {

// GetCurrentPackageFamilyName with a buffer of 256 characters. False when the
// call fails (an unpackaged process, a Windows without packages) and on other
// systems; `name` is then left alone.
bool current_package_family_name(std::wstring& name);

}  // namespace qw::native
