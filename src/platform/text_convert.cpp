/*
 * Converts between UTF-8 and UTF-16 one code point at a time. Each direction decodes a code point,
 * putting U+FFFD in place of malformed input, and encodes it in the other form, so the encoding
 * steps only meet valid code points.
 */
#include "platform/text_convert.h"

#include <cstdint>

namespace bm {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes one code point at text[index] and advances index past it; a bad
// sequence (overlong, surrogate, out of range, cut short) gives one U+FFFD.
char32_t decodeUtf8(std::string_view text, size_t& index) {
  const auto lead = static_cast<unsigned char>(text[index++]);
  if (lead < 0x80) return lead;
  size_t length = 0;
  char32_t codePoint = 0;
  char32_t minimum = 0;
  // C0 and C1 could only begin overlong forms, and F5 upwards would pass U+10FFFF, so they fall
  // through to the replacement.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 1, codePoint = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 2, codePoint = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 3, codePoint = lead & 0x07, minimum = 0x10000;
  } else {
    return kReplacement;
  }
  for (size_t i = 0; i < length; ++i) {
    // The offending byte is not consumed, so it is decoded afresh: E2 82 41 gives U+FFFD and then
    // "A".
    if (index >= text.size() || !isContinuation(static_cast<unsigned char>(text[index]))) return kReplacement;
    codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[index++]) & 0x3F);
  }
  // The minimum catches overlong forms that the lead byte lets through: E0 80 80 decodes to 0,
  // below 0x800.
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    return kReplacement;
  }
  return codePoint;
}

// U+20AC takes the three-byte branch and becomes E2 82 AC. Surrogates are not checked here;
// wideToUtf8 replaces them first.
void appendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

}  // namespace

std::u16string utf8ToWide(std::string_view text) {
  std::u16string result;
  // Enough for any input: no sequence yields more units than it has bytes.
  result.reserve(text.size());
  size_t index = 0;
  while (index < text.size()) {
    const char32_t codePoint = decodeUtf8(text, index);
    // U+1F600 leaves the offset 0xF600, whose upper ten bits give D83D and lower ten DE00.
    if (codePoint >= 0x10000) {
      const char32_t offset = codePoint - 0x10000;
      result += static_cast<char16_t>(0xD800 + (offset >> 10));
      result += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
    } else {
      result += static_cast<char16_t>(codePoint);
    }
  }
  return result;
}

std::string wideToUtf8(std::u16string_view text) {
  std::string result;
  result.reserve(text.size());
  for (size_t index = 0; index < text.size(); ++index) {
    const char16_t unit = text[index];
    char32_t codePoint = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (index + 1 < text.size() && text[index + 1] >= 0xDC00 && text[index + 1] <= 0xDFFF) {
        codePoint = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[index + 1] - 0xDC00);
        ++index;
      } else {
        // Only the high surrogate is replaced; the unit after it is handled on the next pass.
        codePoint = kReplacement;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      codePoint = kReplacement;
    }
    appendUtf8(result, codePoint);
  }
  return result;
}

}  // namespace bm
