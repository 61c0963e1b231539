#pragma once
// The localisation files: "<base>.xml", the script export with the dialogue,
// its translations and the timed subtitles, and "<base>.json", a table of
// strings with one column per language. Parsing needs no lock; storing into
// the tables is done by the caller under the manager's table lock.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "framework/language_table.h"
#include "framework/subtitles.h"

namespace tinyxml2 {
class XMLDocument;
}

namespace bm {

// Key id (hashId of the key text) -> text in one language.
using StringTable = std::map<uint32_t, std::string>;

// Everything the loader fills. The manager guards it with one lock.
struct LocalizationTables {
  std::map<LanguageId, StringTable> stringTables;
  std::map<LanguageId, SubtitleTable> subtitleTables;
  std::vector<std::string> keyTexts;  // in the order the keys were added
  std::vector<uint32_t> keyOrder;     // key ids, same order; keeps growing over loads
  std::string loadedPath;             // the JSON file of the last load that found "version"
};

// Backslash followed by a double quote becomes a double quote (every text of
// both files goes through this). escapeText is its exact inverse.
std::string unescapeText(std::string_view text);
std::string escapeText(std::string_view text);

// Null when the text is not well-formed XML.
std::unique_ptr<tinyxml2::XMLDocument> parseLocalizationXml(std::string_view text);
// Stores the dialogue (language 0 and the translations), the key lists and
// the subtitles of every section of "script"/"body".
void storeLocalizationXml(const tinyxml2::XMLDocument& document, LocalizationTables& tables);

// Empty unless the text parses to an object holding "version" and an array "KEY".
std::optional<nlohmann::json> parseLocalizationJson(std::string_view text);
// The language of each "KEY" column: the row of that column name, a repeated
// name taking the next row of the same name; kInvalidLanguage for no row.
std::vector<LanguageId> columnLanguages(const nlohmann::json& columnNames);
// Replaces the key lists by the document's keys and stores every text whose
// column has a language; loadedPath becomes path.
void storeLocalizationJson(nlohmann::json document, const std::string& path, LocalizationTables& tables);

// The JSON text of the tables: "version", "KEY" with the 19 column names in
// row order, then per key text its 19 texts ("" where a language has none).
// Tables the keys ask for are created empty.
std::string writeLocalizationJson(LocalizationTables& tables, double version);

// The load thread's work: reads basePath + ".xml" and basePath + ".json" from
// the data folder and stores them, taking tablesLock for each store.
void loadLocalizationFiles(const std::string& basePath, LocalizationTables& tables, std::mutex& tablesLock);

}  // namespace bm
