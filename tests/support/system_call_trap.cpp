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
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bm::test {
namespace {

constexpr int kNoFilter = 125;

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

bool trap(const std::vector<uint32_t>& numbers) {
#if defined(__x86_64__)
  constexpr uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
  // Another architecture's calls pass; of this one's, the listed kill.
  const auto count = static_cast<uint8_t>(numbers.size());
  std::vector<sock_filter> rules;
  rules.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  rules.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 0, static_cast<uint8_t>(count + 1)));
  rules.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  for (uint8_t i = 0; i < count; ++i)
    rules.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, numbers[i], static_cast<uint8_t>(count - i), 0));
  rules.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  rules.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
  sock_fprog program {static_cast<unsigned short>(rules.size()), rules.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

TrappedRun runUntilTrapped(TrappedCalls calls, const std::function<int()>& body) {
  TrappedRun run;
  const std::vector<uint32_t> numbers = callNumbers(calls);
  const pid_t child = fork();
  if (child < 0) {
    run.unavailable = true;
    return run;
  }
  if (child == 0) {
    if (!trap(numbers)) _exit(kNoFilter);
    _exit(body());
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      run.unavailable = true;
      return run;
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoFilter) {
    run.unavailable = true;
  } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) {
    run.trapped = true;
  } else if (WIFEXITED(status)) {
    run.exitCode = WEXITSTATUS(status);
  }
  return run;
}

}  // namespace bm::test
