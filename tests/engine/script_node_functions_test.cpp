// The story's node functions through the script: the table after
// registration, choices, swipes, prompts, inherited timelines, the commit and
// the special nodes.
#include "engine/script_node_functions.h"

#include <cmath>
#include <set>
#include <functional>
#include <string>

#include "engine/component_mask.h"
#include "engine/engine_state_flags.h"
#include "framework/hash_id.h"
#include "mechanics/scrubbing_mechanic.h"
#include "mechanics/timeline_properties.h"
#include "script_functions_fixture.h"
#include "story/mechanic_descs.h"
#include "support/pointer_event.h"

namespace fv::testing {
namespace {

// Gives the C function bound to a global name, so that two names can be compared by pointer. The
// result is null when the global is not a C function. The pushed value is popped again, which
// keeps the Lua stack level across the many calls.
lua_CFunction globalFunction(const char* name) {
  lua_State* state = getLuaState();
  lua_getglobal(state, name);
  lua_CFunction function = lua_tocfunction(state, -1);
  lua_pop(state, 1);
  return function;
}

// Goes through all the names scriptFunctionNames() gives and compares the bound C functions by
// address. A name that is added, dropped or bound to a different shared function changes the
// distinct count at the end, so that count has to be updated together with the table.
TEST_F(ScriptFunctionsTest, EveryNameIsAFunctionWithTheSharedIdentities) {
  std::set<lua_CFunction> distinct;
  for (const char* name : scriptFunctionNames()) {
    lua_State* state = getLuaState();
    lua_getglobal(state, name);
    // The type check reports the name that is unbound. The set alone would not, since an unbound
    // name only adds a null pointer to it.
    EXPECT_EQ(lua_type(state, -1), LUA_TFUNCTION) << name;
    lua_pop(state, 1);
    distinct.insert(globalFunction(name));
  }
  EXPECT_EQ(globalFunction("clearDepthOfField"), globalFunction("clearDepthMaps"));
  // These names stay bound although they do nothing, so a script that calls one raises no error
  // for a missing global.
  for (const char* name : {"clearChoice", "clearClipQueue", "setGUIConstants", "setDepthMap", "setGlobalPanningSettings",
                           "setCursorStartPos", "setCameraNoiseStrength", "displayText", "clearText",
                           "setRemapScrubGuiPos"})
    EXPECT_EQ(globalFunction(name), &luaDoNothing) << name;
  for (const char* name : {"addtouchguide", "setInteractionMode", "pause"})
    EXPECT_EQ(globalFunction(name), &luaReturnLastArgument) << name;
  // The mechanic set-up names are their own functions.
  for (const char* name : {"loadTimelines", "enableWipeLayer", "disableWipeLayer", "enableWipeInteraction",
                           "disableWipeInteraction", "clearTimelines", "enableDepthOfField", "setScrubbing"})
    EXPECT_NE(globalFunction(name), &luaDoNothing) << name;
  // 68 names: 10 share the no-op, 3 share the returning one, 2 share the
  // depth-of-field clear; the other 53 are their own.
  EXPECT_EQ(distinct.size(), 68u - 9u - 2u - 1u);
}

// Each row gives one choice table with the fades, state and flags it must produce. The values are
// worked out from the keys present, so the rows also fix what a missing key means.
TEST_F(ScriptFunctionsTest, TextChoiceFieldsTable) {
  struct Case {
    const char* table;
    float fadeInStart;
    float fadeInEnd;
    float fadeOutStart;
    float fadeOutEnd;
    int32_t state;
    uint64_t flags;
  };
  // With no fade-out key the start is -1.4 and the end 0. A positive duration of 2 becomes the
  // start, and the end is 2 + 1.4 = 3.4. A duration of 0 takes the start from nodeTimeout, here 8.
  // At -2 both fade-out times are 0 and the 0x600 bits are missing, while -1 keeps them. For the
  // fade-in, zeroAlphaDuration 0.5 is the start, 0.5 + 1 = 1.5 the end, and the state is 0 instead
  // of 1. Only the number 1 counts for selectable (0x8) and animated (0x2): 0x601 + 0xA = 0x60B.
  const Case cases[] = {
      {"{text='a'}", 0.0f, 0.0f, -1.4f, 0.0f, 1, 0x601},
      {"{text='a', fadeOutDuration=2}", 0.0f, 0.0f, 2.0f, 3.4f, 1, 0x601},
      {"{text='a', fadeOutDuration=0, nodeTimeout=8}", 0.0f, 0.0f, 8.0f, 0.0f, 1, 0x601},
      {"{text='a', fadeOutDuration=-2}", 0.0f, 0.0f, 0.0f, 0.0f, 1, 0x1},
      {"{text='a', fadeOutDuration=-1}", 0.0f, 0.0f, -1.0f, 0.0f, 1, 0x601},
      {"{text='a', zeroAlphaDuration=0.5, fadeInDuration=1}", 0.5f, 1.5f, -1.4f, 0.0f, 0, 0x601},
      {"{text='a', selectable=1, animated=1}", 0.0f, 0.0f, -1.4f, 0.0f, 1, 0x60B},
      {"{text='a', selectable=true, animated=2}", 0.0f, 0.0f, -1.4f, 0.0f, 1, 0x601},
  };
  for (const Case& c : cases) {
    // Choices are appended to the pending node, so without this reset the size check below would
    // fail from the second row on.
    pending() = NodeDesc {};
    run(std::string("addTextChoice(0, ") + c.table + ", {})");
    ASSERT_EQ(pending().textChoices.size(), 1u) << c.table;
    const vesk::Choice& choice = pending().textChoices[0].choice;
    EXPECT_FLOAT_EQ(choice.m_fadeInStart, c.fadeInStart) << c.table;
    EXPECT_FLOAT_EQ(choice.m_fadeInEnd, c.fadeInEnd) << c.table;
    EXPECT_FLOAT_EQ(choice.m_fadeOutStart, c.fadeOutStart) << c.table;
    EXPECT_FLOAT_EQ(choice.m_fadeOutEnd, c.fadeOutEnd) << c.table;
    EXPECT_EQ(choice.m_state, c.state) << c.table;
    EXPECT_EQ(choice.m_flags, c.flags) << c.table;
    EXPECT_EQ(choice.m_group, 0) << c.table;
  }
}

// The text id is a hash over the localisation manager's unique name and the truncated index: s01
// and 2.7 give "choice_s01_2". The unique name therefore has to be set before the choice is added.
TEST_F(ScriptFunctionsTest, TextChoiceTakesIndexKeyPositionAndRotation) {
  localization->setUniqueName("s01");
  run("addTextChoice(9, {choiceIndex=2.7, text='go', posX=0.25, posY=0.5, posZ=3, pitch=90}, {})");
  ASSERT_EQ(pending().textChoices.size(), 1u);
  const TextChoiceDesc& desc = pending().textChoices[0];
  EXPECT_EQ(desc.choiceIndex, 2);  // the first argument is not read
  EXPECT_EQ(desc.text, "go");
  EXPECT_EQ(desc.textId, bm::hashId("choice_s01_2"));
  EXPECT_FLOAT_EQ(desc.position.x, 0.25f);
  EXPECT_FLOAT_EQ(desc.position.y, 0.5f);
  EXPECT_FLOAT_EQ(desc.position.z, 3.0f);
  // A pitch of 90 degrees is a turn about x. The quaternion uses the half angle, so x is sin 45
  // and w is cos 45, both 0.7071.
  EXPECT_NEAR(desc.rotation.x, 0.7071f, 1e-4f);
  EXPECT_NEAR(desc.rotation.y, 0.0f, 1e-6f);
  EXPECT_NEAR(desc.rotation.z, 0.0f, 1e-6f);
  EXPECT_NEAR(desc.rotation.w, 0.7071f, 1e-4f);
  EXPECT_FALSE(desc.hasAlignment);
  EXPECT_FLOAT_EQ(desc.wrapWidth, 0.0f);
}

// Calls choiceRotation directly, with pitch, yaw and roll in degrees. No turn is the identity, yaw
// alone lands in y, and a mix of all three must still have length 1, which is checked through the
// sum of the squares.
TEST_F(ScriptFunctionsTest, RotationIsNormalisedForEveryAngle) {
  const bm::Quat none = choiceRotation(0.0f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(none.w, 1.0f);
  const bm::Quat yaw = choiceRotation(0.0f, 90.0f, 0.0f);
  EXPECT_NEAR(yaw.y, 0.7071f, 1e-4f);
  const bm::Quat mixed = choiceRotation(30.0f, -45.0f, 170.0f);
  EXPECT_NEAR(mixed.x * mixed.x + mixed.y * mixed.y + mixed.z * mixed.z + mixed.w * mixed.w, 1.0f, 1e-5f);
}

// A missing text and an empty one both lead to an area choice. Its four points come from x1, y1 up
// to x4, y4, and a corner key that is absent reads as 0, as y2 does here.
TEST_F(ScriptFunctionsTest, EmptyTextMakesAnAreaChoiceWithFourCorners) {
  run("addTextChoice(0, {choiceIndex=3, x1=0.1, y1=0.2, x2=0.3, y3=0.4, visible=true, selectable=1}, {})");
  run("addTextChoice(0, {text='', visible=1, showPulse=true, animated=1}, {})");
  run("addTextChoice(0, {showPulse=1}, {})");
  ASSERT_EQ(pending().areaChoices.size(), 3u);
  EXPECT_TRUE(pending().textChoices.empty());
  const AreaChoiceDesc& first = pending().areaChoices[0];
  EXPECT_EQ(first.choiceIndex, 3);
  ASSERT_EQ(first.points.size(), 4u);
  EXPECT_FLOAT_EQ(first.points[0].x, 0.1f);
  EXPECT_FLOAT_EQ(first.points[0].y, 0.2f);
  EXPECT_FLOAT_EQ(first.points[1].x, 0.3f);
  EXPECT_FLOAT_EQ(first.points[1].y, 0.0f);
  EXPECT_FLOAT_EQ(first.points[2].y, 0.4f);
  EXPECT_EQ(first.flags, 0x8u);  // a boolean "visible" is not the number the key wants
  // The keys want different kinds: visible and animated count as the number 1, showPulse as a
  // boolean. That is why showPulse=1 in the third call sets no bit.
  EXPECT_EQ(pending().areaChoices[1].flags, 0x100u | 0x80u | 0x2u);
  EXPECT_EQ(pending().areaChoices[2].flags, 0u);
}

// These texts are caught before a choice is made. Settings leaves the pending node as it was,
// while the other two replace the menu list: after the second one main_menu.json is gone and only
// the pause files remain.
TEST_F(ScriptFunctionsTest, SpecialTextsSetMenusInsteadOfChoices) {
  run("addTextChoice(0, {text='Settings'}, {})");
  EXPECT_TRUE(pending().menuFiles.empty());
  // Without a saved game the new-game text opens the plain main menu.
  ASSERT_FALSE(engine->hasSavedGame());
  run("addTextChoice(0, {text='New Game'}, {})");
  EXPECT_EQ(pending().menuFiles, std::vector<uint32_t> {bm::hashId("main_menu.json")});
  run("addTextChoice(0, {text='Back To Main Menu'}, {})");
  std::vector<uint32_t> pauseFiles;
  engine->getPauseMenuFiles(pauseFiles);
  // Without this check, two empty lists would also pass the comparison below.
  EXPECT_FALSE(pauseFiles.empty());
  EXPECT_EQ(pending().menuFiles, pauseFiles);
  EXPECT_TRUE(pending().textChoices.empty());
  EXPECT_TRUE(pending().areaChoices.empty());
}

// Speed and distance are divided by 1080, so 540 gives 0.5 and 108 gives 0.1. The sign of dirY is
// turned round. The keys left out of the first call show the defaults, such as a fade-in of 1 and
// visible being true.
TEST_F(ScriptFunctionsTest, SwipeReadsItsNumbersScaledAndTheDirectionFlipped) {
  run("addSwipe({text='up', posX=0.5, posY=0.25, dirY=1, speed=540, dist=108, time=3})");
  run("addSwipe({dirX=0, dirY=0, fadeIn=0.5, visible=false, extra='x'})");
  run("addSwipe({dirX=3, dirY=4, visible=1})");
  ASSERT_EQ(pending().swipes.size(), 3u);
  const SwipeEntry& first = pending().swipes[0];
  EXPECT_EQ(first.text, "up");
  EXPECT_FLOAT_EQ(first.pos.x, 0.5f);
  EXPECT_FLOAT_EQ(first.pos.y, 0.25f);
  EXPECT_FLOAT_EQ(first.dir.x, 0.0f);
  EXPECT_FLOAT_EQ(first.dir.y, -1.0f);
  EXPECT_FLOAT_EQ(first.minSpeed, 0.5f);
  EXPECT_FLOAT_EQ(first.minDist, 0.1f);
  EXPECT_FLOAT_EQ(first.duration, 3.0f);
  EXPECT_FLOAT_EQ(first.fadeInDuration, 1.0f);
  EXPECT_TRUE(first.visible);
  EXPECT_FALSE(first.isDrag);
  EXPECT_EQ(first.timelineOwner, -2);
  EXPECT_EQ(first.timelineProperty, -1);
  EXPECT_EQ(first.kind, "swipe");
  // A direction of (0, 0) has no heading, so it falls back to (1, 0).
  EXPECT_FLOAT_EQ(pending().swipes[1].dir.x, 1.0f);
  EXPECT_FLOAT_EQ(pending().swipes[1].dir.y, 0.0f);
  EXPECT_FLOAT_EQ(pending().swipes[1].fadeInDuration, 0.5f);
  EXPECT_FALSE(pending().swipes[1].visible);
  // Not normalised; a number is not the boolean "visible" wants.
  EXPECT_FLOAT_EQ(pending().swipes[2].dir.x, 3.0f);
  EXPECT_FLOAT_EQ(pending().swipes[2].dir.y, -4.0f);
  EXPECT_TRUE(pending().swipes[2].visible);
}

// An active prompt writes the timeout: timeOutDuration when timeOut is 2, otherwise -1. Action 1
// gives the exit icon, action 2 the hand, and any unknown action such as 5 removes the icon.
// Action 2 keeps an exit icon already there only when the timeout written is above 0, so a
// duration of 10 keeps it and 0 does not. With active 0 or missing, nothing changes.
TEST_F(ScriptFunctionsTest, ExitPromptCases) {
  struct Case {
    const char* table;
    bool hadKind;  // the node already had the exit icon
    int32_t timeout;
    std::optional<PromptIconKind> kind;
  };
  const Case cases[] = {
      {"{active=1, action=2}", false, -1, kPromptHandIcon},
      {"{active=1, action=1, promptText='x'}", false, -1, kPromptExitIcon},
      {"{active=1, action=2, timeOut=2, timeOutDuration=10}", true, 10, kPromptExitIcon},
      {"{active=1, action=2, timeOut=1, timeOutDuration=10}", true, -1, kPromptHandIcon},
      {"{active=1, action=2, timeOut=2, timeOutDuration=0}", true, 0, kPromptHandIcon},
      {"{active=0, action=2, timeOut=2, timeOutDuration=10}", true, 7, kPromptExitIcon},
      {"{action=2}", false, 7, std::nullopt},
      {"{active=1, action=5}", true, -1, std::nullopt},
  };
  for (const Case& c : cases) {
    pending() = NodeDesc {};
    // A value that no row writes, so a 7 afterwards proves that the timeout was left alone.
    pending().timeout = 7;
    if (c.hadKind) pending().promptKind = kPromptExitIcon;
    run(std::string("setExitPrompt(") + c.table + ")");
    EXPECT_EQ(pending().timeout, c.timeout) << c.table;
    EXPECT_EQ(pending().promptKind, c.kind) << c.table;
  }
}

// Every entry of the list is kept, even one whose property name is unknown. Such an entry gets
// property -1, and a missing layer reads as owner 0.
TEST_F(ScriptFunctionsTest, InheritGuiNamesTimelinePropertiesByName) {
  run("inheritGui({{animName='Transparency', layer=2}, {animName='No Such Property'}, {layer=1}})");
  ASSERT_EQ(pending().inheritedGui.size(), 3u);
  EXPECT_EQ(pending().inheritedGui[0].timelineProperty, timelinePropertyId("Transparency"));
  // If the name were not known, both sides of the comparison above would be -1 and it would pass
  // for nothing.
  EXPECT_NE(pending().inheritedGui[0].timelineProperty, -1);
  EXPECT_EQ(pending().inheritedGui[0].owner, 2);
  EXPECT_EQ(pending().inheritedGui[1].timelineProperty, -1);
  EXPECT_EQ(pending().inheritedGui[1].owner, 0);
  EXPECT_EQ(pending().inheritedGui[2].owner, 1);
}

// Calls setNodeMenus on a bare description, without the script. The two S20 nodes gain a seek and
// keep their menus, the language nodes have their menus replaced, and any other name changes
// nothing.
TEST_F(ScriptFunctionsTest, SpecialNodesGetTheirSeekOrMenus) {
  struct Case {
    const char* node;
    std::vector<int32_t> keys;
    std::vector<const char*> menus;
  };
  const Case cases[] = {
      {"node_Passive_S20_f85332", {6, 8, 11, 8}, {"old.json"}},
      {"node_Passive_S20_c14c38", {6, 8, 11, 8, 4, 6}, {"old.json"}},
      {"node_lang_audio_0", {}, {"v2_lang_audio_0.json", "v2_lang_cancel.json"}},
      {"node_lang_text_0", {}, {"v2_lang_text_0.json", "v2_lang_cancel.json", "v2_arrow_next.json"}},
      {"node_lang_text_1", {}, {"v2_lang_text_1.json", "v2_lang_cancel.json", "v2_arrow_prev.json"}},
      {"node_other", {}, {"old.json"}},
  };
  for (const Case& c : cases) {
    NodeDesc node;
    node.nodeName = c.node;
    // An entry set beforehand shows whether the menu list was kept or replaced.
    node.menuFiles = {bm::hashId("old.json")};
    setNodeMenus(node);
    std::vector<uint32_t> menus;
    for (const char* menu : c.menus) menus.push_back(bm::hashId(menu));
    EXPECT_EQ(node.menuFiles, menus) << c.node;
    if (c.keys.empty()) {
      EXPECT_FALSE(node.seek) << c.node;
    } else {
      // Has to stop the test when it fails, because the lines below read through seek.
      ASSERT_TRUE(node.seek) << c.node;
      EXPECT_EQ(node.seek->expectedKeys, c.keys) << c.node;
      EXPECT_TRUE(node.seek->keys.empty()) << c.node;
      EXPECT_EQ(node.seek->layer, 0) << c.node;
    }
  }
}

TEST_F(ScriptFunctionsTest, SpecialEffectNamesMatchExactly) {
  struct Case {
    const char* name;
    const char* effect;
  };
  const Case cases[] = {{"Dream", "dream"}, {"Flame Flicker", "flame_flicker"}, {"Hallucination", "hallucination"},
                        {"flame flicker", ""}, {"None", ""}, {"", ""}};
  for (const Case& c : cases) {
    // Set again for each row, so an empty result proves that an unknown name clears the running
    // effect and does not merely leave it unset.
    engine->setSpecialEffect("before");
    run(std::string("setSpecialEffect('") + c.name + "')");
    EXPECT_EQ(engine->specialEffectName(), c.effect) << c.name;
  }
}

// Follows a node from script to world. The announced name picks the json file that gives the
// constants, the calls in between fill the pending node, and activate turns it into entities. The
// file must be written before the script runs.
TEST_F(ScriptFunctionsTest, ActivateCommitsTheAnnouncedNodeAndEmptiesThePending) {
  writeDataFile("data/maple_script/leaves/node_a.json", R"({"constants": {"m_audioEvent": "Forest"}})");
  run(R"lua(
    debugmessage("Entered 'node_a'")
    playClip("s001/s001_0010_a.mp4", 0, 0, {})
    addTextChoice(0, {text = "go"}, {})
    setExitPrompt({active = 1, action = 1})
    activate()
  )lua");
  EXPECT_TRUE(engine->hasFlags(kEngineNodeRunning));
  EXPECT_EQ(engine->storyWorld().nodeConstants.m_audioEvent, "Forest");
  int clips = 0;
  World& world = engine->storyWorld();
  // Entity slots up to the high-water mark may be out of use, so only active ones with a clip are
  // counted.
  for (uint64_t index = 0; index < world.highWater(); ++index) {
    if ((world.states[index] & kEntityActive) != 0 && (world.masks[index] & kCmpClip) != 0) ++clips;
  }
  EXPECT_EQ(clips, 1);
  EXPECT_TRUE(pending().clips.empty());
  EXPECT_TRUE(pending().textChoices.empty());
  EXPECT_TRUE(pending().nodeName.empty());
  EXPECT_FALSE(pending().promptKind.has_value());
  // The pending timeout is back at -1, so the next node starts without values left over from this
  // one.
  EXPECT_EQ(pending().timeout, -1);
}

// Enters a node straight from its file by the name in the second argument. Both choices are given
// real values first, so that -1 afterwards shows a reset. The pending text choice must survive,
// since this path does not commit the pending node.
TEST_F(ScriptFunctionsTest, FvActivateEntersTheNamedNodeAndLeavesThePendingAlone) {
  writeDataFile("data/maple_script/leaves/node_b.json", R"({"constants": {"m_audioEvent": "Village"}})");
  manager->setSelectedChoice(2);
  manager->setPressedChoice(1);
  run("addTextChoice(0, {text = 'kept'}, {}); fv_activate('ignored', 'node_b')");
  EXPECT_TRUE(engine->hasFlags(kEngineNodeRunning));
  EXPECT_EQ(engine->storyWorld().nodeConstants.m_audioEvent, "Village");
  EXPECT_EQ(manager->getSelectedChoice(), -1);
  EXPECT_EQ(manager->getPressedChoice(), -1);
  ASSERT_EQ(pending().textChoices.size(), 1u);
  EXPECT_EQ(pending().textChoices[0].text, "kept");
}

// run fails the test on a script error, so a refused name must be ignored quietly. Paths that
// climb out of the folder and absolute ones are both turned down.
TEST_F(ScriptFunctionsTest, NamesThatLeaveTheDataFolderAreRefused) {
  run("fv_activate('../../etc/passwd')");
  EXPECT_FALSE(engine->hasFlags(kEngineNodeRunning));
  run("playClip('../../secret.mp4', 0, 0, {}); playClip('/abs/clip.mp4', 0, 0, {}); queueDepthMap('../x.exr')");
  EXPECT_TRUE(pending().clips.empty());
}

// The string '1' does not count as a number here, although Lua could convert it. clearLayer(2) is
// well formed but names another layer. The accepted call comes last because it hides the entity,
// and 1.8 is truncated to layer 1.
TEST_F(ScriptFunctionsTest, ClearLayerNeedsExactlyOneNumber) {
  World& world = engine->storyWorld();
  const uint64_t clip = world.createEntity();
  world.states[clip] |= kEntityActive;
  world.masks[clip] = kCmpFullscreenTexture | kCmpLayer;
  world.layers[clip] = 1;
  for (const char* call : {"clearLayer(1, 2)", "clearLayer('1')", "clearLayer()", "clearLayer(2)"}) {
    run(call);
    EXPECT_NE(world.states[clip] & kEntityActive, 0u) << call;
  }
  run("clearLayer(1.8)");
  EXPECT_EQ(world.states[clip] & kEntityActive, 0u);
}

// All parts live in one world and the clears run one after another, so each step also shows what
// the earlier clears left standing. Changing their order changes what the checks prove.
TEST_F(ScriptFunctionsTest, ClearFunctionsHideTheRunningNodesParts) {
  World& world = engine->storyWorld();
  auto make = [&](uint64_t mask, uint64_t parent = 0) {
    const uint64_t index = world.createEntity();
    world.states[index] |= kEntityActive;
    world.masks[index] = mask;
    world.parents[index] = parent;
    return index;
  };
  const uint64_t depth = make(kCmpDepthOfField);
  const uint64_t overlay = make(kCmpGuiOverlay);
  const uint64_t keptOverlay = make(kCmpGuiOverlay | kCmpHistoryBlend);
  const uint64_t choiceOverlay = make(kCmpGuiOverlay | kCmpChoiceString);
  const uint64_t drag = make(kCmpDrag);
  // Has no component of its own, so clearGui can reach it only through its parent.
  const uint64_t dragChild = make(0, drag);
  const uint64_t swipeRoot = make(kCmpSwipeParent);
  const uint64_t swipe = make(kCmpSwipe, swipeRoot);
  auto active = [&](uint64_t index) { return (world.states[index] & kEntityActive) != 0; };

  run("clearDepthMaps()");
  EXPECT_FALSE(active(depth));
  EXPECT_TRUE(active(overlay));
  run("clearGui()");
  EXPECT_FALSE(active(overlay));
  EXPECT_TRUE(active(keptOverlay));
  EXPECT_TRUE(active(choiceOverlay));
  EXPECT_FALSE(active(drag));
  EXPECT_FALSE(active(dragChild));
  // The swipe must outlast clearGui, or the check after clearSwipes would prove nothing.
  EXPECT_TRUE(active(swipe));
  run("clearSwipes()");
  EXPECT_FALSE(active(swipeRoot));
  EXPECT_FALSE(active(swipe));

  engine->trackedTouches().insert(4);
  run("clearScrubbingTouches()");
  EXPECT_TRUE(engine->trackedTouches().empty());
  manager->setSelectedChoice(1);
  run("clearChoices()");
  EXPECT_EQ(manager->getSelectedChoice(), -1);
}

// A scrub held when the story is put aside lets its finger go: it would
// otherwise follow a finger whose release it never sees.
TEST_F(ScriptFunctionsTest, PuttingTheStoryAsideReleasesAHeldScrub) {
  // One scrubber serves all the cases. Each puts a finger down, sets the story aside in its own
  // way and expects the same finger slot to be free again.
  World& world = engine->storyWorld();
  const uint64_t scrubber = world.createEntity();
  world.masks[scrubber] = kCmpScrubbing | kCmpLayer;
  world.scrubbings[scrubber] = adoptOwned(ScrubbingMechanic::create(vesk::ScrubbingMechanicDesc {}));
  struct Case {
    const char* label;
    std::function<void()> putAside;
  };
  const Case cases[] = {
      {"the script's clearScrubbingTouches", [] { run("clearScrubbingTouches()"); }},
      {"going to the background",
       [this] {
         // Returns to the foreground at once, so the next case does not start in the background.
         engine->enterBackground();
         engine->leaveBackground();
       }},
      {"the pause menu opening",
       [this] {
         // Nothing here resumes the game afterwards, so a case added below this one would start
         // with the pause already requested.
         engine->pauseGame(true);
         engine->update(1.0f / 60.0f);  // serves the request
       }},
  };
  for (const Case& c : cases) {
    engine->handleInput({bm::test::pointerEvent(bm::kPointerDown, 300.0f, 200.0f)});
    // Makes sure the scrub was really held; otherwise the check after putAside would pass without
    // any release.
    ASSERT_TRUE(world.scrubbings[scrubber]->fingers[0].active) << c.label;
    c.putAside();
    EXPECT_FALSE(world.scrubbings[scrubber]->fingers[0].active) << c.label;
  }
}

}  // namespace
}  // namespace fv::testing
