#pragma once
// Path roots and path resolution. Data files join paths with "\\"; this is
// the one place where they become "/" before reaching the file system.
#include <string>
#include <string_view>

namespace bm {

// The root a relative path is resolved against. Any other value (the save
// code uses 2) takes the path as it is.
enum PathKind : int {
  kPathData = 0,             // the executable's folder
  kPathUser = 1,             // $XDG_DATA_HOME/Brightmoor/<product>
  kPathUnchanged = 2,
  kPathProgramFiles = 3,     // "/usr/share"
  kPathProgramFilesX86 = 4,  // "/usr/local/share"
};

// The roots are written once on the main thread during start-up, before any
// other thread exists, and only read afterwards.
void setDataFolder(std::string_view folder);
void setUserFolder(std::string_view folder);
void setProgramFilesFolder(std::string_view folder);
void setProgramFilesX86Folder(std::string_view folder);
const std::string& getDataFolder();
const std::string& getUserFolder();

// The folder holding the running executable ("" when it cannot be found).
std::string executableFolder();

// Kinds 0, 1, 3, 4: root joined with path (an absolute path replaces the root,
// an empty path gives the root followed by "/"); other kinds: the path itself.
// Every backslash, in the root and in the path, becomes "/".
std::string resolvePath(std::string_view path, int kind);

// The per-user folder of a product: $XDG_DATA_HOME (else ~/.local/share) +
// "/Brightmoor/" + appName. Each level is created when missing; a failure is
// not reported here, since later writes there fail on their own.
std::string userFolderFor(std::string_view appName);
// The same folder's path, creating nothing.
std::string userFolderPathFor(std::string_view appName);

std::string toForwardSlashes(std::string_view path);
bool stringContains(std::string_view text, std::string_view sub);

}  // namespace bm
