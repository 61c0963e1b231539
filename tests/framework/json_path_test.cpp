/*
 * Checks two helpers that work on parsed JSON trees: one walks a slash-separated path to a node,
 * optionally creating what is missing, and one fills gaps in a target from a source. Both treat
 * null as room to build an object, and both leave other existing values as they are. Expected
 * nodes are compared by address, so a copy of the right value would not pass.
 */
#include "framework/json_path.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace bm {
namespace {

using nlohmann::json;

TEST(ResolveJsonPath, FindsNodesAlongSlashSeparatedKeys) {
  json document = {{"a", {{"b", {{"c", 3}}}}}, {"", {{"x", 1}}}, {"top", 2}};
  struct Case {
    std::string_view path;
    const json* expected;
  };
  // operator[] on a mutable document inserts absent keys, so the expected pointers name existing
  // members; otherwise the lookup would find what the table itself had added.
  const Case cases[] = {
      {"a/b/c", &document["a"]["b"]["c"]},
      {"a/b", &document["a"]["b"]},
      {"top", &document["top"]},
      {"/x", &document[""]["x"]},  // a leading "/" starts with the empty key
      {"", &document[""]},          // the empty path is the empty key
      {"a/missing", nullptr},
      {"top/deeper", nullptr},      // a scalar has no members
      {"a//c", nullptr},
  };
  for (const Case& c : cases) {
    // Passing false must give the same answer as the const overload, which the cast below selects:
    // a miss is nullptr and adds nothing.
    EXPECT_EQ(resolveJsonPath(document, c.path, false), c.expected) << c.path;
    EXPECT_EQ(resolveJsonPath(static_cast<const json&>(document), c.path), c.expected) << c.path;
  }
}

TEST(ResolveJsonPath, CreateInsertsMissingKeysAsNull) {
  json document;
  json* node = resolveJsonPath(document, "settings/subtitles/value", true);
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->is_null());
  EXPECT_EQ(document, json::parse(R"({"settings": {"subtitles": {"value": null}}})"));
  *node = "on";
  // A second create call finds the node already there and returns the same address, so "on" is not
  // reset to null.
  EXPECT_EQ(resolveJsonPath(document, "settings/subtitles/value", true), node);
}

TEST(ResolveJsonPath, CreateThroughANonObjectGivesNullAndLeavesItAlone) {
  json document = {{"a", 5}, {"list", {1, 2}}};
  // The copy shows that a failed create leaves no half-built path behind.
  const json before = document;
  EXPECT_EQ(resolveJsonPath(document, "a/b", true), nullptr);
  // Path parts are member names, not array indexes, so "0" does not reach the list's first
  // element.
  EXPECT_EQ(resolveJsonPath(document, "list/0", true), nullptr);
  EXPECT_EQ(document, before);
  json scalar = "text";
  EXPECT_EQ(resolveJsonPath(scalar, "k", true), nullptr);
}

TEST(MergeJson, AddsMissingMembersAndNeverReplacesValues) {
  json target = json::parse(R"({"a": {"value": 2, "default": 0}})");
  mergeJson(target, json::parse(R"({"a": {"value": 1}, "b": {"value": "x", "options": [1, 2]}})"));
  // "value" stays 2 although the source says 1, "default" survives though the source lacks it, and
  // "b" arrives whole.
  EXPECT_EQ(target, json::parse(R"({"a": {"value": 2, "default": 0}, "b": {"value": "x", "options": [1, 2]}})"));
}

TEST(MergeJson, TableOfCases) {
  struct Case {
    const char* target;
    const char* source;
    const char* expected;
  };
  // A null member counts as a gap and takes the source's object, while a scalar such as 7 at the
  // root stays. Objects on both sides merge level by level, so "c" and "d" end up side by side.
  const Case cases[] = {
      {"null", R"({"a": 1})", R"({"a": 1})"},                                 // null target becomes an object
      {R"({"a": 1})", "5", R"({"a": 1})"},                                   // only an object source merges
      {R"({"a": 1})", "[1, 2]", R"({"a": 1})"},
      {R"({"a": [1]})", R"({"a": [2, 3]})", R"({"a": [1]})"},                 // arrays are values: kept
      {R"({"a": "on"})", R"({"a": {"value": "off"}})", R"({"a": "on"})"},     // object meets a scalar: target kept
      {R"({"a": null})", R"({"a": {"b": 1}})", R"({"a": {"b": 1}})"},
      {R"({"a": {"b": {"c": 1}}})", R"({"a": {"b": {"d": 2}}})", R"({"a": {"b": {"c": 1, "d": 2}}})"},
      {"7", R"({"a": 1})", "7"},
  };
  for (const Case& c : cases) {
    json target = json::parse(c.target);
    mergeJson(target, json::parse(c.source));
    EXPECT_EQ(target, json::parse(c.expected)) << c.target << " <- " << c.source;
  }
}

}  // namespace
}  // namespace bm
