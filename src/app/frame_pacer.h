#pragma once
#include <cstdint>

namespace bm {

// Waits out the rest of a frame at the refresh rate when nothing else paces
// the loop (the null device, or a driver that refuses the swap interval), so
// the loop does not spin.
class FramePacer {
 public:
  explicit FramePacer(uint32_t refreshRate);
  void waitForNextFrame();

 private:
  uint64_t m_frameUs;
  uint64_t m_nextFrameUs = 0;
};

}  // namespace bm
