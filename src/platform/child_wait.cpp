/*
 * Restarts waitpid on EINTR; under WNOHANG a 0, nothing changed yet, also returns true.
 */
#include "platform/child_wait.h"

#include <sys/wait.h>

#include <cerrno>

namespace bm {

bool waitForChild(pid_t pid, int options, int* status) {
  for (;;) {
    if (waitpid(pid, status, options) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace bm
