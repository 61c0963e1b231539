/*
 * Checks the number parsers that read the longest valid prefix of a text and give 0 when there is
 * none. Two tables cover signs, white space, trailing text and out-of-range values, and a last
 * test repeats key cases under a decimal-comma locale to show that the result does not follow the
 * process locale.
 */
#include "framework/text_numbers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

#include "support/comma_locale.h"

namespace bm {
namespace {

TEST(TextNumbers, LeadingIntReadsTheLongestPrefixLikeAtoi) {
  struct Case {
    const char* text;
    int32_t value;
  };
  // A sign counts only when a digit follows it directly, so "- 4" and "+-4" give 0. Values beyond
  // 32 bits are clamped to the nearest limit: "99999999999" gives 2147483647.
  const Case cases[] = {
      {"48", 48},          {"  -7", -7},     {"+12", 12},     {"3.9", 3},        {"12abc", 12},
      {"", 0},             {"abc", 0},       {"- 4", 0},      {"+-4", 0},        {"\t\n 5", 5},
      {"2147483647", std::numeric_limits<int32_t>::max()},    {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"99999999999", std::numeric_limits<int32_t>::max()},   {"-99999999999", std::numeric_limits<int32_t>::min()},
  };
  for (const Case& testCase : cases) EXPECT_EQ(leadingInt(testCase.text), testCase.value) << testCase.text;
}

TEST(TextNumbers, LeadingDoubleReadsTheLongestPrefixLikeAtof) {
  struct Case {
    const char* text;
    double value;
  };
  // An exponent without digits is left unread, so "2.5e" gives 2.5, and a comma ends the number.
  const Case cases[] = {
      {"0.5", 0.5},   {" -1.25", -1.25}, {"+3", 3.0},    {"1e2", 100.0},  {"2.5e", 2.5},  {"0.5abc", 0.5},
      {".5", 0.5},    {"5.", 5.0},       {"", 0.0},      {"x1", 0.0},     {"1,5", 1.0},   {"-", 0.0},
      {"1e-999", 0.0},
  };
  for (const Case& testCase : cases) EXPECT_DOUBLE_EQ(leadingDouble(testCase.text), testCase.value) << testCase.text;
  EXPECT_EQ(leadingDouble("1e999"), std::numeric_limits<double>::infinity());
}

TEST(TextNumbers, DecimalPointDoesNotDependOnTheLocale) {
  test::CommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << "localedef could not build a decimal-comma locale";
  EXPECT_EQ(std::atof("0.75"), 0.0);  // the C library follows the locale
  EXPECT_DOUBLE_EQ(leadingDouble("0.75"), 0.75);
  EXPECT_DOUBLE_EQ(leadingDouble("1,5"), 1.0);
  EXPECT_EQ(leadingInt("1.500"), 1);
}

}  // namespace
}  // namespace bm
