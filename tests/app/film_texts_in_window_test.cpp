// Every text the sample film shows lies inside its picture, in each of the
// film's text languages: the node labels and swipe captions, the story
// choices, the subtitles, the menus and settings pages, each road's coda and
// the end survey (the credits' lines are their clip's own picture); and a
// node's texts leave clear what its clip itself writes on the picture. The
// texts are those the engine laid out and placed for the frame (glyph quads
// through their entities' matrices and the projection), not a model of the
// placement, so a right-to-left line that runs left from its origin is seen
// where the player draws it. Played on the null device, where frames cost
// little.
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/design_matrices.h"
#include "playthrough_fixture.h"
#include "story/choice_flags.h"

namespace bm::test {
namespace {

// The film's text languages, as the settings store them.
struct TextLanguage {
  const char* name;
  const char* setting;
  const char* code;        // the language pages' entry for it
  bool onTheSecondPage;    // of the text-language pages
};
constexpr TextLanguage kTextLanguages[] = {
    {"English", "language-english-capitalised", "en", false},
    {"French", "language-french-capitalised", "fr", false},
    {"Arabic", "language-arabic-capitalised", "Arab", true},
};

// A story node continued from a save, and what its save holds.
struct StoryPlace {
  const char* node;
  int scene;
  bool showsText = false;  // a label, caption, choice or subtitle line of its own
};
// Every node of both roads and the mechanics tour.
constexpr StoryPlace kStoryPlaces[] = {
    {"node_intro", 1, true},         {"node_shore", 1, true},           {"node_lighthouse", 2},
    {"node_village", 3, true},       {"node_cellar", 3, true},          {"node_scrub", 2, true},
    {"node_scrub_hover", 2, true},   {"node_harbour_rope", 2, true},    {"node_harbour_pan", 2},
    {"node_fog_wipe", 2},            {"node_focus", 2, true},           {"node_Passive_S20_f85332", 20},
    {"node_hint_swipe", 3, true},    {"node_hint_timed", 2, true},      {"node_fog_choice", 2, true},
};
// Frames a node is watched for: its choices and labels have faded in, its
// subtitles' first lines have come.
constexpr int kWatchedFrames = 150;
// Frames a menu page is watched for: its entries have come in.
constexpr int kMenuFrames = 45;
// Letters may reach this far past the picture's edge (rounding of the quads).
constexpr float kEdgeSlack = 0.5f;

// A part of a node's clip that the node's own texts must leave clear, in
// video pixels as measured on the clip's frames: a text over it is hard to
// read, and hides what the picture says.
struct KeepClear {
  const char* node;
  const char* what;
  fv::CmpAABB box;
};
constexpr KeepClear kKeepClear[] = {
    // The quay's clip carries its "The Quay" sign on a dark panel in the top
    // left corner for as long as it loops: the panel's pixels run from x 40
    // to 304 and y 32 to 106 on the clip's frames.
    {"node_focus", "the quay's \"The Quay\" sign", {{40.0f, 32.0f}, {305.0f, 107.0f}}},
};

// One glyph, or one text drawn whole, where the frame places it: video
// pixels from the picture's top left.
struct DrawnText {
  std::string words;
  fv::CmpAABB box;
};

class FilmTextsInTheWindow : public Playthrough {
 protected:
  RendererId renderer() const override { return kRendererNone; }

  const TextLanguage& language() const { return kTextLanguages[m_language]; }

