/*
 * Checks how a history overlay turns its labels and glyphs, which full-video quads it sets up, and
 * what a rebuild makes of the curves in the story world. The rebuild tests share one flow: the
 * fixture prepares a world with a scrubbing entity, a curve and its labels are added under a
 * common parent, the dirty flag is raised, and one rebuild runs synchronously. The tests then read
 * the results straight from the world's component arrays. A dirty flag still set afterwards means
 * the rebuild has asked for another pass.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/history_overlay.h"
#include "gfx/text_layout.h"
#include "mechanics/particle_emitter.h"
#include "mechanics/scrub_curve.h"
#include "overlay_test_support.h"
#include "story/choice_test_support.h"

namespace fv::testing {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// In each row a direction with positive x is negated before atan2 and one with negative x is taken
// as it is. The second argument is then -|x|, so after adding pi the label lies within a quarter
// turn of 0 or of a full circle and does not read upside down.
TEST(HistoryOverlayAngles, LabelAndGlyphTurnsByDirection) {
  struct Case {
    bm::Vec2 direction;
    bool rightToLeft;
    float label;
    // The glyph's turn is counted on top of the label's. In the first row the label stands at
    // about 84.3 degrees, and a further -90 leaves the glyph at about -5.7, close to upright.
    float glyph;
  };
  const Case cases[] = {
      // The fallback rule: (f, g) = (0.1, -0.995); steep, so the glyphs stand up.
      {{-0.1f, -0.995f}, false, std::atan2(-0.995f, -0.1f) + kPi, -kPi / 2.0f},
      // Right and up: (f, g) = (0.6, 0.8), about 306.9 degrees; the glyphs stay.
      {{0.6f, -0.8f}, false, std::atan2(0.8f, -0.6f) + kPi, 0.0f},
      // Left and a little down: (f, g) = (0.5, 0.5).
      {{-0.5f, 0.5f}, false, std::atan2(0.5f, -0.5f) + kPi, 0.0f},
      // Right-to-left text never turns its glyphs.
      {{-0.1f, -0.995f}, true, std::atan2(-0.995f, -0.1f) + kPi, 0.0f},
      // Straight right: g is -0, so the turn is 0, not a full circle.
      {{1.0f, 0.0f}, false, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    const float label = historyLabelAngle(c.direction);
    EXPECT_NEAR(label, c.label, 1e-5f) << c.direction.x << ", " << c.direction.y;
    // The glyph angle is worked out from the label angle just returned, not from the direction, so
    // a wrong label angle can fail both checks.
    EXPECT_NEAR(historyGlyphAngle(label, c.rightToLeft), c.glyph, 1e-6f) << c.direction.x << ", " << c.direction.y;
  }
  // Plain numbers back up the table, whose expected values use the same atan2 form: 1.4706 is
  // about 84.3 degrees and 5.3559 about 306.9. The tolerance is wider because they are rounded.
  EXPECT_NEAR(historyLabelAngle({-0.1f, -0.995f}), 1.4706f, 1e-3f);
  EXPECT_NEAR(historyLabelAngle({0.6f, -0.8f}), 5.3559f, 1e-3f);
}

class HistoryQuadsTest : public OverlayTest {};

TEST_F(HistoryQuadsTest, StartMakesThreeFullVideoQuads) {
  storyEntity(kCmpTransform);
  engine.setupHistoryOverlay();
  World& world = engine.storyWorld();
  // The quads are expected in entities 2, 3 and 4, in the order of the table below, with the
  // high-water mark at 5. Another entity made before the setup call would shift them.
  const uint64_t first = 2;
  struct Quad {
    uint64_t mask;
    const char* technique;
  };
  const Quad quads[] = {
      {kCmpTexturedQuad | kCmpTransform | kCmpOverlayHistory, "history_fade"},
      {kCmpTexturedQuad | kCmpTransform | kCmpPulse | kCmpOverlayHistory, "scrub_curve_animate"},
      {kCmpTexturedQuad | kCmpTransform | kCmpGuiOverlay | kCmpHistoryBlend, "history_blend"},
  };
  for (uint64_t i = 0; i < 3; ++i) {
    const uint64_t index = first + i;
    EXPECT_EQ(world.states[index], 0x1003u);
    EXPECT_EQ(world.masks[index], quads[i].mask);
    EXPECT_EQ(world.drawIds[index], bm::hashId(quads[i].technique));
    EXPECT_NE(world.drawBuffers[index], nullptr);
    // A quad spans -1 to 1 on each axis, so centre 640 with scale 640 covers 0 to 1280, and centre
    // 360 with scale 360 covers 0 to 720.
    EXPECT_FLOAT_EQ(world.positions[index].x, 640.0f);
    EXPECT_FLOAT_EQ(world.positions[index].y, 360.0f);
    EXPECT_FLOAT_EQ(world.scales[index].x, 640.0f);
    EXPECT_FLOAT_EQ(world.scales[index].y, 360.0f);
  }
  // Of the three masks only the middle one holds kCmpPulse. The pulse is asserted because the next
  // lines dereference it.
  ASSERT_TRUE(world.pulses[first + 1]);
  EXPECT_FLOAT_EQ(world.pulses[first + 1]->m_period, 4.5f);
  EXPECT_FLOAT_EQ(world.pulses[first + 1]->m_alpha, 0.6f);
  EXPECT_EQ(world.textureBindings[first + 1].textures[0], target("scrub_curves"));
  // The texture slot is part of the check: the blend quad has the history target in slot 0 and the
  // curves in slot 1, while the pulsing quad has the curves in slot 0.
  EXPECT_EQ(world.textureBindings[first + 2].textures[0], target("overlay_history"));
  EXPECT_EQ(world.textureBindings[first + 2].textures[1], target("scrub_curves"));
  EXPECT_EQ(world.highWater(), first + 3);
}

// No entity carries kCmpScrubbing in either half. Without a swipe parent the rebuild settles the
// matter and drops its flag; with one it leaves the flag up, so a later frame tries again.
TEST_F(HistoryQuadsTest, WithoutAScrubbingLayerTheRebuildForcesTheInterfaceUnlessASwipeParentExists) {
  NodeConstants& constants = engine.storyWorld().nodeConstants;
  engine.setFlags(kEngineHistoryOverlayDirty);
  engine.rebuildHistoryOverlay();
  EXPECT_TRUE(constants.m_forceScrubGui);
  EXPECT_FLOAT_EQ(constants.m_scrubProgressForFadeOut, 1.0f);
  EXPECT_FALSE(engine.hasFlags(kEngineHistoryOverlayDirty));

  // The name is a reference, so this resets the world's own constants. Otherwise the forced
  // interface of the first half could still be there when the second half checks for it.
  constants = NodeConstants {};
  storyEntity(kCmpSwipeParent);
  // Cleared beforehand so that the last check shows this rebuild did not ask for new curves.
  engine.clearFlags(kEngineScrubCurvesDirty);
  engine.setFlags(kEngineHistoryOverlayDirty);
  engine.rebuildHistoryOverlay();
  EXPECT_FALSE(constants.m_forceScrubGui);
  EXPECT_FLOAT_EQ(constants.m_scrubProgressForFadeOut, 0.5f);
  EXPECT_TRUE(engine.hasFlags(kEngineHistoryOverlayDirty)) << "nothing to rebuild yet";
  EXPECT_FALSE(engine.hasFlags(kEngineScrubCurvesDirty));
}

// The curves of a scrubbing node with a label font: each curve entity sits
// under a parent of its own, beside its labels.
class HistoryRebuildTest : public fv::test::ChoiceBuildTest {
 protected:
  // The base may leave no engine, in which case nothing is prepared here. Otherwise the base's
  // engine is replaced, and the worlds must be initialised before the first entity is created.
  void SetUp() override {
    ChoiceBuildTest::SetUp();
    if (!m_engine) return;
    m_engine = std::make_unique<OverlayEngine>();
    m_engine->setVideoSizeForTests(1280.0f, 720.0f);
    // Each glyph takes an entity of its own, so long labels count against these 64. "Turn the
    // lamp" needs 18: the scrubbing entity, parent, curve, label, indicator and 13 glyphs.
    m_engine->storyWorld().init(64);
    m_engine->particleWorld().init(1024);
    const uint64_t scrubbing = world().createEntity();
    world().masks[scrubbing] = kCmpScrubbing;
    // The rebuild gives the indicator this layer, which a later test checks.
    world().layers[scrubbing] = 2;
  }
  // The world owns the curves, so it is reset before the buffers the curves share are released.
  // The base, which set up first, is torn down last.
  void TearDown() override {
    if (m_engine) m_engine->storyWorld().reset();
    ScrubCurve::releaseSharedBuffers();
    ChoiceBuildTest::TearDown();
  }

  // A curve from (100, 100) to end A at (400, 100) (direction (1, 0)) and,
  // two-ended, end B at (100, 400) (direction (0, 1)).
  uint64_t addCurve(bool twoEnded, const std::vector<std::string>& labels) {
    // The labels become siblings of the curve, not its children, so the lookups below go through
    // the curve's parent.
    const uint64_t parent = world().createEntity();
    world().masks[parent] = kCmpTransform;
    const uint64_t entity = world().createEntity();
    world().masks[entity] = kCmpScrubCurve | kCmpTransform;
    world().parents[entity] = parent;
    world().ids[entity] = 45;
    ScrubCurve* curve = ScrubCurve::create(ScrubCurveDesc {});
    curve->startPosition = {100.0f, 100.0f};
    curve->anchorA = {400.0f, 100.0f};
    curve->directionA = {1.0f, 0.0f};
    curve->anchorB = {100.0f, 400.0f};
    curve->directionB = {0.0f, 1.0f};
    // End B is filled in for both kinds of curve, so this flag alone tells the rebuild whether
    // there is a second end.
    curve->twoRanges = twoEnded;
    // The middle point rises to y = 50, above both ends, so bounds taken from the end points alone
    // would miss it.
    curve->path = {{100.0f, 100.0f, 0.0f}, {250.0f, 50.0f, 0.0f}, {400.0f, 100.0f, 0.0f}};
    // The world's slot takes ownership and gives the curve back through the destroy function that
    // matches create. Resetting the slot or the world ends the curve.
    world().scrubCurves[entity] = Owned<ScrubCurve>(curve, &ScrubCurve::destroy);
    for (const std::string& text : labels) addLabel(parent, text);
    return entity;
  }
  uint64_t addLabel(uint64_t parent, const std::string& text) {
    const uint64_t label = world().createEntity();
    world().masks[label] = kCmpText | kCmpTransform;
    world().parents[label] = parent;
    world().texts[label] = EditableText::create();
    world().texts[label]->text = text;
    return label;
  }
  std::vector<uint64_t> children(uint64_t entity) { return World::getChildren(world(), entity); }
  // The list is a snapshot. A rebuild can move a label to another curve's parent, so a test that
  // follows one label takes its index before rebuilding.
  std::vector<uint64_t> labelsOf(uint64_t curve) {
    std::vector<uint64_t> labels;
    for (const uint64_t child : children(world().parents[curve])) {
      if ((world().masks[child] & kCmpText) != 0) labels.push_back(child);
    }
    return labels;
  }
  // Returns 0 when the parent has no indicator, so callers compare with 0 before using the index.
  uint64_t indicatorOf(uint64_t curve) {
    for (const uint64_t child : children(world().parents[curve])) {
      if ((world().masks[child] & kCmpScrubIndicator) != 0) return child;
    }
    return 0;
  }
  // The curve flag is cleared first, so finding it set afterwards means that this rebuild raised
  // it.
  void rebuild() {
    m_engine->setFlags(kEngineHistoryOverlayDirty);
    m_engine->clearFlags(kEngineScrubCurvesDirty);
    m_engine->rebuildHistoryOverlay();
  }
  bool dirty() { return m_engine->hasFlags(kEngineHistoryOverlayDirty); }
};

TEST_F(HistoryRebuildTest, ASingleEndedCurveHandsItsFirstLabelToTheOtherCurveAndTheNextRebuildLabelsBoth) {
  const uint64_t first = addCurve(false, {"Left", "Right"});
  const uint64_t second = addCurve(false, {});
  // Taken before the rebuild, because afterwards the first curve lists only the label it kept.
  const uint64_t handed = labelsOf(first).at(0);

  rebuild();
  EXPECT_EQ(world().parents[handed], world().parents[second]);
  EXPECT_EQ(labelsOf(first).size(), 1u);
  EXPECT_TRUE(dirty()) << "the next frame rebuilds with the new parents";
  EXPECT_TRUE(m_engine->hasFlags(kEngineScrubCurvesDirty));

  // The first pass only moved the label and left both flags up. The second finds one label on each
  // curve, so it has nothing to hand over and can build them.
  m_engine->clearFlags(kEngineHistoryOverlayDirty | kEngineScrubCurvesDirty);
  m_engine->setFlags(kEngineHistoryOverlayDirty);
  m_engine->rebuildHistoryOverlay();
  EXPECT_FALSE(dirty());
  EXPECT_TRUE(m_engine->hasFlags(kEngineScrubCurvesDirty));
  for (const uint64_t curve : {first, second}) {
    const uint64_t label = labelsOf(curve).at(0);
    EXPECT_EQ(world().masks[label] & (kCmpInstanced | kCmpOverlayHistory), kCmpInstanced | kCmpOverlayHistory);
    EXPECT_EQ(world().drawIds[label], bm::hashId("swipe_char"));
    // One glyph entity per byte, 4 for "Left" and 5 for "Right". This holds for plain ASCII text;
    // a right-to-left text can have fewer glyphs than bytes.
    EXPECT_EQ(children(label).size(), world().texts[label]->text.size());
    EXPECT_EQ(world().instancedDrawCalls[label].instanceCount, children(label).size());
    // The instanced draw reads a run of consecutive entities from this index, so the label's first
    // child has to be the start of that run.
    EXPECT_EQ(world().instancedDrawCalls[label].firstInstanceEntity, children(label).at(0));
    EXPECT_FLOAT_EQ(world().scales[label].x, 0.5f);
  }
  EXPECT_FLOAT_EQ(world().nodeConstants.m_delay, 0.0f);
}

// With no curve to take the surplus, asking for another pass would repeat on every frame. The flag
// must therefore drop although two labels remain without glyphs.
TEST_F(HistoryRebuildTest, LabelsLeftOverWhenNoOtherCurveTakesThemStayAndTheRebuildEnds) {
  const uint64_t curve = addCurve(false, {"One", "Two", "Three"});
  const std::vector<uint64_t> labels = labelsOf(curve);
  rebuild();
  EXPECT_FALSE(dirty());
  EXPECT_EQ(labelsOf(curve), labels);
  // Labels are given away from the front, so the one the curve keeps is the last of the three.
  EXPECT_FALSE(children(labels[2]).empty()) << "the label the curve keeps is built";
  EXPECT_TRUE(children(labels[0]).empty());
}

TEST_F(HistoryRebuildTest, ARepeatedRebuildReusesTheIndicatorAndGlyphsAndReplacesTheEmitters) {
  const uint64_t curve = addCurve(false, {"Mark"});
  rebuild();
  EXPECT_FALSE(dirty());
  const uint64_t indicator = indicatorOf(curve);
  ASSERT_NE(indicator, 0u);
  // The indicator stands at the curve's start, x = 100, while the emitter checked below stands at
  // end A, x = 400.
  EXPECT_FLOAT_EQ(world().positions[indicator].x, 100.0f);
  EXPECT_EQ(world().layers[indicator], 2u);
  EXPECT_EQ(world().drawIds[indicator], bm::hashId("scrub_indicator"));
  const uint64_t label = labelsOf(curve).at(0);
  const std::vector<uint64_t> glyphs = children(label);
  ASSERT_EQ(glyphs.size(), 4u);
  EXPECT_NE(world().masks[curve] & kCmpHistoryEmitter, 0u);
  ASSERT_TRUE(world().particleEmitters[curve]);
  EXPECT_EQ(world().particleEmitters[curve]->pipelineId, bm::hashId("generic_particle_masked"));
  EXPECT_FLOAT_EQ(world().particleEmitters[curve]->m_pos.x, 400.0f);
  // These bounds come from the path: its middle point gives the smallest y, 50, and its last point
  // the largest x, 400.
  EXPECT_FLOAT_EQ(world().localBounds[world().parents[curve]].min.y, 50.0f);
  EXPECT_FLOAT_EQ(world().localBounds[world().parents[curve]].max.x, 400.0f);
  const uint64_t highWater = world().highWater();

  rebuild();
  EXPECT_FALSE(dirty());
  EXPECT_EQ(indicatorOf(curve), indicator);
  EXPECT_EQ(children(label), glyphs);
  // The same indices with an unmoved high-water mark show that the second pass filled the existing
  // entities instead of adding new ones.
  EXPECT_EQ(world().highWater(), highWater);
  ASSERT_TRUE(world().particleEmitters[curve]);
  for (size_t j = 0; j < glyphs.size(); ++j) {
    // A glyph carries a transform and nothing more, because the label's instanced draw call is
    // what puts it on the picture.
    EXPECT_EQ(world().masks[glyphs[j]], kCmpTransform);
    EXPECT_EQ(world().texts[glyphs[j]]->text, std::string(1, "Mark"[j]));
    EXPECT_FLOAT_EQ(world().drawCallData[glyphs[j]].values[24], 1.0f);
    // This value tells a drawn glyph from an undrawn one: letters have 0.9, and the word-space
    // test skips glyphs at 0 or below.
    EXPECT_FLOAT_EQ(world().drawCallData[glyphs[j]].values[27], 0.9f);
  }
  EXPECT_FLOAT_EQ(world().positions[glyphs[0]].x, 0.0f);
  EXPECT_GT(world().positions[glyphs[1]].x, 0.0f) << "the glyphs run along the label";
}

TEST_F(HistoryRebuildTest, ATwoEndedCurveWithOneLabelGetsNoGlyphsButBothEndEmitters) {
  const uint64_t curve = addCurve(true, {"Alone"});
  rebuild();
  EXPECT_FALSE(dirty());
  EXPECT_TRUE(children(labelsOf(curve).at(0)).empty());
  ASSERT_TRUE(world().particleEmitters[curve]);
  uint64_t secondEnd = 0;
  for (const uint64_t child : children(world().parents[curve])) {
    // Both bits are required together, and the curve is excluded because it carries
    // kCmpHistoryEmitter itself for end A. What remains is the separate entity that holds the
    // emitter of end B.
    if ((world().masks[child] & (kCmpHistoryEmitter | kCmpOverlayHistory)) == (kCmpHistoryEmitter | kCmpOverlayHistory) &&
        child != curve)
      secondEnd = child;
  }
  ASSERT_NE(secondEnd, 0u);
  EXPECT_NE(world().states[secondEnd] & kEntityHidden, 0u);
  ASSERT_TRUE(world().particleEmitters[secondEnd]);
  EXPECT_FLOAT_EQ(world().particleEmitters[secondEnd]->m_pos.y, 400.0f);
  rebuild();
  // A second pass that made its own indicator or second end would leave more than four children
  // here.
  EXPECT_EQ(children(world().parents[curve]).size(), 4u) << "curve, label, indicator and second end, reused";
}

TEST_F(HistoryRebuildTest, ArabicLabelsAreFullSizeWithUprightGlyphs) {
  ASSERT_TRUE(m_texts->init());  // the languages a player may pick
  m_texts->setTextLanguage(bm::kRightToLeftLanguage);
  // Asserted because a refused language change would leave the label at half size with turned
  // glyphs, and the checks below would fail for an unrelated reason.
  ASSERT_EQ(m_texts->getTextLanguage(), bm::kRightToLeftLanguage);
  const uint64_t curve = addCurve(false, {"Up"});
  // End A points steeply up: other languages would stand the glyphs up.
  world().scrubCurves[curve]->directionA = {-0.1f, -0.995f};
  rebuild();
  const uint64_t label = labelsOf(curve).at(0);
  EXPECT_FLOAT_EQ(world().scales[label].x, 1.0f);
  for (const uint64_t glyph : children(label)) {
    // z = 0 and w = 1 is no rotation at all. A quarter turn back, as other languages get for this
    // direction, would give about z = -0.707 and w = 0.707.
    EXPECT_FLOAT_EQ(world().rotations[glyph].z, 0.0f);
    EXPECT_FLOAT_EQ(world().rotations[glyph].w, 1.0f);
  }
}

TEST_F(HistoryRebuildTest, AOneGlyphLabelStartingWithASpaceReadsOnlyItsOwnQuad) {
  const uint64_t curve = addCurve(false, {" "});
  rebuild();
  EXPECT_FALSE(dirty());
  const uint64_t label = labelsOf(curve).at(0);
  const std::vector<uint64_t> glyphs = children(label);
  // A lone space has no neighbour whose quad it could borrow. The font may give it one quad or
  // none, and both are accepted.
  ASSERT_LE(glyphs.size(), 1u);
  if (!glyphs.empty()) {
    EXPECT_EQ(world().texts[glyphs[0]]->text, " ");
  }
}

// A space borrows its neighbour's quad for room between the words: drawn, it
// would show that letter twice ("Turnn theelamp").
TEST_F(HistoryRebuildTest, ASpaceLeavesRoomBetweenTheWordsWithoutDrawingItsNeighbourAgain) {
  const uint64_t curve = addCurve(false, {"Turn the lamp"});
  rebuild();
  const std::vector<uint64_t> glyphs = children(labelsOf(curve).at(0));
  // Eleven letters and two spaces: a space keeps its glyph entity even though it is not drawn.
  ASSERT_EQ(glyphs.size(), 13u);
  std::string drawn;
  const CmpDrawCallData* previous = nullptr;
  for (const uint64_t glyph : glyphs) {
    const CmpDrawCallData& data = world().drawCallData[glyph];
    if (data.values[27] <= 0.0f) continue;
    drawn += world().texts[glyph]->text;
    if (previous != nullptr) {
      // No letter follows itself in "Turnthelamp", so two drawn glyphs in a row with the same
      // atlas corner mean one letter was drawn twice.
      EXPECT_FALSE(data.values[20] == previous->values[20] && data.values[21] == previous->values[21])
          << "after '" << drawn << "' the atlas rectangle of the letter before is drawn again";
    }
    previous = &data;
  }
  EXPECT_EQ(drawn, "Turnthelamp");
  // The word gap: from 'n' to 't' two steps, from 'r' to 'n' one.
  const float letterStep = world().positions[glyphs[3]].x - world().positions[glyphs[2]].x;
  // The space counts as an index: 'n' is glyph 3, the space 4 and 't' 5. A lost space would leave
  // about one step between the letters, and 1.5 allows for their different widths.
  EXPECT_GT(world().positions[glyphs[5]].x - world().positions[glyphs[3]].x, 1.5f * letterStep);
}

// Letters along a label stand as the font sets them: each one advanced by its
// own glyph advance (with the font's kerning), so a narrow "l" sits as close
// to its neighbours as in any other text, whichever end the label is read from.
TEST_F(HistoryRebuildTest, LettersStandAsFarApartAsTheFontAdvancesThem) {
  struct Case {
    const char* text;
    bool switched;
  };
  const Case cases[] = {{"Pull", false}, {"Pull", true}, {"Moor", false}, {"Turn the lamp", false}, {"AVA", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.switched ? ", switched" : ""));
    // Written on each turn of the loop and before the rebuild that reads it, so a switched case
    // does not carry over into the next one.
    world().nodeConstants.m_switchAnchorPosition0 = c.switched;
    const uint64_t curve = addCurve(false, {c.text});
    rebuild();
    const std::vector<uint64_t> glyphs = children(labelsOf(curve).at(0));

    bm::TextLayout layout;
    layout.font = m_cache->findReadyFont(bm::hashId("label_font")).payload();
    layout.verticalAlignment = 3;
    std::vector<bm::GlyphQuad> quads;
    bm::layoutGlyphs(layout, c.text, quads);
    // The loop below indexes both lists with the same counter, so their sizes must agree first.
    ASSERT_EQ(glyphs.size(), quads.size());
    const auto centre = [&quads](size_t index) {
      bm::TextPoint first, opposite;
      quads[index].getRect(first, opposite);
      return 0.5f * (first.x + opposite.x);
    };
    const size_t n = quads.size();
    for (size_t j = 0; j < n; ++j) {
      // Glyph j holds character j, or counted from the end when switched.
      const size_t source = c.switched ? n - 1 - j : j;
      // Positions are measured from the centre of the glyph the label starts with. For "Pull"
      // switched, glyph 0 holds the last 'l' at x = 0 and glyph 3 holds 'P' at centre(0) -
      // centre(3), which is negative.
      const size_t start = c.switched ? n - 1 : 0;
      EXPECT_EQ(world().texts[glyphs[j]]->text, std::string(1, c.text[source]));
      EXPECT_NEAR(world().positions[glyphs[j]].x, centre(source) - centre(start), 0.01f)
          << "'" << c.text[source] << "'";
    }
    // The next case starts with the scrubbing entity alone, as SetUp leaves it, so the curve of
    // this case is not rebuilt along with the next one.
    world().reset();
    world().init(64);
    const uint64_t scrubbing = world().createEntity();
    world().masks[scrubbing] = kCmpScrubbing;
    world().layers[scrubbing] = 2;
  }
}

// "clearGui" switches the drag targets and their children off; a text
// change then asks for the labels again.
class HistoryRebuildAfterClearGuiTest : public HistoryRebuildTest {
 protected:
  // The mark goes on the parent, since hiding reaches its children from there: the curve, its
  // labels and its indicator go off together.
  void clearGuiOf(const std::vector<uint64_t>& curves) {
    for (const uint64_t curve : curves) world().masks[world().parents[curve]] |= kCmpDrag;
    m_engine->hideGui();
  }
  // Only the strings change and no flag is raised, so the glyphs stay as they were until the test
  // calls rebuild().
  void setLabelTexts(uint64_t curve, const std::string& text) {
    for (const uint64_t label : labelsOf(curve)) world().texts[label]->text = text;
  }
};

TEST_F(HistoryRebuildAfterClearGuiTest, CurvesAndLabelsSwitchedOffAreLeftAsTheyAre) {
  const uint64_t curve = addCurve(true, {"Left", "Right"});
  rebuild();
  const std::vector<uint64_t> labels = labelsOf(curve);
  ASSERT_EQ(labels.size(), 2u);
  const std::vector<uint64_t> glyphs = children(labels[0]);
  ASSERT_FALSE(glyphs.empty());
  // Kept only to compare addresses after the rebuild; a curve built anew would live in another
  // object.
  ScrubCurve* object = world().scrubCurves[curve].get();

  clearGuiOf({curve});
  // The new text would need 11 glyphs where "Left" and "Right" had 4 and 5, so an unchanged glyph
  // list proves the label was passed over.
  setLabelTexts(curve, "Much longer");
  rebuild();
  EXPECT_FALSE(dirty());
  ASSERT_TRUE(world().isAllocated(curve));
  EXPECT_EQ(world().scrubCurves[curve].get(), object) << "a switched-off curve is neither rebuilt nor swept";
  EXPECT_EQ(children(labels[0]), glyphs);
}

TEST_F(HistoryRebuildAfterClearGuiTest, ALiveLabelThatSweepsLeavesTheSwitchedOffCurvesUnread) {
  const uint64_t live = addCurve(false, {"Mark"});
  const uint64_t cleared = addCurve(true, {"Left", "Right"});
  rebuild();
  clearGuiOf({cleared});
  // The live label's glyph count changes, so its build sweeps the inactive
  // entities: the cleared curve and its labels among them.
  setLabelTexts(live, "Marker");
  setLabelTexts(cleared, "Much longer");
  rebuild();
  EXPECT_FALSE(dirty());
  const uint64_t label = labelsOf(live).at(0);
  // "Mark" had four glyphs and "Marker" needs six, so the old run of entities cannot be reused as
  // it is.
  EXPECT_EQ(children(label).size(), 6u);
  EXPECT_EQ(world().instancedDrawCalls[label].instanceCount, 6u);
  // Here the switched-off curve is freed, while in the test before it survived, because there no
  // live label changed its glyph count and started a sweep.
  EXPECT_FALSE(world().isAllocated(cleared));
}

}  // namespace
}  // namespace fv::testing
