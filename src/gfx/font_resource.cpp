// Fonts as resources of the cache: one per font of the render configuration,
// keyed by the font's name and kept for the whole run. A synchronous font is
// baked and uploaded when it is added; an asynchronous one bakes on its own
// thread and is finished by the cache's poll on the main thread.
#include <memory>
#include <vector>

#include "framework/hash_id.h"
#include "framework/resource_manager.h"
#include "gfx/font.h"
#include "gfx/font_desc.h"
#include "gfx/font_loading.h"
#include "gfx/graphics_context.h"
#include "platform/timer.h"

namespace bm {
namespace {

class FontResource;
bool createFontResource(FontResource& resource);
void finalizeFontResource(FontResource& resource);

class FontResource : public TypedResource<Font*> {
 public:
  explicit FontResource(const FontDesc& fontDesc) : desc(fontDesc) {}
  ~FontResource() override { destroyFont(); }

  bool create() override { return createFontResource(*this); }
  void poll() override { finalizeFontResource(*this); }

  // Whoever looks a font up lays text out with it next: a bake still running
  // is waited for (this font's alone, the others keep baking) and the font
  // finished, so that text is never laid out from half-filled tables or drawn
  // without its texture.
  void finishForUse() {
    if (payload == nullptr || isSettled()) return;
    waitForBake();
    finalizeFontResource(*this);
  }

  // Text is shaped through the face made from the file's bytes: without it
  // (file missing or not a font) the font lays out nothing, which is a
  // failure and not a ready font.
  void settle() { setFlags(payload->getShapingFace() != nullptr ? kResourceReady : kResourceFailed); }

  void destroyFont() {
    if (payload == nullptr) return;
    // The font is not drawn again, so its bake, if it still runs, stops at
    // its next glyph: the caller, the player's exit among them, waits for
    // that glyph and not for the rest of an atlas nobody will see (on a busy
    // machine the film's bakes take seconds). The bake thread writes into
    // the font until it is baked. A bake that outlasts the font's wait all
    // the same (its file on a stalled drive, say, where no glyph is reached)
    // keeps its font until the process ends rather than holding the caller
    // for as long as the drive stalls.
    payload->cancelBake();
    if (!waitForBake()) {
      keepUntilExit(payload);
    } else {
      payload->release();
      delete payload;
    }
    payload = nullptr;
  }

  FontDesc desc;

 private:
  // Waits for the bake while the font's bound over the run (kFontWaitLimitMs)
  // lasts: the main thread is held at most that long by one font, however
  // often it is looked up or released. True once the font is baked.
  bool waitForBake() {
    if (payload->isBaked() || m_waitedMs >= kFontWaitLimitMs) return payload->isBaked();
    uint64_t last = fontWaitNow();
    while (!payload->isBaked() && m_waitedMs < kFontWaitLimitMs) {
      sleepMs(1);
      const uint64_t now = fontWaitNow();
      m_waitedMs += now - last;
      last = now;
    }
    return payload->isBaked();
  }

  // A font whose bake thread still runs: the thread goes on alone and the
  // font stays allocated for it. Its destructor never runs, as it would wait
  // for the thread.
  static void keepUntilExit(Font* font) {
    static auto* fontsStillBaking = new std::vector<Font*>();
    font->detachBakeThread();
    fontsStillBaking->push_back(font);
  }

  uint64_t m_waitedMs = 0;  // the main thread's waits for this font's bake
};

// Always true once there is a device: a font whose file cannot be read stays
// cached, marked failed, so a second load does not bake it again.
bool createFontResource(FontResource& resource) {
  gfx::Context* device = gfx::getGraphicsContext();
  if (device == nullptr) return false;
  resource.destroyFont();
  std::unique_ptr<Font> font = makeFont(resource.desc);
  const bool ready = startFontLoad(*font, resource.desc, *device);
  resource.payload = font.release();
  if (ready) resource.settle();
  return true;
}

// The cache's poll on the main thread: an asynchronous bake that has ended
// gets its texture and shaping face here.
void finalizeFontResource(FontResource& resource) {
  gfx::Context* device = gfx::getGraphicsContext();
  if (resource.payload == nullptr || device == nullptr || resource.hasFlags(kResourceFailed)) return;
  if (finalizeFont(*resource.payload, *device)) resource.settle();
}

}  // namespace

ResourceRef<Font*> ResourceManager::loadFont(const FontDesc& desc, uint32_t addFlags) {
  const uint32_t id = hashId(desc.name);
  // A registered font is found whatever its state: a font still baking is
  // never added a second time over its own bake.
  if (ResourceRef<Font*> found = findResource<Font*>(id)) return found;
  auto resource = std::make_unique<FontResource>(desc);
  resource->name = desc.name;
  resource->id = id;
  // The font reads its own file (on its bake thread when asynchronous); the
  // loader thread has nothing to fetch for it.
  return addResource<Font*>(std::move(resource), addFlags & ~kAddAsynchronous);
}

ResourceRef<Font*> ResourceManager::findReadyFont(uint32_t id) {
  ResourceRef<Font*> font = findResource<Font*>(id);
  if (!font) return {};
  if (auto* resource = dynamic_cast<FontResource*>(font.get())) resource->finishForUse();
  if (!font->hasFlags(kResourceReady)) return {};
  return font;
}

}  // namespace bm
