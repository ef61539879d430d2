#include "media/process_platform.h"

#include "media/win32_launch.h"

#include <QProcess>

namespace qw {

void apply_platform_launch_flags(QProcess& process, bool hidden_startup_info) {
    process.setCreateProcessArgumentsModifier([hidden_startup_info](QProcess::CreateProcessArguments* args) {
        unsigned long flags = args->flags;
        win32::apply_no_window(&flags, args->startupInfo, hidden_startup_info);
        args->flags = flags;
    });
}

}  // namespace qw
