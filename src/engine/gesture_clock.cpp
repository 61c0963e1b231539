#include "engine/gesture_clock.h"

namespace fv {

void GestureClock::hold() {
  if (m_held) return;
  m_held = true;
  m_heldSinceMs = m_wallClock();
}

void GestureClock::release() {
  if (!m_held) return;
  m_held = false;
  const uint64_t now = m_wallClock();
  if (now > m_heldSinceMs) m_heldTotalMs += now - m_heldSinceMs;
}

uint64_t GestureClock::nowMs() const {
  const uint64_t wall = m_held ? m_heldSinceMs : m_wallClock();
  return wall > m_heldTotalMs ? wall - m_heldTotalMs : 0;
}

}  // namespace fv
