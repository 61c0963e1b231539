/*
 * Holds the table that ties the story script's global names to C functions, together with the
 * functions that need no engine. Registration walks a range of the table and sets one Lua global
 * per row, preferring an implementation handed in through provideScriptFunctions over the row's
 * own. Provided functions must therefore be in place before the state is registered. The functions
 * themselves read their arguments first, then look up the manager or service they need, and fall
 * back to a fixed value or do nothing when it does not exist.
 */
#include "scripting/script_api.h"

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "framework/event_manager.h"
#include "framework/hash_id.h"
#include "framework/localization_manager.h"
#include "scripting/game_vars.h"
#include "scripting/lua_manager.h"
#include "scripting/lua_state.h"
#include "scripting/script_args.h"
#include "scripting/script_timers.h"

namespace fv {
namespace {

constexpr bm::EventId kPlayAudioEvent = bm::hashId("playAudioEvent");
// The sound object that the story's own sound events play on.
constexpr const char* kClipEventsEmitter = "clipEvents";
// debugmessage("Entered '<node>'") announces the node the script entered.
constexpr std::string_view kEnteredPrefix = "Entered '";

// Looked up anew on each call and null when there is no instance, so callers test it before use.
LuaManager* scriptManager() { return bm::instanceOf<LuaManager>(); }

int luaDebugMessage(lua_State* state) {
  // A strict type test: a number is not converted, and any other kind of argument is ignored
  // without a script error.
  if (lua_type(state, 1) != LUA_TSTRING) return 0;
  size_t length = 0;
  const char* text = lua_tolstring(state, 1, &length);
  const std::string_view message(text, length);
  // The prefix has 9 characters and one more is needed for the closing quote. "Entered 'intro'"
  // has 15, so the node is the 15 - 9 - 1 = 5 characters from index 9. The last character is
  // dropped whatever it is.
  if (message.size() < kEnteredPrefix.size() + 1 || message.substr(0, kEnteredPrefix.size()) != kEnteredPrefix) return 0;
  if (LuaManager* manager = scriptManager()) {
    const std::string_view node = message.substr(kEnteredPrefix.size(), message.size() - kEnteredPrefix.size() - 1);
    manager->setCurrentNode(std::string(node));
  }
  return 0;
}

int luaGetSelectedChoice(lua_State* state) {
  LuaManager* manager = scriptManager();
  // -1 stands for no choice when there is no manager, so the script still gets a number to
  // compare.
  lua_pushnumber(state, manager ? manager->getSelectedChoice() : -1);
  return 1;
}

int luaGetPressedChoice(lua_State* state) {
  LuaManager* manager = scriptManager();
  lua_pushnumber(state, manager ? manager->getPressedChoice() : -1);
  return 1;
}

int luaGetPreloadDepth(lua_State* state) {
  LuaManager* manager = scriptManager();
  // Without a manager the script is told a depth of 2.
  lua_pushnumber(state, manager ? manager->getPreloadDepth() : 2);
  return 1;
}

int luaGetTime(lua_State* state) {
  LuaManager* manager = scriptManager();
  const ScriptEngineHooks* engine = manager ? manager->getEngineHooks() : nullptr;
  // Either the manager or its engine hooks may be missing; the time is then 0. The value is
  // narrowed to float before Lua receives it, so it carries single precision.
  lua_pushnumber(state, static_cast<float>(engine ? engine->getTime() : 0.0));
  return 1;
}

int luaEndGame(lua_State*) {
  addCompletedGame();
  return 0;
}

int luaSetSceneNumber(lua_State* state) {
  // Read before the manager is looked up, so a wrong argument raises its script error even when
  // there is no manager.
  const int32_t scene = checkIntArg(state, 1);
  if (LuaManager* manager = scriptManager()) manager->setSceneNumber(scene);
  return 0;
}

// The instance is registered under its implementation type, while callers work with the interface;
// null when there is none.
bm::LocalizationManager* localization() { return bm::instanceOf<bm::LocalizationManagerImplementation>(); }

int luaSetLocalizationUniqueName(lua_State* state) {
  const char* name = checkTextArg(state, 1);
  const bool force = boolArg(state, 2);
  bm::LocalizationManager* texts = localization();
  // A name that compares equal to the current one is not set again unless the script passes true
  // as its second argument. The subsection function below follows the same rule.
  if (texts != nullptr && (force || texts->getUniqueName() != name)) texts->setUniqueName(name);
  return 0;
}

int luaSetLocalizationSubsectionName(lua_State* state) {
  const char* name = checkTextArg(state, 1);
  const bool force = boolArg(state, 2);
  bm::LocalizationManager* texts = localization();
  if (texts != nullptr && (force || texts->getSubsectionName() != name)) texts->setSubsectionName(name);
  return 0;
}

int luaWwisePostEvent(lua_State* state) {
  const char* eventName = checkTextArg(state, 1);
  // The sound goes out over the event bus, so this function needs no audio object of its own.
  // eventName points into Lua's memory and stays valid here because the argument is still on the
  // stack.
  bm::postEvent(kPlayAudioEvent, {eventName, kClipEventsEmitter});
  return 0;
}

int luaPrint(lua_State* state) {
  const int count = lua_gettop(state);
  for (int index = 1; index <= count; ++index) {
    // The text is made and dropped, so nothing is printed; what remains is the effect of a
    // __tostring metamethod, if a value has one. The pop keeps the stack level, however many
    // arguments there are.
    luaL_tolstring(state, index, nullptr);
    lua_pop(state, 1);
  }
  return 0;
}

// One name and the core's own function for it. A row's position matters: the first
// kLuaApiFunctionCount rows belong to registerLuaApi and the rest to registerEngineLuaApi, so a
// new row needs the matching count raised and its place chosen accordingly.
struct TableRow {
  const char* name;
  lua_CFunction own;  // null: the engine provides it
};

// The story's functions in the order they are bound.
constexpr std::array<TableRow, kLuaApiFunctionCount + kEngineLuaApiFunctionCount> kTable = {{
    {"debugmessage", luaDebugMessage},
    {"clearLayer", nullptr},
    {"addTextChoice", nullptr},
    {"addSwipe", nullptr},
    {"clearSwipes", nullptr},
    {"clearChoice", luaDoNothing},
    {"clearChoices", nullptr},
    {"getSelectedChoice", luaGetSelectedChoice},
    {"getAreaSelected", nullptr},
    {"getPressedChoice", luaGetPressedChoice},
    {"getLayerScrubbingSpeed", nullptr},
    {"getLayerScrubbingProgress", nullptr},
    {"getLayerFrameNumber", nullptr},
    {"getWipeProgress", nullptr},
    {"getPreloadDepth", luaGetPreloadDepth},
    {"queueClip", nullptr},
    {"loadTimelines", nullptr},
    {"playClip", nullptr},
    {"clearClipQueue", luaDoNothing},
    {"enableWipeLayer", nullptr},
    {"disableWipeLayer", nullptr},
    {"enableWipeInteraction", nullptr},
    {"disableWipeInteraction", nullptr},
    {"clearTimelines", nullptr},
    {"setExitPrompt", nullptr},
    {"setGUIConstants", luaDoNothing},
    {"clearDepthOfField", nullptr},
    {"clearDepthMaps", nullptr},
    {"clearScrubbingTouches", nullptr},
    {"enableDepthOfField", nullptr},
    {"setDepthMap", luaDoNothing},
    {"queueDepthMap", nullptr},
    {"setSpecialEffect", nullptr},
    {"setGlobalPanningSettings", luaDoNothing},
    {"setCursorStartPos", luaDoNothing},
    {"setCameraNoiseStrength", luaDoNothing},
    {"switchLayer", nullptr},
    {"setVideoSpeed", nullptr},
    {"activate", nullptr},
    {"deactivate", nullptr},
    {"setSavingState", nullptr},
    {"storeWwiseState", nullptr},
    {"cameraEvent", nullptr},
    {"startTimer", luaStartTimer},
    {"queryTimer", luaQueryTimer},
    {"stopTimer", luaStopTimer},
    {"createTimer", luaCreateTimer},
    {"displayText", luaDoNothing},
    {"clearText", luaDoNothing},
    {"addtouchguide", luaReturnLastArgument},
    {"setInteractionMode", luaReturnLastArgument},
    {"pause", luaReturnLastArgument},
    {"getTime", luaGetTime},
    {"setRemapScrubGuiPos", luaDoNothing},
    {"setScrubbing", nullptr},
    {"clearGui", nullptr},
    {"inheritGui", nullptr},
    {"endGame", luaEndGame},
    {"setSceneNumber", luaSetSceneNumber},
    {"setLocalizationUniqueName", luaSetLocalizationUniqueName},
    {"setLocalizationSubsectionName", luaSetLocalizationSubsectionName},
    {"setSubtitleSyncLuaTimer", luaSetSubtitleSyncLuaTimer},
    {"wwisepostevent", luaWwisePostEvent},
    {"clearAllGameVars", luaClearAllGameVars},
    {"stopSounds", nullptr},
    {"clearMenu", nullptr},
    {"fv_print", luaPrint},
    {"fv_activate", nullptr},
}};

// Copies the names out of the table at compile time, so scriptFunctionNames can return a span over
// static storage that follows the table's order.
constexpr std::array<const char*, kTable.size()> makeNames() {
  std::array<const char*, kTable.size()> names{};
  for (size_t i = 0; i < kTable.size(); ++i) names[i] = kTable[i].name;
  return names;
}
constexpr std::array<const char*, kTable.size()> kNames = makeNames();

// Created on first use, so it is ready however early a caller provides functions. The transparent
// comparison lets bindRows search by string_view without building a string.
std::map<std::string, lua_CFunction, std::less<>>& provided() {
  static std::map<std::string, lua_CFunction, std::less<>> functions;
  return functions;
}

void bindRows(lua_State* state, size_t first, size_t end) {
  for (size_t i = first; i < end; ++i) {
    lua_CFunction function = kTable[i].own;
    const auto found = provided().find(std::string_view(kTable[i].name));
    // A provided function wins even where the row has its own, which lets the engine replace a
    // core function as well as fill a null row.
    if (found != provided().end()) function = found->second;
    // Skipping the row leaves the global untouched; a script that calls a name nobody set meets
    // nil and gets a script error.
    if (function == nullptr) continue;
    lua_pushcfunction(state, function);
    lua_setglobal(state, kTable[i].name);
  }
}

}  // namespace

std::span<const char* const> scriptFunctionNames() { return kNames; }

void registerLuaApi(lua_State* state) { bindRows(state, 0, kLuaApiFunctionCount); }

void registerEngineLuaApi(lua_State* state) { bindRows(state, kLuaApiFunctionCount, kTable.size()); }

void provideScriptFunctions(std::span<const ScriptFunction> functions) {
  for (const ScriptFunction& entry : functions) {
    // Entries with a null name or function are passed over, so a null cannot be used to withdraw
    // an earlier implementation.
    if (entry.name == nullptr || entry.function == nullptr) continue;
    for (const TableRow& row : kTable) {
      if (std::strcmp(row.name, entry.name) == 0) {
        // The name is copied into the map's key, so the caller's array need not outlive the call.
        provided()[entry.name] = entry.function;
        break;
      }
    }
  }
}

void clearProvidedScriptFunctions() { provided().clear(); }

int luaDoNothing(lua_State*) { return 0; }

int luaReturnLastArgument(lua_State* state) {
  // Returning 1 hands Lua the value on top of the stack, which is the last argument: pause(3, 5)
  // gives 5. With no arguments the stack is empty, so something has to be pushed first.
  if (lua_gettop(state) == 0) lua_pushcfunction(state, luaReturnLastArgument);
  return 1;
}

}  // namespace fv
