#pragma once
// Runs a test body where the system refuses every new thread, as it does
// when a process or thread limit is reached: in a forked child whose user may
// own no more processes (RLIMIT_NPROC 0; root is not held by that limit, so a
// child of root first becomes the unprivileged user "nobody").
#include <functional>

namespace bm::test {

// The child's exit code when it could not be put under the limit.
inline constexpr int kThreadLimitUnavailable = 77;
// The child ended by a signal (std::terminate's abort, for instance).
inline constexpr int kChildKilled = -1;

// body's result, returned as the child's exit code (keep it below 256).
int runWithoutNewThreads(const std::function<int()>& body);

}  // namespace bm::test
