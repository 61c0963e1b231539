/*
 * Draws the developer window for the story script and the popup for jumping to another node, using
 * ImGui's immediate mode: each frame redraws the widgets and acts at once on those that were used.
 * drawDebugWindow finds the current node in the node graph, then runs the sections in order. Edits
 * go straight to the script manager, the live timers or the script's own variables, while jumps go
 * through the engine hooks or, in step mode, start a node directly. Text filters and typed numbers
 * live in inputs() between frames. Code that touches the Lua stack must leave it at the height it
 * found.
 */
#include "scripting/script_debug_window.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine_state_flags.h"
#include "scripting/game_vars.h"
#include "scripting/lua_manager.h"
#include "scripting/lua_state.h"
#include "scripting/node_graph.h"
#include "scripting/script_timers.h"
#include "scripting/signals.h"

namespace fv {
namespace {

constexpr const char* kFilterLabel = "Filter (inc,-exc)";
constexpr const char* kStepModeNodeTable = "g_funcs";
constexpr const char* kVarsTableName = "vars";

// Plain int values, since ImGui's radio buttons write the chosen number into an int.
enum JumpLabelMode : int { kLabelClipName = 0, kLabelNodeName = 1 };

// What the window remembers between frames besides the script manager.
struct DebugWindowInputs {
  int layerDone = 0;
  int swipeNumber = 0;
  int jumpLabelMode = kLabelClipName;
  ImGuiTextFilter varsFilter;
  ImGuiTextFilter jumpFilter;
  // Kept apart from the cache behind findCurrentNodeInGraph, so the two lookups do not disturb
  // each other's last result.
  NodeLookupCache nodeCache;
};

// Built on first use and shared by the sections, the jump popup and the reset for tests.
DebugWindowInputs& inputs() {
  static DebugWindowInputs state;
  return state;
}

// Without engine hooks the press has no effect.
void requestJump(const LuaManager& manager, const std::string& node) {
  if (ScriptEngineHooks* engine = manager.getEngineHooks()) engine->requestGotoNode(node);
}

// The format must hold exactly one %d: "layer_%d_done" with 3 queues "layer_3_done". A name longer
// than 63 characters would be cut off.
void queueFormattedSignal(const char* format, int number) {
  char name[64];
  std::snprintf(name, sizeof(name), format, number);
  queueSignal(name, 0);
}

// The text form of a Lua value without touching the value itself (lua_tostring
// would turn a number key into a string and upset a traversal).
std::string luaText(lua_State* state, int index) {
  lua_pushvalue(state, index);
  const char* text = lua_tostring(state, -1);
  // lua_tostring gives null for a value that is neither string nor number; such a value becomes an
  // empty text.
  std::string result = text ? text : "";
  lua_pop(state, 1);
  return result;
}

// The text keys of a table, or its text values, sorted; the stack is left as found.
std::vector<std::string> sortedTableTexts(lua_State* state, int table, bool keys) {
  std::vector<std::string> texts;
  // The nil pushed next would shift a relative index such as -1.
  table = lua_absindex(state, table);
  lua_pushnil(state);
  while (lua_next(state, table) != 0) {
    const int side = keys ? -2 : -1;
    if (lua_type(state, side) == LUA_TSTRING || lua_type(state, side) == LUA_TNUMBER) {
      texts.push_back(luaText(state, side));
    }
    lua_pop(state, 1);
  }
  // Lua promises no traversal order, so sorting gives the buttons a settled place. The order is
  // that of text: "10" comes before "9".
  std::ranges::sort(texts);
  return texts;
}

void drawNodeButtons(const LuaManager& manager, const char* heading, const std::vector<std::string>& nodes) {
  ImGui::TextUnformatted(heading);
  ImGui::Indent();
  ImGui::PushID(heading);
  for (size_t i = 0; i < nodes.size(); ++i) {
    // ImGui tells widgets apart by their id, normally taken from the label. A node can be named
    // twice in a list or appear under both headings, so the heading and the position are made part
    // of the id.
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Button(nodes[i].c_str())) requestJump(manager, nodes[i]);
    ImGui::PopID();
  }
  ImGui::PopID();
  ImGui::Unindent();
}

void drawNodeInfo(const LuaManager& manager, const NodeGraphEntry& entry) {
  // ImGui takes the id from "###" onward, so the header stays open or closed as it was when the
  // node's name in front changes.
  const std::string label = entry.name + "###node info";
  if (!ImGui::CollapsingHeader(label.c_str())) return;
  drawNodeButtons(manager, "Next nodes:", entry.nextNodes);
  drawNodeButtons(manager, "Previous nodes:", entry.previousNodes);
  ImGui::TextUnformatted("Played clips:");
  ImGui::Indent();
  for (const std::string& clip : entry.clips) ImGui::Text("%s", clip.c_str());
  ImGui::Unindent();
}

void drawDebugInputs(LuaManager& manager) {
  if (!ImGui::CollapsingHeader("Debug Inputs / settings")) return;
  DebugWindowInputs& state = inputs();
  int depth = manager.getPreloadDepth();
  ImGui::InputInt("Preload depth", &depth, 1, 100);
  // Written back on each frame that the section is open, so a typed value outside 0 to
  // kMaxPreloadDepth is pulled to the nearer end.
  manager.setPreloadDepth(std::clamp(depth, 0, kMaxPreloadDepth));

  ImGui::InputInt("layer_done", &state.layerDone);
  ImGui::SameLine();
  if (ImGui::Button("Send Signal")) queueFormattedSignal("layer_%d_done", state.layerDone);
  // Keeps the remembered number between 0 and kMaxLayerSignal from one frame to the next.
  state.layerDone = std::clamp(state.layerDone, 0, kMaxLayerSignal);

  ImGui::InputInt("sipe", &state.swipeNumber);
  ImGui::SameLine();
  if (ImGui::Button("Send Swipe")) queueFormattedSignal("swipe_%d", state.swipeNumber);

  if (ImGui::Button("Send All")) {
    // Queues two signals per number, beginning with "layer_0_done" and "inputaction_0_complete".
    for (int i = 0; i < kSendAllCount; ++i) {
      queueFormattedSignal("layer_%d_done", i);
      queueFormattedSignal("inputaction_%d_complete", i);
    }
  }
}

void drawTimers() {
  if (!ImGui::CollapsingHeader("Timers")) return;
  ImGui::Indent();
  // A reference to the script's timers themselves, not a copy: a change made here is what the
  // script's next query works from.
  std::map<std::string, ScriptTimer>& timers = editScriptTimers();
  if (ImGui::Button("Disable All")) {
    for (auto& [name, timer] : timers) timer.active = false;
  }
  ImGui::SameLine();
  if (ImGui::Button("Enable All")) {
    for (auto& [name, timer] : timers) timer.active = true;
  }
  ImGui::Text("Timers: %zu", timers.size());
  ImGui::Separator();
  for (auto& [name, timer] : timers) {
    // The checkboxes all carry the hidden label "##active"; the timer's name, unique in the map,
    // keeps their ids distinct.
    ImGui::PushID(name.c_str());
    ImGui::Checkbox("##active", &timer.active);
    ImGui::SameLine();
    ImGui::InputFloat(name.c_str(), &timer.elapsed, 1.0f, 0.0f, "%.3f");
    // Typing or stepping down can pass zero; elapsed time is held at 0 or more.
    if (timer.elapsed < 0.0f) timer.elapsed = 0.0f;
    ImGui::PopID();
  }
  ImGui::Unindent();
}

void drawVariables() {
  if (!ImGui::CollapsingHeader("vars")) return;
  if (ImGui::Button("Clear Game Vars")) clearGameVars();
  ImGuiTextFilter& filter = inputs().varsFilter;
  filter.Draw(kFilterLabel);
  lua_State* state = getLuaState();
  if (state == nullptr) return;
  // Remembered so that the lua_settop at the end removes whatever was pushed, also when "vars" is
  // not a table.
  const int top = lua_gettop(state);
  lua_getglobal(state, kVarsTableName);
  if (lua_istable(state, -1)) {
    const int table = lua_gettop(state);
    int row = 0;
    lua_pushnil(state);
    while (lua_next(state, table) != 0) {
      const std::string key = luaText(state, -2);
      if (filter.PassFilter(key.c_str())) {
        // A value that does not convert to a number shows as 0 and is left alone unless the field
        // is edited, which then stores a number in its place.
        float value = static_cast<float>(lua_tonumber(state, -1));
        ImGui::PushID(row);
        // Changing an existing field is allowed while the table is traversed.
        if (ImGui::InputFloat(key.c_str(), &value, 1.0f, 0.0f, "%.3f")) {
          // The stack holds the key at -2 and the value at -1. lua_settable uses up the copied key
          // and the new number, which leaves that pair in place for the traversal.
          lua_pushvalue(state, -2);
          lua_pushnumber(state, value);
          lua_settable(state, table);
        }
        ImGui::PopID();
      }
      // Counts filtered rows too, so a row's id does not change while the filter text is being
      // typed.
      ++row;
      lua_pop(state, 1);
    }
  }
  lua_settop(state, top);
}

void drawCode(const NodeGraph& graph, const NodeGraphEntry& entry) {
  if (!ImGui::CollapsingHeader("lua code")) return;
  // An entry without an end line has endLine -1, below any startLine, so nothing is drawn for it.
  for (int32_t line = entry.startLine; line <= entry.endLine; ++line) {
    if (line >= 0 && static_cast<size_t>(line) < graph.lines.size()) {
      // Passed as an argument and not as the format, because script lines may contain "%".
      ImGui::Text("%s", graph.lines[static_cast<size_t>(line)].c_str());
    } else {
      ImGui::Text("%4d: missing line", line);
    }
  }
}

// Step mode: the script's own table of node functions, g_funcs[key] = {names}.
// Returns whether a node was started.
bool drawStepModeNodes() {
  lua_State* state = getLuaState();
  if (state == nullptr) return false;
  bool started = false;
  const int top = lua_gettop(state);
  lua_getglobal(state, kStepModeNodeTable);
  if (lua_istable(state, -1)) {
    // The keys are copied into a vector first, so no Lua traversal is under way while the buttons
    // and popups run.
    for (const std::string& key : sortedTableTexts(state, -1, true)) {
      if (ImGui::Button(key.c_str())) ImGui::OpenPopup(key.c_str());
      if (!ImGui::BeginPopup(key.c_str())) continue;
      // Expects g_funcs on top of the stack; the lua_pop below restores that for the next key.
      lua_getfield(state, -1, key.c_str());
      std::vector<std::string> names;
      if (lua_istable(state, -1)) names = sortedTableTexts(state, -1, false);
      lua_pop(state, 1);
      for (const std::string& name : names) {
        // After one start the remaining buttons are no longer drawn, so a frame starts at most one
        // node.
        if (!started && ImGui::Button(name.c_str())) {
          startStoryScript(name);
          ImGui::CloseCurrentPopup();
          started = true;
        }
      }
      ImGui::EndPopup();
    }
  }
  lua_settop(state, top);
  return started;
}

// One scene's nodes; returns whether a jump was requested.
bool drawScenePopup(const LuaManager& manager, const NodeGraph& graph, const std::vector<int32_t>& list) {
  DebugWindowInputs& state = inputs();
  if (ImGui::CollapsingHeader("Filter...")) {
    ImGui::RadioButton("Clip Name", &state.jumpLabelMode, kLabelClipName);
    ImGui::SameLine();
    ImGui::RadioButton("Node Name", &state.jumpLabelMode, kLabelNodeName);
    state.jumpFilter.Draw(kFilterLabel);
  }
  ImGui::Separator();
  const std::string current = manager.getCurrentNode();
  bool jumped = false;
  for (int32_t index : list) {
    const NodeGraphEntry& entry = graph.entries[static_cast<size_t>(index)];
    // Scene lists hold only entries that have a clip, so front() is valid.
    const std::string& shown = state.jumpLabelMode == kLabelClipName ? entry.clips.front() : entry.name;
    if (!state.jumpFilter.PassFilter(shown.c_str())) continue;
    // The node name identifies the button whatever it shows.
    const std::string label = shown + "###" + entry.name;
    const bool isCurrent = entry.name == current;
    // The colour pushed here must be popped straight after the button, or it would spread to the
    // following ones.
    if (isCurrent) ImGui::PushStyleColor(ImGuiCol_Button, kCurrentNodeButtonColour);
    const bool pressed = ImGui::Button(label.c_str());
    if (isCurrent) {
      ImGui::PopStyleColor();
      ImGui::SameLine();
      ImGui::TextUnformatted("<-- current node");
    }
    // Only the first press in a frame is passed on.
    if (pressed && !jumped) {
      requestJump(manager, entry.name);
      ImGui::CloseCurrentPopup();
      jumped = true;
    }
  }
  return jumped;
}

bool drawSceneNodes(const LuaManager& manager) {
  ensureNodeGraph();
  const NodeGraph& graph = nodeGraph();
  bool jumped = false;
  for (size_t scene = 0; scene < graph.sceneLists.size(); ++scene) {
    const std::vector<int32_t>& list = graph.sceneLists[scene];
    // Scene numbers may have gaps, and a scene without nodes gets no button.
    if (list.empty()) continue;
    const std::string label = sceneButtonLabel(static_cast<int32_t>(scene));
    // The label doubles as the popup's id, so OpenPopup and BeginPopup must be given the same
    // text.
    if (ImGui::Button(label.c_str())) ImGui::OpenPopup(label.c_str());
    if (ImGui::BeginPopup(label.c_str())) {
      // The call stands before "||" on purpose: the other way round, an earlier jump would
      // short-circuit it and leave the open popup without its contents.
      jumped = drawScenePopup(manager, graph, list) || jumped;
      ImGui::EndPopup();
    }
  }
  return jumped;
}

}  // namespace

