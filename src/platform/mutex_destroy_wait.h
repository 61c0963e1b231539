#pragma once
// The process's pthread_mutex_destroy waits until no other thread holds the
// mutex, for as long as the holder is kept from running (a holder asleep in
// a wait of its own for a second is given up on), then destroys it as the C
// library does (mutex_destroy_wait.cpp says why). Every library in the
// process, those loaded later by dlopen too, calls this one.
#include <cstdint>

namespace bm {

// Since the process started: the destroys that met a mutex another thread
// held and waited for its unlock, and how many of those waited in vain: the
// holder slept in a wait of its own past the bound, or ended holding the
// mutex (those were then refused, as the C library refuses a held mutex).
struct MutexDestroyWaits {
  uint64_t waited = 0;
  uint64_t outlasted = 0;
};

MutexDestroyWaits mutexDestroyWaits();

// The variable that, set to 1 in the process's environment at its start,
// has every destroy go straight to the C library's: the benchmark's
// reference of what the waits cost.
inline constexpr const char* kDestroyHeldMutexAtOnceVariable = "FW_DESTROY_HELD_MUTEX_AT_ONCE";

}  // namespace bm
