/*
 * Covers reading JSON text that may be broken: a refused text comes back as a discarded value or
 * an empty optional, not as an exception. Nesting depth and NUL bytes are grounds for refusal
 * besides plain syntax errors. A companion function puts the refusal into words with its place in
 * the text, and has to agree with the reader on what is acceptable. The last test takes numbers
 * out of read values, where a number that does not fit its field is refused.
 */
#include "framework/json_reader.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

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
  // Texts holding a NUL are built with an explicit length, as the plain constructor would stop at
  // the NUL and leave, for the last two, a valid document.
  const std::string cases[] = {
      "", "{", "{\"a\": }", "[1, 2", "nul", "{\"a\": 1} trailing", "\"\xff\xfe\"", "// comment\n{}", "[1,]",
      std::string("{\"a\":\0}", 7),
      // A NUL byte after a whole value: the parser alone stops there and
      // accepts what came before.
      std::string("{\"settings\":{\"probe\":1}}\0garbage", 32), std::string("{}\0", 3),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    json value;
    EXPECT_NO_THROW(value = readJson(text));
    EXPECT_TRUE(value.is_discarded());
    EXPECT_FALSE(readJsonObject(text).has_value());
  }
}

// Whoever mends a broken file is told where: every refusal with a place in
// the text names its line and column, in the reader's own words, never the
// JSON library's tags.
TEST(JsonReader, DescribesEachRefusalWithItsLineAndColumn) {
  struct Case {
    const char* name;
    std::string text;
    std::string told;
  };
  // Columns count from 1 and point at the offending byte or at the start of the bad token. In the
  // "too deep" row the object is level one, so the last of the kMaxJsonDepth brackets crosses the
  // limit; after three spaces it sits in column 3 + 256 = 259.
  const Case cases[] = {
      {"object", "{}", ""},
      {"not an object", "[1]", "holds no JSON object"},
      {"syntax error", "{\n  \"base\": {,\n}\n", "line 2, column 12: syntax error while parsing object key"},
      {"number overflow", "{\"a\": [1,\n 1e400]}", "line 2, column 2: number overflow parsing '1e400'"},
      {"too deep", "{\n  \"a\":\n   " + nestedArrays(kMaxJsonDepth) + "}",
       "line 3, column 259: nests arrays and objects too deeply"},
      {"NUL byte", std::string("{\"settings\":{\"probe\":1}}\0garbage", 32), "line 1, column 25: holds a NUL byte"},
      {"NUL byte on a later line", std::string("{\n\"a\": \"x\0\"}", 12), "line 2, column 8: holds a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string told = describeJsonObjectProblem(c.text);
    // Compares just the beginning, so more detail may follow. An empty expectation matches any
    // text here, which is why the next check compares emptiness as well.
    EXPECT_TRUE(told.starts_with(c.told)) << told;
    EXPECT_EQ(told.empty(), c.told.empty()) << told;
    // A description must exist exactly when readJsonObject refuses the text.
    EXPECT_EQ(told.empty(), readJsonObject(c.text).has_value()) << told;
    EXPECT_EQ(told.find("json.exception"), std::string::npos) << told;
  }
}

TEST(JsonReader, DepthLimitCountsArraysAndObjectsAlike) {
  EXPECT_FALSE(readJson(nestedArrays(kMaxJsonDepth)).is_discarded());
  EXPECT_TRUE(readJson(nestedArrays(kMaxJsonDepth + 1)).is_discarded());

  std::string objects;
  // The <= gives one object more than the limit, matched by the kMaxJsonDepth + 1 closing braces.
  for (size_t level = 0; level <= kMaxJsonDepth; ++level) objects += "{\"a\":";
  objects += "1" + std::string(kMaxJsonDepth + 1, '}');
  EXPECT_TRUE(readJson(objects).is_discarded());
  EXPECT_TRUE(readOrderedJson(objects).is_discarded());
}

TEST(JsonReader, BracketsInsideStringsDoNotCount) {
  // The escaped quote sits between the two runs: a depth scan that took it for the string's end
  // would count the 10000 braces after it and refuse the text.
  const std::string text = "{\"deep\": \"" + std::string(10000, '[') + "\\\"" + std::string(10000, '{') + "\"}";
  const std::optional<json> document = readJsonObject(text);
  ASSERT_TRUE(document.has_value());
  // 10000 + 1 + 10000: the escape is two characters in the text but one in the value.
  EXPECT_EQ((*document)["deep"].get<std::string>().size(), 20001u);
}

TEST(JsonReader, HundredThousandLevelsAreRefusedQuickly) {
  EXPECT_TRUE(jsonNestsDeeperThan(nestedArrays(100000), kMaxJsonDepth));
  EXPECT_TRUE(readJson(nestedArrays(100000)).is_discarded());
  // Wrapped in an object, so the root's type cannot be the reason for the refusal.
  EXPECT_FALSE(readJsonObject("{\"a\":" + nestedArrays(100000) + "}").has_value());
}

TEST(JsonReader, OrderedReadingKeepsTheTextsMemberOrder) {
  const nlohmann::ordered_json document = readOrderedJson(R"({"zeta": 1, "alpha": 2, "mid": 3})");
  ASSERT_TRUE(document.is_object());
  std::string order;
  for (const auto& [key, value] : document.items()) order += key + " ";
  // A plain json object sorts its keys and would give "alpha mid zeta ".
  EXPECT_EQ(order, "zeta alpha mid ");
}

TEST(JsonReader, IntegersOutsideTheirFieldAreRefusedNotConverted) {
  struct Case {
    const char* text;
    // Both expectations are int64_t, wide enough for either field's whole range.
    std::optional<int64_t> asInt32;
    std::optional<int64_t> asUint32;
  };
  // Fractions are cut toward zero before the range counts, so -0.5 becomes 0 and fits even the
  // unsigned field. Text and booleans are not converted. Range has to be checked before the cast,
  // since casting an out-of-range double to an integer is undefined in C++.
  const Case cases[] = {
      {"7", 7, 7},
      {"-1", -1, std::nullopt},
      {"3.9", 3, 3},
      {"-0.5", 0, 0},
      {"2147483647", 2147483647, 2147483647},
      {"2147483648", std::nullopt, 2147483648},
      {"4294967296", std::nullopt, std::nullopt},
      {"2147483648.0", std::nullopt, 2147483648},
      {"-2147483648.0", -2147483648, std::nullopt},
      {"1.9e105", std::nullopt, std::nullopt},
      {"-1e300", std::nullopt, std::nullopt},
      {"18446744073709551615", std::nullopt, std::nullopt},
      {"\"5\"", std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const json value = readJson(c.text);
    ASSERT_FALSE(value.is_discarded()) << c.text;
    const std::optional<int32_t> asInt32 = jsonInteger<int32_t>(value);
    const std::optional<uint32_t> asUint32 = jsonInteger<uint32_t>(value);
    EXPECT_EQ(asInt32.has_value(), c.asInt32.has_value()) << c.text;
    if (asInt32 && c.asInt32) {
      EXPECT_EQ(*asInt32, *c.asInt32) << c.text;
    }
    EXPECT_EQ(asUint32.has_value(), c.asUint32.has_value()) << c.text;
    if (asUint32 && c.asUint32) {
      EXPECT_EQ(*asUint32, *c.asUint32) << c.text;
    }
  }
  EXPECT_EQ(jsonInteger<uint64_t>(readJson("18446744073709551615")), UINT64_MAX);
  // This text reads as the double 2^64, one past the maximum. UINT64_MAX itself rounds up to 2^64
  // as a double, so a "not greater than the maximum" test done in doubles would let it through.
  EXPECT_FALSE(jsonInteger<uint64_t>(readJson("1.8446744073709552e19")).has_value());
  // The require form reports the same refusal by throwing the library's type_error, for callers
  // that want an exception instead of an empty optional.
  EXPECT_THROW(requireJsonInteger<uint32_t>(readJson("1.9e105")), json::type_error);
  EXPECT_EQ(requireJsonInteger<uint32_t>(readJson("12")), 12u);
}

}  // namespace
}  // namespace bm
