// Fonts in the resource cache: the sample film's render configuration loads
// every font it describes (baked from the fonts the build copied into
// bin/data/fonts), asynchronous fonts are finished by the cache's poll, and
// text is laid out through a cached font.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <hb.h>
#include <nlohmann/json.hpp>

#include "framework/app_desc.h"
#include "framework/hash_id.h"
#include "framework/input_state.h"
#include "framework/language_table.h"
#include "framework/resource_manager.h"
#include "gfx/font.h"
#include "gfx/font_desc.h"
#include "gfx/font_loading.h"
#include "gfx/graphics_context.h"
#include "gfx/render_config.h"
#include "gfx/text_layout.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/font_bake_stand_ins.h"
#include "support/recording_context.h"

namespace bm {
namespace {

constexpr const char* kSampleRenderConfig = "data/hlg/frame_weave.json";
constexpr const char* kSampleStrings = "data/subtitles/loc_strings.json";

// The fonts the film's interface and text entities name.
constexpr const char* kDesignFonts[] = {"default_font", "label_font",   "subtitle_font", "choice_font",
                                        "menu_choice_font", "font_awesome", "alpha_font"};

constexpr LanguageId kFrench = 13;

// One render device, cache and sample-film configuration for the whole suite:
// baking the film's seven fonts is the slow part.
class FontResourceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_previousDataFolder = getDataFolder();
    // The player's folder: the film's paths start with "data/".
    setDataFolder(FW_BIN_DIR);
    inputState().frameNumber = 0;
    clearFontDefinitions();
    s_device = gfx::installRecordingContext();
    s_cache = createResourceManager();
    s_configLoaded = gfx::loadRenderConfig(kSampleRenderConfig);
    // The film's fonts bake on their own threads; each test starts with them
    // finished, so the textures a test counts are its own.
    for (const char* name : kDesignFonts) s_cache->findReadyFont(hashId(name)).release();
  }

  static void TearDownTestSuite() {
    gfx::destroyRenderConfig();
    if (s_cache != nullptr) s_cache->shutdown();
    destroyResourceManager();
    gfx::removeRecordingContext();
    clearFontDefinitions();
    setDataFolder(s_previousDataFolder);
    s_cache = nullptr;
    s_device = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(s_device, nullptr);
    ASSERT_NE(s_cache, nullptr);
    ASSERT_TRUE(s_configLoaded) << "cannot load " << kSampleRenderConfig << " from " << FW_BIN_DIR;
  }

  static FontDesc describe(std::string name, std::string filePath) {
    FontDesc desc;
    desc.name = std::move(name);
    desc.filePath = std::move(filePath);
    desc.size = 30.0f;
    desc.codepointRanges = {{0x20, 0x7E}};
    return desc;
  }

  // Waits for the font's bake thread without polling the cache.
  static void waitForBake(const Font& font) {
    while (!font.isBaked()) std::this_thread::yield();
  }

  static float left(const GlyphQuad& quad) { return quad.vertices[0].x; }
  static float width(const GlyphQuad& quad) { return quad.vertices[2].x - quad.vertices[0].x; }

  static inline gfx::RecordingContext* s_device = nullptr;
  static inline ResourceManager* s_cache = nullptr;
  static inline bool s_configLoaded = false;
  static inline std::string s_previousDataFolder;
};

TEST_F(FontResourceTest, SampleConfiguration_PutsEveryDesignFontReadyIntoTheCache) {
  for (const char* name : kDesignFonts) {
    SCOPED_TRACE(name);
    ResourceRef<Font*> font = s_cache->findResource<Font*>(hashId(name));
    ASSERT_TRUE(font);
    // Ready means the file under bin/data/fonts was read and shaped.
    EXPECT_TRUE(font->hasFlags(kResourceReady));
    EXPECT_FALSE(font->hasFlags(kResourceFailed));
    EXPECT_TRUE(font->hasFlags(kResourcePersistent));
    ASSERT_NE(font.payload(), nullptr);
    EXPECT_NE(font.payload()->getTexture(), nullptr);
    EXPECT_NE(font.payload()->getShapingFace(), nullptr);
    EXPECT_NE(std::find(definedFontNames().begin(), definedFontNames().end(), name), definedFontNames().end());
  }
  EXPECT_EQ(s_device->unknownDestroyCount(), 0u);
}

