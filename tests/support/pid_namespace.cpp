#include "support/pid_namespace.h"

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace bm::test {
namespace {

// The intermediate process's exit codes beside the body's own: what it
// could not do, and the signal that ended the body, added to the last.
constexpr int kNoNamespace = 120;
constexpr int kNotFirst = 121;
constexpr int kEndNotRead = 122;
constexpr int kStillRunning = 123;
constexpr int kEndedBySignal = 128;

bool reap(pid_t child, int& status) {
  for (;;) {
    if (waitpid(child, &status, 0) == child) return true;
    if (errno != EINTR) return false;
  }
}

// In the intermediate process: waits up to the bound for the body's end and
// exits telling it.
[[noreturn]] void awaitTheFirstProcess(pid_t first, std::chrono::milliseconds bound) {
  const auto giveUp = std::chrono::steady_clock::now() + bound;
  int status = 0;
  for (;;) {
    const pid_t ended = waitpid(first, &status, WNOHANG);
    if (ended == first) break;
    if (ended < 0 && errno != EINTR) _exit(kEndNotRead);
    if (std::chrono::steady_clock::now() >= giveUp) {
      kill(first, SIGKILL);
      reap(first, status);
      _exit(kStillRunning);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  _exit(WIFSIGNALED(status) ? kEndedBySignal + WTERMSIG(status) : WEXITSTATUS(status));
}

}  // namespace

NamespaceRun runAsFirstProcessOfANewPidNamespace(const std::function<int()>& body, std::chrono::milliseconds bound) {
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
    awaitTheFirstProcess(first, bound);
  }
  int status = 0;
  const int code = reap(intermediate, status) && WIFEXITED(status) ? WEXITSTATUS(status) : kEndNotRead;
  run.unavailable = code == kNoNamespace;
  if (code >= kEndedBySignal) {
    run.ended = true;
    run.signal = code - kEndedBySignal;
  } else if (code < kNoNamespace) {
    run.ended = true;
    run.exitCode = code;
  }
  return run;
}

}  // namespace bm::test
