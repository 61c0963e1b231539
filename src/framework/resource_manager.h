#pragma once
// The resource cache: the process-wide store of the assets the player loads
// from its data folder. Assets are typed resources (resource.h) registered
// under a 32-bit id; callers get them through the get-or-create loader of
// their type and keep them in a ResourceRef. A resource is built at once on
// the main thread, or in two steps: the loader thread reads its bytes and the
// next update builds the payload.
//
// Release is by age: on node entry every resource that has a payload, is not
// persistent and was not stamped since a given frame is freed, unless a
// holder still has a reference to it. Main thread only, except where noted.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/event_manager.h"
#include "framework/manager.h"
#include "framework/resource.h"
#include "framework/resource_loader.h"
#include "framework/resource_registry.h"

namespace fv {
struct ClipDesc;
struct Clip_t;
struct TimelineSetDesc;
class OverrideTimeline;
}  // namespace fv

namespace bm::gfx {
struct Texture_t;
class PmfxLibrary_t;
}

namespace bm {

class Font;
struct FontDesc;

class ResourceManager : public Manager, public EventResponder {
 public:
  ResourceManager();
  ~ResourceManager() override;

  static ResourceManager* instance();

  // Reads the registry and its prefetch tables, starts the loader thread and
  // subscribes to "bmbuildComplete" and "changedDataDir". True also when the
  // registry file is absent.
  bool init() override;
  // Polls what is not ready yet and builds the payloads whose bytes arrived.
  void update(float dt = 0.0f) override;
  // Frees every resource that is not persistent.
  void reset() override;
  // Stops the loader thread, then frees every resource.
  void shutdown() override;
  void onEvent(EventId id, const EventArgs& args) override {}

  // ---- the cache

  // A lookup stamps the resource with the current frame and takes a count.
  // Only a resource of the asked type is found, but it is found whatever its
  // state: a resource still loading, or failed, is handed out like a ready
  // one, and the holder looks at its flags before using the payload.
  template <class T>
  ResourceRef<T> findResource(uint32_t id) {
    return ResourceRef<T>(static_cast<TypedResource<T>*>(find(resourceTypeKey<T>(), id)));
  }

  // Registers a new resource under its id (asynchronously with
  // kAddAsynchronous, else building it at once) and returns a counted
  // reference; null when a synchronous create failed. A resource already
  // registered under the same type and id is replaced.
  template <class T>
  ResourceRef<T> addResource(std::unique_ptr<TypedResource<T>> resource, uint32_t addFlags) {
    return ResourceRef<T>(static_cast<TypedResource<T>*>(add(std::move(resource), addFlags)));
  }

  // Removes the resource of that type and id from the cache and frees it
  // (once nobody holds it). Nothing happens for an unknown id.
  template <class T>
  void unregisterResource(uint32_t id) {
    unregister(resourceTypeKey<T>(), id);
  }

  // Frees every resource with a payload that is neither persistent, nor held
  // by a reference, nor stamped at frame or later.
  void releaseUnusedSince(uint64_t frame);

  // Runs update until the resource is ready or has failed; true when ready.
  // For code that cannot go on without an asset.
  bool waitForResource(const GenericResource& resource);

  // ---- typed loaders (get-or-create)

