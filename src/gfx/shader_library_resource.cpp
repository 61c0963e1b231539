// Shader libraries as resources of the cache: built at once on the main
// thread from the folder the resource is named by.
#include <memory>
#include <string_view>

#include "framework/hash_id.h"
#include "framework/resource_manager.h"
#include "gfx/graphics_context.h"
#include "gfx/shader_library.h"

namespace bm {
namespace {

class PmfxLibraryResource : public TypedResource<gfx::PmfxLibrary_t*> {
 public:
  ~PmfxLibraryResource() override { delete payload; }

  // Always true: a library whose description is missing or malformed is
  // kept, marked failed, and answers empty techniques.
  bool create() override {
    if (payload == nullptr) payload = new gfx::PmfxLibrary_t(gfx::getGraphicsContext());
    const bool loaded = payload->load(name);
    sourceFiles.clear();
    for (const gfx::ShaderSourceFile& file : payload->sourceFiles())
      sourceFiles.push_back({file.name, file.timestamp, 1});
    setFlags(loaded ? kResourceReady : kResourceFailed);
    return true;
  }
  void poll() override {}
};

}  // namespace

ResourceRef<gfx::PmfxLibrary_t*> ResourceManager::loadPmfxLibrary(const char* path, uint32_t addFlags) {
  const std::string_view folder(path != nullptr ? path : "");
  const uint32_t id = hashId(folder);
  if (ResourceRef<gfx::PmfxLibrary_t*> found = findResource<gfx::PmfxLibrary_t*>(id)) return found;
  auto resource = std::make_unique<PmfxLibraryResource>();
  resource->name = folder;
  resource->id = id;
  // Built at once whatever the caller asked: pipelines are made from it next.
  return addResource<gfx::PmfxLibrary_t*>(std::move(resource), addFlags & ~kAddAsynchronous);
}

}  // namespace bm
