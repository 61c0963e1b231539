// Choice picking: which choice the pointer is on. The hover (run by the text
// system every update) and a tap's pick (run by the choice input when a press
// comes with its move) ask the same two questions. A plain choice (a text
// choice, a menu entry, an area drawn as a plain choice) is on the pointer
// when the pointer lies within its reach of its screen rectangle and no
// other plain choice within reach is nearer; a polygon area is on the pointer
// when the pointer lies inside the polygon its points draw, and then it picks
// its choice, the points' parent. Neither is picked unless the viewer could
// see it: the hover asks of the frame being drawn, a tap of the frame that
// was on screen when it was pressed (choice_sighting.h).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "engine/choice_sighting.h"
#include "engine/design_matrices.h"
#include "engine/frame_weave.h"
#include "framework/input_state.h"
#include "mechanics/panning_mechanic.h"
#include "story/geometry_helpers.h"

namespace fv {
namespace {

// Pixels from its rectangle within which a choice not yet hovered starts to be.
constexpr float kHoverStartRadius = 20.0f;
// The hover amount follows the hover by this factor a frame, with no timer.
constexpr float kHoverFilter = 0.8f;

// A choice picked by its distance from the pointer.
bool isPlainChoice(const World& world, uint64_t index) {
  const uint64_t mask = world.masks[index];
  return (mask & kCmpAreaRegion) != 0 && (mask & kCmpSpanOwner) == 0 && (mask & kCmpChoice) != 0 &&
         world.choices[index];
}

// The owner of a polygon area, whose points follow it.
bool isPolygonArea(const World& world, uint64_t index) {
  const uint64_t mask = world.masks[index];
  return (mask & kCmpAreaRegion) != 0 && (mask & kCmpSpanOwner) != 0;
}

float distanceToRect(bm::Vec2 point, const CmpAABB& rect) {
  const float dx = std::max({rect.min.x - point.x, 0.0f, point.x - rect.max.x});
  const float dy = std::max({rect.min.y - point.y, 0.0f, point.y - rect.max.y});
  return std::sqrt(dx * dx + dy * dy);
}

bool hasPickedBit(const World& world, uint64_t index) { return (world.states[index] & kEntityPicked) != 0; }

// Whether the viewer could see the choice in the frame asked of: by what
// that frame drew of it, not by its clock, which a click sets back while the
// choice stays drawn.
bool choiceInView(const World& world, uint64_t index, uint64_t seenFrame) {
  if (index >= world.capacity() || !world.choices[index]) return true;
  const vesk::Choice& choice = *world.choices[index];
  return seenFrame == FrameWeave::kLatestFrame ? isChoiceInViewNow(choice, bm::getFrameNumber())
                                               : isChoiceInViewAt(choice, seenFrame);
}

}  // namespace

FrameWeave::HoverPoint FrameWeave::hoverPoint() {
  const bm::InputState& input = bm::inputState();
  return hoverPointAt(input.pointerX, input.pointerY);
}

FrameWeave::HoverPoint FrameWeave::hoverPointAt(float windowX, float windowY) {
  HoverPoint point;
  point.absent = windowX == FLT_MAX && windowY == FLT_MAX;
  const bm::Vec4 mapped = transformPoint(m_windowToVideo, {windowX, windowY, 0.0f, 1.0f});
  // Under a panning view the areas lie on the panorama, so the pointer is
  // taken through the view; choices placed on the screen keep the plain point.
  point.unpanned = {mapped.x, mapped.y};
  const PanningMechanic* panning = findActivePanning();
  point.onPanorama =
      panning != nullptr && !point.absent ? panning->screenToVideo(point.unpanned, m_videoSize) : point.unpanned;
  return point;
}

float FrameWeave::choiceHoverDistance(uint64_t index, const HoverPoint& point) {
  const World& world = m_storyWorld;
  if (point.absent) return FLT_MAX;
  const vesk::Choice& choice = *world.choices[index];
  const float radius = hasPickedBit(world, index) ? choice.m_hitboxExpand * m_videoSize.y : kHoverStartRadius;
  const bm::Vec2 at = (world.states[index] & kEntityAreaAsPlainChoice) != 0 ? point.unpanned : point.onPanorama;
  const float distance = distanceToRect(at, world.screenBounds[index]);
  return distance <= radius ? distance : FLT_MAX;
}

// Only the nearest: menu entries stand closer together than a hovered
// entry's reach, and the pointer between two of them is on the one it is
// nearer, not on both.
uint64_t FrameWeave::nearestChoiceUnderPointer(const HoverPoint& point, uint64_t seenFrame) {
  const World& world = m_storyWorld;
  const uint64_t end = std::min(world.highWater(), world.capacity());
  uint64_t nearest = kNoChoice;
  float nearestDistance = FLT_MAX;
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    if (!isPlainChoice(world, index) || !choiceInView(world, index, seenFrame)) continue;
    const float distance = choiceHoverDistance(index, point);
    if (distance < nearestDistance) {
      nearest = index;
      nearestDistance = distance;
    }
  }
  return nearest;
}

