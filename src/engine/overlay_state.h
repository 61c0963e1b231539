#pragma once
// What the engine's own overlay systems (settings restore, monitor label,
// coda and credits, cursor, pause icon, subtitles) remember between frames.
// It belongs to no entity; the engine keeps one copy, so a fresh engine (a
// test's, or the next run's) starts from these defaults.
#include <cstdint>
#include <vector>

#include "framework/math_types.h"

namespace fv {

struct EditableText;

// The target of the credits' exit prompt: the credits read its click and
// release it themselves.
inline constexpr const char* kCreditsExitTarget = "credits-exit";

struct MonitorLabelState {
  int32_t monitor = -1;  // the monitor index last written into the label
  uint32_t node = 0;     // hashId of the node it was written on
};

struct CodaState {
  float clock = 0.0f;  // seconds since the coda (or the credits) began
  bool creditsFollow = false;
  uint64_t base = 0;  // the active-range start when the coda began
  bool achievementsReady = false;
  bool exitPromptShown = false;
  bool playedBefore = false;
};

struct CursorState {
  float size = 40.0f;  // pixels
  float sizeRate = 1.0f;
  float alpha = 1.0f;
  float alphaRate = 1.0f;
  float targetSize = 40.0f;
  float targetAlpha = 1.0f;
  bool targetsSet = false;  // the targets start at the current values
  bm::Vec2 lastPointer;  // where the motion rule saw the pointer last
  bm::Vec2 shownAt;      // where the cursor was placed last
  float motionTimer = 0.0f;  // seconds the pointer still counts as moving
};

struct PauseIconState {
  float holdTimer = 0.0f;  // seconds the icon has been fully shown
};

// A subtitle line's entity is known by the text object it owns, not by its
// index: the index may be reused, or move, between two frames. A line that
// stays the same keeps its entity and its text geometry.
struct SubtitleState {
  std::vector<const EditableText*> shownLines;
  const void* font = nullptr;  // the font the lines were laid out with
};

struct OverlayState {
  MonitorLabelState monitorLabel;
  CodaState coda;
  CursorState cursor;
  PauseIconState pauseIcon;
  SubtitleState subtitles;
};

}  // namespace fv
