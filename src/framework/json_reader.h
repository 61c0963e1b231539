#pragma once
// The one reader of JSON text that comes from outside the program (the film's
// files, the user's settings, save blocks). Its rules live here once: a depth
// limit checked before anything walks the document, and no exception escapes.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace bm {

// Deepest nesting of arrays and objects a document may have. Merging, copying
// and writing a document recurse once per level, so a deeper document could
// exhaust the stack; no file of a film comes near this.
inline constexpr size_t kMaxJsonDepth = 256;

// The index of the first bracket in text that opens more than maxDepth
// arrays or objects inside each other; nullopt when none does. A flat scan:
// it never recurses, whatever the text holds.
std::optional<size_t> jsonNestingTooDeepAt(std::string_view text, size_t maxDepth);
inline bool jsonNestsDeeperThan(std::string_view text, size_t maxDepth) {
  return jsonNestingTooDeepAt(text, maxDepth).has_value();
}

// The value text holds; a discarded value (is_discarded()) when the text is
// not one JSON value, holds a NUL byte, nests deeper than kMaxJsonDepth or
// does not fit in memory. Never throws. A NUL byte is never part of JSON
// text: the parser would take it for the end of the text and accept what
// came before it, whatever follows.
nlohmann::json readJson(std::string_view text);

// readJson keeping each object's members in the order the text gives them.
nlohmann::ordered_json readOrderedJson(std::string_view text);

// The object text holds; nullopt for anything readJson refuses and for a
// value that is not an object.
std::optional<nlohmann::json> readJsonObject(std::string_view text);

// Why readJsonObject refuses text, for a person to read: "line L, column C:"
// and the reason, for every refusal that has a place in the text (malformed
// text, a number too large for a double, nesting too deep, a NUL byte). Empty
// when text holds an object.
std::string describeJsonObjectProblem(std::string_view text);

// The integer a JSON number holds when it fits Int; a float is cut toward
// zero as get<Int>() would. nullopt for anything else. Unlike get<Int>(), a
// float out of Int's range (1e100, NaN) is refused instead of converted,
// which would be undefined.
template <class Int, class Json>
std::optional<Int> jsonInteger(const Json& value) {
  using Limits = std::numeric_limits<Int>;
  if (value.is_number_unsigned()) {
    const uint64_t number = value.template get<uint64_t>();
    if (number > static_cast<uint64_t>(Limits::max())) return std::nullopt;
    return static_cast<Int>(number);
  }
  if (value.is_number_integer()) {
    const int64_t number = value.template get<int64_t>();
    if (number < 0 ? number < static_cast<int64_t>(Limits::lowest())
                   : static_cast<uint64_t>(number) > static_cast<uint64_t>(Limits::max()))
      return std::nullopt;
    return static_cast<Int>(number);
  }
  if (value.is_number_float()) {
    const double number = std::trunc(value.template get<double>());
    // Both bounds are powers of two (or zero), so exact as doubles.
    const double lowest = static_cast<double>(Limits::lowest());
    const double pastHighest = std::ldexp(1.0, Limits::digits);
    if (!(number >= lowest && number < pastHighest)) return std::nullopt;
    return static_cast<Int>(number);
  }
  return std::nullopt;
}

// jsonInteger for readers that refuse a whole document on a bad field: throws
// the JSON library's type error when the value is no integer that fits Int.
template <class Int, class Json>
Int requireJsonInteger(const Json& value) {
  if (const std::optional<Int> number = jsonInteger<Int>(value)) return *number;
  throw Json::type_error::create(302, "number out of range for its field", &value);
}

}  // namespace bm
