/*
 * Parses a number at the start of a text with std::from_chars, which ignores the locale but
 * accepts neither leading blanks nor a plus sign. Both readers therefore strip blanks and one sign
 * first, refuse a second sign, parse the magnitude and apply the sign last. Text after the number
 * is ignored.
 */
#include "framework/text_numbers.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace bm {
namespace {

// The blanks isspace accepts in the C locale.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Skips the blanks and an optional sign; returns the sign.
bool takeSign(std::string_view& text) {
  size_t start = 0;
  while (start < text.size() && isBlank(text[start])) ++start;
  text.remove_prefix(start);
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  return negative;
}

}  // namespace

int32_t leadingInt(std::string_view text) {
  const bool negative = takeSign(text);
  // A second sign is no number.
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) return 0;
  uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  constexpr uint64_t kLargest = uint64_t{std::numeric_limits<int32_t>::max()};
  // Covers overflow of 64 bits as well as of int32. The magnitude of "-2147483648" is one above
  // kLargest and lands here too, where the minimum is its exact value.
  if (error == std::errc::result_out_of_range || (error == std::errc{} && magnitude > kLargest))
    return negative ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
  if (error != std::errc{}) return 0;
  const int64_t value = static_cast<int64_t>(magnitude);
  return static_cast<int32_t>(negative ? -value : value);
}

double leadingDouble(std::string_view text) {
  const bool negative = takeSign(text);
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) return 0.0;
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    // from_chars leaves the value alone; strtod gives infinity or 0.
    value = 0.0;
    // Cut at end, so an 'e' in later text is not taken for the exponent.
    std::string_view digits = text.substr(0, static_cast<size_t>(end - text.data()));
    const size_t exponent = digits.find_first_of("eE");
    // In "1e-999" a '-' follows the 'e', so value stays 0; "1e999" has none and becomes infinity.
    const bool tiny = exponent != std::string_view::npos && digits.size() > exponent + 1 && digits[exponent + 1] == '-';
    if (!tiny) value = std::numeric_limits<double>::infinity();
  } else if (error != std::errc{}) {
    return 0.0;
  }
  return negative ? -value : value;
}

}  // namespace bm