TEST_F(FontResourceTest, SampleFonts_HoldTheirGlyphs) {
  struct Case {
    const char* font;
    uint32_t codepoint;
  };
  // Latin, a DejaVu ligature, Arabic letters and joining forms, an icon.
  const Case cases[] = {{"default_font", 'A'},    {"default_font", 0xE9},   {"default_font", 0xFB01},
                        {"default_font", 0x0645}, {"default_font", 0xFEE3}, {"subtitle_font", 0x0628},
                        {"label_font", 'A'},      {"choice_font", 'A'},     {"menu_choice_font", 0x17E},
                        {"alpha_font", 'z'},      {"font_awesome", 0xF000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.font) + " U+" + std::to_string(c.codepoint));
    ResourceRef<Font*> font = s_cache->findResource<Font*>(hashId(c.font));
    ASSERT_TRUE(font);
    FontGlyph glyph;
    ASSERT_TRUE(font.payload()->getGlyphForCodepoint(c.codepoint, glyph));
    EXPECT_GT(glyph.width, 0.0f);
    EXPECT_GT(glyph.height, 0.0f);
    EXPECT_EQ(glyph.texture, font.payload()->getTexture());
  }
}

// A font's atlas has room for every glyph it lists: a glyph with ink in the
// face that the atlas could not pack would be drawn as nothing.
TEST_F(FontResourceTest, SampleFonts_PackEveryListedGlyphTheFaceDraws) {
  for (const char* name : kDesignFonts) {
    SCOPED_TRACE(name);
    ResourceRef<Font*> font = s_cache->findResource<Font*>(hashId(name));
    ASSERT_TRUE(font);
    ASSERT_NE(font.payload()->getShapingFace(), nullptr);
    std::unique_ptr<hb_font_t, decltype(&hb_font_destroy)> shaping(hb_font_create(font.payload()->getShapingFace()),
                                                                    &hb_font_destroy);
    size_t missing = 0;
    uint32_t firstMissing = 0;
    for (const uint32_t codepoint : font.payload()->getCodepoints()) {
      hb_codepoint_t glyphIndex = 0;
      hb_glyph_extents_t extents {};
      if (!hb_font_get_nominal_glyph(shaping.get(), codepoint, &glyphIndex) ||
          !hb_font_get_glyph_extents(shaping.get(), glyphIndex, &extents) || extents.width == 0 || extents.height == 0)
        continue;
      FontGlyph glyph;
      if (font.payload()->getGlyphForCodepoint(codepoint, glyph) && glyph.width > 0.0f && glyph.height > 0.0f) continue;
      if (missing++ == 0) firstMissing = codepoint;
    }
    EXPECT_EQ(missing, 0u) << "the first is U+" << std::hex << firstMissing;
  }
}

TEST_F(FontResourceTest, LoadFont_ReusesACachedFontOfTheSameNameUnchanged) {
  ResourceRef<Font*> cached = s_cache->findResource<Font*>(hashId("default_font"));
  ASSERT_TRUE(cached);
  const size_t resources = s_cache->resourceCount();
  const size_t textures = s_device->liveCount(gfx::ObjectKind::Texture);

  FontDesc other = describe("default_font", "data/fonts/DejaVuSans-Bold.ttf");
  other.size = 99.0f;
  ResourceRef<Font*> again = s_cache->loadFont(other, kAddPersistent);
  EXPECT_EQ(again.get(), cached.get());
  EXPECT_FLOAT_EQ(again.payload()->getSize(), 32.0f);
  EXPECT_EQ(s_cache->resourceCount(), resources);
  EXPECT_EQ(s_device->liveCount(gfx::ObjectKind::Texture), textures);
}

TEST_F(FontResourceTest, ConfiguredFonts_SurviveReleaseByAgeAndReset) {
  inputState().frameNumber = 100;
  s_cache->releaseUnusedSince(100);
  s_cache->reset();
  for (const char* name : kDesignFonts) {
    ResourceRef<Font*> font = s_cache->findResource<Font*>(hashId(name));
    EXPECT_TRUE(font) << name;
  }
}

