#pragma once
// Names from the film's data (node, menu and clip names, texture files,
// script modules) are joined to a folder of the data to make a path. This is
// the one rule that keeps such a path inside its folder.
#include <string_view>

namespace bm {

// A relative path without ".." parts (either slash separates them): joined
// to a folder, it stays inside. Empty and absolute paths do not.
bool staysInsideFolder(std::string_view relative);

}  // namespace bm
