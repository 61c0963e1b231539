#pragma once
// Font descriptions and name resolution: the "fonts" section says which font
// files become fonts, the "font_map" section says which real font stands in
// for a font name that is not defined, per text language.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace bm {

enum FontType : int32_t {
  kFontTypeAtlas = 0,
  kFontTypeSignedDistance = 1,
};

struct CodepointRange {
  uint32_t first = 0;
  uint32_t last = 0;  // inclusive
};

struct FontDesc {
  std::string name;      // the "fonts" key
  std::string filePath;  // relative to the data folder
  int32_t type = kFontTypeAtlas;
  float size = 24.0f;  // pixels
  int32_t atlasSize = 2048;
  int32_t oversample = 2;
  bool async = false;
  std::vector<CodepointRange> codepointRanges;
};

struct FontMapEntry {
  std::vector<int32_t> languageIds;
  std::map<uint32_t, uint32_t> substitutes;  // font name id -> substitute font name id
};

// Every font in the configuration is made with this size of atlas.
inline constexpr int32_t kFontAtlasSize = 2048;

// The localisation manager's lookup of a language display name ("English(UK)");
// 0 when the name is not known.
using LanguageIdByName = std::function<int32_t(const std::string& displayName)>;

// Reads the "fonts" section (an object of font name -> description), appends
// each font's name to the defined fonts and returns the descriptions in
// section order, for the caller to load into the resource cache. Entries
// without a string "filepath", a numeric "size" or a "type" of "atlas" or
// "sdf" are not fonts.
std::vector<FontDesc> readFonts(const nlohmann::json& section);

// Reads the "font_map" section (an array of entries; an object is walked by
// value) and appends its entries to the font map.
void readFontMap(const nlohmann::json& section, const LanguageIdByName& languageIdByName);

// The font name id itself when a font of that name is defined; else the
// substitute of the first font-map entry that lists the language and maps the
// id; else 0, which stands for no font.
uint32_t resolveFontId(uint32_t fontNameId, int32_t languageId);
// 0 for an empty name; else resolveFontId of the name's id.
uint32_t resolveFontByName(std::string_view name, int32_t languageId);
// The same for the current text language, which the caller reads from the
// localisation manager.
uint32_t resolveFontForTextLanguage(std::string_view name, int32_t textLanguageId);
uint32_t resolveFontIdForTextLanguage(uint32_t fontNameId, int32_t textLanguageId);

// What the readers have kept, in reading order.
const std::vector<std::string>& definedFontNames();
const std::vector<FontMapEntry>& fontMapEntries();

// Forgets the defined fonts and the font map (tests start from nothing).
void clearFontDefinitions();

}  // namespace bm
