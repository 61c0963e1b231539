// The prompt system: decides when the interaction prompt (the animated hint
// that invites the viewer to scrub, wipe or swipe) shows, from how long the
// viewer has been idle and how far the scrubbing went, and uploads the
// prompt's fade block for the shaders.
#include <algorithm>
#include <cmath>

#include "engine/frame_weave.h"
#include "framework/hash_id.h"
#include "gfx/graphics_context.h"
#include "mechanics/scrubbing_mechanic.h"
#include "mechanics/timeline_manager.h"
#include "mechanics/wiping_mechanic.h"

namespace fv {
namespace {

// Progress changes below this count as no scrubbing at all.
constexpr float kScrubAtRest = 0.05f;
// A grip after this long in second-delay mode starts the delay again.
constexpr float kScrubGripRestart = 0.5f;
constexpr float kShownFadeRateDivisor = 0.05f;
constexpr float kNewFadeRateDivisor = 0.01f;
constexpr uint64_t kWipePromptAnimated = kCmpWipePrompt | kCmpAnimatedTexture;

// The wipe's fade-out rate is given in hundredths.
constexpr float kWipeFadeOutScale = 0.01f;

bool isLivePrompt(const World& world, uint64_t index) {
  return (world.states[index] & (kEntityAllocated | kEntityActive)) == (kEntityAllocated | kEntityActive);
}

// Past this share (a fraction, the wipe counts in percent) the wipe prompt
// has done its work.
bool wipedEnough(const WipingMechanic* wiping, float progressForFadeOut) {
  return wiping != nullptr && wiping->getProgress() > progressForFadeOut * 100.0f;
}

const WipingMechanic* wipeOf(const World& world, uint64_t prompt) {
  const uint64_t parent = world.parents[prompt];
  return parent < world.capacity() ? world.wipings[parent].get() : nullptr;
}

// Whether an animated wipe prompt of the range still prompts: its wipe has
// not yet gone past the fade-out share.
bool anyWipePromptPrompting(const World& world, uint64_t first, uint64_t end, float progressForFadeOut) {
  for (uint64_t index = first; index < end; ++index) {
    if (!isLivePrompt(world, index) || (world.masks[index] & kWipePromptAnimated) != kWipePromptAnimated) continue;
    if (!wipedEnough(wipeOf(world, index), progressForFadeOut)) return true;
  }
  return false;
}

}  // namespace

void FrameWeave::updatePrompts(float dt) {
  PromptHintState& state = m_hints.prompt;
  World& world = m_storyWorld;
  const NodeConstants& gui = world.nodeConstants;
  const TimelineManager* timelines = bm::instanceOf<TimelineManager>();
  const uint64_t end = std::min(world.highWater(), world.capacity());

  // The fade rates of this frame's block: a wipe prompt that still prompts
  // fades at the wipe's own rates, any other prompt at the transition rates.
  const bool wipePrompting = anyWipePromptPrompting(world, m_firstActiveEntity, end, gui.m_wipeProgressForFadeOut);
  state.fadeInRate = wipePrompting ? gui.m_wipeFadeInRate : gui.m_transitionFadeInRate;
  state.fadeOutRate = wipePrompting ? gui.m_wipeFadeOutRate * kWipeFadeOutScale : gui.m_transitionFadeOutRate;

  // How far the viewer scrubbed since each prompt animation appeared.
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    if (!isLivePrompt(world, index)) continue;
    if ((world.masks[index] & kCmpScrubbing) != 0 && world.scrubbings[index] &&
        world.scrubbings[index]->isGripping() && state.secondDelayMode && state.scrubDelayTimer > kScrubGripRestart) {
      state.scrubDelayTimer = 0.0f;
    }
    if ((world.masks[index] & kCmpScrubCurve) == 0 || timelines == nullptr) continue;
    const int32_t id = world.ids[index];
    const int32_t owner = static_cast<int32_t>(world.layers[index]);
    auto seen = state.progressSeen.try_emplace(index, kProgressUnknown).first;
    if (world.times[index] < 0.1f && seen->second == kProgressUnknown) seen->second = timelines->getProgress(id, owner);
    if (!timelines->hasTimeline(id, owner) || seen->second == kProgressUnknown) continue;
    const float moved = std::fabs(timelines->getProgress(id, owner) - seen->second);
    if (moved > gui.m_scrubProgressForFadeOut && state.scrubDelayTimer <= gui.m_scrubSecondDelay * 0.5f) {
      m_flags &= ~uint64_t {kEnginePromptShown};
      state.scrubDelayTimer += dt;
      state.idleTimer = 0.0f;
      state.secondDelayMode = true;
    }
    if (moved < kScrubAtRest) state.scrubDelayTimer = 0.0f;
  }

