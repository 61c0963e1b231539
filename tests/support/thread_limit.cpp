#include "support/thread_limit.h"

#include <grp.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace bm::test {
namespace {

constexpr uid_t kNobody = 65534;

void* nothing(void*) { return nullptr; }

// In the child: false when new threads would still be allowed.
bool refuseNewThreads() {
  if (geteuid() == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) return false;
  }
  const rlimit none {0, 0};
  if (setrlimit(RLIMIT_NPROC, &none) != 0) return false;
  pthread_t thread {};
  if (pthread_create(&thread, nullptr, nothing, nullptr) == 0) {
    pthread_join(thread, nullptr);
    return false;
  }
  return true;
}

}  // namespace

int runWithoutNewThreads(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return kThreadLimitUnavailable;
  if (child == 0) {
    if (!refuseNewThreads()) _exit(kThreadLimitUnavailable);
    _exit(body());
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return kThreadLimitUnavailable;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : kChildKilled;
}

}  // namespace bm::test
