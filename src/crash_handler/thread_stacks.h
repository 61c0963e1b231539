#pragma once
// The threads of a crashed process and their stacks. The crashed thread is
// walked from the registers of its crash message over the copy of its stack,
// and never stopped: it waits in its signal handler for the report. The other
// threads are stopped all together, their registers read and their stacks
// walked, then let go.
#include <sys/types.h>

#include <string>
#include <vector>

#include "crash_handler/proc_numbering.h"
#include "crash_handler/thread_record.h"
#include "crash_handler/unwind_address_space.h"
#include "platform/crash/crash_protocol.h"

namespace bm::crash {

// The thread's name as the process set it, by the numbers /proc gives the
// process and the thread; "" once the process is gone, or for a thread /proc
// does not show (a number 0).
std::string threadName(pid_t procPid, pid_t procTid);

// The crashed thread as the crash message tells it: its registers at the
// fault, its stack not walked yet.
ThreadStack crashedThreadAtFault(const CrashMessage& crash);

// Walks the crashed thread's stack from the registers of the crash message,
// so its first frame is the faulting instruction (the player's own signal
// handler is no part of it).
void walkCrashedThread(ThreadStack& crashed, const CrashMessage& crash, UnwindAddressSpace& space);

// Stops every thread but the crashed one at once (so none of them runs, or
// takes the processor from this one, while the stacks are read), walks each
// and lets them all go; in the system's order. Only the threads /proc shows
// by the numbers of the player's namespace are stopped (crashedTid is one).
std::vector<ThreadStack> readOtherThreads(const PlayerInProc& player, pid_t crashedTid, UnwindAddressSpace& space);

}  // namespace bm::crash
