/*
 * Runs a test body in a forked child under a seccomp filter and reads from the child's wait status
 * whether the body reached a listed system call. The parent polls that status up to a bound, then
 * kills the child. refuseSystemCalls puts the same kind of filter on the calling process itself,
 * where the listed calls fail instead of killing.
 */
#include "support/system_call_trap.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace bm::test {
namespace {

// The child's exit code for a body that never ran; a body returning 125 itself would be reported
// as unavailable.
constexpr int kNoFilter = 125;
constexpr std::chrono::milliseconds kChildPollStep {2};

// Some architectures, aarch64 among them, have no unlink call, so the older calls are listed only
// where the headers define them.
std::vector<uint32_t> callNumbers(TrappedCalls calls) {
  switch (calls) {
    case TrappedCalls::kFileRemovals:
#ifdef __NR_unlink
      return {__NR_unlink, __NR_unlinkat};
#else
      return {__NR_unlinkat};
#endif
    case TrappedCalls::kSleeps:
#ifdef __NR_nanosleep
      return {__NR_nanosleep, __NR_clock_nanosleep};
#else
      return {__NR_clock_nanosleep};
#endif
  }
  return {};
}

// Filters the calling process's (and its later children's) system calls:
// those listed meet the action, the others pass.
bool filterSystemCalls(const std::vector<uint32_t>& numbers, uint32_t action) {
#if defined(__x86_64__)
  constexpr uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
  // Another architecture's calls pass; of this one's, the listed meet the action.
  const auto count = static_cast<uint8_t>(numbers.size());
  // A jump counts the rules to skip after its own. With two numbers the rules are 0 to 6: the
  // architecture test at 1 skips 3 to reach the allow at 5, and the number tests at 3 and 4 skip 2
  // and 1 to reach the action at 6. Adding a rule shifts these offsets.
  std::vector<sock_filter> rules;
  rules.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  rules.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 0, static_cast<uint8_t>(count + 1)));
  rules.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  for (uint8_t i = 0; i < count; ++i)
    rules.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, numbers[i], static_cast<uint8_t>(count - i), 0));
  rules.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  rules.push_back(BPF_STMT(BPF_RET | BPF_K, action));
  sock_fprog program {static_cast<unsigned short>(rules.size()), rules.data()};
  // An unprivileged process may set a filter only once no_new_privs is on, hence the order.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Reaps the child once it has ended, within the bound; nullopt while it runs
// past it, and on a failing wait.
std::optional<int> waitForChild(pid_t child, std::chrono::milliseconds bound, bool& failed) {
  const auto giveUp = std::chrono::steady_clock::now() + bound;
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) return status;
    if (ended < 0 && errno != EINTR) {
      failed = true;
      return std::nullopt;
    }
    if (std::chrono::steady_clock::now() >= giveUp) return std::nullopt;
    std::this_thread::sleep_for(kChildPollStep);
  }
}

}  // namespace

bool refuseSystemCalls(const std::vector<uint32_t>& numbers, int errorNumber) {
  // The action's low 16 bits carry the error number: 38 becomes SECCOMP_RET_ERRNO | 0x26.
  return filterSystemCalls(numbers, SECCOMP_RET_ERRNO | (static_cast<uint32_t>(errorNumber) & SECCOMP_RET_DATA));
}

TrappedRun runUntilTrapped(TrappedCalls calls, const std::function<int()>& body, std::chrono::milliseconds bound) {
  TrappedRun run;
  const std::vector<uint32_t> numbers = callNumbers(calls);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    run.unavailable = true;
    return run;
  }
  if (child == 0) {
    // Dies with the thread that forked it; a parent already gone before
    // this took effect is seen as a new parent.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(kNoFilter);
    if (!filterSystemCalls(numbers, SECCOMP_RET_KILL_PROCESS)) _exit(kNoFilter);
    // _exit skips the exit handlers and stream buffers copied from the parent, which would
    // otherwise run or be written twice.
    _exit(body());
  }
  bool waitFailed = false;
  std::optional<int> status = waitForChild(child, bound, waitFailed);
  if (!status && !waitFailed) {
    // A child that ended since the last poll is still unreaped, so its pid cannot belong to
    // another process yet. The blocking wait then collects it.
    kill(child, SIGKILL);
    int killedStatus = 0;
    while (waitpid(child, &killedStatus, 0) < 0 && errno == EINTR) {
    }
    run.hung = true;
    ADD_FAILURE() << "the trapped body neither returned nor reached a trapped call within " << bound.count()
                  << " ms: it hung, and was killed";
    return run;
  }
  if (!status) {
    run.unavailable = true;
    return run;
  }
  // Death by a signal other than SIGSYS, such as an abort, sets no flag and leaves exitCode at -1.
  if (WIFEXITED(*status) && WEXITSTATUS(*status) == kNoFilter) {
    run.unavailable = true;
  } else if (WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSYS) {
    run.trapped = true;
  } else if (WIFEXITED(*status)) {
    run.exitCode = WEXITSTATUS(*status);
  }
  return run;
}

}  // namespace bm::test
