#pragma once
// An exclusive lock that players running at the same time take around a
// read, merge and rewrite of a file they share, so none of them writes over
// what another added in between. The lock is an flock on a file of its own
// beside the shared one; the kernel lets it go when the holder ends, even by
// a crash.
#include <cstdint>
#include <string>

namespace bm {

class FileLock {
 public:
  // Tries to take the lock on path until waitMs have passed (0: one try).
  // The wait has a bound because the holder is another process, which may
  // be stopped or hang while it holds the lock: the caller then goes on
  // without it and keeps what it meant to write for later. A lock file that
  // cannot be made (a folder that cannot be written) leaves the lock not
  // held as well.
  FileLock(const std::string& path, uint32_t waitMs);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return m_descriptor >= 0; }

 private:
  int m_descriptor = -1;
};

}  // namespace bm
