#include "gfx/shader_library_cache.h"

#include <string>

#include "framework/resource_manager.h"

namespace bm::gfx {

PmfxLibrary_t* acquirePmfxLibrary(std::string_view folder) {
  static PmfxLibrary_t noLibrary(nullptr);
  ResourceManager* resources = ResourceManager::instance();
  if (resources == nullptr) return &noLibrary;
  // The cache keeps the library; the reference is given back at once.
  const std::string path(folder);
  PmfxLibrary_t* library = resources->loadPmfxLibrary(path.c_str(), kAddPersistent).payload();
  return library != nullptr ? library : &noLibrary;
}

}  // namespace bm::gfx
