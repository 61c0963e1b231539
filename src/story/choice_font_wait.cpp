#include "story/choice_font_wait.h"

#include "framework/resource_manager.h"
#include "gfx/font.h"
#include "platform/timer.h"
#include "story/choice_entries.h"

namespace fv {
namespace {

constexpr float kFontPollStep = 1.0f / 60.0f;

}  // namespace

bm::ResourceRef<bm::Font*> ChoiceFontWait::fontFor(const TextChoiceDesc& desc) {
  bm::ResourceManager* cache = bm::ResourceManager::instance();
  const uint32_t fontId = choiceFontId(desc);
  const auto now = [this] { return m_clock ? m_clock() : bm::getTimeMs(); };
  const uint64_t start = now();
  for (;;) {
    bm::ResourceRef<bm::Font*> font = getChoiceFont(desc);
    if (font && font->hasFlags(bm::kResourceReady)) return font;
    if (cache == nullptr || m_givenUp.contains(fontId)) return {};
    if (font && font->hasFlags(bm::kResourceFailed)) {
      if (m_openPasses > 0) m_givenUp.insert(fontId);
      return {};
    }
    if (now() - start > kWaitLimitMs) {
      ++m_timedOutWaits;
      if (m_openPasses > 0) m_givenUp.insert(fontId);
      return {};
    }
    font.release();
    cache->update(kFontPollStep);
    bm::sleepMs(1);
  }
}

ChoiceFontWait& choiceFontWait() {
  static ChoiceFontWait wait;
  return wait;
}

void ChoiceFontWait::endPass() {
  if (m_openPasses > 0) --m_openPasses;
  if (m_openPasses == 0) m_givenUp.clear();
}

}  // namespace fv
