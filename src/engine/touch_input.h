#pragma once
// The engine's input phase turns the frame's pointer events into touches:
// one pointer model for mouse and touch screens. The pure steps live here so
// they are tested without an engine.
#include <optional>
#include <span>
#include <vector>

#include "engine/touch_event.h"
#include "framework/input_event.h"
#include "framework/math_types.h"

namespace fv {

class Swipe;
class ZoomComponent;

// A touch event (kind 2) unchanged; a pointer event carrying the left button
// as pointer 0 with timestamp 0 (move, down, up; a double click stands for
// the second press); anything else is no touch (keys, other buttons, wheel).
std::optional<TouchEvent> touchFromInputEvent(const bm::InputEvent& event);

// The frame number of the frame on screen when a pointer event was made, by
// its stamp; FrameWeave::kLatestFrame when that is not known (no stamp, or a
// touch event, whose stamp is a time).
uint64_t frameOnScreenAt(const bm::InputEvent& event);

// One touch per pointer id, in order of first appearance: a later touch of a
// pointer replaces the earlier unless its timestamp is earlier and it is not
// an up. A press keeps its place with the pointer's latest move after it
// following, so that a drag counts from where it took hold even when the
// press and the first part of the drag come in one frame (a slow machine).
std::vector<TouchEvent> collapseTouches(std::span<const bm::InputEvent> events);

// The top-right corner of the video fitted into the window (aspect kept),
// in window pixels.
bm::Vec2 pauseCornerPoint(float windowWidth, float windowHeight, bm::Vec2 videoSize);
// Within a fifth of the window height of that corner.
bool isNearPauseCorner(bm::Vec2 position, float windowWidth, float windowHeight, bm::Vec2 videoSize);

// Writes the frame's touches into a swipe's pointer track. nowMs is the
// gesture clock at this frame's input, resumedAtMs when the story last went
// on after a hold: a pointer that has not moved since its press rested until
// then at least.
void recordSwipeTouches(Swipe& swipe, std::span<const bm::InputEvent> events, uint64_t nowMs,
                        uint64_t resumedAtMs = 0);
// Drops a gesture the story cannot take (a press or drag under the pause
// menu): it is judged for good and fires nothing, and the rest of its drag
// after the menu neither.
void dropSwipeGesture(Swipe& swipe);

// Moves the camera's parallax offset (each axis within -1..1) by the
// pointer's motion since lastPointer (window fractions), for every pointer
// move of the frame with or without buttons; lastPointer follows the pointer.
void handlePointerParallax(ZoomComponent& zoom, std::span<const bm::InputEvent> events, float windowWidth,
                           float windowHeight, bm::Vec2& lastPointer);

}  // namespace fv
