#include "framework/resource_manager.h"

#include <pystring/pystring.h>

#include <algorithm>

#include "framework/input_state.h"
#include "platform/timer.h"

namespace bm {
namespace {

const EventId kBuildCompleteEvent = hashId("bmbuildComplete");
const EventId kChangedDataDirEvent = hashId("changedDataDir");

}  // namespace

ResourceManager::ResourceManager() = default;

ResourceManager::~ResourceManager() {
  // Shutdown normally emptied the cache; a manager deleted without it still
  // must not leave the loader writing into freed resources.
  m_loader.stop();
}

ResourceManager* ResourceManager::instance() { return instanceOf<ResourceManager>(); }

bool ResourceManager::init() {
  phaseFlags = kPhaseInitialised | kPhaseUpdate;
  tag = 15;
  name = "Resource Manager";
  m_registry.load(kResourceRegistryPath);
  m_loader.start();
  if (EventManager* events = instanceOf<EventManager>()) {
    events->subscribe(kBuildCompleteEvent, this);
    events->subscribe(kChangedDataDirEvent, this);
  }
  return true;
}

void ResourceManager::update(float dt) {
  for (auto& [key, resource] : m_resources) {
    if (!resource->hasFlags(kResourceReady)) resource->poll();
    if (resource->hasFlags(kResourceDataLoaded)) {
      resource->clearFlags(kResourceDataLoaded);
      if (!resource->create()) resource->setFlags(kResourceFailed);
    }
  }
  sweepRetired();
}

GenericResource* ResourceManager::find(ResourceTypeKey type, uint32_t id) {
  const auto found = m_resources.find(Key {type, id});
  if (found == m_resources.end()) return nullptr;
  GenericResource* resource = found->second.get();
  resource->lastUse = getFrameNumber();
  ++resource->refCount;
  return resource;
}

GenericResource* ResourceManager::add(std::unique_ptr<GenericResource> resource, uint32_t addFlags) {
  if (resource == nullptr) return nullptr;
  if ((addFlags & kAddAsynchronous) != 0) {
    ResourceLocation location;
    const ResourceFetch fetch = resolveResourceLocation(resource->name, "", location);
    // Names served by a fetch service this platform lacks, and requests the
    // full ring refuses, can never load: they fail at once so that nobody
    // waits for them.
    const bool readable = fetch == kFetchDisk || fetch == kFetchZip;
    if (!readable || !queueLoad(resource->name, location, *resource)) resource->setFlags(kResourceFailed);
  } else if (!resource->create()) {
    return nullptr;  // never registered; the unique_ptr frees it
  }

  const Key key {resource->type(), resource->id};
  GenericResource* added = resource.get();
  std::unique_ptr<GenericResource>& slot = m_resources[key];
  if (slot != nullptr) retire(std::move(slot));
  slot = std::move(resource);

  if ((addFlags & kAddPersistent) != 0) added->setFlags(kResourcePersistent);
  added->lastUse = getFrameNumber();
  ++added->refCount;
  return added;
}

void ResourceManager::unregister(ResourceTypeKey type, uint32_t id) {
  const auto found = m_resources.find(Key {type, id});
  if (found == m_resources.end()) return;
  std::unique_ptr<GenericResource> resource = std::move(found->second);
  m_resources.erase(found);
  retire(std::move(resource));
}

void ResourceManager::retire(std::unique_ptr<GenericResource> resource) {
  m_retired.push_back(std::move(resource));
  sweepRetired();
}

void ResourceManager::sweepRetired() {
  std::erase_if(m_retired, [](const std::unique_ptr<GenericResource>& resource) {
    return resource->refCount <= 1 && !resource->requestOutstanding.load(std::memory_order_acquire);
  });
}

void ResourceManager::releaseUnusedSince(uint64_t frame) {
  // A held resource (a count above the cache's own) stays: stamping keeps the
  // unheld ones alive, and the count keeps a holder's resource from being
  // freed under it when it forgot to stamp. The loader sets data loaded before
  // its last write, so a payload may already be built while its request is
  // still outstanding: such a resource waits for a later release.
  std::erase_if(m_resources, [frame](const auto& entry) {
    const GenericResource& resource = *entry.second;
    return resource.hasFlags(kResourcePayloadCreated) && !resource.hasFlags(kResourcePersistent) &&
           resource.lastUse < frame && resource.refCount <= 1 &&
           !resource.requestOutstanding.load(std::memory_order_acquire);
  });
}

void ResourceManager::reset() {
  for (auto entry = m_resources.begin(); entry != m_resources.end();) {
    if (entry->second->hasFlags(kResourcePersistent)) {
      ++entry;
      continue;
    }
    std::unique_ptr<GenericResource> resource = std::move(entry->second);
    entry = m_resources.erase(entry);
    retire(std::move(resource));
  }
}

void ResourceManager::shutdown() {
  m_loader.stop();
  m_resources.clear();
  m_retired.clear();
}

bool ResourceManager::waitForResource(const GenericResource& resource) {
  for (;;) {
    update(0.0f);
    if (resource.isSettled()) return resource.hasFlags(kResourceReady);
    sleepMs(1);
  }
}

bool ResourceManager::queueLoad(std::string_view name, const ResourceLocation& location,
                                GenericResource& resource) {
  std::string source(name);
  if (!location.search.empty()) source = pystring::replace(source, location.search, location.replace);
  return m_loader.queueLoad(resource, std::move(source));
}

ResourceManager* createResourceManager() { return createManagerInstance<ResourceManager>(); }
void destroyResourceManager() { destroyManagerInstance<ResourceManager>(); }

std::vector<ResourceRef<gfx::Texture_t*>> loadInterfaceTextures() {
  std::vector<ResourceRef<gfx::Texture_t*>> textures;
  ResourceManager* manager = ResourceManager::instance();
  for (const char* path : kInterfaceTexturePaths) {
    textures.push_back(manager != nullptr ? manager->loadTexture(path, kAddPersistent)
                                          : ResourceRef<gfx::Texture_t*>());
  }
  return textures;
}

}  // namespace bm
