#pragma once
// Replaces a file in one step: the bytes go to a temporary sibling first and a
// rename puts it in place, so a crash leaves either the old file or the new one.
#include <sys/types.h>

#include <string>
#include <string_view>

namespace bm {

// path is already resolved. mode is the new file's permission bits (0600 for
// files holding credentials). False when any step fails; the old file then
// stays as it was and no temporary file is left behind.
bool replaceFileAtomically(const std::string& path, std::string_view bytes, mode_t mode = 0644);

}  // namespace bm
