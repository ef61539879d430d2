#include "media/process_platform.h"

#include "media/process_job_win.h"
#include "media/win32_launch.h"

#include <QProcess>

#include <memory>

namespace qw {

void apply_platform_launch_flags(QProcess& process, bool hidden_startup_info) {
    // Held by the modifier, so it lives as long as the process object and
    // outlasts each CreateProcess call.
    auto job_info = std::make_shared<win32::JobStartupInfo>();
    process.setCreateProcessArgumentsModifier([hidden_startup_info, job_info](QProcess::CreateProcessArguments* args) {
        unsigned long flags = args->flags;
        win32::apply_no_window(&flags, args->startupInfo, hidden_startup_info);
        STARTUPINFOW* startup_info = args->startupInfo;
        job_info->apply(&startup_info, &flags);
        args->startupInfo = startup_info;
        args->flags = flags;
    });
    // Without the job attribute the child joins the job as soon as it runs.
    QObject::connect(&process, &QProcess::started, &process, [&process, job_info] {
        if (!job_info->applied()) win32::assign_to_child_job(static_cast<unsigned long>(process.processId()));
    });
}

}  // namespace qw
