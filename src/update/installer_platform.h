#pragma once

#include <string>

// The operating-system calls of the installer hand-off, one implementation file
// per platform (installer_platform_win.cpp / installer_platform_posix.cpp).
// Free of Qt so that the Windows file builds with a plain cross compiler.
// Paths are UTF-8. Each call answers "" on success, else the error's description.
namespace qw::platform {

// Windows: checks the file's Authenticode signature with WinVerifyTrust (a
// valid signature chaining to a trusted root, revocation checked along the
// whole chain) and that its signer is `publisher` (the signing certificate's
// display name), so that a validly signed file of anyone else is refused.
// Elsewhere: "not supported on this platform".
std::string verify_installer_signature(const std::string& path, const std::string& publisher);

// Windows: opens the file with the shell's default action (what a double-click
// in the file manager does). Elsewhere: "not supported on this platform".
std::string shell_open(const std::string& path);

}  // namespace qw::platform
