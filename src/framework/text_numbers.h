#pragma once
// Numbers written as text, read the way the C library's atoi and atof read
// them (leading blanks skipped, the longest valid prefix used, 0 when there
// is none) but always with "." as the decimal point, whatever the process
// locale says.
#include <cstdint>
#include <string_view>

namespace bm {

// Out-of-range values saturate at the int32 limits.
int32_t leadingInt(std::string_view text);
// Decimal forms only; out-of-range values give infinity or 0 like strtod.
double leadingDouble(std::string_view text);

}  // namespace bm
