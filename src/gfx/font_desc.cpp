/*
 * Reads font definitions and the per-language font map from JSON, and resolves a font name id to
 * the id of a font to use. readFonts returns the descriptions and also records the names and their
 * hashes; readFontMap records substitutes by language. resolveFontId consults both records, so
 * they must be filled before it can find anything. Malformed elements are skipped, and the rest of
 * the section is still read.
 */
#include "gfx/font_desc.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "framework/hash_id.h"

namespace bm {
namespace {

// Both live until the process ends, as the configuration they come from.
struct FontDefinitions {
  std::vector<std::string> fontNames;
  // Parallel to fontNames: the same index holds the hash of that name.
  std::vector<uint32_t> fontNameIds;
  std::vector<FontMapEntry> fontMap;
};

FontDefinitions& definitions() {
  // Built on first use, so it does not depend on the order in which other statics are initialised.
  static FontDefinitions fontDefinitions;
  return fontDefinitions;
}

constexpr std::string_view kCodepointMarker = "codepoint";

bool readCodepoint(const nlohmann::json& value, uint32_t& codepoint) {
  // A number written as 65.0 is a floating-point value in JSON for this library and is refused.
  if (!value.is_number_integer() && !value.is_number_unsigned()) {
    return false;
  }
  const int64_t number = value.get<int64_t>();
  // An unsigned value too large for int64_t turns negative in the conversion, so this check
  // refuses it too.
  if (number < 0 || number > 0x10FFFF) {
    return false;
  }
  codepoint = static_cast<uint32_t>(number);
  return true;
}

// [first, last] or a single code point n, taken as [n, n].
bool readCodepointRange(const nlohmann::json& element, CodepointRange& range) {
  if (element.is_array()) {
    // [65, 90] is taken and [90, 65] is refused. A refused pair may already have written to the
    // range, so callers use it only after true.
    return element.size() == 2 && readCodepoint(element[0], range.first) &&
           readCodepoint(element[1], range.last) && range.first <= range.last;
  }
  if (readCodepoint(element, range.first)) {
    range.last = range.first;
    return true;
  }
  return false;
}

bool readFontDesc(const std::string& name, const nlohmann::json& value, FontDesc& desc) {
  if (!value.is_object()) {
    return false;
  }
  const auto filePath = value.find("filepath");
  const auto size = value.find("size");
  const auto type = value.find("type");
  // The required keys and the type name are checked before anything is written, so a false result
  // leaves desc as it was.
  if (filePath == value.end() || !filePath->is_string() || size == value.end() ||
      !size->is_number() || type == value.end() || !type->is_string()) {
    return false;
  }
  const std::string typeName = type->get<std::string>();
  if (typeName == "sdf") {
    desc.type = kFontTypeSignedDistance;
  } else if (typeName == "atlas") {
    desc.type = kFontTypeAtlas;
  } else {
    return false;
  }
  desc.name = name;
  desc.filePath = filePath->get<std::string>();
  desc.size = size->get<float>();
  desc.atlasSize = kFontAtlasSize;
  // Optional keys that are absent or of the wrong type leave the default of FontDesc in place.
  if (auto async = value.find("async"); async != value.end() && async->is_boolean()) {
    desc.async = async->get<bool>();
  }
  if (auto oversample = value.find("oversample");
      oversample != value.end() && oversample->is_number_integer()) {
    desc.oversample = oversample->get<int32_t>();
  }
  if (auto codepoints = value.find("codepoints");
      codepoints != value.end() && codepoints->is_array()) {
    for (const nlohmann::json& element : *codepoints) {
      CodepointRange range;
      // A bad range is dropped by itself; the font and its other ranges stay.
      if (readCodepointRange(element, range)) {
        desc.codepointRanges.push_back(range);
      }
    }
  }
  return true;
}

void readFontMapEntry(const nlohmann::json& element, const LanguageIdByName& languageIdByName) {
  if (!element.is_object()) {
    return;
  }
  FontMapEntry entry;
  if (auto languages = element.find("languages");
      languages != element.end() && languages->is_array()) {
    for (const nlohmann::json& language : *languages) {
      if (!language.is_string()) {
        continue;
      }
      // Without a lookup function each named language counts as 0.
      const int32_t languageId = languageIdByName ? languageIdByName(language.get<std::string>()) : 0;
      entry.languageIds.push_back(languageId);
      // Texts without a language (0) use the fonts of language 1.
      if (languageId == 1) {
        entry.languageIds.push_back(0);
      }
    }
  }
  if (auto map = element.find("map"); map != element.end() && map->is_array()) {
    for (const nlohmann::json& pair : *map) {
      if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string()) {
        // Both names are stored as hashes, because resolveFontId is given only ids. When a name
        // appears twice in the map, the later pair wins.
        entry.substitutes[hashId(pair[0].get<std::string>())] = hashId(pair[1].get<std::string>());
      }
    }
  }
  // resolveFontId matches on the language first, so an entry without languages could never be
  // chosen.
  if (!entry.languageIds.empty()) {
    definitions().fontMap.push_back(std::move(entry));
  }
}

}  // namespace

