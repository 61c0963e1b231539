#pragma once
// The font of a choice text. A choice cannot be laid out before its font is
// ready, so a build looks the font up, and the lookup waits for a bake still
// running, up to the font's bound over the run (bm::kFontWaitLimitMs). A font
// that is not registered at all is never waited for: fonts are registered
// when the render configuration is read, before any choice is built. A font
// that is not ready yet gives a choice without text; the builds after it use
// the font once it has arrived.
#include <cstdint>

#include "framework/resource.h"
#include "story/node_desc.h"

namespace bm {
class Font;
}

namespace fv {

class ChoiceFontWait {
 public:
  // The choice's font once it is ready; null when it is not registered,
  // failed, or its bake outlasted its bound.
  bm::ResourceRef<bm::Font*> fontFor(const TextChoiceDesc& desc);

  // Lookups that found the font registered but still not ready after its
  // wait, over the wait's whole life.
  uint32_t timedOutWaits() const { return m_timedOutWaits; }

 private:
  uint32_t m_timedOutWaits = 0;
};

// The wait of the main thread, where every choice is built.
ChoiceFontWait& choiceFontWait();

}  // namespace fv
