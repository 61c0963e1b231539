#pragma once
// The resource loader: one thread that reads the bytes of asynchronously added
// resources. The main thread places requests in a ring of 1024 slots; the
// loader drains the ring, stores each resource's bytes and marks it data
// loaded (or failed), then sleeps 66 ms. The resource manager's update builds
// the payloads on the main thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/threads.h"

namespace bm {

class GenericResource;
class ResourceRegistry;

inline constexpr int32_t kResourceRingSize = 1024;
inline constexpr uint32_t kResourceLoaderSleepMs = 66;

enum ResourceRequestKind : int32_t {
  kRequestLoad = 5,  // the only kind the cache queues; any other is answered failed
};

struct ResourceRequest {
  GenericResource* resource = nullptr;  // owned by the cache
  int32_t kind = 0;
  std::string source;  // the name to read
  std::string target;  // empty for a load
};

enum LoaderStopWord : int32_t {
  kLoaderRunning = 0,
  kLoaderStopRequested = 1,
  kLoaderStopped = 2,
};

class ResourceLoader {
 public:
  // The registry is read by the loader thread; it must outlive the loader.
  explicit ResourceLoader(const ResourceRegistry& registry) : m_registry(registry) {}
  ~ResourceLoader();
  ResourceLoader(const ResourceLoader&) = delete;
  ResourceLoader& operator=(const ResourceLoader&) = delete;

  // Starts the thread; false when it could not be started.
  bool start();
  // Asks the thread to stop and waits, 1 ms at a time, until it has. Requests
  // published after its last drain are not served: their resources keep
  // requestOutstanding set and are freed only by the cache's shutdown.
  void stop();
  bool isRunning() const { return m_thread.valid() && m_stop.load() != kLoaderStopped; }
  int32_t stopWord() const { return m_stop.load(); }

  // Main thread (the single producer). Appends a load request for the
  // resource and marks it outstanding. False, queuing nothing, when the ring
  // is full: at most 1023 requests wait at a time.
  bool queueLoad(GenericResource& resource, std::string source);

  // Requests published and not yet taken by the loader.
  int32_t pendingCount() const;

  // Serves every published request, in publication order. The loader
  // thread's cycle; tests may call it directly when no thread runs.
  void drain();

 private:
  static void resourceLoaderThread(void* parameter);
  void serve(const ResourceRequest& request);

  const ResourceRegistry& m_registry;
  std::array<ResourceRequest, kResourceRingSize> m_ring;
  std::atomic<int32_t> m_reserveIndex {0};  // next slot the producer writes
  std::atomic<int32_t> m_publishIndex {0};  // one past the last slot completely written
  std::atomic<int32_t> m_readIndex {0};     // next slot the loader reads
  std::atomic<int32_t> m_stop {kLoaderRunning};
  ThreadHandle m_thread;
};

}  // namespace bm
