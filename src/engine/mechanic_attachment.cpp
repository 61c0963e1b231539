// Node entry's attachment of the scrubbing, depth-of-field and seek
// mechanics to the story world, the scrub cursor, the layer queries on
// scrubbing, hiding the wipe layers and the state setter with haptics.
#include "engine/mechanic_attachment.h"

#include <cfloat>

#include "engine/frame_weave.h"
#include "framework/input_state.h"
#include "framework/window.h"
#include "mechanics/depth_mechanic.h"
#include "mechanics/scrubbing_mechanic.h"
#include "mechanics/seek_mechanic.h"
#include "mechanics/timeline_manager.h"
#include "mechanics/timeline_properties.h"
#include "platform/sdl_window.h"

namespace fv {
namespace {

// A scrubbing entity: the scrubbing bit without the gui_overlay bit.
constexpr uint64_t kScrubbingSelect = kCmpScrubbing | kCmpGuiOverlay;
// Both bits have to be set, so tests compare the masked value with the whole constant; a plain
// non-zero test would also accept an entity with only one of them.
constexpr uint64_t kClipOnLayer = kCmpClip | kCmpLayer;
// The loop mode of a clip the scrubbing drives.
constexpr int32_t kLoopModeScrubbed = 3;
// A choice with this m_flags bit asks for haptics while it is an own choice.
constexpr uint64_t kChoiceHapticFlag = 0x80;
constexpr uint64_t kHoverBits = kEntityPicked;

// The function-local static starts null and is shared by every caller in the process, not kept per
// engine.
HapticHook& hapticHookSlot() {
  static HapticHook hook = nullptr;
  return hook;
}

HapticThrottle& processHapticThrottle() {
  static HapticThrottle throttle;
  return throttle;
}

// The deleter releases the GPU resources before it frees the object, so emptying or overwriting
// the slot in the world is enough to tear the mechanic down.
Owned<DepthMechanic> ownDepth(DepthMechanic* mechanic) {
  return Owned<DepthMechanic>(mechanic, [](DepthMechanic* doomed) {
    doomed->releaseGpuResources();
    delete doomed;
  });
}

// Does nothing while no hook is set, so callers need no check of their own.
void requestHaptic(int32_t kind) {
  if (HapticHook hook = hapticHookSlot()) hook(kind);
}

}  // namespace

// Lets one request through per frame number. The first call only records its frame and is refused
// by the comparison below: frames 10, 10, 11, 11 give false, false, true, false. A frame number
// lower than the recorded one is refused too.
bool HapticThrottle::admit(uint64_t frame) {
  if (!started) {
    started = true;
    tick = frame;
  }
  if (tick >= frame) return false;
  tick = frame;
  return true;
}

void setHapticHook(HapticHook hook) { hapticHookSlot() = hook; }

// The next admit call counts as the first again and is refused.
void resetHapticThrottle() { processHapticThrottle() = HapticThrottle {}; }

// The video fills the window's width and is centred vertically; each term is cut to whole pixels
// on its own. A 1000x500 video in a 500x400 window has scale 0.5, so start (200, 100) gives x =
// 100 and y = 50 + 75 = 125, plus the window position. A zero video width gives scale 0 instead of
// a division by zero.
bm::PointerPosition scrubCursorScreenPoint(bm::Vec2 start, bm::Vec2 videoSize, bm::Vec2 windowSize,
                                           bm::Vec2 windowPosition) {
  const float s = videoSize.x != 0.0f ? windowSize.x / videoSize.x : 0.0f;
  const float x = windowPosition.x + static_cast<float>(static_cast<int32_t>(s * start.x));
  const float y = windowPosition.y + static_cast<float>(static_cast<int32_t>(s * start.y)) +
                  static_cast<float>(static_cast<int32_t>((windowSize.y - s * videoSize.y) * 0.5f));
  return {x, y};
}

void FrameWeave::attachScrubbing(NodeDesc& node) {
  if (node.scrubbing) attachScrubbing(*node.scrubbing, node.clips);
}

// Tries three outcomes in order: leave an existing scrubber alone, add scrubbing to the node's own
// clips, or create a separate entity for the fallback layer. With none of them possible the world
// stays unchanged.
void FrameWeave::attachScrubbing(const vesk::ScrubbingMechanicDesc& desc, const std::vector<ClipDesc>& clips) {
  World& world = m_storyWorld;
  const TimelineManager* timelines = bm::instanceOf<TimelineManager>();
  const uint64_t end = world.highWater();

  // A surviving scrubber keeps scrubbing; the highest layer with a
  // ClipPos timeline is the fallback.
  int64_t fallbackLayer = -1;
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    const uint64_t mask = world.masks[index];
    // Returning inside the scan is harmless because nothing has been changed yet.
    if ((mask & kScrubbingSelect) == kCmpScrubbing) return;
    if ((mask & kClipOnLayer) == kClipOnLayer && timelines != nullptr &&
        timelines->hasTimeline(kTimelineClipPos, static_cast<int32_t>(world.layers[index]))) {
      // Each hit overwrites the one before, so the last match in entity order is kept.
      fallbackLayer = world.layers[index];
    }
  }

