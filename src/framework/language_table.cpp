/*
 * Holds the fixed table of languages and converts between a language's id, code, column name and
 * settings key. Codes go through a hash map built once; the other lookups scan the table in order,
 * so row order decides which row wins when two share a text. Each lookup has its own answer for no
 * match: null, an invalid id, the source language, the caller's fallback or an empty string.
 */
#include "framework/language_table.h"

#include <string>
#include <unordered_map>

#include "framework/hash_id.h"

namespace bm {
namespace {

// Rows 0 and 1 share their column name and display key; only the id, the code and the flags tell
// them apart.
constexpr std::array<LanguageRow, kLanguageCount> kRows = {{
    {0, "", "English(UK)", "language-english", false, false},
    {1, "en", "English(UK)", "language-english", true, true},
    {2, "us", "English(US)", "language-english", true, false},
    {5, "Arab", "Arabic", "language-arabic", true, true},
    {6, "BrPt", "Portuguese(Brazil)", "language-brazilian-portuguese", true, true},
    {7, "bu", "Bulgarian", "language-bulgarian", true, false},
    {11, "nl", "Dutch", "language-dutch", true, false},
    {13, "fr", "French", "language-french", true, true},
    {15, "Deut", "German", "language-german", true, true},
    {16, "el", "Greek", "language-greek", true, false},
    {18, "hu", "Hungarian", "language-hungarian", true, false},
    {19, "Ital", "Italian", "language-italian", true, true},
    {21, "EsMx", "Spanish(Latin America)", "language-mexican-spanish", true, true},
    {23, "pl", "Polish", "language-polish", true, false},
    {24, "Port", "Portuguese(Portugal)", "language-portuguese", true, false},
    {26, "Russ", "Russian", "language-russian", true, true},
    {29, "es", "Spanish(Spain)", "language-spanish", true, true},
    {30, "zh-hans", "Chinese(Simplified)", "language-chinese-simplified", true, false},
    {31, "zh-hant", "Chinese(Traditional)", "language-chinese-traditional", true, false},
}};

// The ids of the rows whose first flag is true, in table order; a change to either belongs in
// both.
constexpr LanguageId kTextLanguages[] = {1, 2, 5, 6, 7, 11, 13, 15, 16, 18, 19, 21, 23, 24, 26, 29, 30, 31};
// The ids of the rows whose second flag is true, in an order of their own.
constexpr LanguageId kAudioLanguages[] = {1, 5, 19, 13, 15, 6, 21, 29, 26};

constexpr std::string_view kCapitalisedSuffix = "-capitalised";

// Built on first use; a function-local static is initialised once even when
// the loader thread gets there first.
const std::unordered_map<std::string_view, LanguageId>& codeMap() {
  // The keys are views of the string literals in kRows, which live as long as the program, so no
  // text is copied.
  static const std::unordered_map<std::string_view, LanguageId> map = [] {
    std::unordered_map<std::string_view, LanguageId> codes;
    codes.max_load_factor(1.0f);
    for (const LanguageRow& row : kRows) {
      // Row 0 has no code and is left out, so an empty code finds nothing and gives
      // kInvalidLanguage.
      if (!row.code.empty()) codes.emplace(row.code, row.id);
    }
    return codes;
  }();
  return map;
}

}  // namespace

std::span<const LanguageRow, kLanguageCount> languageRows() { return kRows; }

const LanguageRow* findLanguageRow(LanguageId id) {
  for (const LanguageRow& row : kRows) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

std::span<const LanguageId> allowedTextLanguages() { return kTextLanguages; }
std::span<const LanguageId> allowedAudioLanguages() { return kAudioLanguages; }

LanguageId languageIdFromCode(const char* code) {
  if (!code) return kInvalidLanguage;
  const auto& codes = codeMap();
  auto found = codes.find(code);
  return found == codes.end() ? kInvalidLanguage : found->second;
}

LanguageId languageIdFromName(const char* name) {
  const uint32_t nameId = hashId(name ? name : "");
  // Starts past row 0, whose column name is the same as row 1's, so "English(UK)" gives id 1. A
  // null or unknown name falls through to kSourceLanguage.
  for (size_t row = 1; row < kRows.size(); ++row) {
    if (hashId(kRows[row].columnName) == nameId) return kRows[row].id;
  }
  return kSourceLanguage;
}

LanguageId languageIdFromSettingKey(uint32_t keyId, LanguageId fallback) {
  // A key arrives already hashed, so each row's plain and capitalised forms are hashed and
  // compared in turn. The scan includes row 0, so "language-english" gives id 0.
  for (const LanguageRow& row : kRows) {
    if (keyId == hashId(row.displayKey)) return row.id;
    const std::string capitalised = std::string(row.displayKey) + std::string(kCapitalisedSuffix);
    if (keyId == hashId(capitalised)) return row.id;
  }
  return fallback;
}

// Id 13 gives "language-french-capitalised", whose hash languageIdFromSettingKey turns back into
// 13.
std::string settingValueOfLanguage(LanguageId id) {
  const LanguageRow* row = findLanguageRow(id);
  if (!row) return {};
  return std::string(row->displayKey) + std::string(kCapitalisedSuffix);
}

}  // namespace bm
