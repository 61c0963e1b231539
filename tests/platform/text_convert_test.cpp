/*
 * Holds the two conversions between UTF-8 and UTF-16 to tables of literal strings. Well-formed
 * text has to come through unchanged in both directions, and malformed input on either side has to
 * yield U+FFFD for the bad part while its good neighbours stay.
 */
#include "platform/text_convert.h"

#include <gtest/gtest.h>

namespace bm {
namespace {

TEST(TextConvert, ValidTextConvertsBothWays) {
  struct Case {
    std::string utf8;
    std::u16string wide;
  };
  const Case cases[] = {
      {"", u""},
      {"Tavro", u"Tavro"},
      {"caf\xc3\xa9", u"caf\u00e9"},
      {"\xe2\x82\xac 5", u"\u20ac 5"},
      {"\xf0\x9f\x8e\xac", u"\U0001F3AC"},  // outside the BMP: a surrogate pair
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8ToWide(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(wideToUtf8(c.wide), c.utf8) << c.utf8;
  }
}

// The number of replacement characters counts too: C0 AF gives two, while the three bytes ED A0 80
// and the four bytes F4 90 80 80 give one each.
TEST(TextConvert, MalformedUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string wide;
  };
  const Case cases[] = {
      {"a\xff" "b", u"a\uFFFDb"},
      {"\xc3", u"\uFFFD"},                  // cut short at the end
      {"\xc0\xaf", u"\uFFFD\uFFFD"},        // overlong "/"
      {"\xed\xa0\x80", u"\uFFFD"},          // encoded surrogate
      {"\xf4\x90\x80\x80", u"\uFFFD"},      // above U+10FFFF
      {"\xe2\x82" "x", u"\uFFFDx"},         // cut short in the middle
  };
  // Checked one way only, since U+FFFD cannot be turned back into the bytes it replaced.
  for (const Case& c : cases) {
    EXPECT_EQ(utf8ToWide(c.utf8), c.wide);
  }
}

TEST(TextConvert, UnpairedSurrogatesBecomeReplacementCharacters) {
  // EF BF BD is U+FFFD in UTF-8.
  EXPECT_EQ(wideToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
  EXPECT_EQ(wideToUtf8(std::u16string{char16_t(0xDC00), u'a'}), "\xef\xbf\xbd" "a");
  EXPECT_EQ(wideToUtf8(std::u16string{char16_t(0xD800), u'a'}), "\xef\xbf\xbd" "a");
}

TEST(TextConvert, EmptyStringsStayEmptyAndTerminated) {
  const std::string empty = wideToUtf8(u"");
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.c_str()[0], '\0');
  EXPECT_TRUE(utf8ToWide("").empty());
}

}  // namespace
}  // namespace bm
