#pragma once
// Replaces a file in one step: the bytes go to a temporary sibling first and a
// rename puts it in place, so a crash leaves either the old file or the new one.
// Each write makes a temporary of its own ("<path>.tmp" and six random
// characters), so writers of the same file at the same time stay apart.
#include <sys/types.h>

#include <string>
#include <string_view>

namespace bm {

// Added to the target's path to name a temporary; mkstemp fills the X's.
inline constexpr const char* kTemporaryPatternSuffix = ".tmp.XXXXXX";

// path is already resolved. mode is the new file's permission bits (0600 for
// files holding credentials). False when any step fails; the old file then
// stays as it was and no temporary file is left behind.
bool replaceFileAtomically(const std::string& path, std::string_view bytes, mode_t mode = 0644);

}  // namespace bm