  // The texts the frame draws: the glyphs of instanced texts (labels,
  // captions, story choices) and the texts drawn as one piece (menu
  // entries, subtitles), each boxed in video pixels.
  std::vector<DrawnText> drawnTexts() {
    static const uint32_t labelGlyphs = hashId("swipe_char");
    static const uint32_t choiceGlyphs = hashId("blurry_char");
    const fv::World& world = engine().storyWorld();
    std::vector<DrawnText> texts;
    const uint64_t end = std::min(world.highWater(), world.capacity());
    for (uint64_t index = engine().firstActiveEntity(); index < end; ++index) {
      if (!drawn(world, index)) continue;
      const uint64_t mask = world.masks[index];
      if ((mask & fv::kCmpInstanced) != 0) {
        const uint32_t technique = world.drawIds[index];
        if (technique != labelGlyphs && technique != choiceGlyphs) continue;
        const fv::CmpInstancedDrawCall& call = world.instancedDrawCalls[index];
        if (uint64_t {call.firstInstanceEntity} + call.instanceCount > world.capacity()) continue;
        for (uint32_t glyph = 0; glyph < call.instanceCount; ++glyph) {
          const uint64_t entity = call.firstInstanceEntity + glyph;
          const float* values = world.drawCallData[entity].values.data();
          fv::CmpAABB local {{-1.0f, -1.0f}, {1.0f, 1.0f}};  // a label glyph's unit quad
          if (technique == choiceGlyphs) {
            // A choice glyph's rectangle x0, y0, width, height / width, placed by its matrix.
            local = fv::CmpAABB {{values[16], values[17]}, {values[16] + values[18], values[17] + values[18] * values[19]}};
          }
          // A label's glyphs belong to the label; a choice's to its string.
          const uint64_t owner = technique == choiceGlyphs ? world.parents[entity] : index;
          texts.push_back({wordsOf(world, owner), screenBox(values, local)});
        }
      } else if ((mask & fv::kCmpOwnsRenderable) != 0 && world.drawIds[index] != 0 && world.texts[index] &&
                 !world.texts[index]->text.empty()) {
        // A text drawn as one piece; its box is its laid-out glyphs' (on the
        // null device the box is laid out though no buffer holds the quads).
        const fv::CmpAABB& local = world.localBounds[index];
        if (local.max.x > local.min.x)
          texts.push_back({wordsOf(world, index), screenBox(world.drawCallData[index].values.data(), local)});
      }
    }
    return texts;
  }

  static std::string wordsOf(const fv::World& world, uint64_t index) {
    return index < world.capacity() && world.texts[index] ? world.texts[index]->text : std::string();
  }

  static bool drawn(const fv::World& world, uint64_t index) {
    return world.isAllocated(index) && (world.states[index] & (fv::kEntityHidden | fv::kEntityNotDrawn)) == 0;
  }

  // A box of the entity's own space placed by its draw matrix (the first
  // sixteen floats of its draw data) and the engine's projection.
  fv::CmpAABB screenBox(const float* matrixValues, const fv::CmpAABB& local) {
    Mat4 matrix;
    std::copy_n(matrixValues, 16, matrix.m);
    const Vec2 video = engine().getVideoSize();
    fv::CmpAABB box {{1e30f, 1e30f}, {-1e30f, -1e30f}};
    for (const float x : {local.min.x, local.max.x}) {
      for (const float y : {local.min.y, local.max.y}) {
        const Vec4 clip =
            fv::transformPoint(engine().perspectiveMatrix(), fv::transformPoint(matrix, {x, y, 0.0f, 1.0f}));
        const float w = clip.w != 0.0f ? clip.w : 1.0f;
        const float px = (clip.x / w * 0.5f + 0.5f) * video.x;
        const float py = video.y - (clip.y / w * 0.5f + 0.5f) * video.y;
        box.min = Vec2 {std::min(box.min.x, px), std::min(box.min.y, py)};
        box.max = Vec2 {std::max(box.max.x, px), std::max(box.max.y, py)};
      }
    }
    return box;
  }

  // Steps the frames, and fails for each text that any of them draws past
  // the picture's edge or over a part of the place's clip kept clear (once
  // per text and place).
  void watch(const std::string& place, int frames) {
    for (int frame = 0; frame < frames; ++frame) {
      step();
      expectTextsInside(place);
    }
  }
  void expectTextsInside(const std::string& place) {
    const Vec2 video = engine().getVideoSize();
    const std::vector<DrawnText> texts = drawnTexts();
    for (const DrawnText& text : texts) {
      m_wordsAt[place].insert(text.words);
      const fv::CmpAABB& box = text.box;
      for (const KeepClear& clear : kKeepClear) {
        if (place != clear.node || !overlap(box, clear.box)) continue;
        if (!m_reported.insert(place + "|" + clear.what + "|" + text.words).second) continue;
        ADD_FAILURE() << "in " << language().name << ", at " << place << ", \"" << text.words
                      << "\" has a letter drawn at " << describe(box) << ", over " << clear.what << " at "
                      << describe(clear.box);
      }
      if (box.min.x >= -kEdgeSlack && box.min.y >= -kEdgeSlack && box.max.x <= video.x + kEdgeSlack &&
          box.max.y <= video.y + kEdgeSlack)
        continue;
      if (!m_reported.insert(place + "|" + text.words).second) continue;
      ADD_FAILURE() << "in " << language().name << ", at " << place << ", \"" << text.words
                    << "\" has a letter drawn at " << describe(box) << ", outside the " << video.x << " x "
                    << video.y << " picture";
    }
  }
  static bool overlap(const fv::CmpAABB& a, const fv::CmpAABB& b) {
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
  }
  static std::string describe(const fv::CmpAABB& box) {
    std::ostringstream text;
    text << "(" << box.min.x << ", " << box.min.y << ") - (" << box.max.x << ", " << box.max.y << ")";
    return text.str();
  }

