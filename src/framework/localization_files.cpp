/*
 * Fills the in-memory text and subtitle tables from an XML and a JSON file and turns the tables
 * back into JSON text. loadLocalizationFiles drives the reading: it parses each file without the
 * lock, then stores it under the lock. The XML store walks from sections down to single lines, and
 * the JSON store first maps columns to languages and then fills key by key. Entries are keyed by
 * the hashId of a name, and since the JSON is stored last, its texts replace XML texts of the same
 * key and language.
 */
#include "framework/localization_files.h"

#include <pystring/pystring.h>
#include <tinyxml2.h>

#include <cstring>

#include "framework/hash_id.h"
#include "framework/json_reader.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace bm {
namespace {

using tinyxml2::XMLElement;

constexpr std::string_view kHiddenMarker = "##";
constexpr const char* kNonDialogueFlag = "Non-Dialogue";

// Appends without looking for the key first, so a key met twice is listed twice. A load empties
// keyTexts but not keyOrder, so one position in both lists need not mean the same key.
void addKey(LocalizationTables& tables, const std::string& keyText, uint32_t keyId) {
  tables.keyTexts.push_back(keyText);
  tables.keyOrder.push_back(keyId);
}

// The subtitles of one subsection, per language code of its "subtitles" elements.
void storeSubtitles(const XMLElement& stageAudio, uint32_t key, LocalizationTables& tables) {
  for (const XMLElement* subtitles = stageAudio.FirstChildElement("subtitles"); subtitles;
       subtitles = subtitles->NextSiblingElement()) {
    const char* code = subtitles->Attribute("lang");
    if (!code || !*code) continue;
    const LanguageId language = languageIdFromCode(code);
    if (language == kInvalidLanguage) continue;
    for (const XMLElement* subtitle = subtitles->FirstChildElement("subtitle"); subtitle;
         subtitle = subtitle->NextSiblingElement()) {
      const char* rawText = subtitle->GetText();
      if (!rawText) continue;
      // Lines marked at either end are editors' notes, not dialogue.
      const std::string_view text(rawText);
      if (text.starts_with(kHiddenMarker) || text.ends_with(kHiddenMarker)) continue;
      std::string oneLine;
      oneLine.reserve(text.size());
      // Line feeds are dropped with nothing put in their place: "one", a line feed and "two"
      // become "onetwo", so the file needs a space beside the break.
      for (char c : text) {
        if (c != '\n') oneLine.push_back(c);
      }
      // Lines stay in file order, unsorted; the manager's getFirstSubtitleStart takes the front
      // one as the first. A missing or unreadable time counts as 0.
      tables.subtitleTables[language][key].push_back(SubtitleLine{
          .text = unescapeText(oneLine),
          .startMs = subtitle->Int64Attribute("start", 0),
          .stopMs = subtitle->Int64Attribute("stop", 0),
      });
    }
  }
}

bool isNonDialogue(const XMLElement& source) {
  const XMLElement* flags = source.FirstChildElement("flags");
  if (!flags) return false;
  for (const XMLElement* flag = flags->FirstChildElement("flag"); flag; flag = flag->NextSiblingElement("flag")) {
    if (flag->Attribute("name", kNonDialogueFlag)) return true;
  }
  return false;
}

// One scripted line: its source text in language 0 and its translations.
void storeDescription(const XMLElement& description, LocalizationTables& tables) {
  const XMLElement* scriptLine = description.FirstChildElement("script_line");
  const XMLElement* source = scriptLine ? scriptLine->FirstChildElement("source") : nullptr;
  const char* uniqueName = source ? source->Attribute("unique_name") : nullptr;
  if (!uniqueName) return;
  const XMLElement* sourceText = source->FirstChildElement("text");
  if (!sourceText || !sourceText->GetText()) return;
  // Tested before anything is stored, so a non-dialogue line leaves no text, key or translation
  // behind.
  if (isNonDialogue(*source)) return;

  const uint32_t keyId = hashId(uniqueName);
  tables.stringTables[kSourceLanguage][keyId] = unescapeText(sourceText->GetText());
  addKey(tables, uniqueName, keyId);

  const XMLElement* translations = scriptLine->FirstChildElement("translations");
  if (!translations) return;
  for (const XMLElement* translation = translations->FirstChildElement("translation"); translation;
       translation = translation->NextSiblingElement()) {
    int language = 0;
    // langId is used as the language id itself, without a lookup, so the export must number
    // languages as the language table does. A missing or non-numeric value skips the translation.
    if (translation->QueryIntAttribute("langId", &language) != tinyxml2::XML_SUCCESS) continue;
    for (const XMLElement* text = translation->FirstChildElement("text"); text; text = text->NextSiblingElement()) {
      if (text->GetText()) tables.stringTables[language][keyId] = unescapeText(text->GetText());
    }
  }
}

// The hash of the subsection's name keys its subtitles; the manager finds them by hashing the name
// in a clip event the same way. An unnamed subsection is skipped whole, dialogue included.
void storeSubsection(const XMLElement& subsection, LocalizationTables& tables) {
  const char* name = subsection.Attribute("name");
  if (!name) return;
  const uint32_t key = hashId(name);
  if (const XMLElement* stageAudio = subsection.FirstChildElement("stage_audio")) {
    storeSubtitles(*stageAudio, key, tables);
  }
  for (const XMLElement* child = subsection.FirstChildElement(); child; child = child->NextSiblingElement()) {
    if (std::strcmp(child->Name(), "description") == 0) storeDescription(*child, tables);
  }
}

void storeSection(const XMLElement& section, LocalizationTables& tables) {
  if (const XMLElement* nested = section.FirstChildElement("sections")) {
    for (const XMLElement* child = nested->FirstChildElement("section"); child;
         child = child->NextSiblingElement("section")) {
      storeSection(*child, tables);
    }
  }
  for (const XMLElement* subsection = section.FirstChildElement("subsection"); subsection;
       subsection = subsection->NextSiblingElement()) {
    storeSubsection(*subsection, tables);
  }
}

}  // namespace

