#pragma once

#include <string>

// The operating system's own master-mute interface where it is an in-process
// API (Windows Core Audio). Free of Qt: the Windows implementation
// (master_mute_win.cpp) is also built with a plain cross compiler as a check.
namespace qw::native {

struct MuteAnswer {
    bool value = false;  // the mute state (query) or "request handed over" (set)
    std::string error;   // the failure's description, to be logged; "" when there is nothing to log
};

// Windows: Core Audio on the default render endpoint (eRender, eConsole). COM is
// initialised on the calling thread for the call and balanced before it returns;
// every interface obtained is released. Other systems: false, no error.
MuteAnswer query_master_mute();
MuteAnswer set_master_mute(bool muted);

}  // namespace qw::native
