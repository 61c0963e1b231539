/*
 * Takes a font description to a finished font. makeFont picks the class and adds the code point
 * ranges the bake reads, so it has to come before startFontLoad. That call either loads at once or
 * starts a bake thread, and in the second case finalizeFont completes the work that needs the
 * device.
 */
#include "gfx/font_loading.h"

#include "gfx/font_atlas.h"
#include "gfx/font_sdf.h"
#include "platform/timer.h"

namespace bm {
namespace {

FontWaitClock& fontWaitClock() {
  static FontWaitClock clock;
  return clock;
}

}  // namespace

uint64_t fontWaitNow() { return fontWaitClock() ? fontWaitClock()() : getTimeMs(); }

void setFontWaitClockForTests(FontWaitClock clock) { fontWaitClock() = std::move(clock); }

std::unique_ptr<Font> makeFont(const FontDesc& desc) {
  std::unique_ptr<Font> font;
  if (desc.type == kFontTypeSignedDistance) {
    font = std::make_unique<SDFFont>();
  } else {
    font = std::make_unique<AtlasFont>();
  }
  for (const CodepointRange& range : desc.codepointRanges) {
    font->addCodepoints(range.first, range.last);
  }
  font->setOversample(desc.oversample);
  return font;
}

void loadFontAsync(Font& font, const std::string& filePath, float size, int32_t atlasSize) {
  font.startBakeThread(filePath, size, atlasSize);
}

bool startFontLoad(Font& font, const FontDesc& desc, gfx::Context& device) {
  if (desc.async) {
    loadFontAsync(font, desc.filePath, desc.size, desc.atlasSize);
    return false;
  }
  font.load(desc.filePath, desc.size, desc.atlasSize, device);
  return true;
}

bool finalizeFont(Font& font, gfx::Context& device) {
  // SDFFont also sets this flag when its file cannot be opened, so true from here means finished,
  // not usable: the caller still checks the shaping face.
  if (!font.isBaked()) {
    return false;
  }
  // The thread has finished its work once the flag is set.
  font.joinBakeThread();
  font.createTexture(device);
  font.createFontFace();
  return true;
}

}  // namespace bm
