#include "engine/node_readiness.h"

#include <cctype>

#include "engine/clip_layers.h"
#include "engine/engine_events.h"
#include "engine/frame_weave.h"
#include "engine/history_overlay.h"
#include "engine/mechanic_systems.h"
#include "framework/clip_resource.h"
#include "framework/clip_scene_prefix.h"
#include "framework/localization_manager.h"
#include "framework/resource_manager.h"
#include "mechanics/timeline_manager.h"
#include "media/sound_manager.h"
#include "scripting/signals.h"

namespace fv {
namespace {

// The scene whose banks also need scene 0's.
constexpr int kSceneNeedingSceneZero = 83;
// The loading menu replaces the overlay after this many frames of waiting.
constexpr int kLoadingMenuFrames = 60;
constexpr size_t kMaximumSuffix = 4;

}  // namespace

ClipRetrySchedule::Decision ClipRetrySchedule::onFrame(float dt, bool anyFailed) {
  Decision decision;
  m_clock += dt;
  m_sinceRequest += dt;
  if (!anyFailed) return decision;
  if (m_count >= kMaximumRetries) {
    decision.error = true;
  } else if (m_sinceRequest >= kRequestPeriod) {
    decision.requestLoads = true;
    m_sinceRequest = 0.0f;
  }
  if (m_clock > kCountPeriod) {
    m_clock = 0.0f;
    ++m_count;
  }
  return decision;
}

void ClipRetrySchedule::reset() {
  m_clock = 0.0f;
  m_count = 0;
}

std::string bankSuffixOf(const std::string& clipName) {
  const std::string prefix = bm::clipScenePrefix(clipName);
  size_t start = prefix.size();
  while (start > 0 && !std::isdigit(static_cast<unsigned char>(prefix[start - 1]))) --start;
  if (start == 0) return {};
  const std::string suffix = prefix.substr(start);
  return suffix.size() <= kMaximumSuffix ? suffix : std::string();
}

int sceneNumberOf(const std::string& clipName) {
  std::string digits;
  for (char c : bm::clipScenePrefix(clipName)) {
    if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
  }
  if (digits.empty() || digits.size() > 9) return -1;
  return std::stoi(digits);
}

SceneBanks collectSceneBanks(const std::set<int>& nodeScenes, const std::vector<std::string>& clipNames,
                             bool takeSuffixes, const ExtraScenes& extraScenes) {
  SceneBanks banks;
  banks.scenes = nodeScenes;
  for (int scene : nodeScenes) {
    std::string& suffix = banks.suffixes[scene];
    if (takeSuffixes) {
      for (const std::string& name : clipNames) {
        if (sceneNumberOf(name) == scene) suffix = bankSuffixOf(name);
      }
    }
    if (!extraScenes) continue;
    for (int32_t extra : extraScenes(scene)) {
      banks.scenes.insert(extra);
      banks.suffixes.emplace(extra, std::string());
    }
  }
  if (banks.scenes.count(kSceneNeedingSceneZero) != 0) {
    banks.scenes.insert(0);
    banks.suffixes.emplace(0, std::string());
  }
  return banks;
}

bool FrameWeave::processPendingRequests() {
  if ((m_flags & kEngineJumpPending) == 0) return false;
  if ((m_flags & kEngineLoadingMenuShown) != 0) {
    showLoadingMenu(false);
    m_flags &= ~uint64_t {kEngineContinueFromLoading};
  } else if (isPauseMenuOpen()) {
    setPauseMenu(false);
  } else if ((m_flags & kEngineStoryHeldUnderMenus) != 0) {
    closeMenus();
  }
  // A jump to a menu node leaves the story, however far its node had come.
  if (isMenuNode(bm::hashId(m_pendingNodeName))) leaveStory();
  if (auto* localization = bm::instanceOf<bm::LocalizationManagerImplementation>()) localization->clearSubtitleTracks();
  if (auto* timelines = bm::instanceOf<TimelineManager>()) timelines->clearTimelines({});
  if (auto* sound = bm::instanceOf<WwiseSoundManager>()) sound->stopAllSounds();
  // A node left before it was ready leaves its sound unplayed.
  m_nodeSoundWhenReady.clear();
  // The settings node shows over the story's clips, which stay.
  if (!m_pendingNodeName.empty()) sendGotoSignal(m_pendingNodeName, m_pendingNodeName == m_settingsNodeName);
  setMenuOverlay(true);
  requestGotoNode({});
  return true;
}

void FrameWeave::leaveStory() {
  World& world = m_storyWorld;
  for (uint64_t index = 1; index < world.highWater(); ++index) {
    if ((world.states[index] & kEntityAllocated) == 0 || world.borrowed[index] != 0) continue;
    if ((world.masks[index] & (kCmpClip | kCmpFullscreenTexture)) != 0) continue;
    // The engine's own quads that draw every later node's curves and swipes stay.
    if (isHistoryOverlayQuad(world, index)) continue;
    world.states[index] &= ~uint64_t {kEntityActive};
  }
}

void FrameWeave::updateNodeReadiness(float dt, bool jumped) {
  World& world = m_storyWorld;
  NodeReadiness& state = m_readiness;
  if (jumped && isCurrentNodeMenuNode()) m_nodeSceneSet.clear();

  bm::ResourceManager* resources = bm::ResourceManager::instance();
  float progress = 1.0f;
  bool error = false;
  if (!m_nodeSceneSet.empty() && resources != nullptr) {
    float sum = 0.0f;
    for (size_t i = 0; i < m_nodeSceneSet.size(); ++i) {
      const float fetched = resources->getFetchProgress();
      if (fetched < 0.0f) error = true;
      sum += fetched;
    }
    progress = sum / static_cast<float>(m_nodeSceneSet.size());
  }

  if (jumped) state.failedClipsGivenUp = false;
  const bool onDemand = (m_flags & kEngineOnDemandContent) != 0;

  bool clipsLoading = false;
  bool anyFailed = false;
  std::vector<std::string> clipNames;
  for (uint64_t index = 0; index < world.highWater(); ++index) {
    if ((world.masks[index] & kCmpClip) == 0 || !world.clips[index]) continue;
    clipNames.push_back(world.clips[index]->name);
    if (world.clips[index]->hasFlags(bm::kResourceFailed)) {
      anyFailed = true;
    } else if (!world.clips[index]->hasFlags(bm::kResourceReady)) {
      clipsLoading = true;
    }
  }

  // A depth-of-field node also waits for its depth image, unless the source
  // can never give one: that node plays without the blur, as a node plays
  // on once its failing clip gives up. Like the clips, the whole world is
  // looked at: the overlay raised while the node waits moves the active
  // range past the story, which must not make the node ready.
  bool depthLoading = false;
  for (uint64_t index = 0; index < world.highWater(); ++index) {
    if ((world.masks[index] & kCmpDepthOfField) == 0 || !world.depths[index]) continue;
    if ((world.states[index] & kEntityActive) == 0) continue;  // on its way out with the previous node
    if (depthSourcePending(*world.depths[index])) depthLoading = true;
  }

  // A retry really remakes the failed resource from its own description.
  const ClipRetrySchedule::Decision retry = state.retries.onFrame(dt, anyFailed && !state.failedClipsGivenUp);
  if (retry.error && !onDemand) {
    // Only the on-demand menus can tell the viewer of a missing clip; without
    // them the node goes on with the clips it has rather than wait for ever.
    state.failedClipsGivenUp = true;
  } else if (retry.error) {
    error = true;
  }
  const bool ready = !clipsLoading && !depthLoading && (!anyFailed || state.failedClipsGivenUp);
  if (retry.requestLoads && resources != nullptr) {
    for (uint64_t index = 0; index < world.highWater(); ++index) {
      if ((world.masks[index] & kCmpClip) == 0 || !world.clips[index]) continue;
      if (!world.clips[index]->hasFlags(bm::kResourceFailed)) continue;
      const Clip_t* clip = world.clips[index].payload();
      if (clip == nullptr || clip->desc == nullptr) continue;
      const ClipDesc copy = *clip->desc;
      world.clips[index] = resources->loadClip(copy);
    }
  }

  bool notReady = !ready || error || progress < 0.0f;
  // The frame that first draws every story view does so under the overlay,
  // even when the node's clips are already at hand (start_work.h, rule 4).
  if (m_startWork.takeWarmUpFrame()) notReady = true;
  // With on-demand content a fetch error or a clip that keeps failing is told
  // to the player; the menus are then left as they are while it lasts.
  const bool errorMenu = onDemand && (progress < 0.0f || error);
  if (errorMenu) {
    showReadinessErrorMenu(progress);
    notReady = true;
  } else {
    const SceneBanks banks =
        collectSceneBanks(m_nodeSceneSet, clipNames, ready, [resources](int scene) {
          std::vector<int32_t> extra;
          if (resources != nullptr && scene >= 0) resources->getAdditionalAudioScenes(static_cast<uint32_t>(scene), extra);
          return extra;
        });
    auto* sound = bm::instanceOf<WwiseSoundManager>();
    if (sound != nullptr && !sound->areSceneBanksLoaded(banks.scenes, banks.suffixes)) {
      // The request covers exactly the banks waited for.
      if (progress >= 1.0f && ready) {
        for (int scene : banks.scenes) sound->loadSceneAudio(scene, banks.suffixes.at(scene));
      }
      notReady = true;
    }
    if (sound != nullptr && m_sceneNumber != state.lastSceneForBanks) {
      sound->releaseUnusedSceneBanks(banks.scenes);
      state.lastSceneForBanks = m_sceneNumber;
    }
  }

  if (jumped) state.waitedFrames = 0;
  state.waitedTime += dt;
  if (!notReady && progress >= 1.0f) {
    m_flags |= kEngineNodeReady;
    if ((m_flags & kEngineAudioLanguageChanged) != 0) {
      auto* localization = bm::instanceOf<bm::LocalizationManagerImplementation>();
      auto* sound = bm::instanceOf<WwiseSoundManager>();
      if (localization != nullptr && sound != nullptr) sound->setAudioLanguageIndex(localization->getAudioLanguage());
      m_flags &= ~uint64_t {kEngineAudioLanguageChanged};
    }
    if ((m_flags & kEngineContinueGame) != 0) {
      m_saveGame.restoreAudioEvents();
      m_flags &= ~uint64_t {kEngineContinueGame};
    }
    // The node's scene banks are in now: its own sound plays from them.
    if (!m_nodeSoundWhenReady.empty()) {
      bm::postEvent(kWwiseEvent, {m_nodeSoundWhenReady.c_str()});
      m_nodeSoundWhenReady.clear();
    }
    if ((m_flags & kEngineLoadingMenuShown) != 0 && onDemand) {
      // The story goes on from the loading menu: the menu's last texts, then
      // the menu goes and playback resumes.
      m_flags |= kEngineContinueFromLoading;
      updateLoadingLabels(progress, state.waitedTime);
      showLoadingMenu(false);
      m_flags &= ~uint64_t {kEngineContinueFromLoading | kEngineLoadingMenuShown};
      if (!jumped) updateAudioRouteClipRates(dt);
      state.waitedTime = 0.0f;
      state.waitedFrames = 0;
    } else if ((m_flags & kEngineMenuOverlay) != 0) {
      setMenuOverlay(false);
      updateAudioRouteClipRates(dt);
      state.waitedFrames = 0;
    }
    state.retries.reset();
    return;
  }
  m_flags &= ~uint64_t {kEngineNodeReady};
  ++state.waitedFrames;
  if (errorMenu) return;
  // A long wait: the frozen picture gives way to the loading menu, but not
  // while a coda runs, which may end before the node is ready: its end
  // leaves the story held under the overlay, and the menu comes after it.
  // Shown under the coda, the menu would go with the coda's own menus and
  // let the story play on, and the coda would fade its labels as its own.
  if (onDemand && state.waitedFrames > kLoadingMenuFrames && (m_flags & kEngineCodaFade) == 0) {
    setMenuOverlay(false);
    showLoadingMenu(true);
    updateLoadingLabels(progress, state.waitedTime);
    return;
  }
  showLoadingMenu(false);
  // The overlay is raised once; raising it again would move the active range.
  if ((m_flags & kEngineMenuOverlay) == 0) setMenuOverlay(true);
  state.waitedTime = 0.0f;
}

}  // namespace fv
