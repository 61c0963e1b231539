#pragma once
// Runs a test body in a forked child that the kernel kills (SIGSYS) at its
// first call of one of a kind of system calls: a seccomp filter, set in the
// child alone. It tells whether the body ever got to such a call, by
// whatever path, with no hook in the code under test: a change that goes on
// to remove a file, a build that sleeps (every wait of the player sleeps,
// whichever clock bounds it).
#include <functional>

namespace bm::test {

enum class TrappedCalls {
  kFileRemovals,  // unlink, unlinkat
  kSleeps,        // nanosleep, clock_nanosleep
};

struct TrappedRun {
  bool unavailable = false;  // the kernel took no filter: the body did not run
  bool trapped = false;      // the body was killed at a trapped call
  int exitCode = -1;         // the body's result, when it returned
};

// body's result (keep it below 100) is the child's exit code.
TrappedRun runUntilTrapped(TrappedCalls calls, const std::function<int()>& body);

}  // namespace bm::test