std::vector<FontDesc> readFonts(const nlohmann::json& section) {
  std::vector<FontDesc> fonts;
  if (!section.is_object()) {
    return fonts;
  }
  for (const auto& [name, value] : section.items()) {
    // Keys such as "codepoints_latin" hold shared code point lists, not fonts.
    if (name.find(kCodepointMarker) != std::string::npos) {
      continue;
    }
    FontDesc desc;
    if (!readFontDesc(name, value, desc)) {
      continue;
    }
    // Recorded only once the description has been read, so a malformed font does not count as
    // defined and its name can still go through the font map. A second call adds to the records
    // instead of replacing them.
    definitions().fontNames.push_back(name);
    definitions().fontNameIds.push_back(hashId(name));
    fonts.push_back(std::move(desc));
  }
  return fonts;
}

void readFontMap(const nlohmann::json& section, const LanguageIdByName& languageIdByName) {
  if (!section.is_array() && !section.is_object()) {
    return;
  }
  // For an object this visits the values and ignores the keys, so both forms of the section work.
  for (const nlohmann::json& element : section) {
    readFontMapEntry(element, languageIdByName);
  }
}

uint32_t resolveFontId(uint32_t fontNameId, int32_t languageId) {
  const FontDefinitions& fonts = definitions();
  // A defined font is used as it is, whatever the language; the map is only for names without a
  // definition.
  if (std::find(fonts.fontNameIds.begin(), fonts.fontNameIds.end(), fontNameId) !=
      fonts.fontNameIds.end()) {
    return fontNameId;
  }
  for (const FontMapEntry& entry : fonts.fontMap) {
    if (std::find(entry.languageIds.begin(), entry.languageIds.end(), languageId) ==
        entry.languageIds.end()) {
      continue;
    }
    // An entry that lists the language but lacks the name does not end the search. If two entries
    // list language 3 and only the second maps the name, the second one's substitute is returned.
    // The substitute is not looked up again, so substitutes do not chain.
    if (auto substitute = entry.substitutes.find(fontNameId);
        substitute != entry.substitutes.end()) {
      return substitute->second;
    }
  }
  return 0;
}

uint32_t resolveFontByName(std::string_view name, int32_t languageId) {
  if (name.empty()) {
    // 0 is also what resolveFontId returns when it finds nothing, so callers have one value for no
    // font.
    return 0;
  }
  return resolveFontId(hashId(name), languageId);
}

uint32_t resolveFontForTextLanguage(std::string_view name, int32_t textLanguageId) {
  return resolveFontByName(name, textLanguageId);
}

uint32_t resolveFontIdForTextLanguage(uint32_t fontNameId, int32_t textLanguageId) {
  return resolveFontId(fontNameId, textLanguageId);
}

const std::vector<std::string>& definedFontNames() { return definitions().fontNames; }

const std::vector<FontMapEntry>& fontMapEntries() { return definitions().fontMap; }

// Empties the records in place: the vectors returned by definedFontNames and fontMapEntries stay
// valid as references, but references to their elements do not.
void clearFontDefinitions() { definitions() = FontDefinitions{}; }

}  // namespace bm
