// The engine's update phase: the frame-time rules, the pause requests, the
// Escape gate, game time, the world rebuild and the systems in their one
// fixed order. Systems never call one another; they meet through the state
// flags, entity state bits, component columns and draw constants.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

#include "engine/clip_layers.h"
#include "engine/engine_events.h"
#include "engine/frame_weave.h"
#include "framework/hash_id.h"
#include "framework/input_state.h"
#include "framework/smoothed_value.h"
#include "mechanics/scrubbing_mechanic.h"
#include "mechanics/timeline_manager.h"
#include "platform/timer.h"
#include "services/game_center_manager.h"
#include "story/hint_entities.h"

namespace fv {
namespace {

// A stall (window drag, load) never advances the story by more than two frames.
constexpr float kMaximumFrameStep = 1.0f / 30.0f;
// The world rebuild lays out transforms and texts as one 60 Hz frame.
constexpr float kRebuildStep = 1.0f / 60.0f;
constexpr int kEscapeKeyCode = 70;
constexpr uint32_t kOverlayIdleMs = 16;


}  // namespace

void FrameWeave::update(float dt) {
  // The story's own waits (the script's timers) run on the whole frame time
  // and only while the story plays; the script saw this pause state when it
  // ran just before. What shows the time left of such a wait runs on the same
  // step, so at any frame rate it has drained as much as the wait has.
  const float storyStep = (m_flags & kEnginePaused) != 0 ? 0.0f : dt;
  // A hand's pace is the viewer's: what measures it takes the whole frame time.
  const float frameTime = dt;
  dt = dt < kMaximumFrameStep ? dt : kMaximumFrameStep;

  const bool jumped = processPendingRequests();
  // What the start left, one piece a frame (start_work.h, rule 2).
  m_startWork.doOneStepAfterMenuFrame();
  // At most one request a frame; an open request wins and a close request
  // raised with it waits for the next update.
  if (m_pauseOpenRequest.exchange(0) != 0) {
    setPauseMenu(true);
  } else if (m_pauseCloseRequest.exchange(0) != 0) {
    setPauseMenu(false);
  }
  if (bm::getKeyState(kEscapeKeyCode) != 0) handleEscape();

  updateNodeReadiness(dt, jumped);
  updateMenuFade(dt);
  updateChoiceInput();
  updateCoda(dt);
  if ((m_flags & kEnginePaused) == 0) m_time += dt;
  pollSaveLoad();
  applySavedSettings();
  postStatusEvent();
  stepSmoothedValues(dt);
  const bool storyStopped = (m_flags & (kEnginePaused | kEngineLoadingMenuShown | kEngineMenuOverlay)) != 0;
  updateTimelineClock(storyStopped ? 0.0f : dt);
  if ((m_flags & kEngineWorldDirty) != 0) rebuildWorld();
  rebuildSwipesForTextLanguage();
  applySavedScene();
  notifyGameCenterMenuState((m_flags & kEngineStoryHeldUnderMenus) != 0);

  updateMonitorLabel();
  updatePauseIcon(dt);
  updateVideoLayers(dt);
  stepLayerTimelines();
  updateScrubbing(dt);
  updateWiping(dt, frameTime);
  updateSwipes(dt);
  updatePanning(dt);
  updatePrompts(dt);
  updateDragTargets(dt);
  updateTimeoutBar(storyStep);
  updateChoices(dt);
  updateSeekMechanics(dt);
  updateDepthOfField(dt);
  updateSubtitles(dt);
  updateParticles(dt);
  updateTexts(dt);
  updateCursor(dt);

  if ((m_flags & kEngineMenuOverlay) != 0) idleUnderOverlay();
}

void FrameWeave::handleEscape() {
  if (isPauseMenuOpen()) {
    setPauseMenu(false);
    return;
  }
  // Escape pauses only a story on screen: not under menus, not on the menu
  // nodes (the settings page among them, left by its Back entry), not on the
  // ending.
  if (m_firstActiveEntity != 0 || (m_flags & kEngineCodaFade) != 0) return;
  const uint32_t node = bm::hashId(getLastFunction());
  if (isMenuNode(node) || isCodaNode(node)) return;
  for (uint64_t index = m_storyWorld.highWater() + 1; index-- > 0;) {
    if (index < m_storyWorld.capacity() && (m_storyWorld.masks[index] & kCmpPauseRemoved) != 0)
      m_storyWorld.destroyEntity(index);
  }
  pauseGame(true);  // the pause menu opens in the next update
  m_pauseIconOpacity.snapTo(0.0f);
}

void FrameWeave::pollSaveLoad() {
  m_saveGame.pollLoad();
  m_saveGame.saveWaitingProgress();
}

void FrameWeave::stepSmoothedValues(float dt) {
  bm::stepSmoothedValues(dt);
  bm::stepSecondarySmoothedValues(dt);
}

void FrameWeave::updateTimelineClock(float dt) {
  if (auto* timelines = bm::instanceOf<TimelineManager>()) timelines->update(dt);
}

void FrameWeave::applySavedScene() {
  if ((m_flags & kEngineJustStarted) == 0 || !m_saveGame.isLoadComplete()) return;
  m_sceneNumber = m_saveGame.hasSaveData() ? static_cast<int32_t>(m_saveGame.getSavedScene()) : 1;
  m_flags &= ~uint64_t{kEngineJustStarted};
}

void FrameWeave::rebuildWorld() {
  if ((m_flags & kEngineStoryHeldUnderMenus) != 0) {
    copyShownMenusIntoStory();
  } else {
    rebuildChoices(m_storyWorld, m_firstActiveEntity, m_storyWorld.highWater(), m_storyWorld, m_firstActiveEntity);
  }
  updateTransforms();
  updateTexts(kRebuildStep);
  m_flags &= ~uint64_t{kEngineWorldDirty};
}

// Each shown menu world gets its choices rebuilt from its copy's, then its
// entities 1.. are copied into the story world where its copy lies; parents
// inside the menu follow the copy (the menu's root becomes the story's root).
// A rebuild may leave a menu with more entities than before (new texts, a new
// language), so every copy's choices are read before any copy moves, each
// menu is copied whole at its new size (pushing the copies after it along),
// and what is left of an old copy goes: it borrows what the rebuild deleted.
void FrameWeave::copyShownMenusIntoStory() {
  World& story = m_storyWorld;
  story.recomputeHighWater();
  std::vector<std::vector<TextChoiceDesc>> entries;
  std::vector<std::pair<uint64_t, uint64_t>> oldCopies;
  for (size_t shown = 0; shown < m_shownMenus.size(); ++shown) {
    const uint64_t start = shown < m_shownMenuStarts.size() ? m_shownMenuStarts[shown] : m_menuRangeStart;
    const uint64_t count = m_shownMenus[shown]->highWater();
    const uint64_t end = count > 0 ? start + count - 1 : start;
    entries.push_back(count > 0 ? collectChoiceEntries(story, start, end) : std::vector<TextChoiceDesc> {});
    oldCopies.emplace_back(start, end);
  }
  m_shownMenuStarts.resize(m_shownMenus.size());

  std::vector<std::pair<uint64_t, uint64_t>> newCopies;
  uint64_t previousEnd = 0;
  for (size_t shown = 0; shown < m_shownMenus.size(); ++shown) {
    World& menu = *m_shownMenus[shown];
    const uint64_t start = std::max(oldCopies[shown].first, previousEnd);
    if (oldCopies[shown].first == m_menuRangeStart) m_menuRangeStart = start;
    m_shownMenuStarts[shown] = start;
    if (menu.highWater() > 0) rebuildChoiceEntities(menu, 1, std::move(entries[shown]));
    const uint64_t count = menu.highWater();
    story.reserve(start + count);
    for (uint64_t index = 1; index < count; ++index) {
      const uint64_t target = start + index - 1;
      story.copyEntityFrom(menu, index, target);
      uint64_t& parent = story.parents[target];
      if (parent >= 1 && parent < count) parent += start - 1;
    }
    previousEnd = count > 0 ? start + count - 1 : start;
    newCopies.emplace_back(start, previousEnd);
  }
  const auto copied = [&](uint64_t index) {
    return std::ranges::any_of(newCopies, [&](const auto& copy) { return index >= copy.first && index < copy.second; });
  };
  for (const auto& [start, end] : oldCopies) {
    for (uint64_t index = start; index < std::min(end, story.capacity()); ++index) {
      if (!copied(index) && story.isAllocated(index)) story.destroyEntity(index);
    }
  }
  story.recomputeHighWater();
  m_menuRangeEnd = std::max(m_menuRangeEnd, previousEnd);
}

void FrameWeave::destroyInactiveEntities(World& world, uint64_t first) {
  for (uint64_t index = world.highWater(); index-- > first;) {
    if ((world.states[index] & (kEntityAllocated | kEntityActive)) == kEntityAllocated) world.destroyEntity(index);
  }
}

// Every scrubber lets go of its fingers, so a scrub held when the story is
// put aside (a menu, the background, the script's say) does not go on
// following a finger whose release it will never see.
void FrameWeave::resetScrubbingState() {
  World& world = m_storyWorld;
  for (uint64_t index = 0; index < std::min(world.highWater(), world.capacity()); ++index) {
    if (world.scrubbings[index]) world.scrubbings[index]->clearTouches();
  }
  m_trackedTouches.clear();
}

void FrameWeave::notifyGameCenterMenuState(bool menusShown) {
  if (bm::GameCenterManager* achievements = bm::gameCenterManager()) achievements->notifyMenusShown(menusShown);
}

void FrameWeave::idleUnderOverlay() { bm::sleepMs(kOverlayIdleMs); }

void FrameWeave::postStatusEvent() {
  const std::optional<FrameTimeSummary> summary = m_frameStatus.addSample(m_statusClock());
  if (!summary) return;
  const nlohmann::json data = {{"min-frame-time", summary->minimum},
                               {"max-frame-time", summary->maximum},
                               {"avg-frame-time", summary->average},
                               {"game-time", m_time}};
  bm::postEvent(kAnalyticsEvent, {"fv-status", "time", &data});
}

void FrameWeave::releaseMenuCache() {
  for (auto& [id, menu] : m_menuCache) {
    if (std::find(m_shownMenus.begin(), m_shownMenus.end(), menu.get()) == m_shownMenus.end()) menu->reset();
    menu.reset();
  }
  m_shownMenus.clear();
  m_shownMenuStarts.clear();
  m_menuCache.clear();
}

// A choice rebuild reads the choices of a range and builds them afresh in the
// target world (a language change: new texts, new sizes). Only the choices
// shown come back: one hidden by a jump or by the script waits to be swept,
// and built afresh it would be a live choice of the story that no node asked
// for (the entries of a menu node, hidden by the jump away from it, staying
// on the node the jump enters).
void FrameWeave::rebuildChoices(World& source, uint64_t first, uint64_t last, World& target, uint64_t targetFirst) {
  std::vector<TextChoiceDesc> shown;
  last = std::min(last, source.capacity());
  for (uint64_t index = first; index < last; ++index) {
    if ((source.states[index] & kEntityActive) == 0) continue;
    for (TextChoiceDesc& entry : collectChoiceEntries(source, index, index + 1)) shown.push_back(std::move(entry));
  }
  rebuildChoiceEntities(target, targetFirst, std::move(shown));
}
void FrameWeave::rebuildChoiceEntities(World& target, uint64_t targetFirst, std::vector<TextChoiceDesc> entries) {
  // The prompt icon is no text choice: the rebuild leaves it as it is (hiding
  // it here would lose it, since it is not collected to be built again).
  std::vector<uint64_t> shownIcons;
  for (uint64_t index = targetFirst; index < std::min(target.highWater(), target.capacity()); ++index)
    if (isPromptIcon(target, index) && (target.states[index] & kEntityActive) != 0) shownIcons.push_back(index);
  hideChoices(target, targetFirst);
  for (const uint64_t icon : shownIcons) target.states[icon] |= kEntityActive;
  destroyInactiveEntities(target, targetFirst);
  buildChoiceEntities(target, std::move(entries));
}
void FrameWeave::setClipsPaused(bool paused) { fv::setClipsPaused(m_storyWorld, paused); }

}  // namespace fv
