/*
 * A table first drives the fade of a single choice, one call per row, with no engine involved. The
 * fixture then sets up an engine, a script manager and layer styles with easy midpoints, and the
 * remaining tests put entities in the story world and call updateChoices. Results are read back
 * from the choices, the views' parameter blocks, the draw call values and the entity scales. An
 * update of zero seconds applies the current state without moving the clocks, which lets a test
 * set a clock and check the result at exactly that time.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/choice_animation.h"
#include "engine/frame_weave.h"
#include "engine/view_parameters.h"
#include "framework/hash_id.h"
#include "menu_test_support.h"
#include "scripting/lua_manager.h"
#include "story/choice_flags.h"

namespace fv::testing {
namespace {

using namespace vesk;

TEST(ChoiceState, StepsThroughFadeInShownFadeOutAndGone) {
  struct Case {
    const char* name;
    int32_t state;
    bool armed;
    float fadeInStart, fadeInEnd, fadeOutStart, fadeOutEnd;
    float t;
    // A value of -1 means the clip's length is not known, and a fade-out start counted back from
    // its end then stays negative and does not begin.
    float clipDuration;
    float alpha;
    int32_t nextState;
    float nextFadeOutStart, nextFadeOutEnd;
  };
  // A call moves the state on by at most one step and returns the alpha of the state it started
  // in: a wait that is over still gives 0, and a shown choice whose fade-out begins still gives 1.
  // With a 10 s clip, a fade-out from -2 to 0 is rewritten as 8 to 10, so at 8.5 it has begun
  // while at 7 it has not. Half way through, at 9, the alpha is (10 - 9) / (10 - 8) = 0.5.
  const Case cases[] = {
      {"waiting before its start", 0, false, 0.2f, 1.0f, 0, 1, 0.1f, -1, 0.0f, 0, 0, 1},
      {"waiting past its start", 0, false, 0.2f, 1.0f, 0, 1, 0.5f, -1, 0.0f, 1, 0, 1},
      {"fading in, a quarter", 1, false, 0.0f, 1.0f, 0, 1, 0.25f, -1, 0.25f, 1, 0, 1},
      {"fading in over no time jumps to 1", 1, false, 0.5f, 0.5f, 0, 1, 0.3f, -1, 1.0f, 1, 0, 1},
      {"fading in past its end", 1, false, 0.0f, 1.0f, 0, 1, 1.5f, -1, 1.0f, 2, 0, 1},
      {"shown, not armed", 2, false, 0, 1, 1, 2, 100.0f, -1, 1.0f, 2, 1, 2},
      {"shown, armed, past its start", 2, true, 0, 1, 1, 2, 1.5f, -1, 1.0f, 3, 1, 2},
      {"shown, armed, -2 before an unknown clip end", 2, true, 0, 1, -2, 0, 5.0f, -1, 1.0f, 2, -2, 0},
      {"shown, armed, -2 before a 10 s clip, early", 2, true, 0, 1, -2, 0, 7.0f, 10, 1.0f, 2, 8, 10},
      {"shown, armed, -2 before a 10 s clip, late", 2, true, 0, 1, -2, 0, 8.5f, 10, 1.0f, 3, 8, 10},
      {"fading out, half way", 3, true, 0, 1, 8, 10, 9.0f, -1, 0.5f, 3, 8, 10},
      {"fading out over no time is over", 3, true, 0, 1, 1, 1, 1.0f, -1, 0.0f, 3, 1, 1},
      {"fading out past its end", 3, true, 0, 1, 8, 10, 10.5f, -1, 0.0f, 4, 8, 10},
      {"gone", 4, true, 0, 1, 8, 10, 3.0f, -1, 0.0f, 4, 8, 10},
  };
  for (const Case& c : cases) {
    vesk::Choice choice;
    choice.m_state = c.state;
    choice.m_flags = c.armed ? uint64_t {kChoiceFadeOutArmed} : uint64_t {0};
    choice.m_fadeInStart = c.fadeInStart;
    choice.m_fadeInEnd = c.fadeInEnd;
    choice.m_fadeOutStart = c.fadeOutStart;
    choice.m_fadeOutEnd = c.fadeOutEnd;
    // This call must come first, as it changes the state and the fade-out times checked below it.
    EXPECT_FLOAT_EQ(advanceChoiceState(choice, c.t, c.clipDuration), c.alpha) << c.name;
    EXPECT_EQ(choice.m_state, c.nextState) << c.name;
    EXPECT_FLOAT_EQ(choice.m_fadeOutStart, c.nextFadeOutStart) << c.name;
    EXPECT_FLOAT_EQ(choice.m_fadeOutEnd, c.nextFadeOutEnd) << c.name;
  }
}

// Fixture whose layer-2 style and selected-layer style differ in each value set, so that a blend
// between them can be told from either end.
class ChoiceAnimationTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    // The layer-2 choice views with the view list's parameter blocks.
    std::vector<ViewTemplate> templates;
    for (const char* name : kViews)
      templates.push_back({name, 2, std::vector<uint8_t>(kViewParameterBlockBytes, 0)});
    // The blocks start zeroed, so the nonzero values the tests find there were written by an
    // update.
    engine.renderGraph().rebuildViews(templates);
    scripts = createLuaManager();

    EngineConfig& config = engine.engineConfig();
    // Half way between the two styles lie blurriness 3, alpha 0.6, overlay 0.5, 0.6, 0.7 and 0.8,
    // and sample offsets 1.5 and 4, the numbers the click test expects.
    config.choiceLayers = ChoiceLayerStyle::constructDefaults(4);
    ChoiceLayerStyle& from = config.choiceLayers[2];
    from.blurriness = 2.0f;
    from.alpha = 0.2f;
    from.overlayIntensity = {0.0f, 0.2f, 0.4f, 0.6f};
    from.blurSampleOffsets = {1.0f, 3.0f};
    ChoiceLayerStyle& to = config.targetSelectedLayer;
    to.blurriness = 4.0f;
    to.alpha = 1.0f;
    to.overlayIntensity = {1.0f, 1.0f, 1.0f, 1.0f};
    to.blurSampleOffsets = {2.0f, 5.0f};
  }
  void TearDown() override {
    // Taken down in the reverse order of SetUp, before the base fixture goes.
    destroyLuaManager();
    MenuTest::TearDown();
  }
  std::vector<const char*> extraViews() const override { return {std::begin(kViews), std::end(kViews)}; }
  // The slot counts floats, not bytes, and must lie inside the block, as it is not checked here. A
  // missing view gives -1, which none of the tests expects, so it shows up as a failed comparison.
  float parameter(const char* name, size_t slot) {
    const View* view = engine.renderGraph().findView(bm::hashId(name), 2);
    float value = -1.0f;
    if (view != nullptr) std::memcpy(&value, view->parameterBlock.data() + slot * sizeof(float), sizeof(float));
    return value;
  }
  // Adds a choice already fully shown (state 2) and returns its entity index, the key to its
  // clock, state bits and choice in the world. The world owns the choice after the move, so tests
  // change it through world.choices.
  uint64_t owner(uint64_t flags) {
    World& world = engine.storyWorld();
    const uint64_t index = storyEntity(kCmpChoice | kCmpText | kCmpAreaRegion | kCmpTransform);
    auto choice = makeOwned<vesk::Choice>();
    choice->m_flags = flags;
    choice->m_state = 2;
    choice->m_fadeInEnd = 0.5f;
    choice->m_fadeOutEnd = 10.0f;
    world.choices[index] = std::move(choice);
    return index;
  }

  static constexpr const char* kViews[] = {"choice_combine_upsample", "choice_downsample_blur",
                                           "downsample_blur_eighth_vertical", "choice_layer"};
  LuaManager* scripts = nullptr;
};

TEST_F(ChoiceAnimationTest, ClickedChoiceBlendsTheLayerTwoViewsHalfWayAtHalfASecond) {
  const uint64_t clicked = owner(kChoiceSelectable | kChoiceActivated);
  // The clock starts at 0.25 and the update adds 0.25, which brings it to the half second where
  // the blend is at 0.5.
  engine.storyWorld().times[clicked] = 0.25f;
  scripts->setSelectedChoice(0);
  engine.updateChoices(0.25f);

  EXPECT_FLOAT_EQ(engine.storyWorld().choices[clicked]->m_fadeInOutAmount, 0.5f);
  EXPECT_FLOAT_EQ(parameter("choice_combine_upsample", kCombineBlurrinessFloat), 3.0f);
  EXPECT_FLOAT_EQ(parameter("choice_combine_upsample", 17), 0.6f);
  EXPECT_FLOAT_EQ(parameter("choice_combine_upsample", 20), 0.5f);
  EXPECT_FLOAT_EQ(parameter("choice_combine_upsample", 21), 0.6f);
  EXPECT_FLOAT_EQ(parameter("choice_combine_upsample", 22), 0.7f);
  EXPECT_FLOAT_EQ(parameter("choice_combine_upsample", 23), 0.8f);
  for (const char* blur : {"choice_downsample_blur", "downsample_blur_eighth_vertical"}) {
    EXPECT_FLOAT_EQ(parameter(blur, 16), 1.5f) << blur;
    EXPECT_FLOAT_EQ(parameter(blur, 17), 4.0f) << blur;
  }
  // A choice was made: the layer-2 choice views are on.
  EXPECT_TRUE(engine.renderGraph().findView(bm::hashId("choice_layer"), 2)->enabled);
  // Selecting -1 takes the choice back, and an update of no length is enough to switch the views
  // off.
  scripts->setSelectedChoice(-1);
  engine.updateChoices(0.0f);
  EXPECT_FALSE(engine.renderGraph().findView(bm::hashId("choice_layer"), 2)->enabled);
}

TEST_F(ChoiceAnimationTest, OtherChoicesLoseOneAlphaASecondOnceAChoiceIsMade) {
  const uint64_t other = owner(kChoiceSelectable);
  engine.storyWorld().choices[other]->m_fadeInOutAmount = 1.0f;
  scripts->setSelectedChoice(1);
  engine.updateChoices(0.25f);
  EXPECT_FLOAT_EQ(engine.storyWorld().choices[other]->m_fadeInOutAmount, 0.75f);
  // Eight more steps would take off 2.0 where only 0.75 is left, so this also checks that the
  // amount stops at 0.
  for (int i = 0; i < 8; ++i) engine.updateChoices(0.25f);
  EXPECT_FLOAT_EQ(engine.storyWorld().choices[other]->m_fadeInOutAmount, 0.0f);
}

TEST_F(ChoiceAnimationTest, StringsAndCharactersShowTheirChoiceAlphaExceptUnclickedOnLayerTwo) {
  World& world = engine.storyWorld();
  const uint64_t choice = owner(kChoiceSelectable);
  world.times[choice] = 1.0f;
  const uint64_t layerOne = storyEntity(kCmpChoiceString | kCmpHoverScaled);
  world.parents[layerOne] = choice;
  world.layers[layerOne] = 1;
  const uint64_t layerTwo = storyEntity(kCmpChoiceString | kCmpHoverScaled);
  world.parents[layerTwo] = choice;
  world.layers[layerTwo] = 2;
  const uint64_t character = storyEntity(kCmpChoiceChar | kCmpTransform);
  // The character hangs from the string, not from the choice, so its alpha has to be found two
  // parents up.
  world.parents[character] = layerOne;
  world.layers[character] = 1;
  world.choiceChars[character] = {0.5f, 0.25f, 0.5f};
  world.localBounds[layerOne] = {{0.0f, 0.0f}, {100.0f, 20.0f}};
  world.localBounds[character] = {{25.0f, 10.0f}, {50.0f, 20.0f}};

  engine.updateChoices(0.0f);
  EXPECT_FLOAT_EQ(world.choices[choice]->m_fadeInOutAmount, 1.0f);
  EXPECT_FLOAT_EQ(world.drawCallData[layerOne].values[19], 1.0f);
  // The choice itself is at full alpha here; its string stays hidden because it is on layer 2 and
  // the choice was not clicked.
  EXPECT_FLOAT_EQ(world.drawCallData[layerTwo].values[19], 0.0f);
  EXPECT_FLOAT_EQ(world.drawCallData[layerOne].values[20], 0.61f);
  const auto& v = world.drawCallData[character].values;
  EXPECT_FLOAT_EQ(v[24], 0.5f);  // fully in, times the character's alpha factor
  EXPECT_FLOAT_EQ(v[28], 0.25f);
  EXPECT_FLOAT_EQ(v[29], 0.5f);
  EXPECT_FLOAT_EQ(v[30], 0.25f);
  EXPECT_FLOAT_EQ(v[31], engine.engineConfig().choices.maskMinPosition);

  // Half faded: a threshold of 0.5 leaves the character out entirely.
  world.choices[choice]->m_state = 3;
  world.choices[choice]->m_fadeOutStart = 0.0f;
  // The fade-out runs from 0 to 2 and the clock stands at 1, which gives (2 - 1) / 2 = 0.5.
  world.choices[choice]->m_fadeOutEnd = 2.0f;
  world.times[choice] = 1.0f - 0.0f;
  engine.updateChoices(0.0f);
  EXPECT_FLOAT_EQ(world.choices[choice]->m_fadeInOutAmount, 0.5f);
  EXPECT_FLOAT_EQ(world.drawCallData[character].values[24], 0.0f);
  // With easier reading the character's own blur gives way to no blur.
  setEasyReadingEnabled(true);
  engine.updateChoices(0.0f);
  // The setting lives outside the engine, so it is put back at once and does not leak into later
  // tests. The check below still holds, since it reads the value the update already wrote and asks
  // for the easy-reading style explicitly.
  setEasyReadingEnabled(false);
  EXPECT_FLOAT_EQ(world.drawCallData[character].values[25], engine.engineConfig().getChoiceLayerStyle(1, true).charBluriness);
}

TEST_F(ChoiceAnimationTest, HoveredStringsScaleTowardTheHoveredScale) {
  World& world = engine.storyWorld();
  const uint64_t choice = owner(kChoiceSelectable);
  // Half tightened, the string gets 1.0 + 0.5 * (1.2 - 1.0) = 1.1 in x and y, while z stays at 1.
  // The scales come from the style of layer 1, the layer the string is on.
  world.choices[choice]->m_tightenAmount = 0.5f;
  const uint64_t text = storyEntity(kCmpChoiceString | kCmpHoverScaled);
  world.parents[text] = choice;
  world.layers[text] = 1;
  engine.engineConfig().choiceLayers[1].scale = 1.0f;
  engine.engineConfig().choiceLayers[1].hoveredScale = 1.2f;
  engine.updateChoices(0.0f);
  EXPECT_FLOAT_EQ(world.scales[text].x, 1.1f);
  EXPECT_FLOAT_EQ(world.scales[text].y, 1.1f);
  EXPECT_FLOAT_EQ(world.scales[text].z, 1.0f);
}

TEST_F(ChoiceAnimationTest, FrozenChoicesHoldStill) {
  const uint64_t choice = owner(kChoiceSelectable);
  // The bit is added to the state so that the entity's other bits stay set.
  engine.storyWorld().states[choice] |= kEntityFrozen;
  engine.storyWorld().times[choice] = 3.0f;
  engine.updateChoices(1.0f);
  // A running clock would have reached 4 after this one-second update.
  EXPECT_EQ(engine.storyWorld().times[choice], 3.0f);
}

}  // namespace
}  // namespace fv::testing
