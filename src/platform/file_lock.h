#pragma once
// An exclusive lock that players running at the same time take around a
// read, merge and rewrite of a file they share, so none of them writes over
// what another added in between. The lock is an flock on a file of its own
// beside the shared one; the kernel lets it go when the holder ends, even by
// a crash.
#include <string>

namespace bm {

class FileLock {
 public:
  // Waits until the lock on path is held. A lock file that cannot be made
  // (a folder that cannot be written) leaves the lock not held; the caller
  // goes on without it, since its own write would then fail anyway.
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return m_descriptor >= 0; }

 private:
  int m_descriptor = -1;
};

}  // namespace bm
