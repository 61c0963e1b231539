#include "engine/start_work.h"

#include <algorithm>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/frame_weave.h"
#include "framework/hash_id.h"
#include "gfx/render_config_sections.h"
#include "platform/crash/crash_context.h"

namespace fv {

void StartWork::begin(std::deque<Step> steps, const std::vector<uint32_t>& heldViews) {
  m_steps = std::move(steps);
  m_stepCount = m_steps.size();
  m_stepsRun = 0;
  bm::crash::noteStartWork("");
  m_menuFrameDrawn = false;
  m_storyWarmedUp = false;
  m_warmUpFrameOwed = false;
  m_heldViews.insert(heldViews.begin(), heldViews.end());
}

void StartWork::reset() {
  m_steps.clear();
  m_stepCount = 0;
  m_stepsRun = 0;
  bm::crash::noteStartWork("");  // nothing waits any more
  m_menuFrameDrawn = false;
  m_storyWarmedUp = false;
  m_warmUpFrameOwed = false;
  m_heldViews.clear();
  m_warmUpViews.clear();
  m_warmUpMips = false;
  m_loadingMenuWorlds = false;
}

void StartWork::runNextStep() {
  // A step may queue nothing, but runs with the queue already past it.
  Step step = std::move(m_steps.front());
  m_steps.pop_front();
  const size_t number = ++m_stepsRun;
  const std::string place =
      "step " + std::to_string(number) + " of " + std::to_string(m_stepCount) + ", \"" + step.name + "\", ";
  bm::crash::noteStartWork(place + "running");
  step.run();
  bm::crash::noteStartWork(number == m_stepCount ? "all " + std::to_string(m_stepCount) + " steps done"
                                                 : place + "done");
}

void StartWork::doOneStepAfterMenuFrame() {
  if (!m_menuFrameDrawn || m_steps.empty()) return;
  runNextStep();
}

void StartWork::finish() {
  while (!m_steps.empty()) runNextStep();
}

void StartWork::frameDrawn(bool menuShown) {
  if (menuShown) m_menuFrameDrawn = true;
}

bool StartWork::beginStoryWarmUp() {
  if (m_storyWarmedUp) return false;
  m_storyWarmedUp = true;
  m_warmUpFrameOwed = true;
  return true;
}

bool StartWork::takeWarmUpFrame() { return std::exchange(m_warmUpFrameOwed, false); }

void StartWork::releaseView(uint32_t viewId) {
  if (m_heldViews.erase(viewId) != 0) m_warmUpViews.insert(viewId);
}

void StartWork::warmUpAllViews(const std::vector<uint32_t>& viewIds) {
  m_heldViews.clear();
  m_warmUpViews.insert(viewIds.begin(), viewIds.end());
  m_warmUpMips = true;
}

void StartWork::endWarmUp() {
  m_warmUpViews.clear();
  m_warmUpMips = false;
}

// --- The engine's steps -------------------------------------------------------

void FrameWeave::deferStartWork() {
  std::deque<StartWork::Step> steps;

  // The history overlay's quads take their places in the story world now,
  // before any menu is copied in after them, but stay hidden (and so need no
  // pipeline) until their turn.
  const uint64_t historyFirst = m_storyWorld.highWater();
  setupHistoryOverlay();
  const uint64_t historyEnd = m_storyWorld.highWater();
  for (uint64_t index = historyFirst; index < historyEnd; ++index) m_storyWorld.states[index] |= kEntityHidden;
  const auto showHistoryOverlay = [this, historyFirst, historyEnd] {
    for (uint64_t index = historyFirst; index < historyEnd && index < m_storyWorld.highWater(); ++index)
      m_storyWorld.states[index] &= ~uint64_t {kEntityHidden};
  };
  steps.push_back({"history overlay shown", showHistoryOverlay});

  steps.push_back({"interface textures", [this] { preloadInterfaceTextures(); }});

  // The views the main menu draws with; every other view draws the story.
  static constexpr const char* kMenuViews[] = {"overlay_clear", "gui_overlay", "composite_overlay",
                                               "composite_easy_reading", "gui"};
  // Every view the render configuration defines, not only those of the
  // current list: the list grows as menus and choices come.
  std::vector<uint32_t> storyViews;
  for (const auto& definition : bm::gfx::getViewDefinitions().items()) {
    const std::string& name = definition.key();
    if (std::ranges::any_of(kMenuViews, [&](const char* menuView) { return name == menuView; })) continue;
    const uint32_t id = bm::hashId(name);
    storyViews.push_back(id);
    steps.push_back({"view released: " + name, [this, id] { m_startWork.releaseView(id); }});
  }

  // The menus: the names now, each menu's world in a later frame of its own.
  readMenuList();
  for (const std::string& name : m_menuList)
    steps.push_back({"menu world: " + name, [this, name] { loadMenuWorlds({name}); }});

  m_startWork.begin(std::move(steps), storyViews);
}

void FrameWeave::loadMissingMenus(const std::vector<uint32_t>& ids) {
  std::vector<std::string> missing;
  for (const uint32_t id : ids) {
    if (m_menuCache.contains(id)) continue;
    const auto named = std::ranges::find_if(m_menuList, [id](const std::string& name) { return bm::hashId(name) == id; });
    if (named != m_menuList.end()) missing.push_back(*named);
  }
  if (!missing.empty()) loadMenuWorlds(missing);
}

void FrameWeave::warmUpForFirstStoryNode() {
  if (!m_startWork.beginStoryWarmUp()) return;
  m_startWork.finish();
  std::vector<uint32_t> viewIds;
  for (const View& view : m_renderGraph.views()) viewIds.push_back(view.nameId);
  m_startWork.warmUpAllViews(viewIds);
}

}  // namespace fv
