/*
 * Checks how script tables become the descriptors for depth of field, panning, wiping and
 * scrubbing. The first tests call the table readers directly on MapFields, an in-memory table, and
 * look at fallbacks, key names and type rules. The fixture's tests then go through real Lua
 * functions, which put the descriptors on the one node returned by pendingNodeDesc. The last test
 * switches wiping on and off on an entity in a running engine.
 */
#include "scripting/mechanic_setup_functions.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <limits>
#include <map>
#include <string>
#include <variant>

#include "engine/frame_weave.h"
#include "framework/manager.h"
#include "scripting/mechanic_setup_lua.h"

namespace fv {
namespace {

// A script table as a map: numbers, booleans and strings.
class MapFields : public TableFields {
 public:
  using Value = std::variant<double, bool, std::string>;
  // Text has to be given as std::string, because a bare literal may become a bool in the variant
  // under older library rules. Numbers need a decimal point, since an int picks no alternative by
  // itself.
  MapFields(std::initializer_list<std::pair<const std::string, Value>> values) : m_values(values) {}

  float number(const char* key, float fallback) const override {
    const double* value = find<double>(key);
    return value != nullptr ? static_cast<float>(*value) : fallback;
  }
  // Cuts toward zero, 2.9 giving 2. The value has to fit an int32_t, as the cast is undefined
  // beyond that.
  int32_t integer(const char* key, int32_t fallback) const override {
    const double* value = find<double>(key);
    return value != nullptr ? static_cast<int32_t>(*value) : fallback;
  }
  bool boolean(const char* key, bool fallback) const override {
    const bool* value = find<bool>(key);
    return value != nullptr ? *value : fallback;
  }
  // Numbers are accepted as text here, written with six decimals: 2.0 gives 2.000000. A boolean or
  // a missing key gives empty text.
  std::string text(const char* key) const override {
    if (const std::string* value = find<std::string>(key)) return *value;
    if (const double* value = find<double>(key)) return std::to_string(*value);
    return {};
  }

