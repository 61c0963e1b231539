#include "framework/json_reader.h"

#include <exception>
#include <utility>

namespace bm {

bool jsonNestsDeeperThan(std::string_view text, size_t maxDepth) {
  size_t depth = 0;
  bool inString = false;
  for (size_t index = 0; index < text.size(); ++index) {
    const char character = text[index];
    if (inString) {
      if (character == '\\') {
        ++index;  // the escaped character cannot end the string
      } else if (character == '"') {
        inString = false;
      }
      continue;
    }
    switch (character) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > maxDepth) return true;
        break;
      case ']':
      case '}':
        // Text that closes more than it opened is malformed; the parser says so.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return false;
}

namespace {

template <class Json>
Json readAs(std::string_view text) {
  if (jsonNestsDeeperThan(text, kMaxJsonDepth)) return Json(Json::value_t::discarded);
  try {
    return Json::parse(text, nullptr, /*allow_exceptions=*/false);
  } catch (const std::exception&) {
    // Out of memory for a huge document: refused like malformed text.
    return Json(Json::value_t::discarded);
  }
}

}  // namespace

nlohmann::json readJson(std::string_view text) { return readAs<nlohmann::json>(text); }

nlohmann::ordered_json readOrderedJson(std::string_view text) { return readAs<nlohmann::ordered_json>(text); }

std::optional<nlohmann::json> readJsonObject(std::string_view text) {
  nlohmann::json document = readJson(text);
  if (!document.is_object()) return std::nullopt;
  return std::optional<nlohmann::json>(std::move(document));
}

}  // namespace bm
