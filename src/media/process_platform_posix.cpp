#include "media/process_platform.h"

#include "media/process_lifetime.h"

namespace qw {

// Linux and macOS open no console window for a child process; the child is
// tied to this program's life.
void apply_platform_launch_flags(QProcess& process, bool) {
    tie_child_to_this_process(process, platform_child_tie());
}

}  // namespace qw
