#pragma once
// Replaces a file in one step: the bytes go to a temporary sibling first and a
// rename puts it in place, so a crash leaves either the old file or the new one.
// Each write makes a temporary of its own ("<path>.tmp" and six random
// characters), so writers of the same file at the same time stay apart.
//
// Temporaries left behind. A writer killed between making its temporary and
// the rename (a kill, a lost display) leaves the temporary for good. The rule
// that tells such a leftover from a temporary being written now: the writer
// holds an exclusive flock on its temporary from the moment it makes it
// until the rename, and the kernel lets that lock go when the writer ends,
// however it ends. So a file whose name is a temporary's and that nobody
// holds a lock on is stale, and removeStaleTemporaries removes exactly those;
// a running writer's temporary, in this process or another, is never touched.
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace bm {

// Added to the target's path to name a temporary; mkstemp fills the X's.
inline constexpr const char* kTemporaryPatternSuffix = ".tmp.XXXXXX";

// path is already resolved. mode is the new file's permission bits (0600 for
// files holding credentials). False when any step fails; the old file then
// stays as it was and no temporary file is left behind.
bool replaceFileAtomically(const std::string& path, std::string_view bytes, mode_t mode = 0644);

// Whether a file name (no folder) has the form of a temporary of the writer
// above: some name, ".tmp." and six letters or digits.
bool isTemporaryName(std::string_view fileName);

// Removes the stale temporaries directly inside folder (not in its
// sub-folders): regular files named as temporaries that no writer holds.
// Returns how many went.
size_t removeStaleTemporaries(const std::string& folder);

}  // namespace bm
