// Choice input and the menu fade: the hovered and pressed choice reported to
// the script, clicks on choices, and on menu nodes the fade-out that comes
// between a click and its command (and the fade-in of a newly shown menu).
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/frame_weave.h"
#include "framework/event_manager.h"
#include "framework/hash_id.h"
#include "scripting/lua_manager.h"
#include "story/choice_flags.h"

namespace fv {

namespace {

using namespace vesk;

constexpr uint64_t kChoiceCarrier = kCmpChoice | kCmpChoiceOwner | kCmpChoiceString;

constexpr bm::EventId kNoActionEvent = bm::hashId("noAction");

// Menu fades, seconds: a shown menu's labels wait kFadeInDelay and then come
// in over kFadeInDuration; its choices restart their fade during the first
// kChoiceRestartWindow.
constexpr float kFadeInDelay = 0.33f;
constexpr float kFadeInDuration = 0.33f;
constexpr float kChoiceRestartWindow = 0.05f;
constexpr float kShortFadeOut = 1.0f;
constexpr float kLongFadeOut = 2.0f;

constexpr const char* kContinueGameTarget = "continue-game";
constexpr const char* kOverwriteConfirmMenu = "save_overwrite_confirm.json";
constexpr int32_t kOverwriteConfirmChoiceId = 1;

// Targets whose command runs at the click, without the menu's fade-out.
bool isDirectCommand(const std::string& target) {
  static const std::array<uint32_t, 4> kDirectCommands = {bm::hashId("toggle-easy-reading"),
                                                          bm::hashId("toggle-subtitles"),
                                                          bm::hashId("toggle-fullscreen"), bm::hashId("set-monitor")};
  return std::ranges::find(kDirectCommands, bm::hashId(target)) != kDirectCommands.end();
}

bool isFrozen(const World& world, uint64_t index) { return (world.states[index] & kEntityFrozen) != 0; }
bool isPicked(const World& world, uint64_t index) { return (world.states[index] & kEntityPicked) != 0; }

LuaManager* scripts() { return bm::instanceOf<LuaManager>(); }

}  // namespace

void FrameWeave::setLabelFade(float value) {
  World& world = m_storyWorld;
  for (uint64_t index = m_firstActiveEntity; index < world.highWater(); ++index) {
    if ((world.masks[index] & kCmpLabel) != 0) world.drawIds[index] = bm::hashId("subtitle_font");
  }
  m_renderGraph.setInterfaceTint(value);
}

bool FrameWeave::isShownMenuLoadedFrom(const char* fileName) {
  const auto cached = m_menuCache.find(bm::hashId(fileName));
  return cached != m_menuCache.end() &&
         std::ranges::find(m_shownMenus, cached->second.get()) != m_shownMenus.end();
}

void FrameWeave::updateMenuFade(float dt) {
  World& world = m_storyWorld;
  const uint64_t end = world.highWater();
  if ((m_flags & kEngineMenuClickPending) != 0) {
    m_menuFadeInClock = 0.0f;
    int64_t clicked = -1;
    for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
      if (world.ownsChoice(index) && (world.choices[index]->m_flags & kChoiceActivated) != 0)
        clicked = static_cast<int64_t>(index);
    }
    const bool longFade = clicked >= 0 && (world.choices[clicked]->m_target == kContinueGameTarget ||
                                           (isShownMenuLoadedFrom(kOverwriteConfirmMenu) &&
                                            world.ids[clicked] == kOverwriteConfirmChoiceId));
    const float duration = longFade ? kLongFadeOut : kShortFadeOut;
    const float fade = std::clamp((duration - m_menuFadeOutClock) / duration, 0.0f, 1.0f);

    for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
      if (!world.ownsChoice(index)) continue;
      vesk::Choice& choice = *world.choices[index];
      if ((choice.m_flags & kChoiceFadeOutArmed) != 0) continue;
      choice.m_flags |= kChoiceFadeOutArmed;
      world.times[index] = 0.0f;
      choice.m_fadeOutStart = 0.0f;
      choice.m_fadeOutEnd = duration * 0.5f;
    }
    setLabelFade(fade);
    if (longFade) m_renderGraph.setPictureFade(fade);

