#pragma once
#include <string>
#include <string_view>

namespace bm {

// The scene a clip belongs to, read from its file name: the base name without
// folders and extension, cut before its first "_" ("s021_0355_a.mp4" gives
// "s021"). Clip folders and scene sound banks are named after it.
std::string clipScenePrefix(std::string_view clipPath);

}  // namespace bm
