#pragma once
// The last ways a crashed process ends: by its signal's default action, and,
// where the process outlives the signal it sends itself (the kernel drops a
// signal at its default action that the init of a PID namespace sends
// itself), by a fault, whose signal no process can drop. Async-signal-safe.

namespace bm::crash {

// The signal's default action from now on, unblocked in this thread (a crash
// handler runs with every crash signal blocked).
void takeDefaultAction(int signalNumber);

// Ends the process by a fault: the kernel forces a fault's signal on the
// thread, at its default action, and no process can drop it, not even the
// init of a PID namespace. The fault raises the given signal where one can
// (SIGABRT is raised by none; SIGSYS only where the call that ends the
// process traps into it by now, processExitTrapped): SIGSEGV otherwise.
[[noreturn]] void endByFault(int signalNumber, bool processExitTrapped);

}  // namespace bm::crash