uint64_t FrameWeave::polygonChoiceUnderPointer(uint64_t owner, uint64_t end, const HoverPoint& point,
                                               uint64_t seenFrame) {
  const World& world = m_storyWorld;
  if (point.absent || owner + 1 >= end) return kNoChoice;
  // A polygon without points selects nothing (an area owner with no
  // points after it would otherwise be hovered everywhere).
  const std::vector<bm::Vec2> polygon = world.collectPolygonPoints(owner + 1);
  if (polygon.empty() || !pointInConvexPolygon(point.onPanorama, polygon)) return kNoChoice;
  const uint64_t target = world.parents[owner + 1];
  return target < world.capacity() && choiceInView(world, target, seenFrame) ? target : kNoChoice;
}

void FrameWeave::pickChoicesUnderPointer(const Tap* tap) {
  World& world = m_storyWorld;
  const uint64_t end = std::min(world.highWater(), world.capacity());
  const HoverPoint point = tap != nullptr ? hoverPointAt(tap->point.x, tap->point.y) : hoverPoint();
  const uint64_t seenFrame = tap != nullptr ? tap->seenFrame : kLatestFrame;
  const uint64_t nearest = nearestChoiceUnderPointer(point, seenFrame);
  // The tap goes to the one plain choice under it: another still picked by an
  // earlier hover lets go, also when the tap lands away from every choice (the
  // pointer left the choice in the frame of the tap). Without a place for the
  // tap the hover's picks stand.
  if (!point.absent) {
    for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
      if (!isPlainChoice(world, index)) continue;
      if (index == nearest) {
        if (!hasPickedBit(world, index)) setEntityStateWithHaptic(index, kEntityPicked, true);
      } else {
        world.states[index] &= ~uint64_t {kEntityPicked};
      }
    }
  }
  // Then the polygon areas, which the plain choices' pass leaves alone: the
  // one under the tap is picked, and one an earlier hover picked where the
  // pointer was before this frame's move lets go (a press that comes with its
  // move would otherwise reach the area the pointer came from).
  std::vector<uint64_t> underTap;
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    if (!isPolygonArea(world, index)) continue;
    const uint64_t target = polygonChoiceUnderPointer(index, end, point, seenFrame);
    if (target != kNoChoice) underTap.push_back(target);
  }
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    if (!isPolygonArea(world, index)) continue;
    const bool ownerUnderTap = std::find(underTap.begin(), underTap.end(), index) != underTap.end();
    if (!ownerUnderTap) world.states[index] &= ~uint64_t {kEntityPicked};
    // The area's choice is its points' parent (the owner itself in the
    // piano's layout), as the pick above reads it.
    const bool hasPoints = index + 1 < end && (world.masks[index + 1] & kCmpPolygonStart) != 0;
    const uint64_t areaChoice = hasPoints ? world.parents[index + 1] : kNoChoice;
    if (areaChoice < world.capacity() && std::find(underTap.begin(), underTap.end(), areaChoice) == underTap.end())
      world.states[areaChoice] &= ~uint64_t {kEntityPicked};
  }
  for (const uint64_t target : underTap) {
    if (!hasPickedBit(world, target)) setEntityStateWithHaptic(target, kEntityPicked, true);
  }
}

void FrameWeave::hoverChoicesUnderPointer(const HoverPoint& point) {
  World& world = m_storyWorld;
  const uint64_t end = std::min(world.highWater(), world.capacity());
  // Decided before any picked bit changes, since a picked choice reaches
  // further.
  const uint64_t hovered = nearestChoiceUnderPointer(point, kLatestFrame);
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    if (isPolygonArea(world, index)) {
      world.states[index] &= ~uint64_t {kEntityPicked};
      const uint64_t target = polygonChoiceUnderPointer(index, end, point, kLatestFrame);
      // The hover's pulse comes when it starts, not in every frame it lasts.
      if (target != kNoChoice) setEntityStateWithHaptic(target, kEntityPicked, !hasPickedBit(world, target));
    } else if (isPlainChoice(world, index)) {
      vesk::Choice& choice = *world.choices[index];
      if (index == hovered) {
        choice.m_tightenAmount = choice.m_tightenAmount * kHoverFilter + (1.0f - kHoverFilter);
        setEntityStateWithHaptic(index, kEntityPicked, !hasPickedBit(world, index));
      } else {
        world.states[index] &= ~uint64_t {kEntityPicked};
        choice.m_tightenAmount *= kHoverFilter;
      }
    }
  }
}

}  // namespace fv