TEST_F(FontResourceTest, AsyncFont_BecomesReadyOnlyAfterTheCachePolls) {
  FontDesc desc = describe("async_test_font", "data/fonts/DejaVuSans.ttf");
  desc.async = true;
  const size_t texturesBefore = s_device->liveCount(gfx::ObjectKind::Texture);
  ResourceRef<Font*> font = s_cache->loadFont(desc, kAddPersistent);
  ASSERT_TRUE(font);
  ASSERT_NE(font.payload(), nullptr);
  EXPECT_FALSE(font->hasFlags(kResourceReady));

  waitForBake(*font.payload());
  // Baked on its thread, but the texture and face wait for the main thread.
  EXPECT_FALSE(font->hasFlags(kResourceReady));
  EXPECT_EQ(font.payload()->getTexture(), nullptr);
  EXPECT_EQ(s_device->liveCount(gfx::ObjectKind::Texture), texturesBefore);

  s_cache->update();
  EXPECT_TRUE(font->hasFlags(kResourceReady));
  EXPECT_NE(font.payload()->getTexture(), nullptr);
  EXPECT_NE(font.payload()->getShapingFace(), nullptr);
  EXPECT_EQ(s_device->liveCount(gfx::ObjectKind::Texture), texturesBefore + 1);
}

// Text is laid out by whoever looks the font up, often before the cache's
// next poll: the lookup for text hands out only a finished font, waiting for
// that font's bake alone.
TEST_F(FontResourceTest, AsyncFont_LookedUpBeforeThePoll_IsHandedOutFinished) {
  FontDesc wanted = describe("async_looked_up_font", "data/fonts/DejaVuSans.ttf");
  wanted.async = true;
  // Enough glyphs that its bake is still running when the lookup comes.
  wanted.codepointRanges = {{0x20, 0x7E}, {0xA0, 0x24F}, {0x370, 0x3FF}, {0x400, 0x4FF}};
  FontDesc other = describe("async_other_font", "data/fonts/DejaVuSans-Bold.ttf");
  other.async = true;
  const size_t texturesBefore = s_device->liveCount(gfx::ObjectKind::Texture);
  s_cache->loadFont(wanted, kAddPersistent).release();
  ResourceRef<Font*> otherFont = s_cache->loadFont(other, kAddPersistent);

  ResourceRef<Font*> font = s_cache->findReadyFont(hashId("async_looked_up_font"));
  ASSERT_TRUE(font);
  EXPECT_TRUE(font->hasFlags(kResourceReady));
  ASSERT_NE(font.payload(), nullptr);
  EXPECT_NE(font.payload()->getTexture(), nullptr) << "a font handed out without its glyph texture";
  EXPECT_NE(font.payload()->getShapingFace(), nullptr);
  FontGlyph glyph;
  ASSERT_TRUE(font.payload()->getGlyphForCodepoint(0x416, glyph));
  EXPECT_EQ(glyph.texture, font.payload()->getTexture());
  EXPECT_EQ(s_device->liveCount(gfx::ObjectKind::Texture), texturesBefore + 1);
  // The other font was not waited for: it is finished by its own lookup or poll.
  EXPECT_FALSE(otherFont->hasFlags(kResourceReady));
  waitForBake(*otherFont.payload());
  s_cache->update();
  EXPECT_TRUE(otherFont->hasFlags(kResourceReady));
}

// The cache's own lookup finds a registered font whatever its state, a font
// still baking included; only the lookup for text waits and finishes.
TEST_F(FontResourceTest, AsyncFont_StillBaking_IsFoundByTheCachesLookupUnfinished) {
  test::StalledFontFile file(std::string(FW_BIN_DIR) + "/data/fonts/found_baking_" + std::to_string(getpid()) + ".ttf");
  ASSERT_TRUE(file.made());
  FontDesc desc = describe("found_baking_font", file.path());
  desc.async = true;
  ResourceRef<Font*> registered = s_cache->loadFont(desc, kAddPersistent);
  ASSERT_TRUE(registered);

  ResourceRef<Font*> found = s_cache->findResource<Font*>(hashId("found_baking_font"));
  ASSERT_EQ(found.get(), registered.get()) << "the cache's lookup hid a font still baking";
  EXPECT_FALSE(found->isSettled());
  file.release();
  waitForBake(*registered.payload());
}

