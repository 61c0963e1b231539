#pragma once
// UTF-8 <-> UTF-16. Malformed input never fails: each bad sequence (or unpaired
// surrogate) becomes U+FFFD, as the Windows converters do.
#include <string>
#include <string_view>

namespace bm {

std::u16string utf8ToWide(std::string_view text);
std::string wideToUtf8(std::u16string_view text);

}  // namespace bm
