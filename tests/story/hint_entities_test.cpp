// The interaction-hint builders: prompt icon, timeout bar, swipes with their
// captions, drag targets, choice smoke, and the hiding operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "choice_test_support.h"
#include "engine/swipe.h"
#include "gfx/text_layout.h"
#include "mechanics/particle_emitter.h"
#include "mechanics/scrub_curve.h"
#include "mechanics/timeline_manager.h"
#include "mechanics/timeline_test_support.h"

namespace fv::test {
namespace {

// Makes the builders named here callable from the tests. It overrides nothing, so what runs is the
// engine's own code.
class HintBuildEngine : public FrameWeave {
 public:
  using FrameWeave::buildChoiceSmoke;
  using FrameWeave::buildDragTargets;
  using FrameWeave::buildTimeoutBar;
  using FrameWeave::rebuildChoices;
  using FrameWeave::rebuildSwipesForTextLanguage;
};

// Replaces the engine made by the base fixture with a HintBuildEngine and adds a timeline manager,
// which the drag tests fill with paths. The helpers below build swipe and drag entries and find
// the resulting entities by their component bits.
class HintBuildTest : public ChoiceBuildTest {
 protected:
  void SetUp() override {
    ChoiceBuildTest::SetUp();
    // Without an engine from the base there is nothing to replace. Returning here leaves
    // m_timelines null, which TearDown reads as nothing to undo.
    if (!m_engine) return;
    auto engine = std::make_unique<HintBuildEngine>();
    // The raw pointer has to be taken before the move, which empties the local unique_ptr. The
    // assignment then destroys the base fixture's engine.
    m_hintEngine = engine.get();
    m_engine = std::move(engine);
    // The pixel values expected below come from this size: a swipe at (0.5, 0.5) lands on (640,
    // 360), for example.
    m_engine->setVideoSizeForTests(1280.0f, 720.0f);
    m_engine->storyWorld().init(64);
    m_timelines = bm::createManagerInstance<TimelineManager>();
    ASSERT_TRUE(m_timelines->init());
  }
  void TearDown() override {
    // The engine is destroyed before the shared curve buffers and the timeline manager, so it
    // never lives on without them. The base TearDown then runs with m_engine already null.
    if (m_timelines != nullptr) {
      m_engine.reset();
      ScrubCurve::releaseSharedBuffers();
      m_timelines->shutdown();
      bm::destroyManagerInstance<TimelineManager>();
    }
    ChoiceBuildTest::TearDown();
  }

  // The default text is not empty because an empty one makes an entry without a caption. What the
  // caption shows comes from the text table, so the "x" itself never has to match anything.
  static SwipeEntry swipe(bm::Vec2 dir, std::string text = "x") {
    SwipeEntry entry;
    entry.text = std::move(text);
    entry.pos = {0.5f, 0.5f};
    entry.dir = dir;
    entry.minDist = 0.1f;
    entry.minSpeed = 0.2f;
    return entry;
  }
  // Replaces the swipes with one in direction dir whose caption reads text;
  // returns the caption's entity.
  uint64_t buildCaption(bm::Vec2 dir, const char* text) {
    // Hiding comes first because the next call destroys just the inactive entities. If the
    // previous caption were left in place, the lookup at the end could return it instead of the
    // new one.
    m_engine->hideSwipes();
    FrameWeave::destroyInactiveEntities(world(), 0);
    m_texts->setText(m_texts->makeUniqueKey("swipe", 0), text);
    m_engine->buildSwipeEntities({swipe(dir)});
    // at(0) throws when no caption was built, which fails the test instead of reading past the end
    // of an empty vector.
    return withMask(kCmpText | kCmpInstanced).at(0);
  }
  // The caption's text laid out as a caption is: aligned towards its
  // indicator, wrapped at nine tenths of the film's width.
  void layOutCaption(bm::Vec2 dir, const char* text, std::vector<bm::GlyphQuad>& quads,
                     std::vector<std::string>& characters) {
    bm::TextLayout layout;
    layout.font = m_fonts[1].payload();
    // Both components have to be zero or more for end alignment: (1, 0) and (0, 1) get it, while
    // (-1, 0), (0, -1) and (0.96, -0.28) align to the start. This has to agree with the engine's
    // own choice, or the expected glyph places shift.
    layout.horizontalAlignment = dir.x >= 0.0f && dir.y >= 0.0f ? bm::kAlignEnd : bm::kAlignStart;
    layout.maximumWidth = 0.9f * 1280.0f;
    bm::layoutGlyphs(layout, text, quads, characters);
  }
  // Position and direction are left unset because a drag takes them from its path. The path has to
  // be added with property 39 and the same owner before the build, otherwise the entry produces
  // nothing.
  static SwipeEntry drag(int32_t owner) {
    SwipeEntry entry;
    entry.text = "x";
    entry.isDrag = true;
    entry.timelineOwner = owner;
    entry.timelineProperty = 39;
    entry.kind = "drag";
    return entry;
  }
  // A GuiPos timeline from (x0, y0) to (x1, y1), fractions of the video.
  void addPath(int64_t property, int32_t owner, bm::Vec2 from, bm::Vec2 to) {
    // The first two floats of each key carry x and y. A start of 0.2 on the 1280 wide video puts
    // the drag at x = 256.
    AnimFloats first, last;
    first[0] = from.x;
    first[1] = from.y;
    last[0] = to.x;
    last[1] = to.y;
    addTimeline(*m_timelines, property, owner, {{0, 0}, {1, 1}}, {}, {first, last});
  }
  // An entity matches when it has every bit of the mask, whatever other bits it carries. Hidden
  // entities are still found as long as they are allocated, so tests that care about visibility
  // check the state separately. Results are in ascending index order, and the tests rely on that
  // to tell the first built entity from the second.
  std::vector<uint64_t> withMask(uint64_t mask) {
    std::vector<uint64_t> found;
    for (uint64_t index = 0; index < world().highWater(); ++index) {
      if (world().isAllocated(index) && (world().masks[index] & mask) == mask) found.push_back(index);
    }
    return found;
  }

