#pragma once
// Alternate signal stacks. A fault from a stack overflow leaves no room on the
// faulting thread's own stack, so the crash handlers run on an alternate one;
// the kernel keeps that setting per thread, so every thread of the process
// takes one before its own code runs (platform/thread_start_hook.cpp).
#include <cstddef>

namespace bm {

inline constexpr size_t kSignalStackSize = 64 * 1024;

// The stacks of ended threads kept mapped for the threads started next (the
// decoders of the next clip), beyond those whose threads are still ending.
// More than that are unmapped as their threads are gone.
inline constexpr size_t kRetiredSignalStacksKept = 16;

// Gives the calling thread an alternate signal stack unless it has one already
// (the main thread's, or one a sanitizer runtime set up). A stack given here
// stays the thread's until the thread is gone, its last code included, and
// is then reused for a thread started later or unmapped. Cheap to call again
// on the same thread, until the thread's very end. False when the thread has
// none and one could not be had.
bool ensureThreadSignalStack();

// True when the calling thread has an alternate signal stack in place.
bool threadHasSignalStack();

// How many stacks given by ensureThreadSignalStack are mapped now: those of
// running threads, of threads still ending and those kept for later threads.
size_t signalStacksMapped();

}  // namespace bm