  // Clips the node scrubs directly.
  bool attached = false;
  for (const ClipDesc& clip : clips) {
    if (clip.loopMode != kLoopModeScrubbed) continue;
    for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
      if ((world.masks[index] & kClipOnLayer) != kClipOnLayer ||
          static_cast<int32_t>(world.layers[index]) != clip.layer) {
        continue;
      }
      // The clip's own entity becomes the scrubber, starting at the clip's start frame. Only the
      // first entity found on the layer gets it, hence the break.
      world.masks[index] |= kCmpScrubbing;
      world.scrubbings[index] = adoptOwned(ScrubbingMechanic::create(desc));
      world.scrubbings[index]->setProgress(clip.scrubStartFrame);
      attached = true;
      break;
    }
  }
  // A layer of -1 means the scan found no clip with such a timeline.
  if (attached || fallbackLayer < 0) return;

  // A stand-alone scrubber drives the layer through its timelines.
  const uint64_t entity = world.createEntity();
  world.masks[entity] = kCmpLayer | kCmpScrubbing;
  world.layers[entity] = static_cast<uint32_t>(fallbackLayer);
  world.scrubbings[entity] = adoptOwned(ScrubbingMechanic::create(desc));
  world.scrubbings[entity]->resetForClip(0.0f, 0, 1, static_cast<int32_t>(fallbackLayer), &m_lastTouch);
}

void FrameWeave::attachDepthOfField(NodeDesc& node) {
  if (node.depth) attachDepthOfField(*node.depth);
}

void FrameWeave::attachDepthOfField(const vesk::DepthMechanicDesc& desc) {
  World& world = m_storyWorld;
  int64_t existing = -1;
  for (uint64_t index = m_firstActiveEntity; index < world.highWater(); ++index) {
    if ((world.masks[index] & kCmpDepthOfField) != 0) existing = static_cast<int64_t>(index);
  }

  vesk::DepthMechanicDesc copy = desc;
  DepthMechanic* mechanic = nullptr;
  // An entity can carry the bit while its slot is empty; it then takes the other branch, which
  // fills that same entity instead of creating a second one.
  if (existing >= 0 && world.depths[existing]) {
    // The mechanic keeps its variant and takes the new parameters.
    mechanic = world.depths[existing].get();
    // The type is copied in before the reset, so a description of another type cannot switch a
    // live mechanic; this is also why a mutable copy is needed.
    copy.m_type = mechanic->m_type;
    mechanic->resetSource(copy);
  } else {
    mechanic = DepthMechanic::create(copy);
    // An unknown source type makes no mechanic: no entity either.
    if (mechanic == nullptr) return;
    const uint64_t entity = existing >= 0 ? static_cast<uint64_t>(existing) : world.createEntity();
    world.masks[entity] |= kCmpDepthOfField;
    world.depths[entity] = ownDepth(mechanic);
  }
  // The source update links the story's panning mechanic.
  updateDepthMechanicSources();
}

void FrameWeave::attachSeek(NodeDesc& node) {
  if (node.seek) attachSeek(*node.seek);
}

// Only the first clip entity on the described layer gets the mechanic; without one, nothing is
// attached.
void FrameWeave::attachSeek(const vesk::SeekMechanicDesc& desc) {
  World& world = m_storyWorld;
  for (uint64_t index = 1; index < world.highWater(); ++index) {
    if ((world.masks[index] & kCmpClip) == 0 || static_cast<int32_t>(world.layers[index]) != desc.layer) continue;
    world.masks[index] |= kCmpSeek;
    world.seeks[index] = Owned<SeekMechanic>(SeekMechanic::create(desc), &SeekMechanic::destroy);
    return;
  }
}

