/*
 * Both calls only answer "not supported on this platform", which callers treat as a failure.
 */
#include "update/installer_platform.h"

namespace qw::platform {

std::string verify_installer_signature(const std::string&, const std::string&) { return "not supported on this platform"; }

std::string shell_open(const std::string&) { return "not supported on this platform"; }

}  // namespace qw::platform
