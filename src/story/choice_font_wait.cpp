/*
 * Returns a choice's font when it is ready, else null, and counts in one shared instance the
 * lookups that gave none.
 */
#include "story/choice_font_wait.h"

#include "framework/resource_manager.h"
#include "gfx/font.h"
#include "story/choice_entries.h"

namespace fv {

bm::ResourceRef<bm::Font*> ChoiceFontWait::fontFor(const TextChoiceDesc& desc) {
  bm::ResourceRef<bm::Font*> font = getChoiceFont(desc);
  if (font && font->hasFlags(bm::kResourceReady)) return font;
  // A font returned but not yet ready is not counted, nor is one whose id is unregistered.
  if (!font) {
    const bm::ResourceManager* cache = bm::ResourceManager::instance();
    if (cache != nullptr && cache->isRegistered<bm::Font*>(choiceFontId(desc))) ++m_timedOutWaits;
  }
  return {};
}

ChoiceFontWait& choiceFontWait() {
  static ChoiceFontWait wait;
  return wait;
}

}  // namespace fv
