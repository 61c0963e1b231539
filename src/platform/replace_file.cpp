#include "platform/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace bm {
namespace {

constexpr std::string_view kTemporaryMark = ".tmp.";
constexpr size_t kTemporaryRandomLength = 6;
// A temporary made while a sweep held it (and so went) is made again.
constexpr int kTemporaryAttempts = 8;

// Makes the temporary and takes its lock. The lock is taken after mkstemp
// made the file, so a sweep may come in between: it may have locked the new
// file (the lock is refused here) or removed it already (the file then has
// no name left). Either way this one is dropped and another made.
int makeLockedTemporary(const std::string& path, std::vector<char>& temporary) {
  const std::string pattern = path + kTemporaryPatternSuffix;
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    temporary.assign(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    const int descriptor = mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) return -1;
    struct stat info {};
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0 && fstat(descriptor, &info) == 0 && info.st_nlink > 0) {
      return descriptor;
    }
    close(descriptor);
  }
  return -1;
}

}  // namespace

bool replaceFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
  // A temporary of its own, in the target's folder so the rename stays on one
  // file system: two writers of one file (two players, or two threads) never
  // write into, or publish, each other's half-written bytes.
  std::vector<char> temporary;
  const int descriptor = makeLockedTemporary(path, temporary);
  if (descriptor < 0) return false;
  // The temporary is made for the owner alone; the caller's mode is meant.
  bool written = fchmod(descriptor, mode) == 0;
  size_t done = 0;
  while (written && done < bytes.size()) {
    const ssize_t count = write(descriptor, bytes.data() + done, bytes.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) written = false;
    else done += static_cast<size_t>(count);
  }
  written = written && fsync(descriptor) == 0;
  // Renamed while still locked, so no sweep can take it for a leftover. The
  // bytes are on the disk since the fsync: closing afterwards loses nothing.
  const bool renamed = written && std::rename(temporary.data(), path.c_str()) == 0;
  if (!renamed) unlink(temporary.data());
  close(descriptor);
  return renamed;
}

bool isTemporaryName(std::string_view fileName) {
  if (fileName.size() <= kTemporaryMark.size() + kTemporaryRandomLength) return false;
  const size_t mark = fileName.size() - kTemporaryRandomLength - kTemporaryMark.size();
  if (fileName.substr(mark, kTemporaryMark.size()) != kTemporaryMark) return false;
  for (char c : fileName.substr(fileName.size() - kTemporaryRandomLength)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

size_t removeStaleTemporaries(const std::string& folder) {
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr) return 0;
  std::vector<std::string> candidates;
  while (const dirent* entry = readdir(directory)) {
    if (isTemporaryName(entry->d_name)) candidates.push_back(entry->d_name);
  }
  closedir(directory);

  size_t removed = 0;
  for (const std::string& name : candidates) {
    const std::string path = folder + "/" + name;
    // Never through a link, and without waiting on a FIFO in its place.
    const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) continue;
    struct stat opened {};
    struct stat named {};
    // Held: a writer is at work on it. The name must still be the file that
    // was locked: a writer may have renamed it into place meanwhile.
    if (fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) && flock(descriptor, LOCK_EX | LOCK_NB) == 0 &&
        lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
        unlink(path.c_str()) == 0) {
      ++removed;
    }
    close(descriptor);
  }
  return removed;
}

}  // namespace bm
