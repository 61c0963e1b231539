#include "support/pid_namespace.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace bm::test {
namespace {

// The intermediate process's exit codes beside the body's own.
constexpr int kNoNamespace = 120;
constexpr int kNotFirst = 121;
constexpr int kBodyDidNotEnd = 122;

bool reap(pid_t child, int& status) {
  for (;;) {
    if (waitpid(child, &status, 0) == child) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

NamespaceRun runAsFirstProcessOfANewPidNamespace(const std::function<int()>& body) {
  NamespaceRun run;
  // An intermediate child makes the namespace: the process that calls unshare
  // stays in its own, its next child is the new one's first.
  const pid_t intermediate = fork();
  if (intermediate < 0) {
    run.unavailable = true;
    return run;
  }
  if (intermediate == 0) {
    if (unshare(CLONE_NEWPID) != 0) _exit(kNoNamespace);
    const pid_t first = fork();
    if (first < 0) _exit(kNoNamespace);
    if (first == 0) {
      if (getpid() != 1) _exit(kNotFirst);
      _exit(body());
    }
    int status = 0;
    if (!reap(first, status)) _exit(kBodyDidNotEnd);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : kBodyDidNotEnd);
  }
  int status = 0;
  const int code = reap(intermediate, status) && WIFEXITED(status) ? WEXITSTATUS(status) : kBodyDidNotEnd;
  run.unavailable = code == kNoNamespace;
  run.ended = code != kNoNamespace && code != kNotFirst && code != kBodyDidNotEnd;
  run.exitCode = code;
  return run;
}

}  // namespace bm::test
