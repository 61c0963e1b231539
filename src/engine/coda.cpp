// The coda screen at a story's ending: its labels fade in one after another
// over the paused last picture, fade away, and the story's picture returns.
// An ending with credits then unlocks the achievements the story earned and
// shows the credits, which offer an exit prompt.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/frame_weave.h"
#include "engine/engine_events.h"
#include "engine/video_layers.h"
#include "framework/clip_resource.h"
#include "framework/event_manager.h"
#include "framework/hash_id.h"
#include "media/video_player.h"
#include "scripting/earned_achievements.h"
#include "services/game_center_manager.h"

namespace fv {
namespace {

constexpr float kLabelSeconds = 2.0f;       // each label fades in over this, one after another
constexpr float kExitPromptSeconds = 85.0f;  // the credits' length before the exit is offered
constexpr uint64_t kStoryStoppedFlags = kEnginePaused | kEngineLoadingMenuShown | kEngineMenuOverlay;
constexpr uint64_t kChoiceClicked = 0x10;
constexpr int32_t kExitPromptChoiceId = 1;
constexpr const char* kClosingNode = "node_88f390_b5f42b";
constexpr const char* kEndSurveyMenu = "end_survey.json";
constexpr const char* kStoryVideoViews[] = {"downsampled_output_blit", "choice_layer_spawn_smoke", "clips",
                                            "panning_clips", "depth_of_field"};

float clamp01(float value) { return std::clamp(value, 0.0f, 1.0f); }

bool isLabel(const World& world, uint64_t index) {
  return (world.states[index] & kEntityAllocated) != 0 && (world.masks[index] & kCmpLabel) != 0;
}

// The credits' clip has shown its last picture: the story world holds a clip
// and every one of them stands on its end.
bool storyClipsAtTheirEnd(const World& world) {
  bool anyClip = false;
  for (uint64_t index = 0; index < world.highWater(); ++index) {
    if ((world.states[index] & kEntityAllocated) == 0 || (world.masks[index] & kCmpClip) == 0) continue;
    Clip_t* clip = world.clips[index] ? world.clips[index].payload() : nullptr;
    if (clip == nullptr || clip->player == nullptr || !isPlayerAtEnd(*clip->player)) return false;
    anyClip = true;
  }
  return anyClip;
}

}  // namespace

void FrameWeave::updateCoda(float dt) {
  CodaState& coda = m_overlay.coda;
  // Asked only once the save has answered: before that the question would
  // wait for the load.
  if (m_saveGame.isLoadComplete() && m_saveGame.getPlaythrough() > 1) coda.playedBefore = true;

  if ((m_flags & kEngineCreditsShown) != 0) {
    coda.clock += dt;
    stepCredits(dt);
    return;
  }

  coda.exitPromptShown = false;
  if ((m_flags & kStoryStoppedFlags) == 0 && (m_flags & kEngineCodaToShow) != 0) {
    startCoda();
    m_flags &= ~uint64_t {kEngineCodaToShow};
  }
  if ((m_flags & kEngineCodaFade) != 0) stepCodaFade(dt);
}

void FrameWeave::startCoda() {
  const std::optional<CodaEntry> entry = findCoda(bm::hashId(getLastFunction()));
  if (!entry) return;
  CodaState& coda = m_overlay.coda;
  m_flags |= kEngineCodaFade;
  coda.creditsFollow = entry->flag != 0;
  coda.clock = 0.0f;
  showMenu(entry->menuId);
  coda.base = m_firstActiveEntity;
  setPaused(true, false);
  m_renderGraph.setViewEnabled(bm::hashId("clips"), -1, true);
  m_renderGraph.setViewEnabled(bm::hashId("downsampled_output_blit"), -1, true);
  // The coda's labels are numbered in index order; labels of the story
  // below the coda (subtitle lines) keep theirs.
  World& world = m_storyWorld;
  int32_t order = 0;
  for (uint64_t index = coda.base; index < world.highWater(); ++index) {
    if (!isLabel(world, index)) continue;
    world.ids[index] = ++order;
    world.times[index] = 0.0f;
  }
  bm::postEvent(kWwiseEvent, {"CodaScreen"});
}

// Labels in and out, then the story's picture back; every count and walk
// covers the coda's own range, which stays in place when the active range
// returns to the story.
void FrameWeave::stepCodaFade(float dt) {
  CodaState& coda = m_overlay.coda;
  World& world = m_storyWorld;
  const uint64_t first = std::min(coda.base, world.highWater());
  int32_t labels = 0;
  for (uint64_t index = first; index < world.highWater(); ++index) labels += isLabel(world, index) ? 1 : 0;
  const float n = static_cast<float>(labels);
  coda.clock += dt;

  if (coda.clock >= (n + 3.0f) * kLabelSeconds) {
    if (!coda.creditsFollow) {
      endCoda();
      return;
    }
    if (coda.achievementsReady) {
      syncAchievements();
      m_flags |= kEngineCreditsShown;
      bm::postEvent(kWwiseEvent, {"CreditsScreen"});
      coda.creditsFollow = false;
      endCoda();
      return;
    }
  }

  for (uint64_t index = first; index < world.highWater(); ++index) {
    if (!isLabel(world, index)) continue;
    const float t = (world.times[index] += dt);
    const float k = static_cast<float>(world.ids[index]);
    if (t < (n + 1.0f) * kLabelSeconds) {
      world.drawIds[index] = bm::hashId("coda_fade_in");
      std::array<float, 32>& values = world.drawCallData[index].values;
      values[20] = values[21] = values[22] = 1.0f;
      values[23] = values[27] = clamp01((t - (k - 1.0f) * kLabelSeconds) * 0.5f);
      values[24] = values[25] = values[26] = 0.0f;
    } else {
      world.drawIds[index] = bm::hashId("subtitle_font");
      const float shown = 1.0f - clamp01((t - (n + 1.0f) * kLabelSeconds) * 0.5f);
      m_renderGraph.setInterfaceTint(shown, shown);
    }
  }

  if (coda.clock >= (n + 2.0f) * kLabelSeconds) {
    if (m_firstActiveEntity == coda.base && (coda.achievementsReady || !coda.creditsFollow)) {
      m_firstActiveEntity = 0;
      setPaused(false, true);
    }
    for (const char* name : kStoryVideoViews) m_renderGraph.setViewEnabled(bm::hashId(name), -1, true);
    m_renderGraph.setPictureFade(clamp01((coda.clock - (n + 2.0f) * kLabelSeconds) * 0.5f));
    for (uint64_t index = first; index < world.highWater(); ++index) {
      if (isLabel(world, index)) world.states[index] |= kEntityHidden;
    }
    m_renderGraph.setCompositeOverlayIntensity(0.0f);
    if (coda.creditsFollow && !coda.achievementsReady) {
      if (bm::GameCenterManager* gameCenter = bm::gameCenterManager())
        coda.achievementsReady = gameCenter->endOfStoryStep(dt);
    }
  }
}

void FrameWeave::endCoda() {
  CodaState& coda = m_overlay.coda;
  m_firstActiveEntity = coda.base;
  coda.clock = 0.0f;
  closeMenus();
  m_flags &= ~uint64_t {kEngineCodaFade};
  // Under the overlay raised while the node waits for its resources the
  // story stays held and its pictures paused: the overlay lets go of both
  // once the node is ready.
  if ((m_flags & kEngineMenuOverlay) != 0) {
    m_firstActiveEntity = m_storyWorld.highWater();
  } else {
    setPaused(false, false);
  }
  buildViewList(m_storyWorld);
}

void FrameWeave::stepCredits(float) {
  CodaState& coda = m_overlay.coda;
  World& world = m_storyWorld;
  const bool menuShown = m_firstActiveEntity != 0;
  // The credits have run their length after 85 s of the film's clock, or
  // once their clip has shown its last picture: the clip plays on the wall
  // clock, and a slow renderer holds the film's clock back (its frame time
  // is capped), which would leave the finished credits' last picture
  // standing with no way on for as long again.
  const bool creditsRun = coda.clock > kExitPromptSeconds || storyClipsAtTheirEnd(world);
  if (!coda.exitPromptShown && (creditsRun || (coda.playedBefore && !menuShown))) {
    coda.exitPromptShown = true;
    NodeDesc prompt;
    prompt.promptKind = kPromptExitIcon;
    makePromptIcon(prompt);
    for (uint64_t index = m_firstActiveEntity; index < world.highWater(); ++index) {
      if ((world.masks[index] & kCmpChoice) == 0 || !world.choices[index]) continue;
      if (world.ids[index] != kExitPromptChoiceId) continue;
      world.choices[index]->m_target = kCreditsExitTarget;
      break;
    }
  }
  if (!coda.exitPromptShown || menuShown) return;

  for (uint64_t index = 0; index < world.highWater(); ++index) {
    if ((world.masks[index] & kCmpChoice) == 0 || !world.choices[index]) continue;
    vesk::Choice& choice = *world.choices[index];
    if ((choice.m_flags & kChoiceClicked) == 0 || choice.m_target != kCreditsExitTarget) continue;
    // A click on the shown prompt is kept until the node is ready, and acted
    // on then: the viewer is not asked to click again.
    if ((m_flags & kEngineNodeReady) == 0) return;
    choice.m_flags &= ~kChoiceClicked;
    if (coda.playedBefore) {
      requestGotoNode(kClosingNode);
      return;
    }
    m_flags &= ~uint64_t {kEngineCreditsShown};
    bool haveClip = false;
    for (uint64_t entity = 0; entity < world.highWater() && !haveClip; ++entity)
      haveClip = (world.states[entity] & kEntityAllocated) != 0 && (world.masks[entity] & kCmpClip) != 0;
    if (haveClip) {
      showMenu(bm::hashId(kEndSurveyMenu));
      coda.playedBefore = true;
    }
    return;
  }
}

void FrameWeave::syncAchievements() {
  m_saveGame.resetProgress();
  const std::vector<std::string> suffixes = earnedAchievementSuffixes();
  nlohmann::json names = nlohmann::json::array();
  for (const std::string& suffix : suffixes) names.push_back("trophy-" + suffix);
  bm::postEvent(kAnalyticsEvent, {"fv-achievements", "unlock", &names});
  if (bm::GameCenterManager* gameCenter = bm::gameCenterManager()) gameCenter->unlockAchievements(suffixes);
}

}  // namespace fv
