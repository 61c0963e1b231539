#include "framework/json_reader.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace bm {

std::optional<size_t> jsonNestingTooDeepAt(std::string_view text, size_t maxDepth) {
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
        if (++depth > maxDepth) return index;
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
  return std::nullopt;
}

namespace {

constexpr char kNulByte = '\0';

template <class Json>
Json readAs(std::string_view text) {
  if (text.find(kNulByte) != std::string_view::npos || jsonNestsDeeperThan(text, kMaxJsonDepth))
    return Json(Json::value_t::discarded);
  try {
    return Json::parse(text, nullptr, /*allow_exceptions=*/false);
  } catch (const std::exception&) {
    // Out of memory for a huge document: refused like malformed text.
    return Json(Json::value_t::discarded);
  }
}

// "line L, column C: reason" for the character at index of text, counted
// as the parser counts: lines and columns from 1.
std::string describeAt(std::string_view text, size_t index, std::string_view reason) {
  const std::string_view before = text.substr(0, std::min(index, text.size()));
  const size_t lastBreak = before.rfind('\n');
  const size_t lineStart = lastBreak == std::string_view::npos ? 0 : lastBreak + 1;
  const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  return "line " + std::to_string(line) + ", column " + std::to_string(index - lineStart + 1) + ": " +
         std::string(reason);
}

// Walks the text without building a document, keeping the parser's first
// complaint and where it stopped, and whether the top level is an object.
class ProblemFinder : public nlohmann::json::json_sax_t {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    if (m_depth++ == 0) topIsObject = true;
    return true;
  }
  bool key(string_t&) override { return true; }
  bool end_object() override {
    --m_depth;
    return true;
  }
  bool start_array(std::size_t) override {
    ++m_depth;
    return true;
  }
  bool end_array() override {
    --m_depth;
    return true;
  }
  // position: the characters read when the parser gave up, the last token
  // read included.
  bool parse_error(std::size_t position, const std::string& lastToken,
                   const nlohmann::json::exception& error) override {
    tokenStart = position >= lastToken.size() ? position - lastToken.size() : 0;
    message = error.what();
    return false;
  }

  bool topIsObject = false;
  size_t tokenStart = 0;  // index of the token the parser refused
  std::string message;

 private:
  size_t m_depth = 0;
};

// The library's message without its own tag ("[json.exception.out_of_range.406] ").
std::string_view withoutLibraryTag(std::string_view message) {
  if (message.starts_with('[')) {
    if (const size_t end = message.find("] "); end != std::string_view::npos) return message.substr(end + 2);
  }
  return message;
}

}  // namespace

nlohmann::json readJson(std::string_view text) { return readAs<nlohmann::json>(text); }

nlohmann::ordered_json readOrderedJson(std::string_view text) { return readAs<nlohmann::ordered_json>(text); }

std::string describeJsonObjectProblem(std::string_view text) {
  if (const size_t nul = text.find(kNulByte); nul != std::string_view::npos)
    return describeAt(text, nul, "holds a NUL byte");
  if (const std::optional<size_t> tooDeep = jsonNestingTooDeepAt(text, kMaxJsonDepth))
    return describeAt(text, *tooDeep, "nests arrays and objects too deeply");
  ProblemFinder finder;
  try {
    if (nlohmann::json::sax_parse(text, &finder)) return finder.topIsObject ? std::string() : "holds no JSON object";
  } catch (const std::exception& error) {
    return error.what();  // out of memory: nothing in the text to point at
  }
  // A syntax error's message already says where: "parse error at line 3,
  // column 5: syntax error ..."; the part from "line" on is kept.
  const std::string_view reason = withoutLibraryTag(finder.message);
  constexpr std::string_view kPlacedPrefix = "parse error at ";
  if (reason.starts_with(kPlacedPrefix)) return std::string(reason.substr(kPlacedPrefix.size()));
  // Other refusals (a number too large for a double) name no place: they
  // point at the token refused.
  return describeAt(text, finder.tokenStart, reason);
}

std::optional<nlohmann::json> readJsonObject(std::string_view text) {
  nlohmann::json document = readJson(text);
  if (!document.is_object()) return std::nullopt;
  return std::optional<nlohmann::json>(std::move(document));
}

}  // namespace bm
