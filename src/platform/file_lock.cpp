/*
 * Holds an exclusive flock on a file for the object's lifetime, polling for it up to a time limit.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/timer.h"

namespace bm {
namespace {

constexpr uint32_t kLockPollMs = 5;

}  // namespace

FileLock::FileLock(const std::string& path, uint32_t waitMs) {
  const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (descriptor < 0) return;
  const uint64_t deadlineMs = getTimeMs() + waitMs;
  for (;;) {
    // The try comes before the deadline test, so a waitMs of 0 still makes one attempt. With 12,
    // tries fall near 0, 5, 10 and 15 ms.
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
      m_descriptor = descriptor;
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || getTimeMs() >= deadlineMs) break;
    sleepMs(kLockPollMs);
  }
  close(descriptor);
}

FileLock::~FileLock() {
  // Closing the only descriptor of the open file lets the lock go.
  if (m_descriptor >= 0) close(m_descriptor);
}

}  // namespace bm
