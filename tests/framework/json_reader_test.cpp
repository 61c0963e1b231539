#include "framework/json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace bm {
namespace {

using nlohmann::json;

// depth arrays inside each other around a single 1.
std::string nestedArrays(size_t depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); }

TEST(JsonReader, ReadsWellFormedValues) {
  struct Case {
    const char* text;
    json expected;
  };
  const Case cases[] = {
      {R"({"a": [1, 2.5, "x"], "b": {"c": null}})", {{"a", {1, 2.5, "x"}}, {"b", {{"c", nullptr}}}}},
      {"[]", json::array()},
      {"\"text\"", "text"},
      {" 42 ", 42},
      {R"({"brackets": "[[[{{{", "quote": "\"]]"})", {{"brackets", "[[[{{{"}, {"quote", "\"]]"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const json value = readJson(c.text);
    EXPECT_FALSE(value.is_discarded());
    EXPECT_EQ(value, c.expected);
  }
}

TEST(JsonReader, RefusesMalformedTextWithoutThrowing) {
  const std::string cases[] = {
      "", "{", "{\"a\": }", "[1, 2", "nul", "{\"a\": 1} trailing", "\"\xff\xfe\"", "// comment\n{}", "[1,]",
      std::string("{\"a\":\0}", 7),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    json value;
    EXPECT_NO_THROW(value = readJson(text));
    EXPECT_TRUE(value.is_discarded());
    EXPECT_FALSE(readJsonObject(text).has_value());
  }
}

TEST(JsonReader, DepthLimitCountsArraysAndObjectsAlike) {
  EXPECT_FALSE(readJson(nestedArrays(kMaxJsonDepth)).is_discarded());
  EXPECT_TRUE(readJson(nestedArrays(kMaxJsonDepth + 1)).is_discarded());

  std::string objects;
  for (size_t level = 0; level <= kMaxJsonDepth; ++level) objects += "{\"a\":";
  objects += "1" + std::string(kMaxJsonDepth + 1, '}');
  EXPECT_TRUE(readJson(objects).is_discarded());
  EXPECT_TRUE(readOrderedJson(objects).is_discarded());
}

TEST(JsonReader, BracketsInsideStringsDoNotCount) {
  const std::string text = "{\"deep\": \"" + std::string(10000, '[') + "\\\"" + std::string(10000, '{') + "\"}";
  const std::optional<json> document = readJsonObject(text);
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ((*document)["deep"].get<std::string>().size(), 20001u);
}

TEST(JsonReader, HundredThousandLevelsAreRefusedQuickly) {
  EXPECT_TRUE(jsonNestsDeeperThan(nestedArrays(100000), kMaxJsonDepth));
  EXPECT_TRUE(readJson(nestedArrays(100000)).is_discarded());
  EXPECT_FALSE(readJsonObject("{\"a\":" + nestedArrays(100000) + "}").has_value());
}

TEST(JsonReader, OrderedReadingKeepsTheTextsMemberOrder) {
  const nlohmann::ordered_json document = readOrderedJson(R"({"zeta": 1, "alpha": 2, "mid": 3})");
  ASSERT_TRUE(document.is_object());
  std::string order;
  for (const auto& [key, value] : document.items()) order += key + " ";
  EXPECT_EQ(order, "zeta alpha mid ");
}

}  // namespace
}  // namespace bm
