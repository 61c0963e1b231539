#include "gfx/shader_library_cache.h"

#include <memory>
#include <utility>
#include <vector>

#include "framework/hash_id.h"
#include "gfx/graphics_context.h"

namespace bm::gfx {
namespace {

struct CachedLibrary {
  uint32_t pathId = 0;
  std::unique_ptr<PmfxLibrary_t> library;
};

std::vector<CachedLibrary>& cachedLibraries() {
  static std::vector<CachedLibrary> libraries;
  return libraries;
}

}  // namespace

PmfxLibrary_t* findPmfxLibrary(uint32_t pathId) {
  for (const CachedLibrary& cached : cachedLibraries())
    if (cached.pathId == pathId) return cached.library.get();
  return nullptr;
}

PmfxLibrary_t* acquirePmfxLibrary(std::string_view folder) {
  const uint32_t pathId = hashId(folder);
  if (PmfxLibrary_t* library = findPmfxLibrary(pathId)) return library;
  auto library = std::make_unique<PmfxLibrary_t>(getGraphicsContext());
  library->load(folder);
  cachedLibraries().push_back({pathId, std::move(library)});
  return cachedLibraries().back().library.get();
}

void releasePmfxLibraries() { cachedLibraries().clear(); }

}  // namespace bm::gfx
