#pragma once
// Text analysis: what a layout needs to know about the characters before it
// shapes them. Line-break opportunities come from libunibreak, bidirectional
// levels from FriBidi (with the paragraph direction given), scripts from
// HarfBuzz's character data. The text is held as code points; every position
// below is an index into it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bm {

enum ReadingDirection : int32_t {
  kReadingLeftToRight = 0,
  kReadingRightToLeft = 1,
};

// Break conditions, two bits each, before and after a character.
enum BreakCondition : uint8_t {
  kBreakNeutral = 0,
  kBreakCan = 1,
  kBreakMayNot = 2,
  kBreakMust = 3,
};

// One byte per character: bits 0-1 condition before, bits 2-3 condition
// after, bit 4 whitespace, bit 5 soft hyphen.
namespace breakpoint {
inline constexpr uint8_t kWhitespace = 0x10;
inline constexpr uint8_t kSoftHyphen = 0x20;
inline constexpr uint8_t make(uint8_t before, uint8_t after, bool whitespace, bool softHyphen) {
  return static_cast<uint8_t>((before & 3) | ((after & 3) << 2) | (whitespace ? kWhitespace : 0) |
                              (softHyphen ? kSoftHyphen : 0));
}
inline constexpr uint8_t conditionBefore(uint8_t bits) { return bits & 3; }
inline constexpr uint8_t conditionAfter(uint8_t bits) { return (bits >> 2) & 3; }
inline constexpr bool isWhitespace(uint8_t bits) { return (bits & kWhitespace) != 0; }
}  // namespace breakpoint

// A stretch of text with one bidi level and one script; shaping fills in
// the glyph range.
struct TextRun {
  uint32_t textStart = 0;
  uint32_t textLength = 0;
  uint32_t glyphStart = 0;
  uint32_t glyphCount = 0;
  uint8_t bidiLevel = 0;
  uint32_t script = 0;  // hb_script_t
};

struct TextAnalysis {
  std::u32string text;
  int32_t readingDirection = kReadingLeftToRight;
  std::vector<uint8_t> breakpoints;  // one per character
  std::vector<uint8_t> bidiLevels;   // one per character
  std::vector<TextRun> runs;         // in text order
};

// Decodes UTF-8; a malformed sequence becomes U+FFFD.
std::u32string decodeUtf8(std::string_view text);
// The byte at which each character of decodeUtf8(text) begins.
std::vector<uint32_t> utf8CharacterStarts(std::string_view text);

// Right to left when more than half of the text's UTF-16 units are in the
// Arabic block (U+0600-06FF) or the Arabic presentation forms-B
// (U+FE70-FEFF).
int32_t detectReadingDirection(const std::u32string& text);

// Unicode's White_Space characters.
bool isWhitespaceCharacter(char32_t character);

// Runs the three analyses over the whole text. An empty text has no runs.
TextAnalysis analyzeText(std::u32string text, int32_t readingDirection);

}  // namespace bm
