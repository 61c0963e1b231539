#pragma once
// Whole-file access against the path roots of platform/paths.h. The file
// functions keep no shared state and may run on any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bm {

// True when the resolved path can be examined (folders included).
bool fileExists(std::string_view path, int kind);

// The whole file; std::string keeps a NUL after the data, so c_str() is the
// NUL-terminated buffer. Empty when the file cannot be opened, is a folder,
// or yields fewer bytes than its size.
std::optional<std::string> readFile(std::string_view path, int kind);

// Writes the bytes as they are (no line-end translation), replacing the file.
// False when the file cannot be opened, not every byte is written, or closing
// it fails.
bool writeFile(std::string_view path, const void* data, size_t size, int kind);

// Every file the player writes goes through here, so a crash or a full disk
// never leaves a half-written file: the path is resolved against its root and
// the shared writer of platform/replace_file.h puts the bytes in place
// (a temporary of its own in the same folder, fsync, rename). False, with the
// old file untouched and no temporary file left, when any step fails.
bool replaceFileAtomically(std::string_view path, const void* data, size_t size, int kind);

bool deleteFile(std::string_view path, int kind);

// Sets the owner's read, write and execute bits to (flags & 7) (4 read,
// 2 write, 1 execute) on a path under the data folder; the group and other
// bits stay as they are.
bool setFilePermissions(std::string_view path, int flags);

// Creates one folder level; an existing folder is success.
bool createFolder(std::string_view path, int kind);

}  // namespace bm
