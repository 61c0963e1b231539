#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bm {

bool replaceFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
  // A temporary of its own, in the target's folder so the rename stays on one
  // file system: two writers of one file (two players, or two threads) never
  // write into, or publish, each other's half-written bytes.
  std::string pattern = path + kTemporaryPatternSuffix;
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  const int descriptor = mkostemp(temporary.data(), O_CLOEXEC);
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
  written = close(descriptor) == 0 && written;
  if (!written || std::rename(temporary.data(), path.c_str()) != 0) {
    unlink(temporary.data());
    return false;
  }
  return true;
}

}  // namespace bm
