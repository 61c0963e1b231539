/*
 * Moves the story through its nodes without a player, for developers. Both walkers wait until the
 * current node has lasted longer than skipTime and the engine is not paused, then ask the engine
 * for a jump. Auto-play follows a random successor in the node graph, while visit-everywhere steps
 * through the scene lists using the position and index kept in the manager.
 */
#include "scripting/script_walkers.h"

#include <string>

#include "framework/hash_id.h"
#include "framework/random.h"
#include "scripting/lua_manager.h"
#include "scripting/node_graph.h"

namespace fv {
namespace {

// Without an engine the story counts as running, so the walkers still advance their own state.
bool enginePaused(const LuaManager& manager) {
  const ScriptEngineHooks* engine = manager.getEngineHooks();
  return engine != nullptr && (engine->getFlags() & kEngineStatePaused) != 0;
}

void requestWalkJump(const LuaManager& manager, const std::string& node) {
  if (ScriptEngineHooks* engine = manager.getEngineHooks()) engine->requestGotoNode(node);
}

// A uniform pick in [0, count): the top bits of the product, not a modulo.
size_t pickIndex(size_t count) {
  // Widening to 64 bits keeps the product from overflowing. A random value of 0x80000000 with
  // count 6 gives 3, and the result stays below any count above zero.
  return static_cast<size_t>((static_cast<uint64_t>(bm::randomUInt32()) * count) >> 32);
}

}  // namespace

void runAutoPlayWalker(LuaManager& manager) {
  ensureNodeGraph();
  const NodeGraph& graph = nodeGraph();
  const int32_t index = findCurrentNodeInGraph();
  // The cache may hold an index from a larger graph built before.
  if (index < 0 || static_cast<size_t>(index) >= graph.entries.size()) return;
  if (manager.getTimeInNode() <= manager.skipTime || enginePaused(manager)) return;
  const std::vector<std::string>& next = graph.entries[static_cast<size_t>(index)].nextNodes;
  if (!next.empty()) {
    ScriptEngineHooks* engine = manager.getEngineHooks();
    const bool onMenu = engine != nullptr && engine->isMenuNode(bm::hashId(manager.getCurrentNode()));
    // A menu node leaves by the fixed exit instead of a random successor.
    requestWalkJump(manager, onMenu ? std::string(kAutoPlayMenuExit) : next[pickIndex(next.size())]);
  }
  // Restarted even when the node has no successors, so the next attempt waits a full skipTime
  // again.
  manager.restartNodeClock();
}

void runVisitEverywhereWalker(LuaManager& manager) {
  if (manager.getTimeInNode() <= manager.skipTime || enginePaused(manager)) return;
  const NodeGraph& graph = nodeGraph();
  const int32_t listCount = static_cast<int32_t>(graph.sceneLists.size());
  // Scene 0 is never visited, so there is nothing to walk without scene 1.
  if (listCount < 2) return;
  auto validList = [&](int32_t scene) { return scene >= 0 && scene < listCount; };

  // An index outside the lists counts as an empty list, which forces the step below to choose a
  // valid scene.
  const int32_t listSize =
      validList(manager.sceneListIndex) ? static_cast<int32_t>(graph.sceneLists[manager.sceneListIndex].size()) : 0;
  if (++manager.sceneListPosition >= listSize) {
    manager.sceneListPosition = 0;
    if (manager.reverse) {
      // Both directions wrap around scene 0. With 4 lists, reverse goes from 1 to 3, and forward
      // goes from 3 to 1.
      if (--manager.sceneListIndex <= 0 || manager.sceneListIndex >= listCount) manager.sceneListIndex = listCount - 1;
    } else {
      if (++manager.sceneListIndex >= listCount || manager.sceneListIndex < 1) manager.sceneListIndex = 1;
    }
  }
  const std::vector<int32_t>& list = graph.sceneLists[static_cast<size_t>(manager.sceneListIndex)];
  // The chosen scene may have no nodes; then no jump is requested, and the next step moves on to
  // another scene.
  if (manager.sceneListPosition < static_cast<int32_t>(list.size())) {
    requestWalkJump(manager, graph.entries[static_cast<size_t>(list[manager.sceneListPosition])].name);
  }
}

void runDeveloperWalkers(LuaManager& manager) {
  if (manager.autoPlay) runAutoPlayWalker(manager);
  if (manager.visitEverywhere) runVisitEverywhereWalker(manager);
}

}  // namespace fv