// Stores the setting before any early return, so it holds even when there is no scrubber to place
// the cursor for.
void FrameWeave::placeScrubCursor(bool scrubOnHover) {
  m_scrubOnHover = scrubOnHover;
  if (!scrubOnHover) return;
  World& world = m_storyWorld;
  uint64_t entity = 0;
  bool found = false;
  for (uint64_t index = 0; index < world.highWater(); ++index) {
    if ((world.masks[index] & kCmpScrubbing) != 0) {
      entity = index;
      found = true;
      break;
    }
  }
  if (!found || !world.scrubbings[entity]) return;

  const int32_t layer = static_cast<int32_t>(world.layers[entity]);
  bm::Vec2 start;
  if (const TimelineManager* timelines = bm::instanceOf<TimelineManager>()) {
    const std::vector<AnimFloats> points = timelines->getControlPointValues(kTimelineDirection, layer);
    // Control points are fractions of the video size: 0.5 on a 1920 wide video gives 960.
    if (!points.empty()) start = {m_videoSize.x * points[0][0], m_videoSize.y * points[0][1]};
  }
  // Touches are in window pixels: the finger goes down at the client point
  // the cursor is put on, so the hover's first move carries on from there.
  const bm::Vec2 windowSize {static_cast<float>(bm::getWindowWidth()), static_cast<float>(bm::getWindowHeight())};
  // A zero window position keeps the point in client pixels; the second call below adds the
  // window's origin, since the cursor is set in screen pixels. With the origin at (300, 200),
  // client point (100, 125) becomes (400, 325).
  const bm::PointerPosition client = scrubCursorScreenPoint(start, m_videoSize, windowSize, {0.0f, 0.0f});
  TouchEvent touch;
  touch.type = kTouchDown;
  touch.x = client.x;
  touch.y = client.y;
  touch.pointerId = 1;
  world.scrubbings[entity]->handleTouch(touch, layer);

  const bm::WindowPosition origin = bm::getWindowPosition();
  const bm::PointerPosition point = scrubCursorScreenPoint(
      start, m_videoSize, windowSize, {static_cast<float>(origin.left), static_cast<float>(origin.top)});
  bm::setCursorPosition(static_cast<int32_t>(point.x), static_cast<int32_t>(point.y));
}

// Returns FLT_MAX when no scrubber is on the layer, because 0 could be a real progress. Scrubbers
// with the gui_overlay bit are passed over.
float FrameWeave::getLayerScrubbingProgress(int32_t layer) const {
  const World& world = m_storyWorld;
  for (uint64_t index = m_firstActiveEntity; index < world.highWater(); ++index) {
    if ((world.masks[index] & kScrubbingSelect) != kCmpScrubbing) continue;
    if (static_cast<int32_t>(world.layers[index]) != layer || !world.scrubbings[index]) continue;
    return world.scrubbings[index]->progress;
  }
  return FLT_MAX;
}

// Unlike the progress query, this one accepts scrubbers with the gui_overlay bit, and it answers 0
// when there is none.
float FrameWeave::getLayerScrubbingSpeed(int32_t layer) const {
  const World& world = m_storyWorld;
  for (uint64_t index = m_firstActiveEntity; index < world.highWater(); ++index) {
    if ((world.masks[index] & kCmpScrubbing) == 0) continue;
    if (static_cast<int32_t>(world.layers[index]) != layer || !world.scrubbings[index]) continue;
    return world.scrubbings[index]->velocity;
  }
  return 0.0f;
}

void FrameWeave::hideWipeLayers() {
  World& world = m_storyWorld;
  for (uint64_t index = 0; index < world.highWater(); ++index) {
    // Only the active bit is cleared; the component bits stay, so the entities can still be found
    // by them.
    if ((world.masks[index] & (kCmpWiping | kCmpWipePrompt)) != 0) world.states[index] &= ~uint64_t {kEntityActive};
  }
}

void FrameWeave::setEntityStateWithHaptic(uint64_t entity, uint64_t stateBits, bool strong) {
  World& world = m_storyWorld;
  if (entity >= world.capacity()) return;
  // The bits are set before the haptic checks, so a refused haptic never holds back the state
  // change.
  world.states[entity] |= stateBits;

  // Asking uses up the frame even if a later check returns, so a second entity in the same frame
  // gets no haptic either.
  if (!processHapticThrottle().admit(bm::getFrameNumber())) return;
  if ((m_flags & kEnginePanningMoved) != 0) return;
  if ((world.masks[entity] & kCmpChoiceOwner) != 0) {
    const vesk::Choice* choice = world.choices[entity].get();
    if (choice == nullptr || (choice->m_flags & kChoiceHapticFlag) == 0) return;
  }
  // The comparison is exact: the picked bit together with any other bit counts as more than a
  // hover and gives the strong haptic. A plain hover gives none unless strong is set, and then
  // light followed by strong.
  if (stateBits != kHoverBits) {
    requestHaptic(kHapticStrong);
  } else if (strong) {
    requestHaptic(kHapticLight);
    requestHaptic(kHapticStrong);
  }
}

}  // namespace fv
