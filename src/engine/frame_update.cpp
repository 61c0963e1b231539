// The engine's update phase: the frame-time rules, the pause requests, the
// Escape gate, game time, the world rebuild and the systems in their one
// fixed order. Systems never call one another; they meet through the state
// flags, entity state bits, component columns and draw constants.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "engine/clip_layers.h"
#include "engine/frame_weave.h"
#include "framework/hash_id.h"
#include "framework/input_state.h"
#include "framework/smoothed_value.h"
#include "mechanics/timeline_manager.h"
#include "platform/timer.h"

namespace fv {
namespace {

// A stall (window drag, load) never advances the story by more than two frames.
constexpr float kMaximumFrameStep = 1.0f / 30.0f;
// The world rebuild lays out transforms and texts as one 60 Hz frame.
constexpr float kRebuildStep = 1.0f / 60.0f;
constexpr int kEscapeKeyCode = 70;
constexpr uint32_t kOverlayIdleMs = 16;

constexpr bm::EventId kAnalyticsEvent = bm::hashId("analyticsEvent");

}  // namespace

void FrameWeave::update(float dt) {
  dt = dt < kMaximumFrameStep ? dt : kMaximumFrameStep;

  const bool jumped = processPendingRequests();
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
  updateWiping(dt);
  updateSwipes(dt);
  updatePanning(dt);
  updatePrompts(dt);
  updateDragTargets(dt);
  updateTimeoutBar(dt);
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

void FrameWeave::pollSaveLoad() { m_saveGame.pollLoad(); }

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
// entities 1.. are copied into the story world after the previous menu's;
// parents inside the menu follow the copy (the menu's root becomes the
// story's root). Every menu is rebuilt before any is copied: a rebuild can
// grow its menu, and the grown copy then covers where the next menu's old
// copy was read from.
void FrameWeave::copyShownMenusIntoStory() {
  m_storyWorld.recomputeHighWater();
  uint64_t next = m_menuRangeStart;
  for (World* menu : m_shownMenus) {
    const uint64_t count = menu->highWater();
    if (count == 0) continue;
    rebuildChoices(m_storyWorld, next, next + count - 1, *menu, 1);
    next += count - 1;
  }
  next = m_menuRangeStart;
  for (World* menu : m_shownMenus) {
    // Read after the rebuild, so entities a grown choice block added are copied too.
    const uint64_t count = menu->highWater();
    if (count == 0) continue;
    m_storyWorld.reserve(next + count);
    for (uint64_t index = 1; index < count; ++index) {
      const uint64_t target = next + index - 1;
      m_storyWorld.copyEntityFrom(*menu, index, target);
      uint64_t& parent = m_storyWorld.parents[target];
      if (parent >= 1 && parent < count) parent += next - 1;
    }
    next += count - 1;
  }
  m_storyWorld.recomputeHighWater();
  m_menuRangeEnd = std::max(m_menuRangeEnd, next);
}

void FrameWeave::destroyInactiveEntities(World& world, uint64_t first) {
  for (uint64_t index = world.highWater(); index-- > first;) {
    if ((world.states[index] & (kEntityAllocated | kEntityActive)) == kEntityAllocated) world.destroyEntity(index);
  }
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
  m_menuCache.clear();
}

// --- Steps whose systems arrive with their own work. Each does nothing yet. ---

void FrameWeave::notifyGameCenterMenuState(bool) {}
void FrameWeave::rebuildChoices(World& source, uint64_t first, uint64_t last, World& target, uint64_t targetFirst) {
  std::vector<TextChoiceDesc> entries = collectChoiceEntries(source, first, last);
  hideChoices(target, targetFirst);
  destroyInactiveEntities(target, targetFirst);
  buildChoiceEntities(target, std::move(entries));
}
void FrameWeave::setClipsPaused(bool paused) { fv::setClipsPaused(m_storyWorld, paused); }
void FrameWeave::resetScrubbingState() { m_trackedTouches.clear(); }

}  // namespace fv
