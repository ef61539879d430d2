#pragma once

// Windows API layer that ties child processes to the life of this program;
// free of Qt so that it builds with a plain MinGW compiler too.
#include <windows.h>

namespace qw::win32 {

// The job object every child process joins, made once with
// JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE. The program never closes its handle:
// when the program ends, however it ends, the system closes it and ends every
// process still in the job. Null when the job could not be made.
HANDLE child_job();

// Start-up information that creates a process directly inside child_job()
// (PROC_THREAD_ATTRIBUTE_JOB_LIST, Windows 10 and later), so that it never
// runs outside the job, not even for an instant. Must outlive the
// CreateProcess call it is used for; one per process object.
class JobStartupInfo {
public:
    JobStartupInfo() = default;
    ~JobStartupInfo();
    JobStartupInfo(const JobStartupInfo&) = delete;
    JobStartupInfo& operator=(const JobStartupInfo&) = delete;

    // Copies **startup_info into an extended copy held here, points
    // *startup_info at it and adds EXTENDED_STARTUPINFO_PRESENT to
    // *creation_flags. False, with nothing changed, when the job or the
    // attribute list cannot be had.
    bool apply(STARTUPINFOW** startup_info, unsigned long* creation_flags);
    // Whether the last apply() succeeded.
    bool applied() const { return applied_; }

private:
    void release();

    STARTUPINFOEXW info_{};
    HANDLE job_ = nullptr;  // the attribute list points at this member
    bool applied_ = false;
};

// Puts an already running process into child_job(): the fallback when it was
// created without the job attribute. False when that failed.
bool assign_to_child_job(unsigned long process_id);

}  // namespace qw::win32
