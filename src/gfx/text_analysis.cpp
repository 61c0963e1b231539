/*
 * Decodes UTF-8 to UTF-32 and analyses the decoded text for line breaks, writing direction and
 * script. analyzeText runs the analysis: bidi levels come first because their failure ends it,
 * then break opportunities and scripts, each with one value per character. It then cuts the text
 * into runs wherever the level or script changes. Run positions count decoded characters, and
 * utf8CharacterStarts maps such positions back to bytes.
 */
#include "gfx/text_analysis.h"

#include <fribidi.h>
#include <hb.h>
#include <linebreak.h>

#include <mutex>

namespace bm {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kSoftHyphenCharacter = 0x00AD;

void initialiseLineBreaking() {
  static std::once_flag once;
  std::call_once(once, [] { init_linebreak(); });
}

std::vector<uint8_t> analyzeLineBreakpoints(const std::u32string& text) {
  initialiseLineBreaking();
  const size_t length = text.size();
  std::vector<char> breaks(length);
  set_linebreaks_utf32(reinterpret_cast<const utf32_t*>(text.data()), length, "", breaks.data());
  // libunibreak always ends the text with a mandatory break; it is only the
  // end of the text, not a forced line, so it reads as a break opportunity.
  if (length > 0 && breaks[length - 1] == LINEBREAK_MUSTBREAK) {
    breaks[length - 1] = LINEBREAK_ALLOWBREAK;
  }
  std::vector<uint8_t> breakpoints(length);
  // The library reports only the break after each character, so a character's before side is the
  // after side of the one in front of it. For "a b" the pairs are neutral/may not, may not/can and
  // can/can.
  uint8_t before = kBreakNeutral;
  for (size_t position = 0; position < length; ++position) {
    uint8_t after = kBreakMayNot;
    switch (breaks[position]) {
      case LINEBREAK_MUSTBREAK: after = kBreakMust; break;
      case LINEBREAK_ALLOWBREAK: after = kBreakCan; break;
      default: after = kBreakMayNot; break;
    }
    breakpoints[position] = breakpoint::make(before, after, isWhitespaceCharacter(text[position]),
                                             text[position] == kSoftHyphenCharacter);
    before = after;
  }
  return breakpoints;
}

// FriBidi resolves the levels with the paragraph direction fixed, not
// guessed from the first strong character.
bool analyzeBidi(const std::u32string& text, int32_t readingDirection,
                 std::vector<uint8_t>& levels) {
  const auto length = static_cast<FriBidiStrIndex>(text.size());
  const auto* characters = reinterpret_cast<const FriBidiChar*>(text.data());
  std::vector<FriBidiCharType> types(text.size());
  std::vector<FriBidiBracketType> brackets(text.size());
  std::vector<FriBidiLevel> resolved(text.size());
  fribidi_get_bidi_types(characters, length, types.data());
  // Bracket types are derived from the bidi types, so this call must follow the one above.
  fribidi_get_bracket_types(characters, length, types.data(), brackets.data());
  FriBidiParType direction =
      readingDirection == kReadingRightToLeft ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  // The return value is the highest level plus one, so 0 can only mean failure; levels is left
  // untouched then.
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction,
                                          resolved.data()) == 0) {
    return false;
  }
  levels.assign(resolved.begin(), resolved.end());
  return true;
}

bool isNeutralScript(hb_script_t script) {
  return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED ||
         script == HB_SCRIPT_UNKNOWN;
}

// Common and inherited characters (spaces, digits, punctuation, marks) take
// the script of the character before them, or at the start of the text the
// script of the first character that has one.
std::vector<hb_script_t> analyzeScripts(const std::u32string& text) {
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  std::vector<hb_script_t> scripts(text.size());
  hb_script_t current = HB_SCRIPT_COMMON;
  // Finds the script that leading neutral characters borrow: in "1 a" the digit and the space
  // become Latin. Text with no script of its own stays HB_SCRIPT_COMMON throughout.
  for (char32_t character : text) {
    const hb_script_t script = hb_unicode_script(unicode, character);
    if (!isNeutralScript(script)) {
      current = script;
      break;
    }
  }
  for (size_t position = 0; position < text.size(); ++position) {
    const hb_script_t script = hb_unicode_script(unicode, text[position]);
    if (!isNeutralScript(script)) {
      current = script;
    }
    scripts[position] = current;
  }
  return scripts;
}

}  // namespace