 private:
  template <class T>
  const T* find(const char* key) const {
    // get_if gives null when the value has another type, so a key of the wrong type reads just
    // like a missing one and the caller's fallback applies. Nothing is converted: 1.0 is no
    // boolean. The pointer leads into m_values and lasts as long as the map does.
    const auto it = m_values.find(key);
    return it != m_values.end() ? std::get_if<T>(&it->second) : nullptr;
  }
  std::map<std::string, Value> m_values;
};

// The file name is formed whatever type is chosen: the folder goes in front and .exr becomes .dds,
// even where the depth comes from the clip or is generated. With no map the folder alone remains.
TEST(DepthOfFieldTable, SourceAndMapPickTheTypeAndFile) {
  struct Case {
    const char* label;
    MapFields table;
    int32_t type;
    std::string file;
  };
  const Case cases[] = {
      {"none takes the clip's alpha", {{"depthMap", std::string("none")}}, vesk::kDepthSourceClip,
       "data/textures/depth_maps/none"},
      {"an exr map is read as dds", {{"depthMap", std::string("room.exr")}}, vesk::kDepthSourceTexture,
       "data/textures/depth_maps/room.dds"},
      {"a source generates whatever the map", {{"depthMap", std::string("room.exr")}, {"source", 1.0}},
       vesk::kDepthSourceGenerated, "data/textures/depth_maps/room.dds"},
      {"no map at all", {}, vesk::kDepthSourceTexture, "data/textures/depth_maps/"},
  };
  for (const Case& c : cases) {
    const vesk::DepthMechanicDesc desc = depthOfFieldFromTable(c.table);
    EXPECT_EQ(desc.m_type, c.type) << c.label;
    EXPECT_EQ(desc.m_depthMapFile, c.file) << c.label;
  }
}

TEST(DepthOfFieldTable, ScriptDefaultsDifferFromTheRecord) {
  // An empty table shows what each key falls back to. Scripts that leave a key out depend on these
  // numbers, so changing a fallback changes how they look.
  const vesk::DepthMechanicDesc empty = depthOfFieldFromTable(MapFields {});
  EXPECT_FLOAT_EQ(empty.m_focusSpeed, 0.3f);
  EXPECT_FLOAT_EQ(empty.m_defaultFocusDepth, 0.9f);
  EXPECT_FLOAT_EQ(empty.m_maxDistance, 0.0f);
  EXPECT_FLOAT_EQ(empty.m_focusWidth, 0.0f);
  EXPECT_EQ(empty.m_sampleType, 0);

  // Keys that are easily mixed up get different values, such as 1 and 9 for the distances or 2 and
  // 1 for the focus types, so that a swap shows. The key bluriness is spelled with one r, and
  // lookups match the exact spelling.
  const vesk::DepthMechanicDesc full = depthOfFieldFromTable(MapFields {
      {"minDistance", 1.0}, {"maxDistance", 9.0}, {"focusWidth", 2.0}, {"focusSharpness", 3.0},
      {"bluriness", 4.0}, {"focusSpeed", 0.5}, {"initialFocusDepth", 0.25}, {"initialFocusType", 2.0},
      {"defaultFocusDepth", 0.75}, {"defaultFocusType", 1.0}, {"depthMapBlur", 5.0}, {"layerDepth", 6.0},
      {"sampleType", 1.0}, {"sampleX", 0.1}, {"sampleY", 0.2}});
  EXPECT_FLOAT_EQ(full.m_minDistance, 1.0f);
  EXPECT_FLOAT_EQ(full.m_maxDistance, 9.0f);
  EXPECT_FLOAT_EQ(full.m_focusWidth, 2.0f);
  EXPECT_FLOAT_EQ(full.m_focusSharpness, 3.0f);
  EXPECT_FLOAT_EQ(full.m_bluriness, 4.0f);
  EXPECT_FLOAT_EQ(full.m_focusSpeed, 0.5f);
  EXPECT_FLOAT_EQ(full.m_initialFocusDepth, 0.25f);
  EXPECT_EQ(full.m_initialFocusType, 2);
  EXPECT_FLOAT_EQ(full.m_defaultFocusDepth, 0.75f);
  EXPECT_EQ(full.m_defaultFocusType, 1);
  EXPECT_FLOAT_EQ(full.m_depthMapBlur, 5.0f);
  EXPECT_FLOAT_EQ(full.m_layerDepth, 6.0f);
  EXPECT_EQ(full.m_sampleType, 1);
  EXPECT_FLOAT_EQ(full.m_samplePoint.x, 0.1f);
  EXPECT_FLOAT_EQ(full.m_samplePoint.y, 0.2f);
}

TEST(PanningTable, KeysAgainstTheDescriptor) {
  // The layer comes from the second argument, not from a key of the table.
  const PanningMechanicDesc empty = panningFromTable(MapFields {}, 3);
  EXPECT_EQ(empty.m_layer, 3u);
  EXPECT_EQ(empty.m_flags, 0u);
  // The script's extents are 0, not the record's 100 and 260.
  EXPECT_FLOAT_EQ(empty.m_extents.m_yawMin, 0.0f);
  EXPECT_FLOAT_EQ(empty.m_extents.m_yawMax, 0.0f);
  EXPECT_FLOAT_EQ(empty.m_fov, 0.0f);
  // Speed, radius and sensitivity do not fall back to 0 as the angles do.
  EXPECT_FLOAT_EQ(empty.m_maxSpeed, 1.0f);
  EXPECT_FLOAT_EQ(empty.m_radius, 0.0001f);
  EXPECT_FLOAT_EQ(empty.m_sensitivity.x, 1.0f);

  // The pitch of 179.5 is just under the 180 that is treated apart further down, and has to come
  // through untouched.
  const PanningMechanicDesc full = panningFromTable(
      MapFields {{"fov", 50.0}, {"lensDistortion", 0.2}, {"latitudeRange", 300.0}, {"longitudeRange", 90.0},
                 {"longitudeOffset", 4.0}, {"yaw", 170.0}, {"pitch", 179.5}, {"yawMin", 110.0}, {"yawMax", 250.0},
                 {"pitchMin", -10.0}, {"pitchMax", 12.0}, {"fgParallaxXMin", 1.0}, {"fgParallaxXMax", 2.0},
                 {"fgParallaxYMin", 3.0}, {"fgParallaxYMax", 4.0}, {"fgScrubMin", 0.1}, {"fgScrubMax", 0.9},
                 {"fgZoom", true}, {"fgScrubEnabled", true}, {"fgPanEnabled", true}, {"useGyroscope", true},
                 {"fgPanFadeInEnabled", true}},
      1);
  EXPECT_FLOAT_EQ(full.m_fov, 50.0f);
  EXPECT_FLOAT_EQ(full.m_lensDistortion, 0.2f);
  EXPECT_FLOAT_EQ(full.m_latitudeRange, 300.0f);
  EXPECT_FLOAT_EQ(full.m_longitudeRange, 90.0f);
  EXPECT_FLOAT_EQ(full.m_longitudeOffset, 4.0f);
  EXPECT_FLOAT_EQ(full.m_startYaw, 170.0f);
  EXPECT_FLOAT_EQ(full.m_startPitch, 179.5f);
  EXPECT_FLOAT_EQ(full.m_extents.m_yawMin, 110.0f);
  EXPECT_FLOAT_EQ(full.m_extents.m_yawMax, 250.0f);
  EXPECT_FLOAT_EQ(full.m_extents.m_pitchMin, -10.0f);
  EXPECT_FLOAT_EQ(full.m_extents.m_pitchMax, 12.0f);
  EXPECT_FLOAT_EQ(full.m_fgParallaxExtents.m_xMin, 1.0f);
  EXPECT_FLOAT_EQ(full.m_fgParallaxExtents.m_xMax, 2.0f);
  EXPECT_FLOAT_EQ(full.m_fgParallaxExtents.m_yMin, 3.0f);
  EXPECT_FLOAT_EQ(full.m_fgParallaxExtents.m_yMax, 4.0f);
  EXPECT_FLOAT_EQ(full.m_fgScrubRange.x, 0.1f);
  EXPECT_FLOAT_EQ(full.m_fgScrubRange.y, 0.9f);
  // Five booleans set five bits, 0x76 together. A flag left out or put on another's bit changes
  // the sum; the Lua test below ties fgScrubEnabled alone to 0x10.
  EXPECT_EQ(full.m_flags, 0x2u | 0x4u | 0x10u | 0x20u | 0x40u);

  // A pitch of exactly 180 is read as 0, while 179.5 above was kept.
  EXPECT_FLOAT_EQ(panningFromTable(MapFields {{"pitch", 180.0}}, 0).m_startPitch, 0.0f);
  // A flag given as a number is not a boolean.
  EXPECT_EQ(panningFromTable(MapFields {{"fgScrubEnabled", 1.0}}, 0).m_flags, 0u);
}

TEST(WipeLayerTable, KeysAgainstTheDescriptor) {
  // Width, height and layer fall back to 1, the position to 0, and the file names stay empty.
  const WipingMechanicDesc empty = wipeLayerFromTable(MapFields {});
  EXPECT_FLOAT_EQ(empty.m_x, 0.0f);
  EXPECT_FLOAT_EQ(empty.m_y, 0.0f);
  EXPECT_FLOAT_EQ(empty.m_w, 1.0f);
  EXPECT_FLOAT_EQ(empty.m_h, 1.0f);
  EXPECT_EQ(empty.m_layer, 1);
  EXPECT_TRUE(empty.m_mask.empty());
  EXPECT_TRUE(empty.m_third.empty());
  EXPECT_FALSE(empty.m_touchOutside);

  // The two switches differ in kind: trackingEnabled is given as a boolean, touchOutside as the
  // number 1.
  const WipingMechanicDesc full = wipeLayerFromTable(
      MapFields {{"mask", std::string("mask_a.dds")}, {"pointer", std::string("brush_a.dds")}, {"x", 0.1},
                 {"y", 0.2}, {"w", 0.5}, {"h", 0.6}, {"layer", 2.0}, {"brushDistance", 3.0}, {"opacity", 0.4},
                 {"size", 2.5}, {"minSize", 1.5}, {"maxSpeedSize", 900.0}, {"bleed", 0.05}, {"strength", 0.7},
                 {"rotation", 45.0}, {"trackingEnabled", true}, {"touchOutside", 1.0}});
  EXPECT_EQ(full.m_mask, "mask_a.dds");
  EXPECT_EQ(full.m_pointer, "brush_a.dds");
  EXPECT_FLOAT_EQ(full.m_x, 0.1f);
  EXPECT_FLOAT_EQ(full.m_y, 0.2f);
  EXPECT_FLOAT_EQ(full.m_w, 0.5f);
  EXPECT_FLOAT_EQ(full.m_h, 0.6f);
  EXPECT_EQ(full.m_layer, 2);
  EXPECT_FLOAT_EQ(full.m_brushDistance, 3.0f);
  EXPECT_FLOAT_EQ(full.m_opacity, 0.4f);
  EXPECT_FLOAT_EQ(full.m_size, 2.5f);
  EXPECT_FLOAT_EQ(full.m_minSize, 1.5f);
  EXPECT_FLOAT_EQ(full.m_maxSpeedSize, 900.0f);
  EXPECT_FLOAT_EQ(full.m_bleed, 0.05f);
  EXPECT_FLOAT_EQ(full.m_strength, 0.7f);
  EXPECT_FLOAT_EQ(full.m_rotation, 45.0f);
  EXPECT_TRUE(full.m_trackingEnabled);
  EXPECT_TRUE(full.m_touchOutside);

  // touchOutside is read as a number: a boolean true does not set it.
  EXPECT_FALSE(wipeLayerFromTable(MapFields {{"touchOutside", true}}).m_touchOutside);
}

TEST(ScrubbingTable, SettingsAndTexts) {
  struct Case {
    double scrubType;
    int32_t expected;
  };
  // Of these numbers only 4 selects swiping; 5, 0 and 1 all end up as relative scrubbing.
  for (const Case& c : {Case {4, vesk::kScrubSwipe}, Case {5, vesk::kScrubRelative}, Case {0, vesk::kScrubRelative},
                        Case {1, vesk::kScrubRelative}}) {
    EXPECT_EQ(scrubbingFromTable(MapFields {{"scrubType", c.scrubType}}).desc.m_scrubType, c.expected) << c.scrubType;
  }
  // Loop frames are cut to whole ones, not rounded: 12.7 gives 12, where rounding would give 13.
  const ScrubbingSettings settings = scrubbingFromTable(MapFields {
      {"invertInput", true}, {"loopStart", 12.7}, {"loopEnd", 30.2}, {"loopPeriod", 2.0}, {"loopSharpness", 0.5},
      {"scrubOnHover", 1.0}});
  EXPECT_TRUE(settings.desc.m_invertInput);
  EXPECT_FLOAT_EQ(settings.desc.m_startLoopStartFrame, 12.0f);
  EXPECT_FLOAT_EQ(settings.desc.m_startLoopEndFrame, 30.0f);
  EXPECT_FLOAT_EQ(settings.desc.m_startLoopPeriod, 2.0f);
  EXPECT_FLOAT_EQ(settings.desc.m_startLoopSharpness, 0.5f);
  EXPECT_TRUE(settings.scrubOnHover);
  // These three have no key in the table above, so they show what the reader itself sets.
  EXPECT_FALSE(settings.desc.m_loopAround);
  EXPECT_FLOAT_EQ(settings.desc.m_absoluteLenience, 0.3f);
  EXPECT_FLOAT_EQ(settings.desc.m_lerpTarget, 1.0f);

  const ScrubbingSettings empty = scrubbingFromTable(MapFields {});
  EXPECT_FLOAT_EQ(empty.desc.m_startLoopPeriod, 1.0f);
  EXPECT_FALSE(empty.scrubOnHover);
  // Hovering is switched on by the number 1; a 2 leaves it off, so this is no test for nonzero.
  EXPECT_FALSE(scrubbingFromTable(MapFields {{"scrubOnHover", 2.0}}).scrubOnHover);

  // The key is read as charcterRotation, spelled just so. Spacing falls back to -1 rather than 0,
  // which keeps a missing spacing apart from one given as 0.
  const ScrubTextDesc text = scrubTextFromTable(MapFields {{"text", std::string("PULL")}, {"charcterRotation", 2.0}});
  EXPECT_EQ(text.text, "PULL");
  EXPECT_FLOAT_EQ(text.spacing, -1.0f);
  EXPECT_FLOAT_EQ(text.offset, 0.0f);
  EXPECT_EQ(text.rotation, 2);
}

// The functions through a Lua state, on the pending node.
class MechanicSetupLuaTest : public ::testing::Test {
 protected:
  // The pending node outlives a single test, so it is reset before and after each one; otherwise a
  // descriptor set in one test would still be there in the next. The functions are registered on a
  // Lua state of the fixture's own, under the names scripts call.
  void SetUp() override {
    pendingNodeDesc() = NodeDesc {};
    state = luaL_newstate();
    luaL_openlibs(state);
    lua_register(state, "enableDepthOfField", luaEnableDepthOfField);
    lua_register(state, "enableWipeLayer", luaEnableWipeLayer);
    lua_register(state, "enableWipeInteraction", luaEnableWipeInteraction);
    lua_register(state, "disableWipeInteraction", luaDisableWipeInteraction);
    lua_register(state, "disableWipeLayer", luaDisableWipeLayer);
    lua_register(state, "setScrubbing", luaSetScrubbing);
    lua_register(state, "loadTimelines", luaLoadTimelines);
    lua_register(state, "clearTimelines", luaClearTimelines);
  }
  void TearDown() override {
    lua_close(state);
    pendingNodeDesc() = NodeDesc {};
  }
  // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on with
  // its checks. The message printed is the error Lua left on top of the stack.
  void run(const char* code) { ASSERT_EQ(luaL_dostring(state, code), 0) << lua_tostring(state, -1); }

