#pragma once
// The languages the player knows: one fixed table whose row order is also the
// column order of the localisation JSON file, and the lookups that turn menu
// codes, font-map names and settings keys into language ids.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace bm {

using LanguageId = int;

// No language: what a lookup gives for a code the table does not hold.
constexpr LanguageId kInvalidLanguage = -1;
constexpr LanguageId kSourceLanguage = 0;    // the script's source text
constexpr LanguageId kDefaultLanguage = 1;   // English (UK)
constexpr LanguageId kRightToLeftLanguage = 5;  // Arabic, the only one

struct LanguageRow {
  LanguageId id = kSourceLanguage;
  std::string_view code;        // empty for the source text
  std::string_view columnName;  // column of the localisation JSON file
  std::string_view displayKey;  // text key of the language's name in the menus
  bool isTextLanguage = false;
  bool isAudioLanguage = false;
};

constexpr size_t kLanguageCount = 19;

// The table, row 0 first.
std::span<const LanguageRow, kLanguageCount> languageRows();

// Null when the id has no row.
const LanguageRow* findLanguageRow(LanguageId id);

// Allowed languages, in the order the manager keeps them.
std::span<const LanguageId> allowedTextLanguages();
std::span<const LanguageId> allowedAudioLanguages();

// The id of a subtitle or menu code ("fr", "Deut", ...), or kInvalidLanguage
// when the code is unknown or null.
LanguageId languageIdFromCode(const char* code);

// The id of the first of rows 1 to 18 whose column name has the same hashId,
// else 0. The font map names its languages this way.
LanguageId languageIdFromName(const char* name);

// The id of the first row whose display key, alone or followed by
// "-capitalised", has this hashId; otherwise the fallback.
LanguageId languageIdFromSettingKey(uint32_t keyId, LanguageId fallback);

// The settings value of a language: its display key followed by "-capitalised".
std::string settingValueOfLanguage(LanguageId id);

}  // namespace bm
