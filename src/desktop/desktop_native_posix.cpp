#include "desktop/desktop_shortcut_native.h"
#include "desktop/master_mute_native.h"

// The in-process system interfaces that only Windows has. macOS and Linux ask
// command-line tools instead (master_mute.cpp) and have no application packages.
namespace qw::native {

MuteAnswer query_master_mute() { return {}; }
MuteAnswer set_master_mute(bool) { return {}; }

bool current_package_family_name(std::wstring&) { return false; }

}  // namespace qw::native
