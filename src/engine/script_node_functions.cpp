/*
 * Builds story nodes from script calls and changes the running one. The adding functions fill one
 * shared pending node with choices, swipes, the exit prompt and inherited interface; activate
 * names that node, adds what its name calls for, enters it and clears it for the next. fv_activate
 * goes another way: it clears the running node's remains and enters a fresh node by name, leaving
 * the pending one alone. The rest act straight on the running engine.
 */
#include "engine/script_node_functions.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/clip_layers.h"
#include "engine/frame_weave.h"
#include "engine/script_engine_operations.h"
#include "framework/hash_id.h"
#include "framework/localization_manager.h"
#include "story/mechanic_descs.h"
#include "mechanics/timeline_properties.h"
#include "platform/relative_paths.h"
#include "scripting/lua_manager.h"
#include "scripting/script_args.h"

namespace fv {
namespace {

// Choice flag bits the script sets.
constexpr uint64_t kChoiceVisibleText = 0x1;
constexpr uint64_t kChoiceAnimated = 0x2;
constexpr uint64_t kChoiceSelectable = 0x8;
constexpr uint64_t kChoiceFadeTiming = 0x600;
// Area choice flag bits.
constexpr uint32_t kAreaAnimated = 0x2;
constexpr uint32_t kAreaSelectable = 0x8;
constexpr uint32_t kAreaHint = 0x80;
constexpr uint32_t kAreaVisible = 0x100;

// Seconds a choice takes to fade out after its fade-out start.
constexpr float kFadeOutLength = 1.4f;
// The fade-out duration that asks for no fade timing at all.
constexpr float kNoFadeTiming = -2.0f;
// Quaternions are built from half angles, so 90 degrees becomes about 0.785 radians.
constexpr float kDegreesToHalfRadians = 0.017453292f * 0.5f;
// Swipe speeds and distances are given in pixels of a 1080-line picture;
// camera positions in pixels of a 1920 x 1080 picture.
constexpr float kSwipeScale = 1080.0f;
constexpr float kCameraDesignWidth = 1920.0f;
constexpr float kCameraDesignHeight = 1080.0f;
constexpr int32_t kHighestCameraLayer = 0xFFFF;

constexpr const char* kAreaCornerKeys[4][2] = {{"x1", "y1"}, {"x2", "y2"}, {"x3", "y3"}, {"x4", "y4"}};

FrameWeave* frameWeave() { return bm::instanceOf<FrameWeave>(); }
LuaManager* scriptManager() { return bm::instanceOf<LuaManager>(); }

// The caller owns the result; setNodeMenus hands it to adoptOwned at once.
vesk::SeekMechanicDesc* newPianoSeek(std::vector<int32_t> expectedKeys) {
  auto* seek = new vesk::SeekMechanicDesc();
  seek->expectedKeys = std::move(expectedKeys);
  seek->layer = 0;
  return seek;
}

// Menus are named by the same hash that loadMenuWorlds uses as its cache key.
std::vector<uint32_t> menuIds(std::initializer_list<const char*> names) {
  std::vector<uint32_t> ids;
  for (const char* name : names) ids.push_back(bm::hashId(name));
  return ids;
}

std::string choiceKey(int32_t choiceIndex) {
  if (const auto* texts = bm::instanceOf<bm::LocalizationManagerImplementation>())
    return texts->makeUniqueKey("choice", choiceIndex);
  return "choice__" + std::to_string(choiceIndex);
}

// Applies a special text's effect; false for an ordinary text.
bool applySpecialText(const std::string& text, NodeDesc& node) {
  // These are compared with the raw script text, and a match means that addTextChoice adds no
  // choice for it.
  if (text == "New Game") {
    FrameWeave* running = frameWeave();
    node.menuFiles = menuIds({running != nullptr && running->hasSavedGame() ? "main_menu_continue.json" : "main_menu.json"});
    return true;
  }
  // Nothing to change in the node, but true keeps the text from becoming an ordinary choice.
  if (text == "Settings") return true;
  if (text == "Back To Main Menu") {
    if (FrameWeave* running = frameWeave()) running->getPauseMenuFiles(node.menuFiles);
    return true;
  }
  return false;
}

void addAreaChoice(lua_State* state, int32_t choiceIndex, bool selectable, NodeDesc& node) {
  AreaChoiceDesc area;
  area.choiceIndex = choiceIndex;
  for (const auto& corner : kAreaCornerKeys) {
    // A corner key that is absent counts as 0; the four points keep the order of kAreaCornerKeys.
    area.points.push_back({luaTableNumber(state, corner[0], 2, 0.0f), luaTableNumber(state, corner[1], 2, 0.0f)});
  }
  if (selectable) area.flags |= kAreaSelectable;
  if (luaTableInt(state, "visible", 2, 0) != 0) area.flags |= kAreaVisible;
  if (luaTableBool(state, "showPulse", 2, false)) area.flags |= kAreaHint;
  if (luaTableInt(state, "animated", 2, 0) == 1) area.flags |= kAreaAnimated;
  node.areaChoices.push_back(std::move(area));
}

void addTextChoice(lua_State* state, NodeDesc& node) {
  const int32_t choiceIndex = luaTableInt(state, "choiceIndex", 2, 0);
  std::string text = luaTableString(state, "text", 2);
  const bool selectable = luaTableInt(state, "selectable", 2, 0) != 0;
  // An empty text turns the entry into an area choice; the position, fade and rotation keys are
  // then not read.
  if (text.empty()) {
    addAreaChoice(state, choiceIndex, selectable, node);
    return;
  }

  TextChoiceDesc desc;
  desc.choiceIndex = choiceIndex;
  desc.textId = bm::hashId(choiceKey(choiceIndex));
  desc.position = {luaTableNumber(state, "posX", 2, 0.0f), luaTableNumber(state, "posY", 2, 0.0f),
                   luaTableNumber(state, "posZ", 2, 0.0f)};

  const float zeroAlpha = luaTableNumber(state, "zeroAlphaDuration", 2, 0.0f);
  const float fadeIn = luaTableNumber(state, "fadeInDuration", 2, 0.0f);
  const float fadeOut = luaTableNumber(state, "fadeOutDuration", 2, 0.0f);
  vesk::Choice& choice = desc.choice;
  choice.m_fadeInStart = zeroAlpha;
  // The fade-in duration counts from the end of the zero-alpha time: 0.5 and 1.0 give a fade from
  // 0.5 to 1.5.
  choice.m_fadeInEnd = zeroAlpha + fadeIn;
  // fadeOutDuration holds a start time when it is positive: 3.0 fades from 3.0 to 4.4.
  if (fadeOut > 0.0f) {
    choice.m_fadeOutStart = fadeOut;
    choice.m_fadeOutEnd = fadeOut + kFadeOutLength;
  } else if (fadeOut == 0.0f) {
    const float nodeTimeout = luaTableNumber(state, "nodeTimeout", 2, 0.0f);
    // With 0 the fade hangs on the node's timeout: 10 gives a start of 10, and no timeout gives
    // -1.4. The end stays 0 in both cases.
    choice.m_fadeOutStart = nodeTimeout > 0.0f ? nodeTimeout : -kFadeOutLength;
    choice.m_fadeOutEnd = 0.0f;
  } else if (fadeOut == kNoFadeTiming) {
    choice.m_fadeOutStart = 0.0f;
    choice.m_fadeOutEnd = 0.0f;
  } else {
    // Other negative values, such as -1, are handed on unchanged as the start.
    choice.m_fadeOutStart = fadeOut;
    choice.m_fadeOutEnd = 0.0f;
  }
  choice.m_state = zeroAlpha <= 0.0f ? 1 : 0;
  choice.m_group = 0;
  choice.m_flags = kChoiceVisibleText;
  if (selectable) choice.m_flags |= kChoiceSelectable;
  if (fadeOut != kNoFadeTiming) choice.m_flags |= kChoiceFadeTiming;
  if (luaTableInt(state, "animated", 2, 0) == 1) choice.m_flags |= kChoiceAnimated;

  // The test comes before the text is moved into desc. For a special text the finished desc is
  // dropped and just the node's menus may change.
  if (applySpecialText(text, node)) return;
  desc.text = std::move(text);
  desc.rotation = choiceRotation(luaTableNumber(state, "pitch", 2, 0.0f), luaTableNumber(state, "yaw", 2, 0.0f),
                                 luaTableNumber(state, "roll", 2, 0.0f));
  node.textChoices.push_back(std::move(desc));
}

// ---- commit

int luaActivate(lua_State*) {
  // The name has to be set before setNodeMenus, which chooses by it, and the node may be cleared
  // only after enterNode has taken it. setNodeMenus runs after the script's additions, so for the
  // language nodes its menu list replaces one that a special text put there.
  NodeDesc& node = pendingNodeDesc();
  if (LuaManager* manager = scriptManager()) node.nodeName = manager->getCurrentNode();
  setNodeMenus(node);
  if (FrameWeave* running = frameWeave()) running->enterNode(node);
  node.clearAfterCommit();
  return 0;
}

void clearChoicesNow() {
  // Starts at entity 0, not at the first active one, so the whole story world is covered.
  if (FrameWeave* running = frameWeave()) running->hideChoices(running->storyWorld(), 0);
  if (LuaManager* manager = scriptManager()) {
    // Resets both the selected and the pressed choice, so that neither outlives the choices it
    // pointed to.
    manager->setSelectedChoice(-1);
    manager->setPressedChoice(-1);
  }
}

int luaFvActivate(lua_State* state) {
  const int top = lua_gettop(state);
  // The name is the last argument. A call without arguments checks index 1, so the check has a
  // first argument to find missing.
  checkTextArg(state, top > 0 ? top : 1);
  const std::string name = lua_tostring(state, top);
  // The name becomes the node and scene file names.
  if (!bm::staysInsideFolder(name)) return 0;
  FrameWeave* running = frameWeave();
  if (running == nullptr) return 0;
  // The old node is taken down before the new one is entered; run after enterNode, these steps
  // could hide what the new node has just brought in.
  running->deactivateNode();
  clearChoicesNow();
  hideSwipes(*running);
  running->resetScrubbingState();
  hideGui(*running);
  // A node of its own, so whatever the script has gathered in the pending node stays there.
  // setNodeMenus is not run for it.
  NodeDesc node;
  node.nodeName = name;
  node.sceneFile = name;
  running->enterNode(node);
  return 0;
}

int luaDeactivate(lua_State*) {
  if (FrameWeave* running = frameWeave()) running->deactivateNode();
  return 0;
}

// ---- additions to the pending node

int luaAddTextChoice(lua_State* state) {
  checkTableArg(state, 2);
  addTextChoice(state, pendingNodeDesc());
  return 0;
}

int luaAddSwipe(lua_State* state) {
  checkTableArg(state, 1);
  // luaTableToFloatMap takes no index, so the table is put on top of the stack for it and removed
  // again.
  lua_pushvalue(state, 1);
  const std::map<std::string, float> values = luaTableToFloatMap(state);
  lua_pop(state, 1);
  const auto value = [&values](const char* key) {
    const auto found = values.find(key);
    return found != values.end() ? found->second : 0.0f;
  };
  SwipeEntry swipe;
  swipe.fadeInDuration = luaTableNumber(state, "fadeIn", 1, 1.0f);
  swipe.text = luaTableString(state, "text", 1);
  swipe.visible = luaTableBool(state, "visible", 1, true);
  swipe.pos = {value("posX"), value("posY")};
  swipe.dir = {value("dirX"), -value("dirY")};
  // A swipe without a direction goes along positive x. An absent dirY gives -0.0 above, which
  // still compares equal to 0.
  if (swipe.dir.x == 0.0f && swipe.dir.y == 0.0f) swipe.dir = {1.0f, 0.0f};
  // Turns pixels into picture heights: 540 becomes 0.5.
  swipe.minSpeed = value("speed") / kSwipeScale;
  swipe.minDist = value("dist") / kSwipeScale;
  swipe.duration = value("time");
  swipe.isDrag = false;
  swipe.timelineOwner = -2;
  swipe.timelineProperty = -1;
  swipe.kind = "swipe";
  pendingNodeDesc().swipes.push_back(std::move(swipe));
  return 0;
}

int luaSetExitPrompt(lua_State* state) {
  checkTableArg(state, 1);
  if (luaTableInt(state, "active", 1, 0) <= 0) return 0;
  const int32_t action = luaTableInt(state, "action", 1, 0);
  NodeDesc& node = pendingNodeDesc();
  // The duration counts only with timeOut equal to 2; otherwise -1 stands for no timeout.
  node.timeout = luaTableInt(state, "timeOut", 1, 0) == 2 ? luaTableInt(state, "timeOutDuration", 1, -1) : -1;
  if (node.timeout > 0) return 0;  // the timeout bar stands in for a prompt icon
  if (action == 1) {
    node.promptKind = kPromptExitIcon;
  } else if (action == 2) {
    node.promptKind = kPromptHandIcon;
  } else {
    node.promptKind.reset();  // no icon answers any other action
  }
  return 0;
}

int luaInheritGui(lua_State* state) {
  checkTableArg(state, 1);
  NodeDesc& node = pendingNodeDesc();
  lua_pushnil(state);
  // lua_next leaves the key under the value at -1; the pop at the end removes the value and keeps
  // the key, which the next step needs.
  while (lua_next(state, 1) != 0) {
    const std::string name = luaTableString(state, "animName", -1);
    InheritedGui inherited;
    inherited.timelineProperty = timelinePropertyId(name.c_str());
    inherited.owner = luaTableInt(state, "layer", -1, 0);
    node.inheritedGui.push_back(inherited);
    lua_pop(state, 1);
  }
  return 0;
}

// ---- the running node

int luaCameraEvent(lua_State* state) {
  checkTableArg(state, 1);
  FrameWeave* running = frameWeave();
  if (running == nullptr) return 0;
  const bm::Vec2 anchor = {luaTableNumber(state, "anchorX", 1, 0.0f), luaTableNumber(state, "anchorY", 1, 0.0f)};
  // Negates the given position and turns it into fractions of the design picture: posX 960 becomes
  // -0.5.
  const bm::Vec2 position = {-luaTableNumber(state, "posX", 1, 0.0f) / kCameraDesignWidth,
                             -luaTableNumber(state, "posY", 1, 0.0f) / kCameraDesignHeight};
  // No video layer is that high; the cap keeps "the layer after" a number.
  const int32_t layer = std::min(luaTableInt(state, "layer", 1, 0), kHighestCameraLayer);
  // Zoom is passed as the difference from 1, so 1.25 gives 0.25 and an absent key gives -1.
  applyCameraEvent(running->storyWorld(), running->firstActiveEntity(), layer,
                   luaTableInt(state, "eventType", 1, 0), luaTableNumber(state, "duration", 1, 0.0f), anchor,
                   luaTableNumber(state, "zoom", 1, 0.0f) - 1.0f, position, running->getVideoSize());
  return 0;
}

int luaSetSpecialEffect(lua_State* state) {
  const char* name = checkTextArg(state, 1);
  // The effect names are literals: their text ends where a C string does.
  const std::string_view effect = specialEffectFor(name);
  if (FrameWeave* running = frameWeave()) running->setSpecialEffect(effect.empty() ? nullptr : effect.data());
  return 0;
}

int luaClearChoices(lua_State*) {
  clearChoicesNow();
  return 0;
}

int luaClearDepthOfField(lua_State*) {
  if (FrameWeave* running = frameWeave()) hideDepthOfField(*running);
  return 0;
}

int luaClearGui(lua_State*) {
  if (FrameWeave* running = frameWeave()) hideGui(*running);
  return 0;
}

int luaClearLayer(lua_State* state) {
  // Anything but a single argument of number type is ignored without an error, a numeric string
  // included.
  if (lua_gettop(state) != 1 || lua_type(state, 1) != LUA_TNUMBER) return 0;
  if (FrameWeave* running = frameWeave()) clearVideoLayer(running->storyWorld(), truncateToInt(lua_tonumber(state, 1)));
  return 0;
}

int luaClearMenu(lua_State*) {
  if (FrameWeave* running = frameWeave()) running->closeMenus();
  return 0;
}

int luaClearScrubbingTouches(lua_State*) {
  if (FrameWeave* running = frameWeave()) running->resetScrubbingState();
  return 0;
}

int luaClearSwipes(lua_State*) {
  if (FrameWeave* running = frameWeave()) hideSwipes(*running);
  return 0;
}

}  // namespace

void setNodeMenus(NodeDesc& node) {
  const uint32_t name = bm::hashId(node.nodeName);
  // Hashes are compared instead of strings; two listed names with the same hash would not compile.
  // Names not listed leave the node untouched.
  switch (name) {
    case bm::hashId("node_Passive_S20_f85332"):
      node.seek = adoptOwned(newPianoSeek({6, 8, 11, 8}));
      break;
    case bm::hashId("node_Passive_S20_c14c38"):
      node.seek = adoptOwned(newPianoSeek({6, 8, 11, 8, 4, 6}));
      break;
    case bm::hashId("node_lang_audio_0"):
      node.menuFiles = menuIds({"v2_lang_audio_0.json", "v2_lang_cancel.json"});
      break;
    case bm::hashId("node_lang_text_0"):
      node.menuFiles = menuIds({"v2_lang_text_0.json", "v2_lang_cancel.json", "v2_arrow_next.json"});
      break;
    case bm::hashId("node_lang_text_1"):
      node.menuFiles = menuIds({"v2_lang_text_1.json", "v2_lang_cancel.json", "v2_arrow_prev.json"});
      break;
    default:
      break;
  }
}

// Pitch turns about x, yaw about y and roll about z. Pitch 90 with the others 0 gives x and w of
// about 0.707 and y and z of 0.
bm::Quat choiceRotation(float pitchDegrees, float yawDegrees, float rollDegrees) {
  const float p = pitchDegrees * kDegreesToHalfRadians;
  const float y = yawDegrees * kDegreesToHalfRadians;
  const float r = rollDegrees * kDegreesToHalfRadians;
  bm::Quat q;
  q.x = std::cos(y) * std::cos(r) * std::sin(p) - std::sin(y) * std::sin(r) * std::cos(p);
  q.y = std::sin(r) * std::cos(y) * std::sin(p) + std::sin(y) * std::cos(r) * std::cos(p);
  q.z = std::sin(r) * std::cos(y) * std::cos(p) - std::sin(y) * std::cos(r) * std::sin(p);
  q.w = std::sin(y) * std::sin(r) * std::sin(p) + std::cos(y) * std::cos(r) * std::cos(p);
  const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  q.x /= length;
  q.y /= length;
  q.z /= length;
  q.w /= length;
  return q;
}

// An unlisted name gives an empty view, whose data may not be used as a C string;
// luaSetSpecialEffect passes null for it.
std::string_view specialEffectFor(std::string_view scriptName) {
  switch (bm::hashId(scriptName)) {
    case bm::hashId("Dream"): return "dream";
    case bm::hashId("Flame Flicker"): return "flame_flicker";
    case bm::hashId("Hallucination"): return "hallucination";
    default: return {};
  }
}

void appendNodeFunctions(std::vector<ScriptFunction>& functions) {
  const ScriptFunction table[] = {
      {"clearLayer", luaClearLayer},
      {"addTextChoice", luaAddTextChoice},
      {"addSwipe", luaAddSwipe},
      {"clearSwipes", luaClearSwipes},
      {"clearChoices", luaClearChoices},
      {"setExitPrompt", luaSetExitPrompt},
      {"clearDepthOfField", luaClearDepthOfField},
      {"clearDepthMaps", luaClearDepthOfField},
      {"clearScrubbingTouches", luaClearScrubbingTouches},
      {"setSpecialEffect", luaSetSpecialEffect},
      {"activate", luaActivate},
      {"deactivate", luaDeactivate},
      {"cameraEvent", luaCameraEvent},
      {"clearGui", luaClearGui},
      {"inheritGui", luaInheritGui},
      {"clearMenu", luaClearMenu},
      {"fv_activate", luaFvActivate},
  };
  functions.insert(functions.end(), std::begin(table), std::end(table));
}

}  // namespace fv
