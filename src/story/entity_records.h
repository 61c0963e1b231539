#pragma once
// The small records an entity description holds or owns, read from scene,
// menu and node files ("m_alignment", "m_choice", "m_pulse"). The story
// world's columns hold them too: the alignment by value, the choice and the
// pulse as owned objects.
#include <cstdint>
#include <string>

#include "framework/math_types.h"

namespace vesk {

// Where an entity's text sits (design space) and how it is aligned.
struct Alignment {
  bm::Vec2 m_pos;
  bm::Vec2 m_align;
};

// The previous key frame of a choice: position and pitch, yaw, roll.
struct Keyframe {
  float m_xpos = 0.0f;
  float m_ypos = 0.0f;
  float m_zpos = 0.0f;
  float m_pitch = 0.0f;
  float m_yaw = 0.0f;
  float m_roll = 0.0f;
};

// The choice record of a choice entity.
struct Choice {
  int32_t m_state = 0;
  int32_t m_group = 0;  // the choice layer
  uint64_t m_flags = 0;  // ChoiceFlags
  float m_hitboxExpand = 0.0f;
  float m_tightenDist = 0.0f;
  float m_tightenAmount = 0.0f;
  float m_fadeInOutAmount = 0.0f;
  float m_fadeInStart = 0.0f;
  float m_fadeInEnd = 0.0f;
  float m_fadeOutStart = 0.0f;
  float m_fadeOutEnd = 0.0f;
  std::string m_target;
  Keyframe m_prevKeyframe;
  // The latest unbroken run of frames (by the window's frame number) that
  // drew the choice for the viewer to see; none while from > until. Clicks
  // are judged by it (engine/choice_sighting.h).
  uint64_t m_inViewFromFrame = 1;
  uint64_t m_inViewUntilFrame = 0;
};

// The pulse animation of an entity.
struct Pulse {
  bm::Vec2 m_centre;
  float m_period = 0.0f;
  float m_range = 0.0f;
  float m_width = 0.0f;
  float m_lower = 0.0f;
  float m_upper = 0.0f;
  float m_alpha = 0.0f;
};

}  // namespace vesk
