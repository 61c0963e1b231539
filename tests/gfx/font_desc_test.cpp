/*
 * Checks how JSON sections become font descriptions and a per-language substitution table, and how
 * font names are then resolved against both. Definitions and map entries outlive the calls that
 * read them, so a test can fill them with the readers and query them through separate functions.
 * Names are compared by hash, and language names pass through a lookup that each test supplies,
 * which keeps the cases independent of any real language table.
 */
#include "gfx/font_desc.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/hash_id.h"

namespace bm {
namespace {

// The definitions are shared state, so they are cleared on both sides of each test: before, so
// that earlier leftovers cannot change a result, and after, so that nothing leaks into other
// suites.
class FontDescTest : public ::testing::Test {
 protected:
  void SetUp() override { clearFontDefinitions(); }
  void TearDown() override { clearFontDefinitions(); }
};

TEST_F(FontDescTest, ReadFonts_ReadsEveryFieldAndDefaults) {
  // In this raw string the doubled backslash is a JSON escape, so the parsed path holds a single
  // backslash, the same as the C++ literal it is compared with below.
  const auto section = nlohmann::json::parse(R"json({
    "label_font": {"filepath": "fonts\\DejaVuSans.ttf", "size": 28.5, "type": "sdf",
                   "async": true, "oversample": 4, "codepoints": [[65, 67], 97]},
    "plain_font": {"filepath": "fonts/DejaVuSerif.ttf", "size": 20, "type": "atlas"}
  })json");
  const std::vector<FontDesc> fonts = readFonts(section);
  ASSERT_EQ(fonts.size(), 2u);

  const FontDesc& label = fonts[0];
  EXPECT_EQ(label.name, "label_font");
  EXPECT_EQ(label.filePath, "fonts\\DejaVuSans.ttf");
  EXPECT_EQ(label.type, kFontTypeSignedDistance);
  EXPECT_FLOAT_EQ(label.size, 28.5f);
  // The section gives no atlas size, so this is the default.
  EXPECT_EQ(label.atlasSize, 2048);
  EXPECT_EQ(label.oversample, 4);
  EXPECT_TRUE(label.async);
  ASSERT_EQ(label.codepointRanges.size(), 2u);
  // A pair is a range with both ends included, while a bare number such as 97 becomes the
  // one-element range 97 to 97.
  EXPECT_EQ(label.codepointRanges[0].first, 65u);
  EXPECT_EQ(label.codepointRanges[0].last, 67u);
  EXPECT_EQ(label.codepointRanges[1].first, 97u);
  EXPECT_EQ(label.codepointRanges[1].last, 97u);

  const FontDesc& plain = fonts[1];
  EXPECT_EQ(plain.type, kFontTypeAtlas);
  EXPECT_EQ(plain.oversample, 2);
  EXPECT_FALSE(plain.async);
  EXPECT_TRUE(plain.codepointRanges.empty());

  EXPECT_EQ(definedFontNames(), (std::vector<std::string>{"label_font", "plain_font"}));
}

TEST_F(FontDescTest, ReadFonts_SkipsCodepointKeysAndIncompleteEntries) {
  // The first entry is complete, so only its key can be the reason it is skipped. The later
  // rejected ones each lack one field or carry an unknown type.
  const auto section = nlohmann::json::parse(R"json({
    "codepoints_latin": {"filepath": "a.ttf", "size": 20, "type": "atlas"},
    "my_codepoint_list": [1, 2],
    "no_path": {"size": 20, "type": "atlas"},
    "no_size": {"filepath": "a.ttf", "type": "atlas"},
    "no_type": {"filepath": "a.ttf", "size": 20},
    "odd_type": {"filepath": "a.ttf", "size": 20, "type": "bitmap"},
    "good": {"filepath": "a.ttf", "size": 20, "type": "atlas"}
  })json");
  const std::vector<FontDesc> fonts = readFonts(section);
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].name, "good");
  EXPECT_EQ(definedFontNames(), (std::vector<std::string>{"good"}));
}

