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

std::string describeJsonObjectProblem(std::string_view text) {
  if (jsonNestsDeeperThan(text, kMaxJsonDepth)) return "nests arrays and objects too deeply";
  try {
    if (nlohmann::json::parse(text).is_object()) return {};
    return "holds no JSON object";
  } catch (const nlohmann::json::parse_error& error) {
    // The library's text reads "[json.exception.parse_error.101] parse error
    // at line 3, column 5: syntax error ..."; the part from "line" on is kept.
    const std::string what = error.what();
    const size_t line = what.find("line ");
    return line != std::string::npos ? what.substr(line) : what;
  } catch (const std::exception& error) {
    return error.what();
  }
}

std::optional<nlohmann::json> readJsonObject(std::string_view text) {
  nlohmann::json document = readJson(text);
  if (!document.is_object()) return std::nullopt;
  return std::optional<nlohmann::json>(std::move(document));
}

}  // namespace bm