// A font whose bake does not end (its file on a drive that stalls) holds the
// main thread up to its bound once in the run: the lookup for text then
// hands out nothing, later lookups do not wait again, and once the bake has
// ended the font is settled.
TEST_F(FontResourceTest, AsyncFont_WhoseBakeStalls_IsWaitedForUpToItsBoundOnceInTheRun) {
  test::StalledFontFile file(std::string(FW_BIN_DIR) + "/data/fonts/stalled_font_" + std::to_string(getpid()) + ".ttf");
  ASSERT_TRUE(file.made());
  const test::CountingFontWaitClock clock;

  FontDesc desc = describe("stalled_font", file.path());
  desc.async = true;
  const uint32_t id = hashId("stalled_font");
  ResourceRef<Font*> registered = s_cache->loadFont(desc, kAddPersistent);
  ASSERT_TRUE(registered);
  Font* font = registered.payload();
  ASSERT_NE(font, nullptr);

  // A lookup that never returned would hold the test: it runs beside it, and
  // a generous limit tells a stuck lookup from a slow machine.
  std::future<bool> firstLookup = std::async(std::launch::async, [fontId = id] {
    return static_cast<bool>(s_cache->findReadyFont(fontId));
  });
  const bool returned = firstLookup.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!returned) file.release();  // lets the stuck lookup finish before failing
  ASSERT_TRUE(returned) << "the lookup of a font still baking did not return";
  EXPECT_FALSE(firstLookup.get()) << "a font still baking was handed out";
  EXPECT_FALSE(font->isBaked());

  const int looksAfterFirst = clock.looks();
  EXPECT_FALSE(s_cache->findReadyFont(id)) << "a font still baking was handed out";
  EXPECT_EQ(clock.looks(), looksAfterFirst) << "the font was waited for again";

  file.release();
  waitForBake(*font);
  s_cache->findReadyFont(id).release();
  EXPECT_TRUE(registered->isSettled()) << "the font was not finished once its bake ended";
}

// Loading a font that is registered but still baking past its wait (the
// render configuration read again, say) keeps the registered font and its
// bake: it is neither added a second time nor waited for.
TEST_F(FontResourceTest, LoadFont_OfAFontStillBakingPastItsWait_KeepsTheRegisteredFont) {
  test::StalledFontFile file(std::string(FW_BIN_DIR) + "/data/fonts/reloaded_font_" + std::to_string(getpid()) + ".ttf");
  ASSERT_TRUE(file.made());
  const test::CountingFontWaitClock clock;
  FontDesc desc = describe("reloaded_font", file.path());
  desc.async = true;
  const uint32_t id = hashId("reloaded_font");
  ResourceRef<Font*> registered = s_cache->loadFont(desc, kAddPersistent);
  ASSERT_TRUE(registered);
  EXPECT_FALSE(s_cache->findReadyFont(id));  // its wait runs out
  const size_t resources = s_cache->resourceCount();
  const size_t retired = s_cache->retiredCount();

  std::future<bool> again = std::async(std::launch::async, [&] {
    return s_cache->loadFont(desc, kAddPersistent).get() == registered.get();
  });
  const bool returned = again.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!returned) file.release();
  ASSERT_TRUE(returned) << "loading the font again waited for its bake";
  EXPECT_TRUE(again.get()) << "the font was added a second time";
  EXPECT_EQ(s_cache->resourceCount(), resources);
  EXPECT_EQ(s_cache->retiredCount(), retired) << "the registered font was replaced";
  EXPECT_FALSE(registered.payload()->isBaked()) << "the bake in progress was replaced";
  file.release();
  waitForBake(*registered.payload());
}

// The cache's shutdown (the player's exit) with a font whose bake stalls
// waits for it no longer than the font's bound, then lets the bake go on
// alone.
TEST_F(FontResourceTest, Shutdown_WithAFontWhoseBakeStalls_EndsAfterTheFontsBound) {
  test::StalledFontFile file(std::string(FW_BIN_DIR) + "/data/fonts/shutdown_font_" + std::to_string(getpid()) + ".ttf");
  ASSERT_TRUE(file.made());
  const test::CountingFontWaitClock clock;
  // A cache of the test's own: the suite's one stays up for the other tests.
  auto cache = std::make_unique<ResourceManager>();
  FontDesc desc = describe("shutdown_font", file.path());
  desc.async = true;
  Font* font = cache->loadFont(desc, kAddPersistent).payload();
  ASSERT_NE(font, nullptr);

  std::future<void> shutdown = std::async(std::launch::async, [&cache] { cache->shutdown(); });
  const bool returned = shutdown.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!returned) file.release();
  shutdown.wait();
  // A shutdown that waited for the bake has also destroyed the font.
  ASSERT_TRUE(returned) << "the shutdown waited for the stalled bake";
  EXPECT_EQ(cache->resourceCount(), 0u);
  EXPECT_GT(clock.looks(), 0) << "the bake was not waited for at all";
  // The bake, let go, ends on its own with the file.
  file.release();
  waitForBake(*font);
}

