#pragma once
// Alternate signal stacks. A fault from a stack overflow leaves no room on the
// faulting thread's own stack, so the crash handlers run on an alternate one;
// the kernel keeps that setting per thread, so every thread of the process
// takes one before its own code runs (platform/thread_start_hook.cpp).
#include <cstddef>

namespace bm {

inline constexpr size_t kSignalStackSize = 64 * 1024;

// Gives the calling thread an alternate signal stack unless it has one already
// (the main thread's, or one a sanitizer runtime set up). A stack made here is
// released when the thread ends. Cheap to call again on the same thread.
// False when the thread has none and one could not be made.
bool ensureThreadSignalStack();

// True when the calling thread has an alternate signal stack in place.
bool threadHasSignalStack();

}  // namespace bm
