/*
 * Checks the two text formats that fill LocalizationTables, using plain functions and no manager.
 * The XML tests pass a fixture or an inline document through parseLocalizationXml and then
 * storeLocalizationXml; the JSON tests do the same with parseLocalizationJson and
 * storeLocalizationJson. Parsing decides whether a document is accepted, and storing then decides
 * which entries reach the tables. Texts are filed by language and by hashId of their key, so the
 * tests look them up by hash, while keyTexts and keyOrder are checked as lists because their order
 * matters.
 */
#include "framework/localization_files.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/hash_id.h"
#include "framework/localization_test_fixture.h"

namespace bm {
namespace {

using Texts = std::vector<std::string>;

// The text of key in language, or "<none>" when the table holds no entry.
std::string textOf(const LocalizationTables& tables, LanguageId language, std::string_view key) {
  // A missing language and a missing key give the same marker. It differs from an empty string, so
  // a key stored with an empty text cannot pass for one that was skipped.
  auto table = tables.stringTables.find(language);
  if (table == tables.stringTables.end()) return "<none>";
  auto text = table->second.find(hashId(key));
  return text == table->second.end() ? "<none>" : text->second;
}

// EXPECT is used because the ASSERT macros need a function that returns void. The test therefore
// goes on after a failed parse, and the check before storing keeps the null document from being
// dereferenced.
LocalizationTables tablesFromXmlFixture(const std::string& name) {
  LocalizationTables tables;
  auto document = parseLocalizationXml(test::fixtureText(name));
  EXPECT_TRUE(document) << name;
  if (document) storeLocalizationXml(*document, tables);
  return tables;
}

TEST(LocalizationText, UnescapingTurnsBackslashQuoteIntoQuoteAndEscapingUndoesIt) {
  struct Case {
    std::string stored;
    std::string unescaped;
  };
  // Only a backslash directly before a quote is an escape. In the fourth case the first backslash
  // is kept and the following pair becomes a quote, so three characters turn into two; a lone
  // backslash passes through.
  const Case cases[] = {
      {R"(say \"hi\")", R"(say "hi")"},
      {R"(no quotes)", R"(no quotes)"},
      {R"(lone \ backslash)", R"(lone \ backslash)"},
      {R"(\\")", R"(\")"},
      {R"(\")", R"(")"},
  };
  for (const Case& c : cases) EXPECT_EQ(unescapeText(c.stored), c.unescaped) << c.stored;
  // The round trip starts from unescaped text, including text that already holds backslashes
  // before quotes, ends in a backslash or is empty.
  for (const std::string& text : Texts{R"(a "b" c)", R"(\")", R"(\\"")", R"(end\)", "", "\"\""}) {
    EXPECT_EQ(unescapeText(escapeText(text)), text) << text;
  }
}

TEST(LocalizationXml, SubtitlesFollowEverySkipAndTransformRule) {
  const LocalizationTables tables = tablesFromXmlFixture("localization_rules.xml");
  struct Line {
    std::string text;
    int64_t start;
    int64_t stop;
  };
  // The starts run 300, 1000, 500, 0, which shows that storing does not sort the lines by time.
  const std::vector<Line> expected = {
      {"kept ## inside", 300, 400},  // "##" only counts at either end
      {"Twolines", 1000, 2500},      // line feeds removed
      {R"(say "hi")", 500, 600},     // unescaped
      {"no times", 0, 0},            // absent times are 0
      {"fish & chips", 900, 950},    // entities processed
      {"  padded  ", 960, 970},      // white space kept
  };
  // ASSERT stops the test here, before at() would throw for a missing language; the size check on
  // the lines guards the indexing in the loop in the same way.
  ASSERT_EQ(tables.subtitleTables.size(), 2u) << "only the English and French elements have a known code";
  const SubtitleLines& english = tables.subtitleTables.at(1).at(hashId("outer_sub"));
  ASSERT_EQ(english.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(english[i].text, expected[i].text) << i;
    EXPECT_EQ(english[i].startMs, expected[i].start) << i;
    EXPECT_EQ(english[i].stopMs, expected[i].stop) << i;
  }
  const SubtitleLines& french = tables.subtitleTables.at(13).at(hashId("outer_sub"));
  ASSERT_EQ(french.size(), 1u);
  EXPECT_EQ(french[0].text, "Bonjour");
}

TEST(LocalizationXml, DialogueFollowsEverySkipAndTransformRule) {
  const LocalizationTables tables = tablesFromXmlFixture("localization_rules.xml");
  struct Case {
    LanguageId language;
    const char* key;
    std::string text;
  };
  const Case cases[] = {
      {0, "line_plain", "Plain again"},  // a later description of the key wins; other flags do not skip
      {13, "line_plain", "Simple"},
      {5, "line_plain", "بسيط"},
      {0, "line_quoted", R"(He said "go")"},
      {13, "line_quoted", R"(Il a dit "va")"},
      {0, "line_retranslated", "First"},
      {13, "line_retranslated", "Second"},  // the last text of a translation wins
      {1, "line_retranslated", "English text"},
      {1, "line_plain", "<none>"},  // the source text is not copied into English
      {0, "line_nested", "Nested"},
      {0, "line_second", "Second section"},
      {0, "line_no_text", "<none>"},
      {0, "line_empty_text", "<none>"},
      {0, "line_sfx", "<none>"},  // "Non-Dialogue" as the second flag
      {0, "line_no_script_line", "<none>"},
      {0, "line_in_dialogue", "<none>"},  // only "description" children are read
      {0, "line_nameless_subsection", "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(textOf(tables, c.language, c.key), c.text) << c.language << " " << c.key;
  EXPECT_EQ(textOf(tables, 0, "no unique name"), "<none>");
  // Texts whose language is unknown have to be dropped; filing them under the invalid id would mix
  // unrelated languages in one table.
  EXPECT_FALSE(tables.stringTables.contains(kInvalidLanguage));

  // Nested sections come before their parent's subsections; a repeated key is listed again.
  const Texts keys = {"line_nested", "line_plain", "line_quoted", "line_retranslated", "line_plain", "line_second"};
  EXPECT_EQ(tables.keyTexts, keys);
  // In tables filled by XML alone the two lists run in parallel: entry i of keyOrder is the hash
  // of entry i of keyTexts, repeated keys included.
  ASSERT_EQ(tables.keyOrder.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(tables.keyOrder[i], hashId(keys[i])) << i;
}

// Failure has two levels. Text that is not well-formed XML gives a null document, while
// well-formed XML with another root or without usable content parses and then adds nothing.
TEST(LocalizationXml, MalformedOrForeignDocumentsStoreNothing) {
  EXPECT_EQ(parseLocalizationXml("<script><body>"), nullptr);
  EXPECT_EQ(parseLocalizationXml(""), nullptr);
  for (const char* text : {"<other><body><section/></body></other>", "<script/>", "<script><body/></script>",
                           "<script><body><section><subsection name='s'><stage_audio/></subsection></section></body></script>"}) {
    auto document = parseLocalizationXml(text);
    ASSERT_TRUE(document) << text;
    // Fresh tables for each text, so an entry stored by one document is reported against that
    // document and not the next.
    LocalizationTables tables;
    storeLocalizationXml(*document, tables);
    EXPECT_TRUE(tables.stringTables.empty()) << text;
    EXPECT_TRUE(tables.subtitleTables.empty()) << text;
    EXPECT_TRUE(tables.keyTexts.empty()) << text;
  }
}

TEST(LocalizationJson, ColumnsTakeTheLanguageOfTheirRow) {
  struct Case {
    // Held as JSON and not as strings, because a header row may contain numbers or null. Such
    // cells still take a place in the result, as kInvalidLanguage, so that later columns keep
    // their positions.
    nlohmann::json names;
    std::vector<LanguageId> languages;
  };
  // Names are matched with their exact case, so "french" is unknown. With three English(UK)
  // columns the ids are 0, 1 and 0: only the second one is read as English.
  const Case cases[] = {
      {{"English(UK)", "French"}, {0, 13}},
      {{"English(UK)", "English(UK)"}, {0, 1}},  // the second English column is English, not the source
      {{"English(UK)", "English(UK)", "English(UK)"}, {0, 1, 0}},
      {{"Arabic", "Elvish", "Chinese(Traditional)"}, {5, kInvalidLanguage, 31}},
      {{"french", "", 7, nullptr}, {kInvalidLanguage, kInvalidLanguage, kInvalidLanguage, kInvalidLanguage}},
      {{"English(US)", "Spanish(Latin America)", "Spanish(Spain)", "Portuguese(Brazil)", "Portuguese(Portugal)"},
       {2, 21, 29, 6, 24}},
      {nlohmann::json::array(), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(columnLanguages(c.names), c.languages) << c.names.dump();

  // Feeds the language table's own column names back in row order. The first two rows share the
  // name English(UK), so getting every id back also depends on the rule for the second English
  // column.
  nlohmann::json allRows = nlohmann::json::array();
  std::vector<LanguageId> allIds;
  for (const LanguageRow& row : languageRows()) {
    allRows.push_back(row.columnName);
    allIds.push_back(row.id);
  }
  EXPECT_EQ(columnLanguages(allRows), allIds);
}

TEST(LocalizationJson, OnlyObjectsWithVersionAndAKeyColumnListAreAccepted) {
  struct Case {
    const char* text;
    bool accepted;
  };
  // The version only has to be present, as the string "any" shows. KEY has to be an array, though
  // an empty one will do, and a document cut off before its closing brace is refused.
  const Case cases[] = {
      {"", false},
      {"not json", false},
      {"[1, 2]", false},
      {R"({"KEY": ["French"]})", false},
      {R"({"version": 1})", false},
      {R"({"version": 1, "KEY": "French"})", false},
      {R"({"version": 1, "KEY": []})", true},
      {R"({"version": "any", "KEY": ["French"], "a": ["b"]})", true},
      {R"({"version": 1, "KEY": ["French"], )", false},
  };
  for (const Case& c : cases) EXPECT_EQ(parseLocalizationJson(c.text).has_value(), c.accepted) << c.text;
}

TEST(LocalizationJson, StoresEachColumnInItsLanguageAndTheSourceColumnAlsoInEnglish) {
  LocalizationTables tables;
  // One key is put in beforehand so that the checks at the end can tell a list that is replaced
  // from a list that is appended to.
  tables.keyTexts = {"from_before"};
  tables.keyOrder = {hashId("from_before")};
  // Inside the raw string, three backslashes and a quote are JSON for one backslash and a quote.
  // That is the stored form which storing has to unescape.
  auto document = parseLocalizationJson(R"json({
      "version": 1.0,
      "KEY": ["English(UK)", "Elvish", "French", 5],
      "hello": ["Hi", "Mae govannen", "Salut", "ignored"],
      "escaped": ["say \\\"hi\\\"", "", "dis \\\"salut\\\""],
      "short": ["Only English"],
      "long": ["A", "B", "C", "D", "E", "F"],
      "mixed": [1, "x", "Mixte"],
      "not_an_array": "skipped",
      "Zebra": ["Capital letters sort first", "", ""]
  })json");
  ASSERT_TRUE(document);
  storeLocalizationJson(std::move(*document), "strings.json", tables);

  struct Case {
    LanguageId language;
    const char* key;
    std::string text;
  };
  // "short" has no cell for the French column, so French gets no entry. "long" has six cells for
  // four columns: its third, "C", is French and those past the header are dropped. In "mixed" the
  // number is skipped without losing the French cell after it.
  const Case cases[] = {
      {0, "hello", "Hi"},          {1, "hello", "Hi"},       {13, "hello", "Salut"},
      {0, "escaped", R"(say "hi")"}, {13, "escaped", R"(dis "salut")"},
      {1, "short", "Only English"}, {13, "short", "<none>"},
      {0, "long", "A"},            {13, "long", "C"},
      {0, "mixed", "<none>"},      {13, "mixed", "Mixte"},
      {0, "not_an_array", "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(textOf(tables, c.language, c.key), c.text) << c.language << " " << c.key;
  // The three tables are source, English and French. English has no column of its own here and is
  // filled from the source column.
  EXPECT_EQ(tables.stringTables.size(), 3u) << "the unnamed columns store nothing";

  // The key list is replaced by the document's keys in byte order; the id list grows.
  const Texts keys = {"Zebra", "escaped", "hello", "long", "mixed", "short"};
  EXPECT_EQ(tables.keyTexts, keys);
  // One id from before plus the six new keys makes seven. The old id stays in front, so positions
  // handed out earlier remain valid.
  ASSERT_EQ(tables.keyOrder.size(), keys.size() + 1);
  EXPECT_EQ(tables.keyOrder.front(), hashId("from_before"));
  EXPECT_EQ(tables.keyOrder.back(), hashId("short"));
  EXPECT_EQ(tables.loadedPath, "strings.json");
}

}  // namespace
}  // namespace bm
