#include "mechanics/combined_timeline.h"

#include "framework/hash_id.h"
#include "framework/resource_manager.h"

namespace fv {
namespace {

constexpr const char* kEditorTimelinesFolder = "editor_timelines";

}  // namespace

uint32_t timelineSetId(const std::string& name) { return bm::hashId(name); }

CombinedTimeline::CombinedTimeline(TimelineSetDesc desc)
    : m_pending(std::make_unique<TimelineSetDesc>(std::move(desc))) {
  name = m_pending->name;
  id = timelineSetId(name);
  path = std::string(kEditorTimelinesFolder) + "/" + name + "_timelines.json";
}

CombinedTimeline::~CombinedTimeline() { delete payload; }

bool CombinedTimeline::create() {
  payload = new OverrideTimeline(std::move(m_pending->timelines));
  m_pending.reset();
  flags.store(bm::kResourceReady, std::memory_order_release);
  data.reset();
  size = 0;
  return true;
}

}  // namespace fv

namespace bm {

ResourceRef<fv::OverrideTimeline*> ResourceManager::loadCombinedTimeline(fv::TimelineSetDesc desc, uint32_t addFlags) {
  const uint32_t setId = fv::timelineSetId(desc.name);
  // A set registered before keeps its JSON; the new one is dropped.
  if (ResourceRef<fv::OverrideTimeline*> found = findResource<fv::OverrideTimeline*>(setId)) return found;
  // Sets are never read from disk on their own: they are built at once.
  return addResource<fv::OverrideTimeline*>(std::make_unique<fv::CombinedTimeline>(std::move(desc)),
                                            addFlags & ~kAddAsynchronous);
}

}  // namespace bm
