#include "framework/resource_loader.h"

#include "framework/resource.h"
#include "framework/resource_registry.h"
#include "platform/timer.h"

namespace bm {

ResourceLoader::~ResourceLoader() {
  if (m_thread.valid() && m_stop.load() != kLoaderStopped) stop();
}

bool ResourceLoader::start() {
  m_stop.store(kLoaderRunning);
  m_thread = createThread(0, &ResourceLoader::resourceLoaderThread, this, "resource loader");
  return m_thread.valid();
}

void ResourceLoader::stop() {
  if (!m_thread.valid()) return;
  m_stop.exchange(kLoaderStopRequested);
  while (m_stop.load() != kLoaderStopped) sleepMs(1);
  m_thread.join();
}

bool ResourceLoader::queueLoad(GenericResource& resource, std::string source) {
  const int32_t slot = m_reserveIndex.load(std::memory_order_relaxed);
  const int32_t next = (slot + 1) % kResourceRingSize;
  // One slot always stays free between the publish and read indices; a full
  // ring refuses rather than overwrite a request the loader has not read.
  if (next == m_readIndex.load(std::memory_order_acquire)) return false;
  m_reserveIndex.exchange(next);

  ResourceRequest& request = m_ring[slot];
  request.resource = &resource;
  request.kind = kRequestLoad;
  request.source = std::move(source);
  request.target.clear();
  resource.requestOutstanding.store(true, std::memory_order_release);

  m_publishIndex.exchange(next);
  return true;
}

int32_t ResourceLoader::pendingCount() const {
  const int32_t published = m_publishIndex.load();
  const int32_t read = m_readIndex.load();
  return (published - read + kResourceRingSize) % kResourceRingSize;
}

void ResourceLoader::drain() {
  while (m_readIndex.load(std::memory_order_acquire) != m_publishIndex.load(std::memory_order_acquire)) {
    const int32_t slot = m_readIndex.load(std::memory_order_relaxed);
    const ResourceRequest request = m_ring[slot];
    // The slot is copied before it is handed back to the producer.
    m_readIndex.exchange((slot + 1) % kResourceRingSize);
    serve(request);
  }
}

void ResourceLoader::serve(const ResourceRequest& request) {
  GenericResource* resource = request.resource;
  if (resource == nullptr) return;
  if (request.kind == kRequestLoad) {
    // The name ends at its first NUL, as a C string would.
    const std::string name = request.source.substr(0, request.source.find('\0'));
    std::optional<std::string> bytes = loadResourceData(m_registry, name, "");
    if (bytes) {
      resource->size = bytes->size();
      resource->data = std::move(bytes);
      resource->setFlags(kResourceDataLoaded);
    } else {
      resource->setFlags(kResourceFailed);
    }
  } else {
    resource->setFlags(kResourceFailed);
  }
  // Last touch of the resource: from here on the main thread may free it.
  resource->requestOutstanding.store(false, std::memory_order_release);
}

// The loader thread. It owns nothing but its reading position; it touches a
// resource only through the request naming it.
void ResourceLoader::resourceLoaderThread(void* parameter) {
  auto* loader = static_cast<ResourceLoader*>(parameter);
  for (;;) {
    loader->drain();
    sleepMs(kResourceLoaderSleepMs);
    if (loader->m_stop.load() == kLoaderStopRequested) {
      loader->m_stop.exchange(kLoaderStopped);
      return;
    }
  }
}

}  // namespace bm
