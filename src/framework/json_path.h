#pragma once
// "/"-separated access into configuration documents, and the add-only merge
// that layers configuration sources.
#include <nlohmann/json.hpp>

#include <string_view>

namespace bm {

// Walks node along path, split on "/" with empty fields kept ("" is the one
// empty key, "/a" starts with the empty key). Without create a missing key
// gives null. With create a null node becomes an object and a missing key is
// inserted as null; a node on the way that is neither null nor an object
// gives null (it is left as it is).
nlohmann::json* resolveJsonPath(nlohmann::json& node, std::string_view path, bool create);
const nlohmann::json* resolveJsonPath(const nlohmann::json& node, std::string_view path);

// Adds every member of source that target lacks, at every depth; a value
// already in target is never replaced. Only an object source does anything,
// and only a null or object target takes members.
void mergeJson(nlohmann::json& target, const nlohmann::json& source);

}  // namespace bm
