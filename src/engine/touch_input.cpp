// The engine's input phase: touches from pointer events, the touch events of
// the event bus, the pause-corner gesture and the hand-over of the frame's
// touches to the mechanics of the story world.
#include "engine/touch_input.h"

#include <algorithm>
#include <cmath>

#include "engine/design_matrices.h"
#include "engine/frame_weave.h"
#include "engine/swipe.h"
#include "engine/zoom_component.h"
#include "framework/event_manager.h"
#include "framework/hash_id.h"
#include "framework/window.h"
#include "mechanics/depth_mechanic.h"
#include "mechanics/panning_mechanic.h"
#include "mechanics/scrubbing_mechanic.h"
#include "mechanics/timeline_manager.h"
#include "mechanics/wiping_mechanic.h"
#include "platform/device.h"

namespace fv {

namespace {

constexpr bm::EventId kTouchDownEvent = bm::hashId("touchDown");
constexpr bm::EventId kTouchUpEvent = bm::hashId("touchUp");
constexpr bm::EventId kProgressActionEvent = bm::hashId("progressAction");

// The first grip region's timeline (GripRegion 1) of the node's global timelines.
constexpr int64_t kGripRegionProperty = 45;
constexpr int32_t kGlobalTimelineOwnerIndex = -1;

// A press within this fraction of the window height of the corner counts.
constexpr float kPauseCornerRadius = 0.2f;
// The pause icon must be this visible before a tap on it pauses.
constexpr float kPauseIconTapThreshold = 0.4f;

// The parallax offset eases off within half a unit of its limits of -1 and 1.
constexpr float kParallaxLimit = 1.0f;
constexpr float kParallaxSoftRange = 0.5f;

float clampUnit(float value) { return std::clamp(value, -1.0f, 1.0f); }

// The blend eases the offset off near its limits; a jump past a limit that is
// larger than the previous offset's distance to it escapes the blend, so the
// result is held within the limits as well.
float softLimitParallax(float value, float previous) {
  const float eased = bm::softLimitBlend(bm::softLimitBlend(value, previous, -kParallaxLimit, kParallaxSoftRange),
                                         previous, kParallaxLimit, kParallaxSoftRange);
  return std::clamp(eased, -kParallaxLimit, kParallaxLimit);
}

}  // namespace

std::optional<TouchEvent> touchFromInputEvent(const bm::InputEvent& event) {
  if (event.kind == bm::kInputTouch) {
    TouchEvent touch;
    touch.type = event.phase;
    touch.x = event.x;
    touch.y = event.y;
    touch.pointerId = event.reserved0;
    touch.stamp = static_cast<uint32_t>(event.stamp);
    return touch;
  }
  if (event.kind != bm::kInputPointer || (event.buttons & bm::kButtonLeft) == 0) return std::nullopt;
  TouchEvent touch;
  touch.x = event.x;
  touch.y = event.y;
  switch (event.phase) {
    case bm::kPointerMove: touch.type = kTouchMove; break;
    case bm::kPointerDown:
    case bm::kPointerDoubleClick: touch.type = kTouchDown; break;
    case bm::kPointerUp: touch.type = kTouchUp; break;
    default: return std::nullopt;  // a wheel turn while the button is held
  }
  return touch;
}

std::vector<TouchEvent> collapseTouches(std::span<const bm::InputEvent> events) {
  std::vector<TouchEvent> touches;
  for (const bm::InputEvent& event : events) {
    const std::optional<TouchEvent> touch = touchFromInputEvent(event);
    if (!touch) continue;
    auto entry = std::find_if(touches.begin(), touches.end(),
                              [&](const TouchEvent& seen) { return seen.pointerId == touch->pointerId; });
    if (entry == touches.end()) {
      touches.push_back(*touch);
      continue;
    }
    const auto after = std::next(entry);
    const bool moveAfterPress = after != touches.end() && after->pointerId == touch->pointerId;
    if (touch->type == kTouchUp) {
      *entry = *touch;
      if (moveAfterPress) touches.erase(after);
    } else if (entry->type == kTouchDown && touch->type == kTouchMove) {
      if (!moveAfterPress) {
        touches.insert(after, *touch);
      } else if (touch->stamp >= after->stamp) {
        *after = *touch;
      }
    } else if (touch->stamp >= entry->stamp) {
      *entry = *touch;
    }
  }
  return touches;
}

bm::Vec2 pauseCornerPoint(float windowWidth, float windowHeight, bm::Vec2 videoSize) {
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  if (windowHeight > 0.0f && videoSize.y > 0.0f) {
    const float windowAspect = windowWidth / windowHeight;
    const float videoAspect = videoSize.x / videoSize.y;
    if (windowAspect > videoAspect) {
      scaleX = videoAspect / windowAspect;
    } else if (windowAspect < videoAspect && videoAspect > 0.0f) {
      scaleY = windowAspect / videoAspect;
    }
  }
  return {(scaleX * 0.5f + 0.5f) * windowWidth, (0.5f - scaleY * 0.5f) * windowHeight};
}

bool isNearPauseCorner(bm::Vec2 position, float windowWidth, float windowHeight, bm::Vec2 videoSize) {
  const bm::Vec2 corner = pauseCornerPoint(windowWidth, windowHeight, videoSize);
  const float dx = position.x - corner.x;
  const float dy = position.y - corner.y;
  return std::sqrt(dx * dx + dy * dy) < kPauseCornerRadius * windowHeight;
}

void recordSwipeTouches(Swipe& swipe, std::span<const bm::InputEvent> events, uint64_t nowMs, uint64_t resumedAtMs) {
  if (!swipe.moved && resumedAtMs <= nowMs) swipe.startTimeMs = std::max(swipe.startTimeMs, resumedAtMs);
  for (const bm::InputEvent& event : events) {
    const std::optional<TouchEvent> touch = touchFromInputEvent(event);
    if (!touch) continue;
    if (touch->type == kTouchDown) {
      swipe.trackedPointer = touch->pointerId;
      swipe.startTimeMs = nowMs;
      swipe.startPosition = {touch->x, touch->y};
      swipe.endPosition = swipe.startPosition;
      swipe.moved = false;
      swipe.judged = false;  // a new gesture
    } else if (touch->type == kTouchMove && touch->pointerId == swipe.trackedPointer) {
      swipe.endPosition = {touch->x, touch->y};
      if (swipe.endPosition.x != swipe.startPosition.x || swipe.endPosition.y != swipe.startPosition.y)
        swipe.moved = true;
    }
    swipe.state = touch->type;
  }
  // Seen still at its press point in this frame: the gesture has not begun.
  if (!swipe.moved) swipe.startTimeMs = nowMs;
}

void dropSwipeGesture(Swipe& swipe) {
  swipe.state = kSwipeEvaluated;
  swipe.judged = true;
}

void handlePointerParallax(ZoomComponent& zoom, std::span<const bm::InputEvent> events, float windowWidth,
                           float windowHeight, bm::Vec2& lastPointer) {
  bm::Vec2& offset = zoom.parallaxInput;
  const bm::DeviceTilt tilt = bm::getDeviceTilt();
  offset.x = softLimitParallax(clampUnit(2.0f * tilt.tiltX), offset.x);
  offset.y = softLimitParallax(clampUnit(2.0f * tilt.tiltY), offset.y);
  if (windowWidth <= 0.0f || windowHeight <= 0.0f) return;
  for (const bm::InputEvent& event : events) {
    if (event.kind != bm::kInputPointer || event.phase != bm::kPointerMove) continue;
    const bm::Vec2 pointer {event.x / windowWidth, event.y / windowHeight};
    offset.x = softLimitParallax(2.0f * (pointer.x - lastPointer.x) + offset.x, offset.x);
    offset.y = softLimitParallax(2.0f * (pointer.y - lastPointer.y) + offset.y, offset.y);
    lastPointer = pointer;
  }
}

uint64_t frameOnScreenAt(const bm::InputEvent& event) {
  if (event.kind != bm::kInputPointer || event.stamp <= 0) return FrameWeave::kLatestFrame;
  return static_cast<uint64_t>(event.stamp) - 1;
}

// --- The engine's input phase ---

void FrameWeave::handleInput(const std::vector<bm::InputEvent>& events) {
  m_flags &= ~(uint64_t {kEngineTapReleased} | kEngineTouchDown);
  m_taps.clear();
  std::optional<bm::Vec2> heldPress;

  for (const bm::InputEvent& event : events) {
    const std::optional<TouchEvent> touch = touchFromInputEvent(event);
    if (!touch) continue;
    const bm::Vec2 position {touch->x, touch->y};
    if (touch->type == kTouchDown) {
      m_trackedTouches.insert(touch->pointerId);
      onTouchDown(position);
      m_flags |= kEngineTouchDown;
      heldPress = position;
      m_pressSeenFrame = frameOnScreenAt(event);
    } else if (touch->type == kTouchUp && storyTakesPointer()) {
      bm::postEvent(kTouchUpEvent);
      bm::postEvent(kProgressActionEvent, {"touch_up"});
    }
    updatePauseCorner(position, touch->type);
    if (touch->type == kTouchUp && m_trackedTouches.count(touch->pointerId) != 0) {
      // A release that ends a panning drag is not a tap.
      if ((m_flags & kEnginePanningMoved) == 0) {
        m_flags |= kEngineTapReleased;
        m_taps.push_back({position, true, m_pressSeenFrame});
      }
      heldPress.reset();
      m_flags &= ~uint64_t {kEnginePanningMoved};
    }
  }
  if (heldPress) m_taps.push_back({*heldPress, false, m_pressSeenFrame});

  World& world = m_storyWorld;
  for (TouchEvent& touch : collapseTouches(events)) {
    for (uint64_t index = 0; index < world.highWater(); ++index) {
      const uint64_t mask = world.masks[index];
      if ((mask & kCmpGuiOverlay) != 0) continue;
      if ((mask & kCmpScrubbing) != 0) {
        if (world.scrubbings[index]) world.scrubbings[index]->handleTouch(touch, static_cast<int32_t>(world.layers[index]));
      } else if ((mask & kCmpDepthOfField) != 0 && world.depths[index] &&
                 (world.states[index] & kEntityActive) != 0) {
        // A cleared depth of field takes no more focus.
        world.depths[index]->handleTouch(touch);
      }
    }
    m_lastTouch = touch;
  }

  const float windowWidth = static_cast<float>(bm::getWindowWidth());
  const float windowHeight = static_cast<float>(bm::getWindowHeight());
  const uint64_t nowMs = gestureClockMs();
  const uint64_t resumedAtMs = m_gestureClock.resumedAtMs();
  const bool storyTakes = storyTakesPointer();
  for (uint64_t index = 0; index < world.highWater(); ++index) {
    if (world.wipings[index]) world.wipings[index]->handleTouches(events);
    if (world.swipes[index]) {
      if (storyTakes) {
        recordSwipeTouches(*world.swipes[index], events, nowMs, resumedAtMs);
      } else {
        dropSwipeGesture(*world.swipes[index]);
      }
    }
    if (world.pannings[index]) world.pannings[index]->handleTouches(events);
    if (world.zooms[index]) handlePointerParallax(*world.zooms[index], events, windowWidth, windowHeight, m_parallaxPointer);
  }
}

void FrameWeave::onTouchDown(bm::Vec2 position) {
  if (auto* timelines = bm::instanceOf<TimelineManager>();
      timelines != nullptr && timelines->hasTimeline(kGripRegionProperty, kGlobalTimelineOwnerIndex)) {
    const bm::Vec4 point = transformPoint(m_windowToVideo, {position.x, position.y, 0.0f, 1.0f});
    if (!timelines->isPointInGripRegion({point.x, point.y}, kGlobalTimelineOwnerIndex, 0, m_videoSize)) return;
  }
  if (!storyTakesPointer()) return;
  bm::postEvent(kTouchDownEvent);
}

// A press or release made on the pause menu is not the story's: the click
// on Resume would otherwise reach the node beneath once it plays on (the
// intro takes any release as its skip). Elsewhere the story hears them, also
// on the frozen picture of a wait, where they are delivered once it plays.
bool FrameWeave::storyTakesPointer() { return !isPauseMenuOpen(); }

bool FrameWeave::isPauseCorner(bm::Vec2 position) {
  if (m_firstActiveEntity != 0 || (m_flags & kEngineCodaFade) != 0) return false;
  const uint32_t node = bm::hashId(getLastFunction());
  if (isMenuNode(node) || isCodaNode(node)) return false;
  return isNearPauseCorner(position, static_cast<float>(bm::getWindowWidth()),
                           static_cast<float>(bm::getWindowHeight()), m_videoSize);
}

void FrameWeave::updatePauseCorner(bm::Vec2 position, int32_t phase) {
  if (!isPauseCorner(position)) {
    m_pauseCornerPhase = kTouchUp;
    return;
  }
  m_pauseIconOpacity.setTarget(1.0f);
  if (m_pauseIconOpacity.current <= kPauseIconTapThreshold) return;
  if (m_pauseCornerPhase == kTouchDown && phase == kTouchUp) {
    for (uint64_t index = m_storyWorld.highWater(); index-- > 0;) {
      if ((m_storyWorld.masks[index] & kCmpPauseRemoved) != 0) m_storyWorld.destroyEntity(index);
    }
    pauseGame(true);
    m_pauseIconOpacity.snapTo(0.0f);
  }
  m_pauseCornerPhase = phase;
}

}  // namespace fv
