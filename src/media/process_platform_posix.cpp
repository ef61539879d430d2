#include "media/process_platform.h"

namespace qw {

// Linux and macOS open no console window for a child process.
void apply_platform_launch_flags(QProcess&, bool) {}

}  // namespace qw