  ResourceRef<fv::Clip_t*> loadClip(const fv::ClipDesc& desc, uint32_t addFlags = 0);
  ResourceRef<gfx::Texture_t*> loadTexture(std::string_view path, uint32_t addFlags = 0);
  ResourceRef<gfx::Texture_t*> loadTexture(const char* path, uint32_t addFlags = 0) {
    return loadTexture(std::string_view(path != nullptr ? path : ""), addFlags);
  }
  // A shader library folder ("data/shaders/util"), loaded at once; defined
  // with the library in gfx/shader_library_resource.cpp.
  ResourceRef<gfx::PmfxLibrary_t*> loadPmfxLibrary(const char* path, uint32_t addFlags = 0);
  // A font of the render configuration, keyed by its name; a font of that
  // name already cached is returned unchanged, whatever its state. Defined
  // with the fonts in gfx/font_resource.cpp.
  ResourceRef<Font*> loadFont(const FontDesc& desc, uint32_t addFlags = 0);
  // The lookup of whoever lays text out: the font registered under the id
  // once it is ready for glyphs, texture and shaping, else null (not
  // registered, failed, or still baking). A bake still running is waited
  // for first, up to the font's bound over the run (kFontWaitLimitMs), and
  // finished here. Defined with the fonts in gfx/font_resource.cpp.
  ResourceRef<Font*> findReadyFont(uint32_t id);
  // A timeline set of "new_timelines.json", keyed by its name; a set of that
  // name already cached is returned and the new JSON dropped. Defined with
  // the timelines in mechanics/combined_timeline.cpp.
  ResourceRef<fv::OverrideTimeline*> loadCombinedTimeline(fv::TimelineSetDesc desc, uint32_t addFlags = 0);

  // ---- the registry

  const ResourceRegistry& registryTable() const { return m_registry; }
  ResourceRegistry& registryTable() { return m_registry; }
  // The registry document; null when no registry was loaded.
  const nlohmann::json& registry() const { return m_registry.document(); }
  ResourceFetch resolveResourceLocation(std::string_view name, std::string_view group,
                                        ResourceLocation& location) const {
    return m_registry.resolve(name, group, location);
  }
  bool resourceExists(std::string_view name, std::string_view group) const {
    return m_registry.resourceExists(name, group);
  }
  void getAdditionalAudioScenes(uint32_t scene, std::vector<int32_t>& scenes) const {
    m_registry.getAdditionalAudioScenes(scene, scenes);
  }
  // Progress of outstanding fetches; this platform fetches nothing.
  float getFetchProgress() const { return 1.0f; }

  // Appends a load request for the resource; false when the ring is full.
  bool queueLoad(std::string_view name, const ResourceLocation& location, GenericResource& resource);

  // ---- test access

  size_t resourceCount() const { return m_resources.size(); }
  // Resources taken out of the cache that wait for their last holder or for
  // the loader to finish with them.
  size_t retiredCount() const { return m_retired.size(); }
  ResourceLoader& loader() { return m_loader; }

 private:
  struct Key {
    ResourceTypeKey type = nullptr;
    uint32_t id = 0;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const {
      return std::hash<const void*>()(key.type) ^ (size_t(key.id) * 0x9E3779B97F4A7C15ull);
    }
  };
  using ResourceMap = std::unordered_map<Key, std::unique_ptr<GenericResource>, KeyHash>;

  GenericResource* find(ResourceTypeKey type, uint32_t id);
  GenericResource* add(std::unique_ptr<GenericResource> resource, uint32_t addFlags);
  void unregister(ResourceTypeKey type, uint32_t id);
  // Frees the resource now when nothing else uses it, else keeps it aside
  // until its holders and the loader are done with it.
  void retire(std::unique_ptr<GenericResource> resource);
  void sweepRetired();

  ResourceMap m_resources;
  std::vector<std::unique_ptr<GenericResource>> m_retired;
  ResourceRegistry m_registry;
  ResourceLoader m_loader {m_registry};
};

ResourceManager* createResourceManager();
void destroyResourceManager();

// Paths of the interface textures the engine keeps for the whole run.
inline constexpr const char* kInterfaceTexturePaths[] = {
    "data/textures/masks/choiceMatte.dds",
    "data/textures/wipe_prompt.dds",
    "data/textures/swipe_prompt/key_1c_swipe_shape.dds",
};

// Loads the interface textures (persistent) at engine start. The references
// are in the order of kInterfaceTexturePaths; a texture that cannot be read
// gives an empty reference.
std::vector<ResourceRef<gfx::Texture_t*>> loadInterfaceTextures();

}  // namespace bm
