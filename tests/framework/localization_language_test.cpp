/*
 * Checks the fixed language table and how the manager chooses its languages from it. The table
 * tests call plain lookup functions by code, column name and hashed setting key. The manager tests
 * follow a request through the setters: it is compared with the allowed languages, replaced by
 * English if refused, written to the configuration and announced by an event. Init has to come
 * first, since without it the setters accept nothing but English, and reset returns to that state.
 * The fixture's configuration and event recorder show the effects.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "framework/language_table.h"
#include "framework/localization_test_fixture.h"
#include "support/scoped_variable.h"

namespace bm {
namespace {

using test::LocalizationTest;

TEST(LanguageTable, HasNineteenRowsInColumnOrder) {
  const auto rows = languageRows();
  // ASSERT, because the checks below index up to row 18. Ids are not row numbers: row 3 has id 5
  // and row 18 has id 31, so a row has to be found by its id field and not by using the id as an
  // index.
  ASSERT_EQ(rows.size(), 19u);
  EXPECT_EQ(rows[0].id, 0);
  EXPECT_EQ(rows[0].columnName, "English(UK)");
  EXPECT_EQ(rows[1].columnName, "English(UK)");
  EXPECT_EQ(rows[3].id, 5);
  EXPECT_EQ(rows[3].columnName, "Arabic");
  EXPECT_EQ(rows[7].columnName, "French");
  EXPECT_EQ(rows[18].id, 31);
  EXPECT_EQ(rows[18].displayKey, "language-chinese-traditional");
}

TEST(LanguageTable, CodesGiveTheirLanguageAndUnknownCodesGiveNone) {
  struct Case {
    const char* code;
    LanguageId expected;
  };
  // Codes are compared with their exact case: "fr" is 13 but "FR" is unknown. They also follow no
  // single scheme, as German is "Deut" and not "de". A null code is accepted and gives
  // kInvalidLanguage.
  const Case cases[] = {
      {"en", 1},       {"us", 2},        {"Arab", 5},      {"BrPt", 6},  {"fr", 13},
      {"Deut", 15},    {"EsMx", 21},     {"es", 29},       {"zh-hans", 30}, {"zh-hant", 31},
      {"xx", kInvalidLanguage},          {"", kInvalidLanguage},           {"FR", kInvalidLanguage},
      {"de", kInvalidLanguage},          {nullptr, kInvalidLanguage},
  };
  for (const Case& c : cases) EXPECT_EQ(languageIdFromCode(c.code), c.expected) << (c.code ? c.code : "(null)");
}

// Rows 0 and 1 are both named English(UK). Starting at row 1 gives 1, English, and not the source
// id 0. An unknown name gives 0, whereas an unknown code gives kInvalidLanguage.
TEST(LanguageTable, ColumnNamesGiveTheFirstRowFromRowOneOnAndZeroOtherwise) {
  struct Case {
    const char* name;
    LanguageId expected;
  };
  const Case cases[] = {
      {"English(UK)", 1}, {"English(US)", 2}, {"Arabic", 5},        {"French", 13},
      {"Chinese(Traditional)", 31},           {"Klingon", 0},       {"", 0},
      {"french", 0},      {nullptr, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(languageIdFromName(c.name), c.expected) << (c.name ? c.name : "(null)");
}

TEST(LanguageTable, SettingKeysGiveTheFirstMatchingRowOrTheFallback) {
  struct Case {
    std::string key;
    LanguageId expected;
  };
  // This search does start at row 0, so the English keys give 0 where the column name gives 1. The
  // plain and the capitalised key of a language both lead to its id.
  const Case cases[] = {
      {"language-english", 0},        {"language-english-capitalised", 0},
      {"language-spanish-capitalised", 29}, {"language-spanish", 29},
      {"language-arabic-capitalised", 5},   {"language-mexican-spanish", 21},
      {"language-elvish", 77},        {"", 77},
  };
  // 77 is not the expected id of any known key here, so getting it back can only mean that the
  // fallback was used.
  for (const Case& c : cases) EXPECT_EQ(languageIdFromSettingKey(hashId(c.key), 77), c.expected) << c.key;
}

TEST_F(LocalizationTest, ManagerLookupsUnknownCodeIsInvalidAndUnknownSettingKeyIsTheTextLanguage) {
  m_localization->init();
  // French is selected first so that the fallback for an unknown setting key, 13, differs from the
  // English that init chose.
  m_localization->setTextLanguage(13);
  EXPECT_EQ(m_localization->languageFromCode("fr"), 13);
  EXPECT_EQ(m_localization->languageFromCode("nope"), kInvalidLanguage);
  EXPECT_EQ(m_localization->languageFromName("Arabic"), 5);
  EXPECT_EQ(m_localization->languageFromSettingKey(hashId("language-german-capitalised")), 15);
  EXPECT_EQ(m_localization->languageFromSettingKey(hashId("no-such-key")), 13);
}

// Checked without calling init: the flag, the name and the registration as the global instance
// have to be in place after construction alone.
TEST_F(LocalizationTest, ConstructionNamesAndFlagsTheManager) {
  EXPECT_EQ(m_localization->phaseFlags, kPhaseInitialised);
  EXPECT_STREQ(m_localization->name, "Localization Manager");
  EXPECT_EQ(instanceOf<LocalizationManagerImplementation>(), m_localization);
}

TEST_F(LocalizationTest, InitOnAnEnglishSystemSelectsEnglishWithSubtitlesOff) {
  ASSERT_TRUE(m_localization->init());
  EXPECT_EQ(m_localization->getTextLanguage(), 1);
  EXPECT_EQ(m_localization->getAudioLanguage(), 1);
  EXPECT_FALSE(m_localization->areSubtitlesEnabled());
  EXPECT_EQ(setting("settings/text_language"), "language-english-capitalised");
  EXPECT_EQ(setting("settings/audio_language"), "language-english-capitalised");
  EXPECT_EQ(setting("settings/subtitles"), "off");
  // Init announces each start language exactly once, even though nothing has been selected by
  // hand, so listeners learn of it without asking.
  EXPECT_EQ(m_recorder.count("textLanguageChanged"), 1u);
  EXPECT_EQ(m_recorder.count("audioLanguageChanged"), 1u);
}

// Whatever the configuration holds for the switch (the film's default, a
// value from an earlier run), the start decides by the system language alone;
// the viewer's choice is restored with the save game's settings afterwards.
TEST_F(LocalizationTest, InitTurnsSubtitlesOnExactlyWhenTheSystemLanguageHasNoVoiceTrack) {
  struct Case {
    const char* locale;
    nlohmann::json setting;
    bool enabled;
  };
  // Each system language is paired with a stored switch that mostly contradicts the expected
  // result, so a start that read the configuration would fail. Dutch, Portuguese and Polish have
  // no voice track and turn subtitles on.
  const Case cases[] = {
      {"en_GB.UTF-8", {{"default", "on"}, {"type", "bool"}}, false},
      {"en_GB.UTF-8", {{"default", "off"}, {"value", "on"}}, false},
      {"fr_FR.UTF-8", {{"default", "on"}}, false},
      {"nl_NL.UTF-8", {{"default", "off"}}, true},
      {"pt_PT.UTF-8", {{"default", "off"}, {"value", "off"}}, true},
      {"pl_PL.UTF-8", nullptr, true},
  };
  for (const Case& c : cases) {
    // A named object lasts until the end of the round, so it is still alive when init runs; an
    // unnamed one would be destroyed on this line.
    const test::ScopedVariable locale("LC_ALL", c.locale);
    // Replaces the whole document, so nothing written in the round before remains. The same
    // manager is initialised again in each round, which means init must also work when repeated.
    m_config->document() = {{"settings", {{"subtitles", c.setting}}}};
    ASSERT_TRUE(m_localization->init());
    const std::string name = std::string(c.locale) + " " + c.setting.dump();
    EXPECT_EQ(m_localization->areSubtitlesEnabled(), c.enabled) << name;
    EXPECT_EQ(setting("settings/subtitles"), c.enabled ? "on" : "off") << name;
  }
}

TEST_F(LocalizationTest, SettersFallBackToEnglishWriteTheSettingAndPostOneEventPerCall) {
  ASSERT_TRUE(m_localization->init());
  struct Case {
    bool audio;
    LanguageId requested;
    LanguageId expected;
    const char* settingValue;
  };
  // Text and audio have separate allowed lists: 30 is accepted for text but becomes English for
  // audio. The source id 0 cannot be selected as a language, and neither can unknown ids such as 3
  // or -1; they all end as 1.
  const Case cases[] = {
      {false, 30, 30, "language-chinese-simplified-capitalised"},
      {false, 0, 1, "language-english-capitalised"},
      {false, 5, 5, "language-arabic-capitalised"},
      {false, 13, 13, "language-french-capitalised"},
      {false, 13, 13, "language-french-capitalised"},  // the same value again still writes and posts
      {false, 3, 1, "language-english-capitalised"},
      {false, -1, 1, "language-english-capitalised"},
      {true, 30, 1, "language-english-capitalised"},  // Chinese has no voice track
      {true, 2, 1, "language-english-capitalised"},
      {true, 19, 19, "language-italian-capitalised"},
      {true, 5, 5, "language-arabic-capitalised"},
      {true, 5, 5, "language-arabic-capitalised"},
      {true, 0, 1, "language-english-capitalised"},
  };
  for (const Case& c : cases) {
    const std::string eventName = c.audio ? "audioLanguageChanged" : "textLanguageChanged";
    const size_t eventsBefore = m_recorder.count(eventName);
    // Counts the events of every other kind. If this number grew, the setter would have announced
    // something besides its own change.
    const size_t otherBefore = m_recorder.ids.size() - eventsBefore;
    // A false value is written first so that the check below proves a write. Without it, asking
    // for 13 a second time would pass even if the setter skipped the setting.
    m_config->setSettingString(c.audio ? "settings/audio_language" : "settings/text_language", "stale");
    if (c.audio) {
      m_localization->setAudioLanguage(c.requested);
      EXPECT_EQ(m_localization->getAudioLanguage(), c.expected) << c.requested;
      EXPECT_EQ(setting("settings/audio_language"), c.settingValue) << c.requested;
    } else {
      m_localization->setTextLanguage(c.requested);
      EXPECT_EQ(m_localization->getTextLanguage(), c.expected) << c.requested;
      EXPECT_EQ(setting("settings/text_language"), c.settingValue) << c.requested;
    }
    EXPECT_EQ(m_recorder.count(eventName), eventsBefore + 1) << c.requested;
    EXPECT_EQ(m_recorder.ids.size() - m_recorder.count(eventName), otherBefore) << c.requested;
  }
}

// The film's settings list the languages it carries: a system language it
// does not carry (German here) starts the film in English, not in missing texts.
TEST_F(LocalizationTest, ALanguageTheFilmsSettingsDoNotOfferFallsBackToEnglish) {
  // The text setting offers English and French, the audio setting only English, so the two setters
  // must answer the same request differently.
  m_config->document() = {
      {"settings",
       {{"text_language", {{"options", {"language-english-capitalised", "language-french-capitalised"}}}},
        {"audio_language", {{"options", {"language-english-capitalised"}}}}}}};
  ASSERT_TRUE(m_localization->init());
  const LanguageId german = 15, french = 13;
  m_localization->setTextLanguage(german);
  m_localization->setAudioLanguage(german);
  EXPECT_EQ(m_localization->getTextLanguage(), 1);
  EXPECT_EQ(m_localization->getAudioLanguage(), 1);
  EXPECT_EQ(setting("settings/text_language"), "language-english-capitalised");
  // French becomes 13 for text but stays 1 for audio, since each request is checked against the
  // options of its own setting.
  m_localization->setTextLanguage(french);
  m_localization->setAudioLanguage(french);
  EXPECT_EQ(m_localization->getTextLanguage(), french);
  EXPECT_EQ(m_localization->getAudioLanguage(), 1);
}

// The same request gives 13 once init has run; before that the setter has no languages to accept.
TEST_F(LocalizationTest, SettersBeforeInitSelectEnglish) {
  m_localization->setTextLanguage(13);
  EXPECT_EQ(m_localization->getTextLanguage(), 1);
}

TEST_F(LocalizationTest, OnlyArabicIsRightToLeft) {
  ASSERT_TRUE(m_localization->init());
  // Walks the allowed list itself, so a language added there is checked too. Init must have run,
  // or each request would end as English and id 5 would never be selected.
  for (LanguageId id : allowedTextLanguages()) {
    m_localization->setTextLanguage(id);
    EXPECT_EQ(m_localization->isRightToLeft(), id == 5) << id;
  }
}

TEST_F(LocalizationTest, ToggleSubtitlesTwiceRestoresTheValueAndWritesTheSettingEachTime) {
  ASSERT_TRUE(m_localization->init());
  m_localization->toggleSubtitles();
  EXPECT_TRUE(m_localization->areSubtitlesEnabled());
  EXPECT_EQ(setting("settings/subtitles"), "on");
  // Overwritten between the two toggles so that the second one has to write "off" itself.
  m_config->setSettingString("settings/subtitles", "stale");
  m_localization->toggleSubtitles();
  EXPECT_FALSE(m_localization->areSubtitlesEnabled());
  EXPECT_EQ(setting("settings/subtitles"), "off");
}

TEST_F(LocalizationTest, ResetForgetsLanguagesNamesAndAllowedLists) {
  ASSERT_TRUE(m_localization->init());
  // Gives reset something to clear: a language other than the default, a unique name with its
  // time, and a subsection.
  m_localization->setTextLanguage(13);
  m_localization->setUniqueName("node");
  m_localization->setSubsectionName("intro_a");
  m_localization->reset();
  EXPECT_EQ(m_localization->getTextLanguage(), 1);
  EXPECT_EQ(m_localization->getAudioLanguage(), 1);
  EXPECT_EQ(m_localization->getUniqueName(), "");
  EXPECT_EQ(m_localization->getSubsectionId(), 0u);
  EXPECT_EQ(m_localization->getUniqueNameTimeMs(), 0u);
  m_localization->setTextLanguage(13);  // the allowed list is empty until the next init
  EXPECT_EQ(m_localization->getTextLanguage(), 1);
}

}  // namespace
}  // namespace bm
