#pragma once
// Runs a test body in a forked child that the kernel kills (SIGSYS) at its
// first call of one of a kind of system calls: a seccomp filter, set in the
// child alone. It tells whether the body ever got to such a call, by
// whatever path, with no hook in the code under test: a change that goes on
// to remove a file, a build that sleeps (every wait of the player sleeps,
// whichever clock bounds it).
//
// A body that neither returns nor reaches a trapped call (it waits on a
// condition variable, or on a lock some other thread held at the fork) is
// killed once the bound has passed, and the run fails the test as hung. The
// child dies with the process that forked it, so a killed test run leaves
// no child behind.
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace bm::test {

enum class TrappedCalls {
  kFileRemovals,  // unlink, unlinkat
  kSleeps,        // nanosleep, clock_nanosleep
};

// How long a body may run. It only keeps a body that never ends from hanging
// the suite: every body here ends in well under a second.
inline constexpr std::chrono::milliseconds kTrappedRunBound = std::chrono::seconds(60);

struct TrappedRun {
  bool unavailable = false;  // the kernel took no filter: the body did not run
  bool trapped = false;      // the body was killed at a trapped call
  bool hung = false;         // the body did not end by the bound: it was killed, and the test failed
  int exitCode = -1;         // the body's result, when it returned
};

// body's result (keep it below 100) is the child's exit code.
// From now on the listed system calls fail in this process (and in the
// processes it starts) with errorNumber, as on a kernel without them or under
// a container's filter that refuses them; false when the kernel took no
// filter. For a child of the test: the filter cannot be taken off.
bool refuseSystemCalls(const std::vector<uint32_t>& numbers, int errorNumber);

TrappedRun runUntilTrapped(TrappedCalls calls, const std::function<int()>& body,
                           std::chrono::milliseconds bound = kTrappedRunBound);

}  // namespace bm::test
