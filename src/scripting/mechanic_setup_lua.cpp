/*
 * Connects the script's mechanic set-up calls to the functions that do the work. Arguments are
 * taken from fixed stack positions; tables are wrapped in LuaTableFields, and the descriptors read
 * from them go into the node returned by pendingNodeDesc. The wipe switches act on the engine
 * object directly, and the timeline calls pass on plain text lists. The functions called from Lua
 * return 0 because they hand no results back to the script.
 */
#include "scripting/mechanic_setup_lua.h"

#include <string>
#include <vector>

#include "engine/frame_weave.h"
#include "framework/manager.h"
#include "scripting/mechanic_setup_functions.h"
#include "scripting/script_args.h"
#include "story/node_desc.h"

namespace fv {
namespace {

// The fields of the table at a stack index, read with the script functions'
// table readers; a missing table reads as empty.
class LuaTableFields final : public TableFields {
 public:
  // Made absolute at once, because -1 would name another value as soon as something is pushed. The
  // object borrows the table and is usable only while the table stays in that slot.
  LuaTableFields(lua_State* state, int index) : m_state(state), m_index(lua_absindex(state, index)) {}

  float number(const char* key, float fallback) const override {
    return luaTableNumber(m_state, key, m_index, fallback);
  }
  int32_t integer(const char* key, int32_t fallback) const override {
    return luaTableInt(m_state, key, m_index, fallback);
  }
  bool boolean(const char* key, bool fallback) const override { return luaTableBool(m_state, key, m_index, fallback); }
  std::string text(const char* key) const override { return luaTableString(m_state, key, m_index); }

 private:
  lua_State* m_state;
  int m_index;
};

// The values of the list at index as text, in the order next yields them.
std::vector<std::string> listTexts(lua_State* state, int index) {
  std::vector<std::string> texts;
  // The pushes below would shift a negative index.
  index = lua_absindex(state, index);
  // Anything but a table gives an empty list, so the script may leave the argument out.
  if (!lua_istable(state, index)) return texts;
  lua_pushnil(state);
  while (lua_next(state, index) != 0) {
    size_t length = 0;
    // A copy, so converting a number does not confuse next with a changed key.
    lua_pushvalue(state, -1);
    const char* chars = lua_tolstring(state, -1, &length);
    // Values that are neither strings nor numbers give null and are skipped. Passing the length
    // keeps text with embedded zero bytes whole.
    if (chars != nullptr) texts.emplace_back(chars, length);
    // Removes the copy and the value, leaving the key that lua_next needs.
    lua_pop(state, 2);
  }
  return texts;
}

std::string argumentText(lua_State* state, int index) {
  size_t length = 0;
  // Numbers pass lua_isstring and are converted in their stack slot, which is harmless for an
  // argument that is not a key being walked.
  const char* chars = lua_isstring(state, index) ? lua_tolstring(state, index, &length) : nullptr;
  return chars != nullptr ? std::string(chars, length) : std::string();
}

FrameWeave* engine() { return bm::instanceOf<FrameWeave>(); }

}  // namespace

int luaEnableDepthOfField(lua_State* state) {
  enableDepthOfField(pendingNodeDesc(), LuaTableFields(state, 1));
  return 0;
}

// Called by a binding rather than by Lua itself: the caller supplies the layer, and the panning
// table must be its fourth argument.
void readPanningArgs(lua_State* state, int32_t layer) {
  readPanningArgs(pendingNodeDesc(), layer, LuaTableFields(state, 4));
}

int luaEnableWipeLayer(lua_State* state) {
  enableWipeLayer(pendingNodeDesc(), LuaTableFields(state, 1));
  return 0;
}

int luaEnableWipeInteraction(lua_State*) {
  // Without an engine the call has no effect and the script carries on.
  if (FrameWeave* frameWeave = engine()) frameWeave->setWipeInteraction(true);
  return 0;
}

int luaDisableWipeInteraction(lua_State*) {
  if (FrameWeave* frameWeave = engine()) frameWeave->setWipeInteraction(false);
  return 0;
}

int luaDisableWipeLayer(lua_State*) {
  if (FrameWeave* frameWeave = engine()) frameWeave->hideWipeLayers();
  return 0;
}

int luaSetScrubbing(lua_State* state) {
  std::vector<ScrubTextDesc> texts;
  if (lua_istable(state, 1)) {
    lua_pushnil(state);
    while (lua_next(state, 1) != 0) {
      // The value lies on top, above its key. The wrapper is a temporary that is gone before the
      // pop removes its table.
      texts.push_back(scrubTextFromTable(LuaTableFields(state, -1)));
      lua_pop(state, 1);
    }
  }
  // When the first argument is not a table the list is empty, which clears the node's earlier
  // scrub texts.
  setScrubbing(pendingNodeDesc(), texts, LuaTableFields(state, 2));
  return 0;
}

int luaLoadTimelines(lua_State* state) {
  // C++ may evaluate these two arguments in either order; that is fine, as both readers leave the
  // stack at the height they found.
  loadTimelines(argumentText(state, 1), listTexts(state, 2));
  return 0;
}

int luaClearTimelines(lua_State* state) {
  clearTimelines(listTexts(state, 1));
  return 0;
}

}  // namespace fv