TEST_F(FontResourceTest, UnreadableFontFile_IsCachedAsFailedNotReady) {
  for (bool async : {false, true}) {
    SCOPED_TRACE(async ? "async" : "sync");
    FontDesc desc = describe(async ? "missing_async_font" : "missing_font", "data/fonts/missing.ttf");
    desc.async = async;
    ResourceRef<Font*> font = s_cache->loadFont(desc, kAddPersistent);
    ASSERT_TRUE(font);
    waitForBake(*font.payload());
    s_cache->update();
    EXPECT_TRUE(font->hasFlags(kResourceFailed));
    EXPECT_FALSE(font->hasFlags(kResourceReady));
    EXPECT_EQ(font.payload()->getTexture(), nullptr);
  }
}

TEST_F(FontResourceTest, FontMap_ResolvesNamesPerTextLanguage) {
  struct Case {
    const char* name;
    LanguageId language;
    const char* expected;  // null: no font
  };
  const Case cases[] = {
      {"title_font", kDefaultLanguage, "label_font"},
      {"title_font", kSourceLanguage, "label_font"},
      {"menu_font", kFrench, "menu_choice_font"},
      {"title_font", kRightToLeftLanguage, "default_font"},
      {"menu_font", kRightToLeftLanguage, "default_font"},
      // A defined font is itself in every language.
      {"label_font", kRightToLeftLanguage, "label_font"},
      {"unknown_font", kRightToLeftLanguage, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in language " + std::to_string(c.language));
    const uint32_t fontId = resolveFontForTextLanguage(c.name, c.language);
    EXPECT_EQ(fontId, c.expected != nullptr ? hashId(c.expected) : 0u);
    if (c.expected != nullptr) {
      EXPECT_TRUE(s_cache->findResource<Font*>(fontId));
    }
  }
}

TEST_F(FontResourceTest, FontMap_HasAnEntryForEveryLanguageOfTheStrings) {
  const std::optional<std::string> text = readFile(kSampleStrings, kPathData);
  ASSERT_TRUE(text);
  const nlohmann::json strings = nlohmann::json::parse(*text);
  ASSERT_TRUE(strings.contains("KEY"));
  for (const nlohmann::json& column : strings["KEY"]) {
    const std::string language = column.get<std::string>();
    const LanguageId id = languageIdFromName(language.c_str());
    const bool mapped = std::any_of(fontMapEntries().begin(), fontMapEntries().end(), [id](const FontMapEntry& entry) {
      return std::find(entry.languageIds.begin(), entry.languageIds.end(), id) != entry.languageIds.end();
    });
    EXPECT_NE(id, kSourceLanguage) << language;
    EXPECT_TRUE(mapped) << language;
  }
}

TEST_F(FontResourceTest, ArabicStringLaysOutRightToLeftThroughTheCachedFont) {
  const std::optional<std::string> text = readFile(kSampleStrings, kPathData);
  ASSERT_TRUE(text);
  const nlohmann::json strings = nlohmann::json::parse(*text);
  const nlohmann::json& columns = strings["KEY"];
  const auto arabicColumn = std::find(columns.begin(), columns.end(), "Arabic");
  ASSERT_NE(arabicColumn, columns.end());
  // "New game": two words.
  const std::string line =
      strings["menu-new-game"][static_cast<size_t>(arabicColumn - columns.begin())].get<std::string>();
  ASSERT_NE(line.find(' '), std::string::npos);

  ResourceRef<Font*> font =
      s_cache->findResource<Font*>(resolveFontForTextLanguage("title_font", kRightToLeftLanguage));
  ASSERT_TRUE(font);
  ASSERT_TRUE(font->hasFlags(kResourceReady));
  TextLayout layout;
  layout.font = font.payload();
  std::vector<GlyphQuad> quads;
  layoutGlyphs(layout, line, quads);

  // One quad per character: every letter's joining form is in the atlas.
  const auto codepoints = std::count_if(line.begin(), line.end(), [](char byte) { return (byte & 0xC0) != 0x80; });
  ASSERT_EQ(static_cast<std::ptrdiff_t>(quads.size()), codepoints);
  // Only the space is (all but) empty; the letters are whole glyphs.
  EXPECT_EQ(std::count_if(quads.begin(), quads.end(), [](const GlyphQuad& quad) { return width(quad) < 1.0f; }), 1);
  // The first letter read stands at the right end, the last at the left, and
  // the pen went left from the origin.
  EXPECT_GT(left(quads.front()), left(quads.back()));
  for (const GlyphQuad& quad : quads) EXPECT_LE(left(quad), 0.0f);
}

}  // namespace
}  // namespace bm