  // Several swipes keep the prompt up a little after the last is gone.
  uint32_t swipeParents = 0;
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    if ((world.masks[index] & kCmpSwipeParent) != 0 && isLivePrompt(world, index)) ++swipeParents;
  }
  if (swipeParents >= 2) {
    state.severalSwipes = true;
    state.swipeFadeOutReset = gui.m_swipeFadeOutTimer;
  } else if (swipeParents == 0 && state.severalSwipes) {
    state.swipeFadeOutTimer = state.swipeFadeOutReset;
    state.severalSwipes = false;
    state.swipeFadeOutRunning = true;
  }
  if (state.swipeFadeOutTimer > 0.0f) {
    state.swipeFadeOutTimer -= dt;
    m_flags |= kEnginePromptShown;
  } else if (state.swipeFadeOutRunning) {
    m_flags &= ~uint64_t {kEnginePromptShown};
    state.swipeFadeOutRunning = false;
  }

  // A new node starts the watch and the delays afresh.
  const std::string node = getLastFunction();
  if (node != state.nodeName) {
    state.progressSeen.clear();
    state.secondDelayMode = false;
    state.idleTimer = 0.0f;
    state.scrubDelayTimer = 0.0f;
    state.nodeName = node;
  }

  // Menus, the pause menu and the closing fade keep the prompt away.
  bool mayShow = !isMenuNode(bm::hashId(node)) && !isPauseMenuOpen();
  if ((m_flags & kEngineCodaFade) != 0) {
    m_flags &= ~uint64_t {kEnginePromptShown};
    mayShow = false;
  }

  // The fade block, uploaded in every call.
  const bool shown = (m_flags & kEnginePromptShown) != 0;
  bool stopHere = false;
  float& amount = state.fadeBlock[0];
  float& rate = state.fadeBlock[1];
  if (shown) {
    if (state.shownBefore) {
      if (state.swipeFadeOutRunning) {
        rate = 0.0f;
      } else {
        if (amount < 1.0f) amount += state.fadeInRate;
        rate = state.fadeOutRate / kShownFadeRateDivisor;
      }
    } else {
      amount = 0.0f;
      rate = state.fadeOutRate / kNewFadeRateDivisor;
      state.idleTimer = 0.0f;
      state.fadeRamp = 0.0f;
    }
  } else {
    amount = 0.0f;
    if (dt <= 0.0f || !mayShow) {
      rate = 1.0f;
    } else {
      state.fadeRamp += 2.0f * dt;
      rate = std::clamp(std::log(1.0f + state.fadeRamp) * state.fadeOutRate, 0.0f, state.fadeOutRate);
    }
    // While the prompt is off its timers advance every second frame only.
    state.skipFrame = !state.skipFrame;
    stopHere = state.skipFrame;
  }
  state.shownBefore = shown;
  if (bm::gfx::Context* device = bm::gfx::getGraphicsContext(); device != nullptr && m_interfaceFadeBuffer != nullptr) {
    device->updateBuffer(m_interfaceFadeBuffer, {state.fadeBlock.data(), sizeof(state.fadeBlock)}, 0, true);
  }
  if (stopHere) return;

  // What brings the prompt up.
  const float delay = state.secondDelayMode ? gui.m_scrubSecondDelay * 0.5f : gui.m_delay;
  bool anyHint = false;
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    if (!isLivePrompt(world, index)) continue;
    const uint64_t mask = world.masks[index];
    const bool promptShown = (m_flags & kEnginePromptShown) != 0;
    if ((mask & kCmpScrubbing) != 0 && world.scrubbings[index]) {
      anyHint = true;
      const ScrubbingMechanic& scrubbing = *world.scrubbings[index];
      state.idleTimer += dt;
      if (scrubbing.isGripping()) {
        state.idleTimer = 0.0f;
      } else if (!promptShown && (state.idleTimer > delay ||
                                  (gui.m_promptOutsideGripRegion && scrubbing.isTouchingOutsideGrip()))) {
        m_flags |= kEnginePromptShown | kEngineScrubCurvesDirty;
        state.idleTimer = 0.0f;
      }
    } else if ((mask & kCmpScrubCurve) != 0) {
      anyHint = true;
      state.idleTimer += dt;
      if (state.idleTimer > delay && !promptShown) {
        m_flags |= kEnginePromptShown | kEngineScrubCurvesDirty;
        state.idleTimer = 0.0f;
      }
    }
    if ((mask & kWipePromptAnimated) == kWipePromptAnimated) {
      anyHint = true;
      const WipingMechanic* wiping = wipeOf(world, index);
      if (wipedEnough(wiping, gui.m_wipeProgressForFadeOut)) {
        m_flags &= ~uint64_t {kEnginePromptShown};
      } else {
        const CmpAnimatedTexture& animation = world.animatedTextures[index];
        const bool resting = animation.frame == 0 || animation.frame + 1 >= animation.frameCount;
        if (resting) {
          m_flags &= ~uint64_t {kEnginePromptShown};
        } else {
          m_flags |= kEnginePromptShown;
        }
      }
    }
    if ((mask & (kCmpSwipe | kCmpTimeoutBar)) != 0) {
      anyHint = true;
      m_flags |= kEnginePromptShown;
    }
  }
  if (anyHint) {
    state.swipeFadeOutTimer = 0.0f;
    state.swipeFadeOutRunning = false;
  }
}

}  // namespace fv