  // A first play-through's save at the node, with the language and the
  // subtitles on (the subtitles are texts the film shows too).
  void writeSave(const StoryPlace& place, Road road = Road::kLighthouse) {
    writeFirstGameSaveAt(place.node, place.scene, road == Road::kLighthouse ? 2 : 0,
                         {{"text_language", {{"value", language().setting}}}, {"subtitles", {{"value", "on"}}}}, road);
  }

  // Starts the player on the save and waits for the main menu to offer it.
  void startOnTheSave() {
    ASSERT_TRUE(start() && waitForNode(kMainMenuNode) && waitForMenuChoice("continue-game"));
    // The save's settings took: otherwise the walk would box the texts of
    // the player's own language, and no subtitle.
    auto* texts = instanceOf<LocalizationManagerImplementation>();
    ASSERT_EQ(texts->getTextLanguage(), languageIdFromCode(language().code))
        << "the save's text language did not take";
    ASSERT_TRUE(texts->areSubtitlesEnabled()) << "the save's subtitles did not take";
    watch("the main menu", 30);
  }

  // The main menu with a save to continue, the settings page and both
  // text-language pages, the new game's overwrite question, then the pause
  // menu over the fog's choice with its settings and language pages, and the
  // ending the fog's choice leads to: the coda, the credits, their exit
  // prompt and the end survey.
  void walkTheMenusAndTheEnding() {
    writeSave({"node_fog_choice", 2});
    ASSERT_NO_FATAL_FAILURE(startOnTheSave());
    clickMenu(kSettingsNode);
    ASSERT_TRUE(waitForMenuChoice("toggle-subtitles"));
    watch("the settings page", kMenuFrames);
    clickMenu("node_lang_text_0");
    walkTheLanguagePages("the settings page's");
    ASSERT_TRUE(waitForMenuChoice("toggle-subtitles"));
    clickMenu(kMainMenuNode);
    clickMenu("save_overwrite_confirm");
    ASSERT_TRUE(waitForMenuChoice("main_menu_continue"));
    watch("the new game's question", kMenuFrames);
    clickMenu("main_menu_continue");

    clickMenu("continue-game");
    ASSERT_TRUE(waitForNode("node_fog_choice"));
    ASSERT_TRUE(waitForNodeReady());
    ASSERT_TRUE(openPauseMenu());
    ASSERT_TRUE(waitForMenuChoice("clear-menu"));
    watch("the pause menu", kMenuFrames);
    // A language picked there brings the pause menu back.
    click(menuChoiceStartingWith("v2_settings_base"));
    ASSERT_TRUE(waitForMenuChoice("toggle-subtitles"));
    watch("the pause menu's settings", kMenuFrames);
    click(menuChoiceStartingWith("v2_lang_audio_0"));
    ASSERT_TRUE(waitForMenuChoice("en"));
    watch("the pause menu's sound languages", kMenuFrames);
    clickMenu("en");
    ASSERT_TRUE(waitForMenuChoice("clear-menu"));
    click(menuChoiceStartingWith("v2_settings_base"));
    click(menuChoiceStartingWith("v2_lang_text_0"));
    walkTheLanguagePages("the pause menu's");
    clickMenu("clear-menu");
    ASSERT_TRUE(stepUntil([&] { return !engine().isPauseMenuOpen(); }));

    ASSERT_NO_FATAL_FAILURE(walkTheCoda("the lighthouse road's coda", "coda_keeper_1"));
    // The credits, watched frame by frame until their exit prompt (their
    // lines are the clip's own picture).
    const bool exitOffered = stepUntil([&] {
      expectTextsInside("the credits");
      return menuChoice("credits-exit") >= 0;
    });
    ASSERT_TRUE(exitOffered) << "the credits never offered their exit";
    watch("the credits' exit prompt", kMenuFrames);
    click(menuChoice("credits-exit"));
    ASSERT_TRUE(waitForMenuChoice(kMainMenuNode));
    watch("the end survey", kMenuFrames);
  }