std::string unescapeText(std::string_view text) {
  return pystring::replace(std::string(text), "\\\"", "\"");
}

// In the JSON file this comes on top of the library's own escaping: a quote becomes backslash and
// quote here, then three backslashes and a quote in the file. Parsing brings back one backslash
// and the quote, and unescapeText removes that backslash.
std::string escapeText(std::string_view text) {
  return pystring::replace(std::string(text), "\"", "\\\"");
}

std::unique_ptr<tinyxml2::XMLDocument> parseLocalizationXml(std::string_view text) {
  auto document = std::make_unique<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
  if (document->Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) return nullptr;
  return document;
}

void storeLocalizationXml(const tinyxml2::XMLDocument& document, LocalizationTables& tables) {
  const XMLElement* script = document.FirstChildElement("script");
  const XMLElement* body = script ? script->FirstChildElement("body") : nullptr;
  if (!body) return;
  for (const XMLElement* section = body->FirstChildElement("section"); section;
       section = section->NextSiblingElement()) {
    storeSection(*section, tables);
  }
}

std::optional<nlohmann::json> parseLocalizationJson(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::optional<nlohmann::json> document = readJsonObject(text);
  if (!document || !document->contains("version")) return std::nullopt;
  // Without the column list no value can be placed.
  auto columns = document->find("KEY");
  if (columns == document->end() || !columns->is_array()) return std::nullopt;
  return document;
}

