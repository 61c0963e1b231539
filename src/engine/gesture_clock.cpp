/*
 * Stamps the resume time only when a real hold ends.
 */
#include "engine/gesture_clock.h"

namespace fv {

void GestureClock::hold() { m_held = true; }

void GestureClock::release() {
  if (!m_held) return;
  m_held = false;
  m_resumedAtMs = m_wallClock();
}

}  // namespace fv
