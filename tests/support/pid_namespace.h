#pragma once
// Runs a test body as the first process (PID 1) of a new PID namespace that
// has no /proc of its own: /proc there numbers the outer namespace's
// processes, and the body's own numbers (getpid, gettid) name other
// processes in it. Needs the right to make a namespace (root here).
#include <functional>

namespace bm::test {

// What became of the body.
struct NamespaceRun {
  bool unavailable = false;  // no namespace could be made: the body did not run
  bool ended = false;        // the body returned (or exited) and exitCode is its result
  int exitCode = -1;
};

// body's result (keep it below 100) is the namespace's first process's exit code.
NamespaceRun runAsFirstProcessOfANewPidNamespace(const std::function<int()>& body);

}  // namespace bm::test
