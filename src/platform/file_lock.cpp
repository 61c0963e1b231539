#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace bm {

FileLock::FileLock(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (descriptor < 0) return;
  int result = 0;
  do {
    result = flock(descriptor, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    close(descriptor);
    return;
  }
  m_descriptor = descriptor;
}

FileLock::~FileLock() {
  // Closing the only descriptor of the open file lets the lock go.
  if (m_descriptor >= 0) close(m_descriptor);
}

}  // namespace bm
