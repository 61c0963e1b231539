#pragma once
// Runs a test body as the first process (PID 1) of a new PID namespace that
// has no /proc of its own: /proc there numbers the outer namespace's
// processes, and the body's own numbers (getpid, gettid) name other
// processes in it, as in a container started without a /proc of its own.
// Needs the right to make a namespace (root here).
#include <chrono>
#include <functional>

namespace bm::test {

// What became of the body.
struct NamespaceRun {
  bool unavailable = false;  // no namespace could be made: the body did not run
  bool ended = false;        // it ended by itself within the bound: by exitCode, or by signal
  int exitCode = -1;         // its result or exit status, when it exited
  int signal = 0;            // the signal that ended it, when one did
};

// body's result (keep it below 100) is the namespace's first process's exit
// status. A body still running at the bound is killed (ended stays false):
// the bound only keeps a body that never ends from hanging the suite.
NamespaceRun runAsFirstProcessOfANewPidNamespace(const std::function<int()>& body,
                                                 std::chrono::milliseconds bound = std::chrono::minutes(1));

}  // namespace bm::test