  lua_State* state = nullptr;
};

TEST_F(MechanicSetupLuaTest, DescriptorsGoToThePendingNodeAndReplaceEarlierOnes) {
  run("enableDepthOfField({depthMap = 'none', bluriness = 2})");
  ASSERT_TRUE(pendingNodeDesc().depth);
  EXPECT_EQ(pendingNodeDesc().depth->m_type, vesk::kDepthSourceClip);
  EXPECT_FLOAT_EQ(pendingNodeDesc().depth->m_bluriness, 2.0f);
  // The second call names no bluriness. The 2 from the first call has to give way to the fallback
  // 0, which shows that the descriptor is replaced whole and not merged.
  run("enableDepthOfField({depthMap = 'hall.exr'})");
  EXPECT_EQ(pendingNodeDesc().depth->m_depthMapFile, "data/textures/depth_maps/hall.dds");
  EXPECT_FLOAT_EQ(pendingNodeDesc().depth->m_bluriness, 0.0f);

  // A boolean touchOutside does not count through Lua either, matching the rule checked on
  // MapFields.
  run("enableWipeLayer({layer = 2, touchOutside = true, mask = 'fog'})");
  ASSERT_TRUE(pendingNodeDesc().wiping);
  EXPECT_EQ(pendingNodeDesc().wiping->m_layer, 2);
  EXPECT_EQ(pendingNodeDesc().wiping->m_mask, "fog");
  EXPECT_FALSE(pendingNodeDesc().wiping->m_touchOutside);
  // The layer 'x' is no number, so it falls back to 1 instead of keeping the 2 set before.
  run("enableWipeLayer({touchOutside = 1, layer = 'x'})");
  EXPECT_TRUE(pendingNodeDesc().wiping->m_touchOutside);
  EXPECT_EQ(pendingNodeDesc().wiping->m_layer, 1);

  // Arguments that are no tables read as empty tables.
  run("enableWipeLayer()");
  EXPECT_FLOAT_EQ(pendingNodeDesc().wiping->m_w, 1.0f);
}

TEST_F(MechanicSetupLuaTest, PanningArgumentsComeFromTheFourthArgument) {
  run("panningArgs = {yaw = 200, pitch = 180, fgScrubEnabled = true, yawMin = 1e300}");
  // readPanningArgs takes its table from stack position 4. The stack is emptied first so that the
  // four pushes land on 1 to 4 with panningArgs last.
  lua_settop(state, 0);
  lua_pushstring(state, "clip");
  lua_pushinteger(state, 2);
  lua_pushnumber(state, 0);
  lua_getglobal(state, "panningArgs");
  readPanningArgs(state, 2);
  // The arguments belong to the caller, so reading them must neither remove one nor leave anything
  // on top.
  EXPECT_EQ(lua_gettop(state), 4);
  ASSERT_TRUE(pendingNodeDesc().panning);
  EXPECT_EQ(pendingNodeDesc().panning->m_layer, 2u);
  EXPECT_FLOAT_EQ(pendingNodeDesc().panning->m_startYaw, 200.0f);
  // The pitch of 180 becomes 0 on this path too.
  EXPECT_FLOAT_EQ(pendingNodeDesc().panning->m_startPitch, 0.0f);
  EXPECT_EQ(pendingNodeDesc().panning->m_flags, 0x10u);
  // A number beyond the float range saturates.
  EXPECT_EQ(pendingNodeDesc().panning->m_extents.m_yawMin, std::numeric_limits<float>::max());
}

TEST_F(MechanicSetupLuaTest, ScrubbingTextsAndHoverOutliveTheCommit) {
  // Texts come first, settings second. A loopStart of 1e12 is far beyond an int32_t; the call has
  // to get through it, though the resulting frame is not checked.
  run("setScrubbing({{text = 'DRAG', spacing = 3}, {text = 'ME', offset = 0.5}}, {scrubType = 4, scrubOnHover = 1, "
      "loopStart = 1e12})");
  // The reference stays good for the whole test, as later script calls change this same node.
  NodeDesc& node = pendingNodeDesc();
  ASSERT_TRUE(node.scrubbing);
  EXPECT_EQ(node.scrubbing->m_scrubType, vesk::kScrubSwipe);
  EXPECT_TRUE(node.scrubOnHover);
  ASSERT_EQ(node.scrubTexts.size(), 2u);
  EXPECT_EQ(node.scrubTexts[0].text, "DRAG");
  EXPECT_FLOAT_EQ(node.scrubTexts[0].spacing, 3.0f);
  // The second text gives no spacing and gets -1, not the 3 of the text before it.
  EXPECT_FLOAT_EQ(node.scrubTexts[1].spacing, -1.0f);
  EXPECT_FLOAT_EQ(node.scrubTexts[1].offset, 0.5f);

  // Committing drops the scrubbing descriptor but leaves the texts and the hover switch, which
  // stay until the next setScrubbing.
  node.clearAfterCommit();
  EXPECT_FALSE(node.scrubbing);
  EXPECT_TRUE(node.scrubOnHover);
  EXPECT_EQ(node.scrubTexts.size(), 2u);

  // Empty tables still count as a call: they clear the texts and switch hovering off.
  run("setScrubbing({}, {})");
  EXPECT_TRUE(node.scrubTexts.empty());
  EXPECT_FALSE(node.scrubOnHover);
}

TEST_F(MechanicSetupLuaTest, WipeSwitchesActOnTheRunningEngine) {
  // Without an engine they do nothing.
  run("disableWipeInteraction(); enableWipeInteraction(); disableWipeLayer()");

  // From here the script functions have an engine to act on. The calls above need there to be
  // none, which is why this test destroys its engine at the end.
  FrameWeave* engine = bm::createManagerInstance<FrameWeave>();
  // The world is given its size before the first entity is created in it.
  engine->storyWorld().init(16);
  const uint64_t wiper = engine->storyWorld().createEntity();
  // The wiping component marks this entity as one the switches are meant for.
  engine->storyWorld().masks[wiper] = kCmpWiping;
  run("disableWipeInteraction()");
  // Disabling the interaction only freezes the entity and can be undone, as the next call shows;
  // disabling the layer clears its active bit.
  EXPECT_NE(engine->storyWorld().states[wiper] & kEntityFrozen, 0u);
  run("enableWipeInteraction()");
  EXPECT_EQ(engine->storyWorld().states[wiper] & kEntityFrozen, 0u);
  run("disableWipeLayer()");
  EXPECT_EQ(engine->storyWorld().states[wiper] & kEntityActive, 0u);
  // The checks above do not leave the test when they fail, so this cleanup runs either way and
  // later tests start without an engine.
  engine->storyWorld().reset();
  bm::destroyManagerInstance<FrameWeave>();
}

}  // namespace
}  // namespace fv