// The result has one entry per column, unknown ones included, so that its indexes match those of
// each key's value array.
std::vector<LanguageId> columnLanguages(const nlohmann::json& columnNames) {
  std::vector<LanguageId> languages;
  std::map<std::string, size_t> seen;
  const auto rows = languageRows();
  for (const nlohmann::json& column : columnNames) {
    LanguageId language = kInvalidLanguage;
    if (column.is_string()) {
      const std::string& name = column.get_ref<const std::string&>();
      // Two rows share "English(UK)" (source text and English); the writer
      // emits both, so the second column must come back into the second row.
      const size_t occurrence = seen[name]++;
      // Counts rows of this name until the column's occurrence is reached. With "English(UK)" in
      // rows 0 and 1, the first such column stops at row 0; the second passes row 0 and stops at
      // row 1. A third finds no further row and keeps the first match, row 0.
      size_t matched = 0;
      for (const LanguageRow& row : rows) {
        if (row.columnName != name) continue;
        if (language == kInvalidLanguage) language = row.id;
        if (matched++ == occurrence) {
          language = row.id;
          break;
        }
      }
    }
    languages.push_back(language);
  }
  return languages;
}

void storeLocalizationJson(nlohmann::json document, const std::string& path, LocalizationTables& tables) {
  document.erase("version");
  tables.keyTexts.clear();
  const std::vector<LanguageId> languages = columnLanguages(document["KEY"]);
  // The JSON library keeps object members sorted by key, so keyTexts comes out sorted, not in file
  // order.
  for (auto& [keyText, values] : document.items()) {
    if (keyText == "KEY" || !values.is_array()) continue;
    const uint32_t keyId = hashId(keyText);
    addKey(tables, keyText, keyId);
    const size_t count = std::min(values.size(), languages.size());
    for (size_t column = 0; column < count; ++column) {
      const LanguageId language = languages[column];
      if (language == kInvalidLanguage || !values[column].is_string()) continue;
      std::string text = unescapeText(values[column].get_ref<const std::string&>());
      // Source text also serves as English, so a file with a single "English(UK)" column fills
      // languages 0 and 1. A second such column comes later and overwrites this copy. The copy
      // must be made before the move below.
      if (language == kSourceLanguage) tables.stringTables[kDefaultLanguage][keyId] = text;
      tables.stringTables[language][keyId] = std::move(text);
    }
  }
  tables.loadedPath = path;
}

std::string writeLocalizationJson(LocalizationTables& tables, double version) {
  nlohmann::json document = nlohmann::json::object();
  document["version"] = version;
  nlohmann::json& columns = document["KEY"] = nlohmann::json::array();
  for (const LanguageRow& row : languageRows()) columns.push_back(row.columnName);
  for (const std::string& keyText : tables.keyTexts) {
    const uint32_t keyId = hashId(keyText);
    nlohmann::json texts = nlohmann::json::array();
    for (const LanguageRow& row : languageRows()) {
      const StringTable& table = tables.stringTables[row.id];
      auto found = table.find(keyId);
      // A missing text still takes its place as an empty string; otherwise the texts after it
      // would slide into the wrong columns.
      texts.push_back(found == table.end() ? std::string() : escapeText(found->second));
    }
    document[keyText] = std::move(texts);
  }
  // Bytes that are not UTF-8 are written as U+FFFD instead of aborting the write.
  return document.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A file that cannot be read or parsed is passed over and the other is still tried. The string
// tables are not emptied first, so a key absent from the new files keeps its earlier text.
void loadLocalizationFiles(const std::string& basePath, LocalizationTables& tables, std::mutex& tablesLock) {
  {
    std::lock_guard lock(tablesLock);
    tables.keyTexts.clear();
  }
  if (std::optional<std::string> text = readFile(basePath + ".xml", kPathData)) {
    if (std::unique_ptr<tinyxml2::XMLDocument> document = parseLocalizationXml(*text)) {
      std::lock_guard lock(tablesLock);
      storeLocalizationXml(*document, tables);
    }
  }
  const std::string jsonPath = basePath + ".json";
  if (std::optional<std::string> text = readFile(jsonPath, kPathData)) {
    if (std::optional<nlohmann::json> document = parseLocalizationJson(*text)) {
      std::lock_guard lock(tablesLock);
      storeLocalizationJson(std::move(*document), jsonPath, tables);
    }
  }
}

}  // namespace bm
