/*
 * Sets out how a JSON value is read into a typed field. Every check parses a small object, reads
 * the key "k" into a field that already has a value, and compares the field afterwards. A value of
 * an unsuitable type throws nothing and leaves the field as it was, so defaults set beforehand
 * survive bad input. Which types are suitable differs from one field type to the next.
 */
#include "story/json_fields.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace fv::json_fields {
namespace {

using nlohmann::json;

// Each row: the JSON text of the value under "k", and what the field holds
// afterwards when it held the sentinel before.
template <class T>
struct Row {
  const char* value;
  T expected;
};

// A refused value shows up as an unchanged field, so the sentinel has to differ from what a
// wrongly accepted value would give.
template <class T>
void expectRows(const std::vector<Row<T>>& rows, T sentinel) {
  for (const Row<T>& row : rows) {
    T field = sentinel;
    const json object = json::parse(std::string("{\"k\": ") + row.value + "}");
    EXPECT_NO_THROW(read(object, "k", field)) << row.value;
    EXPECT_EQ(field, row.expected) << row.value;
  }
}

TEST(ReadingRules, FloatTakesNumbersAndBooleans) {
  expectRows<float>({{"2.5", 2.5f}, {"-3", -3.0f}, {"true", 1.0f}, {"false", 0.0f}, {"\"2\"", 9.0f},
                     {"null", 9.0f}, {"[1]", 9.0f}, {"{}", 9.0f}},
                    9.0f);
}

TEST(ReadingRules, SignedIntegersTruncateTowardZero) {
  // Values beyond the range stop at its ends: 1e20 gives INT32_MAX instead of wrapping.
  expectRows<int32_t>({{"2.9", 2}, {"-2.9", -2}, {"true", 1}, {"7", 7}, {"-7", -7}, {"1e20", INT32_MAX},
                       {"-1e20", INT32_MIN}, {"\"3\"", 9}, {"null", 9}},
                      9);
}

TEST(ReadingRules, UnsignedIntegersKeepTheBitPattern) {
  // A negative number wraps, so -1 becomes 0xffffffff.
  expectRows<uint32_t>({{"3.7", 3u}, {"-1", 0xffffffffu}, {"false", 0u}, {"4294967295", 0xffffffffu},
                        {"\"1\"", 9u}},
                       9u);
}

TEST(ReadingRules, SixtyFourBitsTakeNumbersOnly) {
  // Unlike the 32 bit fields, these refuse booleans. The largest value must arrive exactly, which
  // a detour through double would not allow, since it rounds to 2^64.
  expectRows<uint64_t>({{"-1", ~uint64_t(0)}, {"5", 5u}, {"2.5", 2u}, {"18446744073709551615", ~uint64_t(0)},
                        {"true", 9u}, {"\"5\"", 9u}},
                       9u);
}

TEST(ReadingRules, BoolAndStringTakeOnlyTheirOwnType) {
  expectRows<bool>({{"true", true}, {"1", false}, {"\"true\"", false}}, false);
  expectRows<std::string>({{"\"a\"", "a"}, {"1", "keep"}, {"null", "keep"}, {"[\"a\"]", "keep"}}, "keep");
}

TEST(ReadingRules, VectorsNeedEveryComponent) {
  const bm::Vec3 sentinel {7, 8, 9};
  struct Case {
    const char* value;
    bm::Vec3 expected;
  };
  // All or nothing: a missing or unsuitable component leaves the others untouched too, while an
  // extra key such as "w" is ignored.
  const Case cases[] = {
      {R"({"x": 1, "y": 2, "z": 3})", {1, 2, 3}},
      {R"({"x": true, "y": 2, "z": 3, "w": 4})", {1, 2, 3}},
      {R"({"x": 1, "y": 2})", sentinel},
      {R"({"x": 1, "y": "2", "z": 3})", sentinel},
      {R"([1, 2, 3])", sentinel},
      {R"(null)", sentinel},
  };
  for (const Case& c : cases) {
    bm::Vec3 field = sentinel;
    read(json::parse(std::string("{\"k\": ") + c.value + "}"), "k", field);
    EXPECT_EQ(field.x, c.expected.x) << c.value;
    EXPECT_EQ(field.y, c.expected.y) << c.value;
    EXPECT_EQ(field.z, c.expected.z) << c.value;
  }
  bm::Quat rotation;
  read(json::parse(R"({"k": {"x": 0, "y": 0, "z": 1}})"), "k", rotation);
  EXPECT_EQ(rotation.w, 1.0f);  // no "w": unchanged
}

TEST(ReadingRules, EnumerationsMatchExactNamesInOrder) {
  struct Case {
    const char* value;
    int32_t expected;
  };
  // The result is the name's position in the list, so "Swipe" gives 5 and "Pinch" gives 0. Case
  // and trailing spaces count, and a number is refused even if it would be a valid position.
  const Case cases[] = {{"\"Swipe\"", 5}, {"\"Pinch\"", 0}, {"\"swipe\"", 2}, {"\"Swipe \"", 2}, {"5", 2},
                        {"null", 2}};
  for (const Case& c : cases) {
    int32_t field = 2;
    readEnum(json::parse(std::string("{\"k\": ") + c.value + "}"), "k", field,
             {"Pinch", "Absolute", "Relative", "Circular", "Lerp", "Swipe"});
    EXPECT_EQ(field, c.expected) << c.value;
  }
}

TEST(ReadingRules, OnlyObjectsSupplyKeys) {
  // An array is not searched, even when it holds an object with the key.
  for (const char* text : {"5", "\"k\"", "null", "[{\"k\": 1}]", "{\"other\": 1}"}) {
    float field = 9.0f;
    EXPECT_NO_THROW(read(json::parse(text), "k", field)) << text;
    EXPECT_EQ(field, 9.0f) << text;
    EXPECT_EQ(member(json::parse(text), "k"), nullptr) << text;
  }
}

}  // namespace
}  // namespace fv::json_fields