namespace {

// The character at position and the number of bytes it takes; a malformed
// sequence is U+FFFD and takes the bytes up to where it went wrong.
char32_t decodeUtf8Character(std::string_view text, size_t position, size_t& consumed) {
  const auto lead = static_cast<unsigned char>(text[position]);
  size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    length = 1, value = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    // minimum is the smallest value that needs this length, and it rejects overlong forms: C0 80
    // decodes to 0, below 0x80, and becomes U+FFFD.
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    consumed = 1;
    return kReplacementCharacter;
  }
  consumed = 1;
  // Stops at the first byte that is not a continuation, leaving it to be decoded next: E2 82 41
  // gives U+FFFD for two bytes, then "A". The complete E2 82 AC goes 2, 0x82, 0x20AC.
  while (consumed < length && position + consumed < text.size() &&
         (static_cast<unsigned char>(text[position + consumed]) & 0xC0) == 0x80) {
    value = (value << 6) | (static_cast<unsigned char>(text[position + consumed]) & 0x3F);
    ++consumed;
  }
  const bool valid = consumed == length && value >= minimum && value <= 0x10FFFF &&
                     (value < 0xD800 || value > 0xDFFF);
  return valid ? value : kReplacementCharacter;
}

}  // namespace

std::u32string decodeUtf8(std::string_view text) {
  std::u32string decoded;
  decoded.reserve(text.size());
  size_t consumed = 0;
  // consumed is at least 1 even for malformed bytes, so the loop advances on each pass.
  for (size_t position = 0; position < text.size(); position += consumed) {
    decoded.push_back(decodeUtf8Character(text, position, consumed));
  }
  return decoded;
}

// Steps with the same decoder as decodeUtf8, so entry i is the byte offset of decoded character i,
// malformed bytes included: 61 E2 82 AC 62 gives 0, 1, 4.
std::vector<uint32_t> utf8CharacterStarts(std::string_view text) {
  std::vector<uint32_t> starts;
  starts.reserve(text.size());
  size_t consumed = 0;
  for (size_t position = 0; position < text.size(); position += consumed) {
    decodeUtf8Character(text, position, consumed);
    starts.push_back(static_cast<uint32_t>(position));
  }
  return starts;
}

int32_t detectReadingDirection(const std::u32string& text) {
  size_t units = 0;
  size_t arabicUnits = 0;
  for (char32_t character : text) {
    // Counts as UTF-16 would, two units above 0xFFFF; both tested ranges lie below that, so a
    // matching character adds one to each count.
    units += character > 0xFFFF ? 2 : 1;
    if ((character >= 0x0600 && character <= 0x06FF) ||
        (character >= 0xFE70 && character <= 0xFEFF)) {
      ++arabicUnits;
    }
  }
  // More than half is needed: 2 of 4 units stays left to right, 3 of 5 turns right to left, and
  // empty text is left to right.
  return arabicUnits > units / 2 ? kReadingRightToLeft : kReadingLeftToRight;
}

bool isWhitespaceCharacter(char32_t character) {
  return (character >= 0x09 && character <= 0x0D) || character == 0x20 || character == 0x85 ||
         character == 0xA0 || character == 0x1680 || (character >= 0x2000 && character <= 0x200A) ||
         character == 0x2028 || character == 0x2029 || character == 0x202F ||
         character == 0x205F || character == 0x3000;
}

TextAnalysis analyzeText(std::u32string text, int32_t readingDirection) {
  TextAnalysis analysis;
  analysis.text = std::move(text);
  analysis.readingDirection = readingDirection;
  if (analysis.text.empty()) {
    return analysis;
  }
  std::vector<uint8_t> levels;
  if (!analyzeBidi(analysis.text, readingDirection, levels)) {
    // The result then has the text and direction but no runs, levels or breakpoints.
    return analysis;
  }
  analysis.breakpoints = analyzeLineBreakpoints(analysis.text);
  analysis.bidiLevels = std::move(levels);
  const std::vector<hb_script_t> scripts = analyzeScripts(analysis.text);

  const auto length = static_cast<uint32_t>(analysis.text.size());
  uint32_t runStart = 0;
  // position goes one past the end so that the last run is closed by the same code; length is
  // tested first, so the arrays are not read there. Levels 0 0 1 1 1 in one script give runs at 0
  // (length 2) and 2 (length 3).
  for (uint32_t position = 1; position <= length; ++position) {
    if (position < length && analysis.bidiLevels[position] == analysis.bidiLevels[runStart] &&
        scripts[position] == scripts[runStart]) {
      continue;
    }
    TextRun run;
    run.textStart = runStart;
    run.textLength = position - runStart;
    run.bidiLevel = analysis.bidiLevels[runStart];
    run.script = static_cast<uint32_t>(scripts[runStart]);
    analysis.runs.push_back(run);
    runStart = position;
  }
  return analysis;
}

}  // namespace bm
