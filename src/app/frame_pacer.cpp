#include "app/frame_pacer.h"

#include "platform/timer.h"

namespace bm {

FramePacer::FramePacer(uint32_t refreshRate) : m_frameUs(1000000u / (refreshRate ? refreshRate : 60u)) {}

void FramePacer::waitForNextFrame() {
  const uint64_t nowUs = getTimeUs();
  if (m_nextFrameUs == 0 || nowUs > m_nextFrameUs + m_frameUs) {
    // First frame, or we fell more than a frame behind: start the schedule again
    // rather than racing to catch up.
    m_nextFrameUs = nowUs + m_frameUs;
    return;
  }
  if (m_nextFrameUs > nowUs) sleepMs(static_cast<uint32_t>((m_nextFrameUs - nowUs) / 1000u));
  m_nextFrameUs += m_frameUs;
}

}  // namespace bm
