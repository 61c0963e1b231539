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

#if defined(__SANITIZE_THREAD__)
constexpr bool kUnderThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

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
  // ThreadSanitizer ends any child of a threaded process that asks for a
  // thread, even one the limit refuses; the other builds run these bodies.
  if (kUnderThreadSanitizer) return kThreadLimitUnavailable;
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
