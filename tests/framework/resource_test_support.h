#pragma once
// A resource type of its own for the cache tests: it counts its operations
// and records the bytes its create was given.
#include <string>
#include <vector>

#include "framework/input_state.h"
#include "framework/resource.h"

namespace bm::test {

struct FakeAsset {
  std::string bytes;
};

struct FakeResourceLog {
  int creates = 0;
  int polls = 0;
  int destroyed = 0;
  std::vector<std::string> events;  // "poll" and "create" in call order
};

class FakeResource : public TypedResource<FakeAsset*> {
 public:
  FakeResource(FakeResourceLog& log, uint32_t resourceId, bool createSucceeds = true,
               bool createsPayload = true)
      : m_log(log), m_createSucceeds(createSucceeds), m_createsPayload(createsPayload) {
    id = resourceId;
    name = "fake/" + std::to_string(resourceId);
  }
  ~FakeResource() override {
    delete payload;
    ++m_log.destroyed;
  }

  bool create() override {
    ++m_log.creates;
    m_log.events.push_back("create");
    if (!m_createSucceeds) return false;
    delete payload;
    payload = new FakeAsset {data ? *data : std::string()};
    data.reset();
    setFlags(m_createsPayload ? (kResourceReady | kResourcePayloadCreated) : kResourceReady);
    return true;
  }
  void poll() override {
    ++m_log.polls;
    m_log.events.push_back("poll");
  }

 private:
  FakeResourceLog& m_log;
  bool m_createSucceeds;
  bool m_createsPayload;
};

// A second type whose ids may collide with the first.
struct OtherAsset {};
class OtherResource : public TypedResource<OtherAsset*> {
 public:
  explicit OtherResource(uint32_t resourceId) { id = resourceId; }
  bool create() override {
    setFlags(kResourceReady | kResourcePayloadCreated);
    return true;
  }
  void poll() override {}
};

inline void setFrame(uint64_t frame) { inputState().frameNumber = frame; }

}  // namespace bm::test
