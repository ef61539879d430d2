#pragma once

// POSIX only: how a child process is tied to the life of this program, so
// that no ffmpeg keeps running after the program that started it died.
class QProcess;

namespace qw {

enum class ChildTie {
    // Linux: prctl(PR_SET_PDEATHSIG, SIGKILL) in the child before exec. The
    // signal comes when the thread that started the child ends; every runner
    // waits for its child on that thread, so the thread outlives the child.
    ParentDeathSignal,
    // Any POSIX system (the macOS way, which has no parent-death signal): the
    // child forks a small watchdog before exec. The watchdog holds the read end
    // of a pipe whose only write end stays open in this program; when the
    // program ends the pipe reports end of file and the watchdog kills the
    // child. It ends by itself once the child has ended.
    Watchdog,
};

// The tie this system uses: ParentDeathSignal on Linux, Watchdog elsewhere.
ChildTie platform_child_tie();

// Installs the tie as the process's child-process modifier (replacing any
// earlier modifier). ParentDeathSignal falls back to Watchdog where the system
// has no parent-death signal.
void tie_child_to_this_process(QProcess& process, ChildTie tie);

}  // namespace qw