  // Null until SetUp has got past the engine check; TearDown uses that to decide whether there is
  // anything to release.
  TimelineManager* m_timelines = nullptr;
  // Points to the same object as m_engine, which owns it, and must not be used once TearDown has
  // reset that.
  HintBuildEngine* m_hintEngine = nullptr;
};

// ---- prompt icon and timeout bar

TEST_F(HintBuildTest, PromptIconSitsInTheCornerAndTheExitIconIsAChoice) {
  m_engine->makePromptIcon(kPromptHandIcon);
  m_engine->makePromptIcon(kPromptExitIcon);
  const std::vector<uint64_t> icons = withMask(kCmpChoice | kCmpGuiOverlay);
  ASSERT_EQ(icons.size(), 2u);
  // The hand was made first, so it has the lower index.
  const uint64_t hand = icons[0];
  const uint64_t exit = icons[1];
  // No texture here: the icon is square, u = 0.05 m.
  EXPECT_EQ(world().masks[hand], 0x100020100u);
  EXPECT_NE(world().states[hand] & 0x100000u, 0u);
  // The side is 0.05 * 720 = 36. The icon's position lies three sides, 36 + 72 = 108, in from the
  // right and bottom edges: 1280 - 108 = 1172 and 720 - 108 = 612.
  EXPECT_FLOAT_EQ(world().scales[hand].y, 36.0f);
  EXPECT_FLOAT_EQ(world().positions[hand].x, 1280.0f - 36.0f - 72.0f);
  EXPECT_FLOAT_EQ(world().positions[hand].y, 612.0f);
  EXPECT_EQ(world().ids[hand], 0);
  EXPECT_EQ(world().choices[hand]->m_flags, 0u);
  EXPECT_EQ(world().drawIds[hand], bm::hashId("texture_tint"));
  EXPECT_EQ(world().drawCallData[hand].values[23], 1.0f);
  // Both icons carry a choice component, so the mask cannot tell them apart. The id and the flags
  // do: 0 and no flags for the hand, 1 and 0x4028 for the exit icon.
  EXPECT_EQ(world().ids[exit], 1);
  EXPECT_EQ(world().choices[exit]->m_flags, 0x4028u);
}

// A new text language rebuilds the choices on screen: the exit icon, a
// choice drawn as a picture, stays the icon it was instead of coming back as
// a text choice with no text (drawn as a placeholder).
TEST_F(HintBuildTest, AChoiceRebuildLeavesTheExitIconAnIcon) {
  m_engine->makePromptIcon(kPromptExitIcon);
  const uint64_t icon = withMask(kCmpChoice | kCmpGuiOverlay).at(0);
  // Copied by value before the rebuild, since the rebuild may change or replace the entity.
  const uint64_t maskBefore = world().masks[icon];
  m_hintEngine->rebuildChoices(world(), 0, world().highWater(), world(), 0);
  // The search is repeated because the rebuilt icon need not sit at its old index. A size of one
  // also shows that no second copy was left beside it.
  const std::vector<uint64_t> icons = withMask(kCmpChoice | kCmpGuiOverlay);
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(world().masks[icons[0]], maskBefore);
  EXPECT_EQ(world().masks[icons[0]] & kCmpText, 0u);
  // withMask also finds hidden entities, so being found does not yet mean the icon is on screen.
  EXPECT_NE(world().states[icons[0]] & kEntityActive, 0u);
  EXPECT_EQ(world().choices[icons[0]]->m_flags, 0x4028u);
  EXPECT_TRUE(withMask(kCmpText).empty()) << "the icon came back as a text";
}

// The script's clearChoices hides every choice, the prompt icons among them:
// a hand or exit icon left active would stay in the corner of every later node.
TEST_F(HintBuildTest, ClearingTheChoicesHidesThePromptIcons) {
  m_engine->makePromptIcon(kPromptExitIcon);
  m_engine->makePromptIcon(kPromptHandIcon);
  const std::vector<uint64_t> icons = withMask(kCmpChoice | kCmpGuiOverlay);
  ASSERT_EQ(icons.size(), 2u);
  m_engine->hideChoices(world(), 0);
  // The indices collected before the call stay usable because hiding clears the active bit and the
  // entities are looked up in place.
  for (const uint64_t icon : icons) EXPECT_EQ(world().states[icon] & kEntityActive, 0u) << "icon " << icon;
}

TEST_F(HintBuildTest, TimeoutBarOnlyForATimeAboveZeroWithItsTrail) {
  // Comparing the high water mark shows that a time of zero or below does not even take an entity
  // slot, which is stricter than finding no bar.
  const uint64_t before = world().highWater();
  m_hintEngine->buildTimeoutBar(0);
  m_hintEngine->buildTimeoutBar(-1);
  EXPECT_EQ(world().highWater(), before);

  m_hintEngine->buildTimeoutBar(10);
  const std::vector<uint64_t> bars = withMask(kCmpTimeoutBar);
  ASSERT_EQ(bars.size(), 1u);
  const uint64_t bar = bars[0];
  // The bar keeps its time, the 10 passed in, as its id.
  EXPECT_EQ(world().ids[bar], 10);
  EXPECT_EQ(world().masks[bar] & (kCmpPulse | kCmpOverlayHistory | kCmpHistoryEmitter | kCmpTexturedQuad),
            kCmpPulse | kCmpOverlayHistory | kCmpHistoryEmitter | kCmpTexturedQuad);
  // 1024 is 0.8 of the video's width and 648 is 0.9 of its height.
  EXPECT_FLOAT_EQ(world().positions[bar].x, 1024.0f);
  EXPECT_FLOAT_EQ(world().positions[bar].y, 648.0f);
  EXPECT_FLOAT_EQ(world().scales[bar].y, -64.0f);
  EXPECT_EQ(world().drawIds[bar], bm::hashId("timeout_bar"));
  ASSERT_TRUE(world().pulses[bar]);
  EXPECT_EQ(world().pulses[bar]->m_period, 3.0f);
  const ParticleEmitter* trail = world().particleEmitters[bar].get();
  ASSERT_NE(trail, nullptr);
  EXPECT_EQ(trail->m_flags, 0xaeu);
  EXPECT_EQ(trail->m_reservedRange, 200u);
  // The trail starts 64 to the right of the bar's position, the same length as the bar's vertical
  // scale, and at the same height.
  EXPECT_FLOAT_EQ(trail->m_pos.x, 1024.0f + 64.0f);
  EXPECT_FLOAT_EQ(trail->m_pos.y, 648.0f);
  // Both velocities are negative, so the particles move towards smaller x. The minimum is the
  // slower of the two speeds, not the lower number.
  EXPECT_EQ(trail->m_generic.m_minInitialVelocity.x, -30.0f);
  EXPECT_EQ(trail->m_generic.m_maxInitialVelocity.x, -80.0f);
  EXPECT_EQ(trail->pipelineId, bm::hashId("generic_particle_masked"));
}

// ---- swipes

TEST_F(HintBuildTest, CaptionsAreNumberedPerKindWhateverTheirOwnTexts) {
  m_texts->setText(m_texts->makeUniqueKey("swipe", 0), "a");
  m_texts->setText(m_texts->makeUniqueKey("swipe", 1), "b");
  m_texts->setText(m_texts->makeUniqueKey("drag", 0), "c");
  addPath(39, 1, {0.2f, 0.5f}, {0.8f, 0.5f});
  // Swipes and drags are counted separately in list order. The entries become swipe 0, drag 0 and
  // swipe 1, which look up "a", "c" and "b"; the texts written in the entries themselves do not
  // show.
  m_engine->buildSwipeEntities({swipe({1, 0}, "own text"), drag(1), swipe({-1, 0}, "other")});

  const std::vector<uint64_t> captions = withMask(kCmpText | kCmpInstanced);
  ASSERT_EQ(captions.size(), 3u);
  std::vector<std::string> texts;
  for (uint64_t caption : captions) texts.push_back(world().texts[caption]->text);
  EXPECT_EQ(texts, (std::vector<std::string> {"a", "c", "b"}));

  const std::vector<uint64_t> roots = withMask(kCmpSwipeParent);
  ASSERT_EQ(roots.size(), 2u) << "only the script swipes own a gesture record";
  EXPECT_EQ(world().swipes[roots[0]]->minDistance, 0.1f);
  EXPECT_EQ(world().swipes[roots[1]]->direction.x, -1.0f);
  // The drag takes its place and direction from its path.
  const uint64_t dragIndicator = withMask(kCmpSwipe)[1];
  EXPECT_FLOAT_EQ(world().positions[dragIndicator].x, 0.2f * 1280.0f);
  EXPECT_EQ(world().layers[dragIndicator], 2u);
}

TEST_F(HintBuildTest, ADragWithoutItsPathAndAnEmptyTextMakeNoCaption) {
  // No timeline exists for owner 3, so the drag is dropped without disturbing the swipe that
  // follows it.
  m_engine->buildSwipeEntities({drag(3), swipe({1, 0}, "")});
  const std::vector<uint64_t> indicators = withMask(kCmpSwipe);
  ASSERT_EQ(indicators.size(), 1u) << "the drag without a timeline makes nothing";
  // One swipe takes consecutive entities: root, indicator, caption. With an empty text the
  // caption's slot is still taken and still parented to the root, but it gets no text component,
  // so code that steps from the indicator by index keeps working.
  const uint64_t caption = indicators[0] + 1;
  EXPECT_EQ(world().parents[caption], indicators[0] - 1);
  EXPECT_EQ(world().masks[caption] & kCmpText, 0u);
  EXPECT_FALSE(world().texts[caption]);
}

TEST_F(HintBuildTest, CaptionPlacementByDirection) {
  struct Case {
    const char* label;
    bm::Vec2 dir;
    bm::Vec2 offset;  // from the indicator, with sx = 64 and sy = -64
  };
  // The offsets are fixed multiples of the indicator's scale. Right is (0.65 sx, -0.65 sy) =
  // (41.6, 41.6), down is (-0.7 sx, 0.2 sy) = (-44.8, -12.8) and up is (0.5 sx, 0.8 sy) = (32,
  // -51.2). Because sy is negative, a positive factor on it moves the caption towards smaller y.
  const Case cases[] = {
      {"right (1, 0)", {1, 0}, {41.6f, 41.6f}},
      {"down (0, 1)", {0, 1}, {-44.8f, -12.8f}},
      {"up (0, -1)", {0, -1}, {32.0f, -51.2f}},
  };
  m_texts->setText(m_texts->makeUniqueKey("swipe", 0), "a");
  for (const Case& c : cases) {
    // Cleared on each pass so that at(0) finds the indicator of this case. The text table is not
    // affected, which is why the caption text is set once before the loop.
    m_engine->hideSwipes();
    FrameWeave::destroyInactiveEntities(world(), 0);
    m_engine->buildSwipeEntities({swipe(c.dir)});
    const uint64_t indicator = withMask(kCmpSwipe).at(0);
    const uint64_t caption = indicator + 1;
    EXPECT_NEAR(world().positions[caption].x - world().positions[indicator].x, c.offset.x, 1e-3f) << c.label;
    EXPECT_NEAR(world().positions[caption].y - world().positions[indicator].y, c.offset.y, 1e-3f) << c.label;
    EXPECT_FLOAT_EQ(world().scales[caption].x, 0.5f) << c.label;
  }
}

TEST_F(HintBuildTest, CaptionGlyphsOfAHorizontalSwipeKeepTheirLayoutPlacesAndTheirOwnCharacters) {
  const uint64_t caption = buildCaption({1, 0}, "a b");
  // The caption entity holds the draw call, and its glyphs are separate entities in one run
  // starting at firstInstanceEntity. Each character has its own, the space included, so "a b"
  // makes three.
  const CmpInstancedDrawCall call = world().instancedDrawCalls[caption];
  ASSERT_EQ(call.instanceCount, 3u);
  EXPECT_EQ(world().texts[caption]->text, "a b");
  EXPECT_EQ(world().texts[call.firstInstanceEntity]->text, "a");
  EXPECT_EQ(world().texts[call.firstInstanceEntity + 1]->text, " ");
  EXPECT_EQ(world().texts[call.firstInstanceEntity + 2]->text, "b");
  std::vector<bm::GlyphQuad> quads;
  std::vector<std::string> characters;
  layOutCaption({1, 0}, "a b", quads, characters);
  bm::TextPoint first, opposite;
  quads[2].getRect(first, opposite);
  // This is the middle of the glyph's rectangle: a quad from x = 10 to x = 18 gives 18 - 0.5 * 8 =
  // 14. Glyph entities are placed by their centre, while the layout returns corners.
  EXPECT_FLOAT_EQ(world().positions[call.firstInstanceEntity + 2].x, opposite.x - 0.5f * (opposite.x - first.x));
  EXPECT_FLOAT_EQ(world().drawCallData[call.firstInstanceEntity].values[25], 0.6f);
}

// A level caption's letters stand as far apart as the font advances them
// (each glyph's own advance and the font's kerning), so a narrow "l" keeps as
// close to its neighbours as in any other text. Along a caption that is not
// level, gently slanted or steep, the letters stay upright and are stacked a
// fifth more than their larger side apart, a word gap wider after a space.
TEST_F(HintBuildTest, CaptionLettersStandAsFarApartAsTheFontAdvancesThem) {
  struct Case {
    const char* label;
    bm::Vec2 dir;
    const char* text;
  };
  // The slanted rows are chosen near the horizontal on purpose: with y at 0.28 they already have
  // to follow the stacking rule rather than the font's advances.
  const Case cases[] = {
      {"right", {1, 0}, "Pull"},
      {"left", {-1, 0}, "Moor"},
      {"right, words", {1, 0}, "Turn the lamp"},
      {"gently up and right", {0.96f, -0.28f}, "Pull"},
      {"gently down and left", {-0.96f, 0.28f}, "Turn the lamp"},
      {"steeply up and left", {-0.45f, -0.89f}, "Pull"},
      {"straight down", {0, 1}, "Pull"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " \"" + c.text + "\"");
    const uint64_t caption = buildCaption(c.dir, c.text);
    const CmpInstancedDrawCall call = world().instancedDrawCalls[caption];
    std::vector<bm::GlyphQuad> quads;
    std::vector<std::string> characters;
    layOutCaption(c.dir, c.text, quads, characters);
    // Asserted rather than expected, since the loops below use an index into the quads to reach
    // the glyph entities.
    ASSERT_EQ(call.instanceCount, quads.size());
    std::vector<float> centres, sizes;
    for (const bm::GlyphQuad& quad : quads) {
      bm::TextPoint first, opposite;
      quad.getRect(first, opposite);
      centres.push_back(0.5f * (first.x + opposite.x));
      // The larger side is used because the letters stay upright while the caption slants, so
      // either their width or their height may be what makes neighbours touch.
      sizes.push_back(std::max(opposite.x - first.x, opposite.y - first.y));
    }
    const bool level = std::fabs(c.dir.y) < 0.1f;
    for (size_t j = 1; j < quads.size(); ++j) {
      float step = centres[j] - centres[j - 1];
      // For a letter whose larger side is 20 the next centre follows 1.2 * 20 = 24 further on. If
      // the previous character is a space with a larger side of 10, the step is 12 + 40 = 52. The
      // gap belongs to the character before, so a leading letter never gets one.
      if (!level) step = 1.2f * sizes[j - 1] + (characters[j - 1] == " " ? 40.0f : 0.0f);
      const uint64_t glyph = call.firstInstanceEntity + j;
      EXPECT_NEAR(world().positions[glyph].x - world().positions[glyph - 1].x, step, 0.01f) << "glyph " << j;
    }
    if (level) {
      // The distances alone would accept a caption shifted as a whole. For a level caption the
      // first glyph is therefore also tied to its place in the layout.
      EXPECT_NEAR(world().positions[call.firstInstanceEntity].x, centres[0], 0.01f);
    }
  }
}

// Captions in French and Arabic, whose letters take more than one byte.
class CaptionLettersTest : public HintBuildTest {
 protected:
  // The font needs glyphs for the accented and Arabic letters used below, which is the reason for
  // a fixture of its own.
  std::vector<bm::CodepointRange> fontCodepoints() const override { return kLatinAndArabicCodepoints; }
};

// Each glyph of a caption records the characters it draws. On a steep
// caption, where the letters are stacked, the word gap opens after every
// space, however many words and whatever their letters' byte lengths.
TEST_F(CaptionLettersTest, EachGlyphRecordsItsCharactersAndEveryWordGapFollowsItsSpace) {
  struct Case {
    const char* label;
    bm::Vec2 dir;
    const char* text;
  };
  const Case cases[] = {
      {"level, French", {1, 0}, "Glissez \u00E0 droite"},
      {"level, Arabic", {-1, 0}, "\u0627\u0633\u062D\u0628 \u064A\u0645\u064A\u0646\u0627\u064B"},
      {"steep, three words", {-0.45f, -0.89f}, "ab cd ef"},
      {"steep, French", {-0.45f, -0.89f}, "vers \u00E0 la cave"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const uint64_t caption = buildCaption(c.dir, c.text);
    const CmpInstancedDrawCall call = world().instancedDrawCalls[caption];
    EXPECT_EQ(world().texts[caption]->text, c.text);
    std::vector<bm::GlyphQuad> quads;
    std::vector<std::string> characters;
    layOutCaption(c.dir, c.text, quads, characters);
    ASSERT_EQ(call.instanceCount, quads.size());
    // The directions in the table have a y of 0 or -0.89, so any limit between them separates
    // level from steep.
    const bool steep = std::fabs(c.dir.y) > 0.5f;
    for (size_t j = 0; j < quads.size(); ++j) {
      const uint64_t glyph = call.firstInstanceEntity + j;
      EXPECT_EQ(world().texts[glyph]->text, characters[j]) << "glyph " << j;
      // Characters are compared for every row, spacing just for the steep ones. The first glyph
      // has no predecessor to measure from.
      if (!steep || j == 0) continue;
      bm::TextPoint first, opposite;
      quads[j - 1].getRect(first, opposite);
      // The space is recognised by the recorded character of the previous glyph. In "ab cd ef"
      // that has to happen twice, which a rule that finds the first space alone would miss.
      const float step = 1.2f * std::max(opposite.x - first.x, opposite.y - first.y) + (characters[j - 1] == " " ? 40.0f : 0.0f);
      EXPECT_NEAR(world().positions[glyph].x - world().positions[glyph - 1].x, step, 0.01f) << "glyph " << j;
    }
  }
}

TEST_F(HintBuildTest, BuildingAgainReusesTheRootsAndReplacesEmitterAndBuffer) {
  m_engine->buildSwipeEntities({swipe({1, 0}, "")});
  const uint64_t indicator = withMask(kCmpSwipe).at(0);
  const ParticleEmitter* firstEmitter = world().particleEmitters[indicator].get();
  const bm::gfx::Buffer_t* firstBuffer = world().drawBuffers[indicator];
  ASSERT_NE(firstEmitter, nullptr);
  ASSERT_NE(firstBuffer, nullptr);
  // The swipe sits at 640 and points right, so its tail is 64 to the left, at 576.
  EXPECT_FLOAT_EQ(firstEmitter->m_pos.x, 640.0f - 64.0f) << "the trail starts at the indicator's tail";

  // Built again without hiding first, which is the case where the existing root and indicator are
  // taken over. From here on the old emitter pointer must not be followed.
  m_engine->buildSwipeEntities({swipe({0, 1}, "")});
  EXPECT_EQ(withMask(kCmpSwipe), (std::vector<uint64_t> {indicator}));
  EXPECT_NE(world().particleEmitters[indicator].get(), nullptr);
  // The new emitter is recognised by its direction, now (0, 1), and not by its address, because a
  // freed address can be handed out again.
  EXPECT_EQ(world().particleEmitters[indicator]->m_generic.m_spawnRegionNormal.y, 1.0f);
  // The old pointer serves as a key for the device's lookup here and is not dereferenced by the
  // test.
  EXPECT_FALSE(m_device->isLive(firstBuffer)) << "the replaced constant buffer is freed";
  EXPECT_TRUE(m_device->isLive(world().drawBuffers[indicator]));
}

TEST_F(HintBuildTest, LanguageRebuildKeepsEachSwipeAndWaitsUnderMenus) {
  // The path runs straight down from the centre, so the drag starts at y = 0.5 * 720 = 360 and its
  // rotation differs from that of the swipe pointing left.
  addPath(39, 0, {0.5f, 0.5f}, {0.5f, 0.9f});
  m_engine->buildSwipeEntities({swipe({-1, 0}, "x"), drag(0)});
  const std::vector<uint64_t> before = withMask(kCmpSwipe);
  ASSERT_EQ(before.size(), 2u);
  const bm::Quat dragRotation = world().rotations[before[1]];

  // With both flags set the rebuild has to do nothing and leave the language flag standing. That
  // flag is the record that a rebuild is due, so clearing it early would lose the request.
  m_engine->setFlags(kEngineTextLanguageChanged | kEngineStoryHeldUnderMenus);
  m_hintEngine->rebuildSwipesForTextLanguage();
  EXPECT_TRUE(m_engine->hasFlags(kEngineTextLanguageChanged)) << "a menu holds the story";

  m_engine->clearFlags(kEngineStoryHeldUnderMenus);
  // The call takes no swipe entries. Positions, directions and the drag's path therefore have to
  // come from what the engine and the timelines already hold.
  m_hintEngine->rebuildSwipesForTextLanguage();
  EXPECT_FALSE(m_engine->hasFlags(kEngineTextLanguageChanged));
  // Looked up afresh, as the rebuilt indicators may have other indices. A size of two shows that
  // none was lost or doubled.
  const std::vector<uint64_t> after = withMask(kCmpSwipe);
  ASSERT_EQ(after.size(), 2u);
  const uint64_t root = world().parents[after[0]];
  ASSERT_TRUE(world().swipes[root]);
  EXPECT_EQ(world().swipes[root]->direction.x, -1.0f);
  EXPECT_FLOAT_EQ(world().positions[after[0]].x, 640.0f);
  // The drag comes back pointing down its path, as before the rebuild.
  EXPECT_NEAR(world().rotations[after[1]].z, dragRotation.z, 1e-5f);
  EXPECT_NEAR(world().rotations[after[1]].w, dragRotation.w, 1e-5f);
  EXPECT_FLOAT_EQ(world().positions[after[1]].y, 360.0f);
}

TEST_F(HintBuildTest, HideSwipesDeactivatesRootsAndWhatFollowsThem) {
  // Two letters give the caption glyph entities as well, so the loop below covers root, indicator,
  // caption and glyphs.
  m_texts->setText(m_texts->makeUniqueKey("swipe", 0), "ab");
  m_engine->buildSwipeEntities({swipe({1, 0})});
  const uint64_t root = withMask(kCmpSwipeParent).at(0);
  m_engine->hideSwipes();
  // Nothing else was built in this world, so everything from the root up to the high water mark
  // belongs to the swipe.
  for (uint64_t index = root; index < world().highWater(); ++index)
    EXPECT_EQ(world().states[index] & kEntityActive, 0u) << index;
}

// ---- drag targets and choice smoke

TEST_F(HintBuildTest, DragPairsInOwnerThenPropertyOrder) {
  // Added out of order on purpose. By owner the pairs are (-1, 39), (2, 40) and (5, 41), written
  // here as owner and property, while addTimeline and inheritedGui take the property first.
  addTimeline(*m_timelines, 40, 2, {{0, 0}, {1, 1}});
  addTimeline(*m_timelines, 39, -1, {{0, 0}, {1, 1}});
  addTimeline(*m_timelines, 41, 5, {{0, 0}, {1, 1}});
  NodeDesc node;
  node.scrubCurves.resize(3);
  // Curves are matched to the remaining pairs by position, so the second curve has to end up on
  // property 40 of owner 2. The third has no pair left.
  node.scrubCurves[1].m_taper = 0.2f;
  node.inheritedGui.push_back({41, 5});
  node.scrubTexts.push_back({"text"});
  m_texts->setText(m_texts->makeUniqueKey("drag", 0), "Pull");
  m_hintEngine->buildDragTargets(node);

  const std::vector<uint64_t> drags = withMask(kCmpDrag);
  ASSERT_EQ(drags.size(), 2u) << "the inherited pair is skipped";
  const std::vector<uint64_t> curves = withMask(kCmpScrubCurve | kCmpLayer);
  ASSERT_EQ(curves.size(), 2u);
  EXPECT_EQ(world().ids[drags[0]], 39);
  EXPECT_EQ(world().ids[drags[1]], 40);
  // The layer holds the owner as an unsigned number, so owner -1 reads 0xFFFFFFFF and owner 2
  // reads 2.
  EXPECT_EQ(world().layers[curves[0]], 0xFFFFFFFFu);
  EXPECT_EQ(world().layers[curves[1]], 2u);
  EXPECT_EQ(world().parents[curves[1]], drags[1]);
  EXPECT_EQ(world().scrubCurves[curves[1]]->desc.m_taper, 0.2f);
  EXPECT_TRUE(m_engine->hasFlags(kEngineHistoryOverlayDirty));
  const uint64_t text = withMask(kCmpText).at(0);
  // The text hangs from the last target, and it shows the table's "Pull" instead of the node's own
  // "text".
  EXPECT_EQ(world().parents[text], drags[1]);
  EXPECT_EQ(world().texts[text]->text, "Pull");
  EXPECT_EQ(world().states[text] & 0x2200u, 0x2200u);
}

TEST_F(HintBuildTest, DragTargetsWithoutTimelinesOrBeyondTheirCurves) {
  NodeDesc none;
  // A node without curves returns before the overlay flag is raised. The next node has a curve but
  // no timelines, and there the flag is raised although no target is made.
  m_hintEngine->buildDragTargets(none);
  EXPECT_FALSE(m_engine->hasFlags(kEngineHistoryOverlayDirty)) << "no curves: nothing at all";

  NodeDesc node;
  node.scrubCurves.resize(1);
  node.scrubTexts.push_back({"text"});
  node.scrubTexts.push_back({""});
  m_hintEngine->buildDragTargets(node);
  EXPECT_TRUE(withMask(kCmpDrag).empty());
  EXPECT_TRUE(m_engine->hasFlags(kEngineHistoryOverlayDirty));
  const std::vector<uint64_t> texts = withMask(kCmpText);
  ASSERT_EQ(texts.size(), 1u);
  // There is no target to hang the text from, so its parent is 0. The texts are built all the
  // same.
  EXPECT_EQ(world().parents[texts[0]], 0u);
  // An empty text still takes an entity, directly after the one before it, with no state beyond
  // allocated and active.
  EXPECT_EQ(world().states[texts[0] + 1], kEntityAllocated | kEntityActive) << "the empty text's entity";

  // Two timelines but one curve description: one drag target.
  addTimeline(*m_timelines, 39, -1, {{0, 0}, {1, 1}});
  addTimeline(*m_timelines, 40, -1, {{0, 0}, {1, 1}});
  NodeDesc short_;
  short_.scrubCurves.resize(1);
  m_hintEngine->buildDragTargets(short_);
  // No drag entity existed before this build, as checked above, so the one found comes from the
  // first of the two pairs.
  EXPECT_EQ(withMask(kCmpDrag).size(), 1u);
}

TEST_F(HintBuildTest, ChoiceSmokeOncePerNodeTunedByItsSmokeDescriptor) {
  NodeDesc plain;
  // Neither choice has the 0x400 flag that the smoky node's choices carry, so no emitter is made
  // and no clearing is requested.
  plain.textChoices = {choice(0, "a"), choice(1, "b")};
  m_hintEngine->buildChoiceSmoke(plain);
  EXPECT_FALSE(m_engine->hasFlags(kEngineSmokeClear));
  EXPECT_TRUE(withMask(kCmpHistoryEmitter).empty());

  NodeDesc smoky;
  smoky.textChoices = {choice(0, "a", 0x400), choice(1, "b", 0x400)};
  // Placed first with a different opacity, so that a builder taking the first descriptor instead
  // of looking for the smoke type would end up with 0.9 and fail.
  vesk::ParticleEmitterDesc generic;
  generic.m_smoke.m_particleOpacity = 0.9f;
  vesk::ParticleEmitterDesc smoke;
  smoke.m_type = vesk::kParticleSmoke;
  smoke.m_smoke.m_particleOpacity = 0.4f;
  smoky.particleEmitters = {generic, smoke};
  m_hintEngine->buildChoiceSmoke(smoky);
  EXPECT_TRUE(m_engine->hasFlags(kEngineSmokeClear));
  const std::vector<uint64_t> emitters = withMask(kCmpHistoryEmitter);
  // Two choices ask for smoke, but they share a single emitter.
  ASSERT_EQ(emitters.size(), 1u);
  const ParticleEmitter* emitter = world().particleEmitters[emitters[0]].get();
  ASSERT_NE(emitter, nullptr);
  EXPECT_EQ(emitter->type, kParticleEmitterSmoke);
  EXPECT_EQ(emitter->m_smoke.m_particleOpacity, 0.4f);
  EXPECT_EQ(emitter->geometryNameId, bm::hashId("particle_triangle"));
}

// ---- hiding

TEST_F(HintBuildTest, HideGuiTable) {
  struct Row {
    const char* label;
    uint64_t mask;
    bool childOfChoiceOwner;
    bool staysActive;
  };
  // An interface overlay is hidden unless it has the history blend, choice or choice string bit,
  // or its parent is a choice owner. A drag entity is hidden for its own bit alone, and an entity
  // with neither bit is left as it is.
  const Row rows[] = {
      {"interface overlay", kCmpGuiOverlay, false, false},
      {"overlay with the history blend bit", kCmpGuiOverlay | kCmpHistoryBlend, false, true},
      {"choice", kCmpGuiOverlay | kCmpChoice, false, true},
      {"choice string", kCmpGuiOverlay | kCmpChoiceString, false, true},
      {"under a choice owner", kCmpGuiOverlay, true, true},
      {"drag entity", kCmpDrag, false, false},
      {"plain entity", kCmpTransform, false, true},
  };
  const uint64_t owner = world().createEntity();
  world().masks[owner] = kCmpChoiceOwner;
  // Runs parallel to rows, so made[i] belongs to rows[i]. The drag's child below uses made[5], and
  // a row inserted above the drag entity would shift that number.
  std::vector<uint64_t> made;
  for (const Row& row : rows) {
    const uint64_t index = world().createEntity();
    world().masks[index] = row.mask;
    if (row.childOfChoiceOwner) world().parents[index] = owner;
    made.push_back(index);
  }
  // A drag entity's child goes with it, its grandchild stays.
  const uint64_t dragChild = world().createEntity();
  world().parents[dragChild] = made[5];
  const uint64_t dragGrandchild = world().createEntity();
  // Hiding a drag reaches one level down and no further, so anything that must vanish with it has
  // to be its direct child.
  world().parents[dragGrandchild] = dragChild;
  // An instanced overlay takes its glyphs along.
  const uint64_t instanced = world().createEntity();
  world().masks[instanced] = kCmpGuiOverlay | kCmpInstanced;
  const uint64_t glyph = world().createEntity();
  world().parents[glyph] = instanced;

  // Called once for all the entities, so the rows also show that hiding one leaves its neighbours
  // alone.
  m_engine->hideGui();
  for (size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ((world().states[made[i]] & kEntityActive) != 0, rows[i].staysActive) << rows[i].label;
  }
  EXPECT_EQ(world().states[dragChild] & kEntityActive, 0u);
  EXPECT_NE(world().states[dragGrandchild] & kEntityActive, 0u);
  EXPECT_EQ(world().states[glyph] & kEntityActive, 0u);
}

TEST_F(HintBuildTest, HideDepthOfFieldDeactivatesOnlyDepthEntities) {
  const uint64_t depth = world().createEntity();
  world().masks[depth] = kCmpDepthOfField;
  const uint64_t clip = world().createEntity();
  // The clip serves as the counterexample: it lacks the depth bit and has to stay active.
  world().masks[clip] = kCmpClip;
  m_engine->hideDepthOfField();
  EXPECT_EQ(world().states[depth] & kEntityActive, 0u);
  EXPECT_NE(world().states[clip] & kEntityActive, 0u);
}

}  // namespace
}  // namespace fv::test
