/*
 * Judges a path by its text alone, never asking the file system.
 */
#include "platform/relative_paths.h"

namespace bm {

bool staysInsideFolder(std::string_view relative) {
  if (relative.empty() || relative.front() == '/' || relative.front() == '\\') return false;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = relative.size();
    // Whole parts are compared, so "a..b" passes but "a/../b" does not.
    if (relative.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace bm
