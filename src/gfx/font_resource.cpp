// Fonts as resources of the cache: one per font of the render configuration,
// keyed by the font's name and kept for the whole run. A synchronous font is
// baked and uploaded when it is added; an asynchronous one bakes on its own
// thread and is finished by the cache's poll on the main thread.
#include <memory>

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
  // is waited for here (this font's alone, the others keep baking), so text
  // is never laid out from half-filled tables or drawn without its texture.
  // The wait is bounded over the run (kFontWaitLimitMs); a font whose bake
  // outlasts it is not handed out until the bake has ended, and later lookups
  // do not wait for it again.
  bool completeForUse() override {
    if (payload == nullptr || isSettled()) return true;
    if (!payload->isBaked() && m_waitedMs < kFontWaitLimitMs) {
      uint64_t last = fontWaitNow();
      while (!payload->isBaked() && m_waitedMs < kFontWaitLimitMs) {
        sleepMs(1);
        const uint64_t now = fontWaitNow();
        m_waitedMs += now - last;
        last = now;
      }
    }
    finalizeFontResource(*this);
    return isSettled();
  }

  // Text is shaped through the face made from the file's bytes: without it
  // (file missing or not a font) the font lays out nothing, which is a
  // failure and not a ready font.
  void settle() { setFlags(payload->getShapingFace() != nullptr ? kResourceReady : kResourceFailed); }

  void destroyFont() {
    if (payload == nullptr) return;
    // Release waits for a bake still running on the font's thread.
    payload->release();
    delete payload;
    payload = nullptr;
  }

  FontDesc desc;

 private:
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
  if (ResourceRef<Font*> found = findResource<Font*>(id)) return found;
  auto resource = std::make_unique<FontResource>(desc);
  resource->name = desc.name;
  resource->id = id;
  // The font reads its own file (on its bake thread when asynchronous); the
  // loader thread has nothing to fetch for it.
  return addResource<Font*>(std::move(resource), addFlags & ~kAddAsynchronous);
}

}  // namespace bm
