#pragma once
// A timeline set of "new_timelines.json" kept in the resource cache: the
// set's JSON, registered at engine start under the hashId of the set name
// and read again by every node that loads the set.
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "framework/resource.h"

namespace fv {

// The set as registered: its name and its JSON ({"Timelines": [...]}).
struct TimelineSetDesc {
  std::string name;
  nlohmann::json timelines;
};

// The built payload: the set's JSON.
class OverrideTimeline {
 public:
  explicit OverrideTimeline(nlohmann::json timelines) : m_timelines(std::move(timelines)) {}
  virtual ~OverrideTimeline() = default;
  const nlohmann::json& timelines() const { return m_timelines; }

 private:
  nlohmann::json m_timelines;
};

class CombinedTimeline : public bm::TypedResource<OverrideTimeline*> {
 public:
  explicit CombinedTimeline(TimelineSetDesc desc);
  ~CombinedTimeline() override;

  // Moves the pending JSON into the payload. The flags become ready alone,
  // never payload-created, so the release by age leaves the set alone.
  bool create() override;
  void poll() override {}

 private:
  std::unique_ptr<TimelineSetDesc> m_pending;
};

// The cache id of a set.
uint32_t timelineSetId(const std::string& name);

}  // namespace fv