std::string sceneButtonLabel(int32_t scene) {
  char label[32];
  // Pads the number to four places so the buttons line up: 21 gives "  Scene   21  ".
  std::snprintf(label, sizeof(label), "  Scene %4d  ", scene);
  return label;
}

void drawJumpToNodeWindow(LuaManager& manager) {
  const ScriptEngineHooks* engine = manager.getEngineHooks();
  // The popup stays away while the engine reports kEngineCodaFade; without an engine there is no
  // such bar.
  if (engine != nullptr && (engine->getFlags() & kEngineCodaFade) != 0) return;
  if (!ImGui::BeginPopup(kJumpPopupName)) return;
  // Step mode lists the nodes from the script's own table, otherwise the parsed graph supplies
  // them by scene.
  const bool done = isStepMode() ? drawStepModeNodes() : drawSceneNodes(manager);
  // The inner popup closed itself when its button was pressed; this closes the jump popup around
  // it.
  if (done) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void LuaManager::drawDebugWindow(bool* open) {
  // Only a host with a GUI context draws; without one there is nothing to draw into.
  if (ImGui::GetCurrentContext() == nullptr) return;
  ensureNodeGraph();
  const NodeGraph& graph = nodeGraph();
  const bool shown = ImGui::Begin(kLuaWindowName, open, ImGuiWindowFlags_AlwaysAutoResize);
  // ImGui requires End after Begin even when the window is collapsed and Begin returns false.
  if (!shown) {
    ImGui::End();
    return;
  }
  const int32_t found = findNodeInGraph(graph, m_currentNode, inputs().nodeCache);
  // The index is -1 until a lookup has succeeded, and it comes from a cache that is separate from
  // the graph, so it is checked against the present entries. With a null entry the node and code
  // sections are left out.
  const NodeGraphEntry* entry =
      found >= 0 && static_cast<size_t>(found) < graph.entries.size() ? &graph.entries[static_cast<size_t>(found)] : nullptr;

  // The popup is opened and drawn in this same window, because ImGui resolves popup ids relative
  // to the current id stack.
  if (ImGui::Button(kJumpButtonLabel)) ImGui::OpenPopup(kJumpPopupName);
  drawJumpToNodeWindow(*this);
  ImGui::SameLine();
  ImGui::Text("Current Node: %s", m_currentNode.c_str());
  ImGui::Text("Times Completed: %i", getCompletedGames());

  ImGui::Checkbox("Auto Play", &autoPlay);
  ImGui::SameLine();
  if (ImGui::Button("Speed Run")) skipTime = kWalkerSkipTime;

  // Checkbox returns true only in the frame it is clicked, so the walk is set up once, when the
  // box is ticked and not when it is cleared.
  if (ImGui::Checkbox("Visit Everywhere", &visitEverywhere) && visitEverywhere) {
    const int32_t lastScene = static_cast<int32_t>(graph.sceneLists.size()) - 1;
    // With 22 scene lists the walk starts at 21 in reverse and at 1 otherwise, passing by list 0.
    // The direction is read at this moment; ticking "Reverse" later does not move the start.
    sceneListIndex = reverse ? lastScene : 1;
    skipTime = kWalkerSkipTime;
  }
  ImGui::SameLine();
  ImGui::Checkbox("Reverse", &reverse);

  if (autoPlay) {
    ImGui::InputFloat("Skip Node After (seconds)", &skipTime, 0.5f, 0.0f, "%.3f");
    ImGui::Text("Time in node (seconds): %.2f", getTimeInNode());
  }

  if (entry != nullptr) drawNodeInfo(*this, *entry);
  drawDebugInputs(*this);
  drawTimers();
  drawVariables();
  if (entry != nullptr) drawCode(graph, *entry);
  ImGui::End();
}

// Field by field: copying a text filter copies ImGui vectors, whose copy hands
// memcpy a null pointer when they are empty.
void resetScriptDebugWindowForTesting() {
  DebugWindowInputs& state = inputs();
  state.layerDone = 0;
  state.swipeNumber = 0;
  state.jumpLabelMode = kLabelClipName;
  state.varsFilter.Clear();
  state.jumpFilter.Clear();
  // Back to index -1, so an entry found by an earlier test cannot be returned for an unknown name.
  state.nodeCache = {};
}

}  // namespace fv
