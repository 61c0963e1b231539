/*
 * Drives writeStrings through the localisation fixture and inspects the JSON it leaves. Texts
 * reach the manager from a loaded file or through setText, are written as one array of 19 texts
 * per key, and are checked as raw JSON or through the program's own reader. The modified flag
 * links the tests: it decides whether a write happens, success clears it and failure leaves it
 * set.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/localization_files.h"
#include "framework/localization_test_fixture.h"
#include "platform/files.h"

namespace bm {
namespace {

using test::LocalizationTest;

// Without changes there is nothing to save, so writeStrings reports success yet creates no file. A
// true result is therefore no proof that the file exists.
TEST_F(LocalizationTest, WritingRightAfterALoadWritesNothing) {
  writeDataFile("pair.json", test::fixtureText("localization_pair.json"));
  m_localization->load("pair");
  m_localization->shutdown();
  EXPECT_FALSE(m_localization->isModified());
  EXPECT_TRUE(m_localization->writeStrings("out.json"));
  EXPECT_FALSE(fileExists("out.json", kPathData));
}

TEST_F(LocalizationTest, WritingAfterASetTextWritesEveryKeyWithNineteenTexts) {
  ASSERT_TRUE(m_localization->init());
  writeDataFile("pair.json", test::fixtureText("localization_pair.json"));
  m_localization->load("pair");
  m_localization->shutdown();
  // Language 13 lands in column 7 below: ids number the languages, while the arrays follow the
  // order of languageRows().
  m_localization->setText("menu-play", "Jouer", 13);
  ASSERT_TRUE(m_localization->writeStrings("out.json"));
  EXPECT_FALSE(m_localization->isModified());

  const nlohmann::json written = nlohmann::json::parse(readDataFile("out.json"));
  EXPECT_EQ(written["version"], 1.0);
  ASSERT_EQ(written["KEY"].size(), 19u);
  for (size_t row = 0; row < 19; ++row) EXPECT_EQ(written["KEY"][row], languageRows()[row].columnName) << row;
  EXPECT_EQ(written.size(), 2u + 3u) << "version, KEY and the keys menu-quit, shared_key, menu-play";
  for (const char* key : {"menu-quit", "shared_key", "menu-play"}) {
    ASSERT_TRUE(written.contains(key)) << key;
    EXPECT_EQ(written[key].size(), 19u) << key;
  }
  EXPECT_EQ(written["menu-play"][7], "Jouer");  // row 7 is French
  // A column without a text is still written, as an empty string, which keeps 19 entries under the
  // key.
  EXPECT_EQ(written["menu-play"][0], "");
  EXPECT_EQ(written["menu-quit"][0], "Quit");
  EXPECT_EQ(written["menu-quit"][1], "Quit");
  EXPECT_EQ(written["menu-quit"][7], "Quitter");
  // Four blanks of indent, and non-ASCII text as UTF-8 rather than escapes.
  EXPECT_NE(readDataFile("out.json").find("\n    \"KEY\": [\n        \"English(UK)\""), std::string::npos);
}

TEST_F(LocalizationTest, WrittenStringsReadBackAsTheSameTexts) {
  ASSERT_TRUE(m_localization->init());
  loadNothing();
  struct Entry {
    const char* key;
    LanguageId language;
    std::string text;
  };
  const std::vector<Entry> entries = {
      {"plain", 1, "Hello"},
      {"plain", 13, "Bonjour"},
      {"plain", 5, "مرحبا"},
      {"quoted", 1, R"(He said "go")"},
      {"quoted", 13, R"(Il a dit \"va\" \)"},  // a backslash before a quote survives too
      {"source_differs", 1, "English"},
      {"source_differs", 0, "Source text"},  // the source text differs from English
      {"chinese", 31, "你好"},
  };
  for (const Entry& entry : entries) m_localization->setText(entry.key, entry.text, entry.language);
  ASSERT_TRUE(m_localization->writeStrings("round_trip.json"));

  auto document = parseLocalizationJson(readDataFile("round_trip.json"));
  ASSERT_TRUE(document);
  LocalizationTables readBack;
  storeLocalizationJson(std::move(*document), "round_trip.json", readBack);
  for (const Entry& entry : entries) {
    EXPECT_EQ(readBack.stringTables[entry.language][hashId(entry.key)], entry.text) << entry.key << " " << entry.language;
  }
  // Covers all 20 pairs of key and language, including those never set, such as chinese in
  // language 13. The table read back must hold just what getText answers there.
  for (LanguageId language : {0, 1, 5, 13, 31}) {
    for (const char* key : {"plain", "quoted", "source_differs", "chinese"}) {
      EXPECT_EQ(readBack.stringTables[language][hashId(key)], m_localization->getText(key, language))
          << key << " " << language;
    }
  }
}

TEST_F(LocalizationTest, TextThatIsNotUtf8IsWrittenWithReplacementCharacters) {
  loadNothing();
  // The bytes 0xff and 0xfe cannot occur in UTF-8, so each becomes its own U+FFFD, the bytes EF BF
  // BD, and the text around them stays.
  m_localization->setText("broken", std::string("ok \xff\xfe end"), 1);
  ASSERT_TRUE(m_localization->writeStrings("broken.json"));
  const nlohmann::json written = nlohmann::json::parse(readDataFile("broken.json"));
  EXPECT_EQ(written["broken"][1], "ok \xEF\xBF\xBD\xEF\xBF\xBD end");
}

// The folder is missing, so the file cannot be created. The flag must stay set: an unmodified
// manager skips writing, so clearing it here would make a retry report success and lose the texts.
TEST_F(LocalizationTest, AFailedWriteReportsFailureAndKeepsTheChanges) {
  loadNothing();
  m_localization->setText("menu-play", "Play", 1);
  EXPECT_FALSE(m_localization->writeStrings("no_such_folder/out.json"));
  EXPECT_TRUE(m_localization->isModified());
}

}  // namespace
}  // namespace bm
