#pragma once
// The one reader of JSON text that comes from outside the program (the film's
// files, the user's settings, save blocks). Its rules live here once: a depth
// limit checked before anything walks the document, and no exception escapes.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

namespace bm {

// Deepest nesting of arrays and objects a document may have. Merging, copying
// and writing a document recurse once per level, so a deeper document could
// exhaust the stack; no file of a film comes near this.
inline constexpr size_t kMaxJsonDepth = 256;

// True when text opens more than maxDepth arrays or objects inside each
// other. A flat scan: it never recurses, whatever the text holds.
bool jsonNestsDeeperThan(std::string_view text, size_t maxDepth);

// The value text holds; a discarded value (is_discarded()) when the text is
// not one JSON value, nests deeper than kMaxJsonDepth or does not fit in
// memory. Never throws.
nlohmann::json readJson(std::string_view text);

// readJson keeping each object's members in the order the text gives them.
nlohmann::ordered_json readOrderedJson(std::string_view text);

// The object text holds; nullopt for anything readJson refuses and for a
// value that is not an object.
std::optional<nlohmann::json> readJsonObject(std::string_view text);

}  // namespace bm