TEST_F(FontDescTest, ReadFontMap_TurnsLanguageNamesIntoIdsAndKeepsNonEmptyEntries) {
  const auto section = nlohmann::json::parse(R"json([
    {"languages": ["English(UK)", "Klingon"], "map": [["title", "label_font"]]},
    {"languages": [], "map": [["title", "other_font"]]},
    {"languages": ["Unknown", "Unheard of"], "map": [["a", "b"], ["a", "c"]]},
    "not an object"
  ])json");
  const LanguageIdByName lookup = [](const std::string& name) {
    return name == "English(UK)" ? 1 : name == "French" ? 5 : 0;
  };
  readFontMap(section, lookup);

  const std::vector<FontMapEntry>& entries = fontMapEntries();
  // The entry without languages and the bare string are dropped; unknown languages alone do not
  // drop an entry.
  ASSERT_EQ(entries.size(), 2u);
  // Language 1 brings language 0 along.
  EXPECT_EQ(entries[0].languageIds, (std::vector<int32_t>{1, 0, 0}));
  EXPECT_EQ(entries[0].substitutes.at(hashId("title")), hashId("label_font"));
  EXPECT_EQ(entries[1].languageIds, (std::vector<int32_t>{0, 0}));
  // A later pair for the same name wins.
  EXPECT_EQ(entries[1].substitutes.at(hashId("a")), hashId("c"));
}

TEST_F(FontDescTest, ReadFontMap_WalksAnObjectByValue) {
  const auto section = nlohmann::json::parse(R"json({
    "first": {"languages": ["French"], "map": [["x", "y"]]}
  })json");
  readFontMap(section, [](const std::string&) { return 5; });
  ASSERT_EQ(fontMapEntries().size(), 1u);
  // The key "first" plays no part, and language 5 brings no 0 along, unlike language 1.
  EXPECT_EQ(fontMapEntries()[0].languageIds, (std::vector<int32_t>{5}));
}

TEST_F(FontDescTest, ResolveFont_FollowsTheTable) {
  // The returned list is not needed here; the call matters because it registers label_font as
  // defined.
  readFonts(nlohmann::json::parse(
      R"json({"label_font": {"filepath": "a.ttf", "size": 20, "type": "atlas"}})json"));
  readFontMap(nlohmann::json::parse(R"json([
    {"languages": ["French"], "map": [["undefined_font", "label_font"]]},
    {"languages": ["French", "German"], "map": [["undefined_font", "second_font"],
                                                ["other_font", "second_font"]]}
  ])json"),
              [](const std::string& name) { return name == "French" ? 5 : 6; });

  struct Case {
    const char* name;
    int32_t language;
    uint32_t expected;
  };
  // For other_font in language 5, the first entry lists the language but has no pair for the name,
  // so the search goes on to the second. The result second_font is itself never defined: a
  // substitute is returned without that being required.
  const Case cases[] = {
      {"label_font", 5, hashId("label_font")},       // defined: itself in every language
      {"label_font", 6, hashId("label_font")},
      {"label_font", 42, hashId("label_font")},
      {"undefined_font", 5, hashId("label_font")},   // first entry listing the language wins
      {"undefined_font", 6, hashId("second_font")},  // only the second entry lists 6
      {"undefined_font", 7, 0},                      // no entry lists 7
      {"other_font", 5, hashId("second_font")},
      {"nothing_at_all", 5, 0},
      {"", 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in language " + std::to_string(c.language));
    EXPECT_EQ(resolveFontByName(c.name, c.language), c.expected);
    EXPECT_EQ(resolveFontForTextLanguage(c.name, c.language), c.expected);
  }
  // The variants taking an id follow the same table, with 0 again meaning that no font was found.
  EXPECT_EQ(resolveFontId(hashId("undefined_font"), 5), hashId("label_font"));
  EXPECT_EQ(resolveFontIdForTextLanguage(hashId("undefined_font"), 7), 0u);
}

}  // namespace
}  // namespace bm
