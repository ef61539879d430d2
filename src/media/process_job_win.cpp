/*
 * Makes, once, the Windows job object that child processes join. It offers two ways in: an
 * extended start-up structure that creates the process inside the job, and assignment of an
 * already running process by its id. JobStartupInfo owns the attribute list it allocates; apply
 * releases any previous list first, so one holder can serve repeated starts of the same process
 * object.
 */
#include "media/process_job_win.h"

#include <cstdlib>
#include <mutex>

namespace qw::win32 {

HANDLE child_job() {
    static HANDLE job = nullptr;
    static std::once_flag once;
    // call_once makes the job once even when several threads start processes together; a failed
    // creation leaves job null and later calls return null without retrying.
    std::call_once(once, [] {
        HANDLE made = CreateJobObjectW(nullptr, nullptr);
        if (!made) return;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
            CloseHandle(made);
            return;
        }
        job = made;  // never closed: the system closes it when the program ends
    });
    return job;
}

JobStartupInfo::~JobStartupInfo() { release(); }

void JobStartupInfo::release() {
    if (info_.lpAttributeList) {
        DeleteProcThreadAttributeList(info_.lpAttributeList);
        std::free(info_.lpAttributeList);
        info_.lpAttributeList = nullptr;
    }
    applied_ = false;
}

bool JobStartupInfo::apply(STARTUPINFOW** startup_info, unsigned long* creation_flags) {
    // Frees the list of an earlier apply, so repeated starts do not leak.
    release();
    job_ = child_job();
    if (!job_ || !startup_info || !*startup_info || !creation_flags) return false;

    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);  // asks for the size; fails by design
    auto* list = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(std::malloc(size));
    if (!list) return false;
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
        std::free(list);
        return false;
    }
    // The attribute records the address of job_, so this object must stay in place until
    // CreateProcess has run; hence it is neither copyable nor assignable.
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job_, sizeof(job_), nullptr, nullptr)) {
        DeleteProcThreadAttributeList(list);
        std::free(list);
        return false;
    }
    info_.StartupInfo = **startup_info;
    // cb set to the extended size is what tells CreateProcess to read lpAttributeList.
    info_.StartupInfo.cb = sizeof(info_);
    info_.lpAttributeList = list;
    *startup_info = &info_.StartupInfo;
    *creation_flags |= EXTENDED_STARTUPINFO_PRESENT;
    applied_ = true;
    return true;
}

bool assign_to_child_job(unsigned long process_id) {
    HANDLE job = child_job();
    if (!job) return false;
    // These two access rights are the ones AssignProcessToJobObject needs on the process handle.
    HANDLE process = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, process_id);
    if (!process) return false;
    const bool ok = AssignProcessToJobObject(job, process) != 0;
    CloseHandle(process);
    return ok;
}

}  // namespace qw::win32