  // The road's coda: the fog's choice picked, watched frame by frame until
  // the credits take over; it must have shown its first line, in the walk's
  // language.
  void walkTheCoda(const std::string& coda, const char* firstLineKey) {
    ASSERT_TRUE(stepUntil([&] { return storyChoice(0) >= 0; }));
    click(storyChoice(0));
    ASSERT_TRUE(waitForNode("node_a24c3e"));
    const bool creditsShown = stepUntil([&] {
      expectTextsInside(coda);
      return engine().hasFlags(fv::kEngineCreditsShown);
    });
    ASSERT_TRUE(creditsShown) << "the credits never came after " << coda;
    const std::string firstLine = instanceOf<LocalizationManagerImplementation>()->getText(firstLineKey);
    EXPECT_TRUE(m_wordsAt[coda].contains(firstLine)) << coda << " never showed \"" << firstLine << "\"";
  }

  // The village road's ending, from the fog's choice: its coda is its own.
  void walkTheVillageRoadsCoda() {
    writeSave({"node_fog_choice", 2}, Road::kVillage);
    ASSERT_NO_FATAL_FAILURE(startOnTheSave());
    clickMenu("continue-game");
    ASSERT_TRUE(waitForNode("node_fog_choice"));
    ASSERT_TRUE(waitForNodeReady());
    walkTheCoda("the village road's coda", "coda_village_1");
  }

  // The text-language pages from their first: the second through its arrow,
  // then the language in use picked again, which closes them.
  void walkTheLanguagePages(const std::string& whose) {
    const auto arrow = [&](uint64_t flag) {
      return findChoice([&](const vesk::Choice& choice, int32_t) { return (choice.m_flags & flag) != 0; });
    };
    ASSERT_TRUE(waitForMenuChoice("fr"));
    watch(whose + " first text-language page", kMenuFrames);
    ASSERT_TRUE(stepUntil([&] { return arrow(vesk::kChoiceNextLanguagePage) >= 0; }));
    click(arrow(vesk::kChoiceNextLanguagePage));
    ASSERT_TRUE(waitForMenuChoice("Arab"));
    watch(whose + " second text-language page", kMenuFrames);
    if (!language().onTheSecondPage) {
      ASSERT_TRUE(stepUntil([&] { return arrow(vesk::kChoicePreviousLanguagePage) >= 0; }));
      click(arrow(vesk::kChoicePreviousLanguagePage));
    }
    clickMenu(language().code);
  }

  int64_t menuChoiceStartingWith(const std::string& prefix) {
    int64_t found = -1;
    stepUntil([&] {
      found = findChoice([&](const vesk::Choice& choice, int32_t) { return choice.m_target.starts_with(prefix); });
      return found >= 0;
    });
    return found;
  }

  void walkTheStory() {
    for (const StoryPlace& place : kStoryPlaces) {
      SCOPED_TRACE(place.node);
      writeSave(place);
      ASSERT_NO_FATAL_FAILURE(startOnTheSave());
      clickMenu("continue-game");
      ASSERT_TRUE(waitForNode(place.node)) << "at " << fv::getLastFunction();
      ASSERT_TRUE(waitForNodeReady());
      watch(place.node, kWatchedFrames);
      // A walk that found no text where the film shows one proves nothing.
      if (place.showsText) {
        EXPECT_GT(m_wordsAt.count(place.node), 0u) << "no text found at " << place.node;
      }
      stop();
    }
  }

  size_t m_language = 0;
  std::set<std::string> m_reported;
  // The words drawn at each place that showed any.
  std::map<std::string, std::set<std::string>> m_wordsAt;
};

TEST_F(FilmTextsInTheWindow, EveryStoryNodeInEnglish) { m_language = 0; walkTheStory(); }
TEST_F(FilmTextsInTheWindow, EveryStoryNodeInFrench) { m_language = 1; walkTheStory(); }
TEST_F(FilmTextsInTheWindow, EveryStoryNodeInArabic) { m_language = 2; walkTheStory(); }
TEST_F(FilmTextsInTheWindow, EveryMenuAndTheEndingInEnglish) { m_language = 0; walkTheMenusAndTheEnding(); }
TEST_F(FilmTextsInTheWindow, EveryMenuAndTheEndingInFrench) { m_language = 1; walkTheMenusAndTheEnding(); }
TEST_F(FilmTextsInTheWindow, EveryMenuAndTheEndingInArabic) { m_language = 2; walkTheMenusAndTheEnding(); }
TEST_F(FilmTextsInTheWindow, TheVillageRoadsCodaInEnglish) { m_language = 0; walkTheVillageRoadsCoda(); }
TEST_F(FilmTextsInTheWindow, TheVillageRoadsCodaInFrench) { m_language = 1; walkTheVillageRoadsCoda(); }
TEST_F(FilmTextsInTheWindow, TheVillageRoadsCodaInArabic) { m_language = 2; walkTheVillageRoadsCoda(); }

}  // namespace
}  // namespace bm::test
