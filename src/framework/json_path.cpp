/*
 * Finds or creates nodes in a JSON document by path, and layers one document under another. Both
 * lookups share one path splitter and stop at the first key they cannot follow.
 */
#include "framework/json_path.h"

namespace bm {
namespace {

// Calls visit(key) for each "/"-separated field, empty ones included; stops
// early when visit returns false.
template <class Visit>
bool forEachKey(std::string_view path, Visit&& visit) {
  // "a//b" visits "a", "" and "b"; a trailing slash adds one last empty key.
  size_t begin = 0;
  while (true) {
    const size_t slash = path.find('/', begin);
    const std::string_view key = path.substr(begin, slash == std::string_view::npos ? std::string_view::npos : slash - begin);
    if (!visit(key)) return false;
    if (slash == std::string_view::npos) return true;
    begin = slash + 1;
  }
}

}  // namespace

nlohmann::json* resolveJsonPath(nlohmann::json& node, std::string_view path, bool create) {
  nlohmann::json* current = &node;
  const bool found = forEachKey(path, [&](std::string_view key) {
    if (current->is_object()) {
      const auto member = current->find(key);
      if (member != current->end()) {
        current = &*member;
        return true;
      }
    }
    // A refusal can only come before the first insertion, since each inserted node is null and
    // accepts the next key. A failed call therefore leaves the document unchanged.
    if (!create || !(current->is_null() || current->is_object())) return false;
    if (current->is_null()) *current = nlohmann::json::object();
    current = &(*current)[std::string(key)];
    return true;
  });
  return found ? current : nullptr;
}

const nlohmann::json* resolveJsonPath(const nlohmann::json& node, std::string_view path) {
  const nlohmann::json* current = &node;
  const bool found = forEachKey(path, [&](std::string_view key) {
    if (!current->is_object()) return false;
    const auto member = current->find(key);
    if (member == current->end()) return false;
    current = &*member;
    return true;
  });
  return found ? current : nullptr;
}

// Earlier layers win: {"a":{"x":1}} merged with {"a":{"x":2,"y":3}} gives {"a":{"x":1,"y":3}}. A
// null member counts as present, so an object fills it but a scalar leaves it null.
void mergeJson(nlohmann::json& target, const nlohmann::json& source) {
  if (!source.is_object()) return;
  // A scalar or array already in place is kept whole.
  if (!target.is_null() && !target.is_object()) return;
  if (target.is_null()) target = nlohmann::json::object();
  for (const auto& [key, value] : source.items()) {
    const auto member = target.find(key);
    if (member == target.end()) {
      target[key] = value;
    } else {
      mergeJson(*member, value);
    }
  }
}

}  // namespace bm
