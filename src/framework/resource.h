#pragma once
// Cached resources. Every asset the player loads (clip, texture, font,
// timeline set, shader library) is one TypedResource registered in the
// resource cache under a 32-bit id and reached through a ResourceRef.
//
// Ownership: the cache owns every resource. refCount counts the cache itself
// (1) plus every reference handed out; holders give theirs back through
// ResourceRef. The cache frees resources by age, reset and shutdown, never
// because a count fell, and never while a holder still has a reference.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bm {

enum ResourceFlags : uint32_t {
  kResourceReady = 0x4,
  kResourceFailed = 0x8,
  kResourcePayloadCreated = 0x20,
  kResourceDataLoaded = 0x100,  // the loader stored data; consumed by the next update
  kResourcePersistent = 0x400,
};

// The flags argument of every add and typed loader.
enum ResourceAddFlags : uint32_t {
  kAddAsynchronous = 0x1,  // register now, read the bytes on the loader thread
  kAddPersistent = 0x2,    // survives the release by age and reset
};

// One source file of a shader library; nothing reads it back.
struct ResourceSourceFile {
  std::string fileName;
  double timestamp = 0.0;
  uint8_t present = 1;
};

// Types are told apart by the address of one object per payload type, so two
// types whose ids collide stay two cache entries.
using ResourceTypeKey = const void*;

template <class T>
struct ResourceTypeTag {
  static constexpr char tag = 0;
};

template <class T>
constexpr ResourceTypeKey resourceTypeKey() {
  return &ResourceTypeTag<T>::tag;
}

class GenericResource {
 public:
  explicit GenericResource(ResourceTypeKey type) : m_type(type) {}
  virtual ~GenericResource() = default;
  GenericResource(const GenericResource&) = delete;
  GenericResource& operator=(const GenericResource&) = delete;

  // Builds the payload, from data when the loader filled it, else by reading
  // the file itself. Main thread.
  virtual bool create() = 0;
  // Advances a payload that becomes usable later; called by the cache's
  // update while the resource is not ready.
  virtual void poll() = 0;

  ResourceTypeKey type() const { return m_type; }

  bool hasFlags(uint32_t bits) const { return (flags.load(std::memory_order_acquire) & bits) != 0; }
  void setFlags(uint32_t bits) { flags.fetch_or(bits, std::memory_order_release); }
  void clearFlags(uint32_t bits) { flags.fetch_and(~bits, std::memory_order_acq_rel); }
  // Ready or failed: a waiter can stop.
  bool isSettled() const { return hasFlags(kResourceReady | kResourceFailed); }

  // Main thread only, except where noted.
  int32_t refCount = 1;
  std::string name;  // the key text
  std::string path;  // the file a clip player opens; the timeline file of a set
  uint32_t id = 0;
  uint64_t lastUse = 0;  // frame number of the last lookup or stamp
  std::atomic<uint32_t> flags {0};  // ResourceFlags; the only field both threads change
  std::vector<ResourceSourceFile> sourceFiles;
  // Bytes read by the loader thread: written by it before it sets data
  // loaded, taken by create on the main thread after that.
  std::optional<std::string> data;
  uint64_t size = 0;
  // Set while a load request naming this resource waits in the loader's
  // ring; the loader clears it after its last write. Such a resource is
  // never freed.
  std::atomic<bool> requestOutstanding {false};

 private:
  ResourceTypeKey m_type;
};

// One class per asset type derives from this and supplies create, poll and
// the destructor that releases the payload.
template <class T>
class TypedResource : public GenericResource {
 public:
  using Payload = T;
  TypedResource() : GenericResource(resourceTypeKey<T>()) {}

  T payload {};  // null until created
};

// A holder's reference: one count of the resource, taken by the lookup or add
// that produced it and given back once, when the reference is released,
// reassigned or destroyed. Holders must drop their references before the
// cache shuts down.
template <class T>
class ResourceRef {
 public:
  ResourceRef() = default;
  // Adopts a count already taken.
  explicit ResourceRef(TypedResource<T>* resource) : m_resource(resource) {}
  ResourceRef(ResourceRef&& other) noexcept : m_resource(other.m_resource) { other.m_resource = nullptr; }
  ResourceRef& operator=(ResourceRef&& other) noexcept {
    if (this != &other) {
      release();
      m_resource = other.m_resource;
      other.m_resource = nullptr;
    }
    return *this;
  }
  ResourceRef(const ResourceRef&) = delete;
  ResourceRef& operator=(const ResourceRef&) = delete;
  ~ResourceRef() { release(); }

  void release() {
    if (m_resource != nullptr) --m_resource->refCount;
    m_resource = nullptr;
  }

  TypedResource<T>* get() const { return m_resource; }
  TypedResource<T>* operator->() const { return m_resource; }
  explicit operator bool() const { return m_resource != nullptr; }
  // The built asset, or null when there is none (yet).
  T payload() const { return m_resource != nullptr ? m_resource->payload : T {}; }

 private:
  TypedResource<T>* m_resource = nullptr;
};

}  // namespace bm
