#pragma once
// Debian's DejaVu fonts (fonts-dejavu-core) serve as test fonts.
#include <filesystem>
#include <string>

namespace bm::test {

inline const std::string kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string kDejaVuSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

inline bool haveDejaVuSans() { return std::filesystem::exists(kDejaVuSans); }

}  // namespace bm::test
