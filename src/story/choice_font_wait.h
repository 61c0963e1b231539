#pragma once
// The wait for the font of a choice text. A choice cannot be laid out before
// its font has loaded, so a build waits for it, driving the resource cache,
// up to a bound. A font that failed, or that the bound ran out on, is not
// waited for again while the same pass (one choice build, one load of the
// menu files, one rebuild of the shown worlds) is open: every further choice
// that uses it is built at once without text instead of stalling the main
// thread once more. The next pass looks at the font afresh, so a font that
// arrives late is used by the builds after it.
#include <cstdint>
#include <functional>
#include <set>

#include "framework/resource.h"
#include "story/node_desc.h"

namespace bm {
class Font;
}

namespace fv {

class ChoiceFontWait {
 public:
  // Milliseconds of a monotonic clock.
  using Clock = std::function<uint64_t()>;

  // The longest one font is waited for.
  static constexpr uint64_t kWaitLimitMs = 3000;

  // The choice's font once it is ready; null when it failed, or did not
  // become ready within the bound, in this pass or earlier in it.
  bm::ResourceRef<bm::Font*> fontFor(const TextChoiceDesc& desc);

  // Passes nest; the fonts given up on are forgotten when the outermost ends.
  void beginPass() { ++m_openPasses; }
  void endPass();

  // Waits that ran to the bound, over the wait's whole life.
  uint32_t timedOutWaits() const { return m_timedOutWaits; }
  void setClockForTests(Clock clock) { m_clock = std::move(clock); }

 private:
  Clock m_clock;
  int32_t m_openPasses = 0;
  std::set<uint32_t> m_givenUp;  // font ids
  uint32_t m_timedOutWaits = 0;
};

// The wait of the main thread, where every choice is built.
ChoiceFontWait& choiceFontWait();

// Keeps a pass of the wait open for its scope.
class ChoiceFontPass {
 public:
  explicit ChoiceFontPass(ChoiceFontWait& wait = choiceFontWait()) : m_wait(wait) { m_wait.beginPass(); }
  ~ChoiceFontPass() { m_wait.endPass(); }
  ChoiceFontPass(const ChoiceFontPass&) = delete;
  ChoiceFontPass& operator=(const ChoiceFontPass&) = delete;

 private:
  ChoiceFontWait& m_wait;
};

}  // namespace fv
