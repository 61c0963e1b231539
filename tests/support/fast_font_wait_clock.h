#pragma once
// Runs the choice-font wait on a clock that jumps a second at every look,
// for its scope: a font that never becomes ready is given up on after a few
// looks instead of after seconds.
#include <cstdint>

#include "story/choice_font_wait.h"

namespace fv::test {

class FastFontWaitClock {
 public:
  FastFontWaitClock() {
    choiceFontWait().setClockForTests([this] { return m_now += 1000; });
  }
  ~FastFontWaitClock() { choiceFontWait().setClockForTests({}); }
  FastFontWaitClock(const FastFontWaitClock&) = delete;
  FastFontWaitClock& operator=(const FastFontWaitClock&) = delete;

 private:
  uint64_t m_now = 0;
};

}  // namespace fv::test