    m_flags &= ~kEngineMenuClickConfirmed;
    m_menuFadeOutClock += dt;
    if (m_menuFadeOutClock > duration) {
      m_flags &= ~kEngineMenuClickPending;
      m_flags |= kEngineMenuClickConfirmed;
      m_menuFadeOutClock = 0.0f;
      if (longFade) m_renderGraph.setViewEnabled(bm::hashId("composite_overlay"), -1, false);
    }
    return;
  }

  if ((m_flags & kEngineStoryHeldUnderMenus) == 0) return;
  const float alpha = std::clamp((m_menuFadeInClock - kFadeInDelay) / kFadeInDuration, 0.0f, 1.0f);
  setLabelFade(alpha);
  if (alpha < 1.0f) {
    for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
      if ((world.masks[index] & kCmpChoice) == 0 || !world.choices[index]) continue;
      vesk::Choice& choice = *world.choices[index];
      choice.m_state = 1;
      choice.m_fadeInStart = 0.0f;
      choice.m_fadeInEnd = 0.5f;
      choice.m_fadeOutStart = 0.0f;
      choice.m_fadeOutEnd = 1.0f;
      choice.m_flags &= ~kChoiceFadeOutArmed;
      if (m_menuFadeInClock < kChoiceRestartWindow) world.times[index] = 0.0f;
    }
  }
  m_menuFadeInClock += dt;
}

void FrameWeave::updateChoiceInput() {
  if ((m_flags & kEngineInBackground) != 0) return;
  World& world = m_storyWorld;
  LuaManager* script = scripts();
  if (script != nullptr) script->setHoveredChoice(-1);

  // Each press of the frame is a click of its own, in the order made: a later
  // one elsewhere neither takes back nor redirects an earlier. Without a
  // press of known place the frame's bits act at the pointer.
  const bool pointerAction = (m_flags & (kEngineTapReleased | kEngineTouchDown)) != 0;
  const size_t rounds = std::max<size_t>(m_taps.size(), 1);
  bool timeoutBar = false;
  bool clickTaken = false;
  for (size_t round = 0; round < rounds; ++round) {
    const Tap* tap = round < m_taps.size() ? &m_taps[round] : nullptr;
    const bool released = tap != nullptr ? tap->released : (m_flags & kEngineTapReleased) != 0;
    if (pointerAction) pickChoicesUnderPointer(tap);

    for (uint64_t index = m_firstActiveEntity; index < world.highWater(); ++index) {
      if (isFrozen(world, index) || (world.masks[index] & kChoiceCarrier) == 0 || !isPicked(world, index)) continue;
      const vesk::Choice* choice = World::getChoice(world, index);
      if ((m_flags & kEngineTouchDown) != 0 && choice != nullptr && (choice->m_flags & kChoiceSelectable) != 0 &&
          script != nullptr)
        script->setPressedChoice(world.ids[index]);
    }

    // A choice still marked clicked holds every other click back; a confirmed
    // menu click is carried out on it.
    for (uint64_t index = m_firstActiveEntity; index < world.highWater(); ++index) {
      if ((world.masks[index] & kCmpTimeoutBar) != 0) timeoutBar = true;
      if (!world.ownsChoice(index) || (world.choices[index]->m_flags & kChoiceActivated) == 0) continue;
      if ((m_flags & kEngineMenuClickConfirmed) != 0) {
        activateChoice(index);
        m_flags &= ~kEngineMenuClickConfirmed;
      }
      return;
    }

    for (uint64_t index = m_firstActiveEntity; index < world.highWater(); ++index) {
      if (isFrozen(world, index) || !world.ownsChoice(index) || !isPicked(world, index)) continue;
      if (script != nullptr) script->setHoveredChoice(world.ids[index]);
      vesk::Choice& choice = *world.choices[index];
      if (!released || (choice.m_flags & kChoiceSelectable) == 0 || (choice.m_flags & kChoiceActivated) != 0)
        continue;
      choice.m_flags |= kChoiceActivated;
      clickTaken = true;
      world.times[index] = 0.0f;
      setEntityStateWithHaptic(index, 0, false);  // the click's haptic pulse, no state of its own
      const bool menuNode = isCurrentNodeMenuNode();
      if (menuNode && (m_flags & kEngineMenuClickConfirmed) == 0 && !isDirectCommand(choice.m_target)) {
        m_flags |= kEngineMenuClickPending;
      } else {
        activateChoice(index);
      }
      // A setting's switch acts at every click, two in one frame among them
      // (a quick double click on a slow machine); any other click is the
      // frame's last.
      if (!menuNode || !isDirectCommand(choice.m_target)) return;
      break;
    }
  }

  if (timeoutBar && !clickTaken) bm::postEvent(kNoActionEvent);
}

}  // namespace fv
