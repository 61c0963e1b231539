/*
 * Runs the clock over the timelines held in a TimelineEntityWorld and answers queries about them.
 * update turns frame time into whole steps, and advanceTimelines writes each root's progress and
 * then recomputes its sample, a separate entity that caches the evaluated result. Queries scan for
 * a root by id and owner and read either the root or that cache, so sampled values are as fresh as
 * the last refresh. Loading reads a whole set into TimelineSource entries before it clears
 * anything, and legacy sets can be found only after loadTimelineFiles has succeeded.
 */
#include "mechanics/timeline_manager.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "framework/resource_manager.h"
#include "mechanics/combined_timeline.h"
#include "mechanics/curve_evaluation.h"
#include "mechanics/timeline_files.h"
#include "mechanics/timeline_legacy_reader.h"
#include "mechanics/timeline_properties.h"
#include "mechanics/timeline_record_reader.h"

namespace fv {
namespace {

// Past this backlog (a stall, a debugger stop) the clock does not catch up.
constexpr float kAccumulatorLimit = 10.0f;

}  // namespace

// Until files have been loaded, controlPointDefs is JSON null and the other two are empty objects,
// so a lookup by set name finds nothing.
struct TimelineManager::LegacyDocuments {
  nlohmann::json controlPointDefs;
  nlohmann::json animationPropertyDefs = nlohmann::json::object();
  nlohmann::json legacyTimelines = nlohmann::json::object();
};

TimelineManager::TimelineManager() : m_legacy(std::make_unique<LegacyDocuments>()) {}
// Defined here, where LegacyDocuments is complete, because destroying the unique_ptr needs the
// full type.
TimelineManager::~TimelineManager() = default;

bool TimelineManager::init() {
  // A second call replaces the world and every timeline in it.
  m_world = std::make_unique<TimelineEntityWorld>();
  // Room for the timelines of ordinary nodes, and the placeholder entity 0.
  m_world->init(TimelineEntityWorld::kStartCapacity);
  phaseFlags |= bm::kPhaseInitialised;
  name = "Timeline Manager";
  return true;
}

// Queries still work afterwards and answer as if no timeline existed, because findRoot tests for a
// null world. The legacy documents are untouched.
void TimelineManager::shutdown() { m_world.reset(); }

void TimelineManager::reset() {
  if (m_world != nullptr) m_world->reset();
}

void TimelineManager::update(float dt) {
  // Saved before the counter moves, so that the difference further down is exactly the number of
  // steps taken in this call.
  m_previousFrameCounter = m_frameCounter;
  m_stepAccumulator += dt;
  // The whole backlog is replaced by one step: after a 12 second stall the clock moves on by 1/24
  // s. A negative counter takes the same path.
  if (m_stepAccumulator > kAccumulatorLimit || m_frameCounter < 0) m_stepAccumulator = kStep;
  if (m_stepAccumulator >= kStep) {
    // The remainder is carried over, so no time is lost between frames. From an empty accumulator,
    // 0.1 s holds 2.4 steps: the counter goes up by 2 and about 0.0167 s waits for the next frame.
    const int32_t steps = static_cast<int32_t>(m_stepAccumulator / kStep);
    m_frameCounter += steps;
    m_stepAccumulator -= static_cast<float>(steps) * kStep;
  }
  // Runs even when no step was completed; the added value is then 0, and the samples of the global
  // timelines are still refreshed.
  advanceTimelines(-1, static_cast<float>(m_frameCounter - m_previousFrameCounter) * kStep);
}

void TimelineManager::advanceTimelines(int32_t owner, float value) {
  if (m_world == nullptr) return;
  TimelineEntityWorld& world = *m_world;
  for (uint64_t root = 0; root < world.highWater(); ++root) {
    if (world.kind(root) != kTimelineRoot || world.owner(root) != owner) continue;
    float& progress = world.progress(root);
    // A layer's progress is stored as given, without the clamp that the global timelines get.
    progress = owner == -1 ? std::clamp(progress + value, 0.0f, 1.0f) : value;
    // Global time overrides the value just written, whatever the owner. Progress is derived from
    // the counter instead of summed, so it cannot drift: counter 36 is 1.5 s, which with a
    // duration of 3 s gives 0.5. A zero duration gives 0 and avoids the division.
    if (const vesk::TimelineProps* props = world.props(root); props != nullptr && props->m_globalTime) {
      const float elapsed = static_cast<float>(m_frameCounter) * kStep;
      progress = props->m_duration == 0.0f ? 0.0f : std::clamp(elapsed / props->m_duration, 0.0f, 1.0f);
    }
    // Must follow the progress update, since the sample is evaluated at the progress stored in the
    // root.
    refreshSample(world, root);
  }
}

// Stores the progress and graph value as the sample's point and the interpolated floats as its
// values; getValue and getCurrentValues read these back. Interpolation is linear here, while
// evaluateAt lets its caller choose the mode. A root without a sample is left alone.
void TimelineManager::refreshSample(TimelineEntityWorld& world, uint64_t root) {
  const int64_t sample = world.sampleOf(root);
  if (sample < 0) return;
  const std::vector<ControlPointView> points = world.controlPoints(root);
  const float progress = world.progress(root);
  world.point(static_cast<uint64_t>(sample)) = {progress, graphValue(points, progress)};
  evaluateTimeline(points, kCurveLinear, progress, world.values(static_cast<uint64_t>(sample)));
}

void TimelineManager::clearTimelines(const std::vector<std::string>& keep, TimelineEntityWorld* world) {
  if (world == nullptr) world = m_world.get();
  if (world == nullptr) return;

  std::vector<int64_t> keptIds;
  // Roots carry numeric ids, so the names to keep are translated once before the scan.
  for (const TimelinePropertyEntry& property : timelinePropertyTable())
    if (std::find(keep.begin(), keep.end(), property.name) != keep.end()) keptIds.push_back(property.baseId);

  bool keptAny = false;
  std::vector<uint64_t> doomed;
  for (uint64_t root = 0; root < world->highWater(); ++root) {
    if (world->kind(root) != kTimelineRoot) continue;
    if (std::find(keptIds.begin(), keptIds.end(), world->propertyId(root)) != keptIds.end()) {
      // The mark makes loadTimelines leave this timeline's sample as it was when it refreshes the
      // others.
      if (vesk::TimelineProps* props = world->props(root)) props->m_inherited = true;
      keptAny = true;
    } else {
      doomed.push_back(root);
    }
  }
  // From the top down, so the roots still to erase keep their indexes.
  for (auto root = doomed.rbegin(); root != doomed.rend(); ++root) world->eraseTimeline(*root);

  // Global-time timelines compute their progress from the counter, so restarting it while one is
  // kept would throw that timeline back to its start. m_previousFrameCounter needs no reset,
  // because update overwrites it before use.
  if (!keptAny) {
    m_frameCounter = 0;
    m_stepAccumulator = 0.0f;
  }
}

void TimelineManager::createTimelines(TimelineEntityWorld& world, const std::vector<TimelineSource>& sources) {
  int32_t count = 0;
  for (const TimelineSource& source : sources)
    world.createTimeline(source.id, source.owner, source.props, source.propertyFloats, source.graph, source.values,
                         count);
}

void TimelineManager::loadTimelines(const std::string& setName, const std::vector<std::string>& keep,
                                    TimelineEntityWorld* world) {
  if (world == nullptr) world = m_world.get();
  if (world == nullptr) return;

  // The set's reference is held for the duration of the load.
  bm::ResourceRef<OverrideTimeline*> set;
  // Without a resource manager the reference stays empty and the search goes on to the legacy
  // document.
  if (bm::ResourceManager* resources = bm::ResourceManager::instance())
    set = resources->findResource<OverrideTimeline*>(timelineSetId(setName));

  // Sets were checked when the files were read; a set that still fails to
  // read leaves the timelines as they were.
  std::vector<TimelineSource> sources;
  if (set && set.payload() != nullptr) {
    const nlohmann::json& timelines = set.payload()->timelines();
    // A payload that is not an object, or has no "Timelines", ends up at end(). That counts as an
    // empty set: timelines not in keep are removed and none are created.
    const auto found = timelines.is_object() ? timelines.find("Timelines") : timelines.end();
    if (found == timelines.end() || readRecordTimelines(*found, sources)) {
      clearTimelines(keep, world);
      createTimelines(*world, sources);
    }
  } else if (const auto legacy = m_legacy->legacyTimelines.find(setName); legacy != m_legacy->legacyTimelines.end()) {
    // The keep list goes to the reader too, so the legacy set does not add a second timeline for a
    // property that clearTimelines is about to retain.
    const LegacyDefinitions definitions{&m_legacy->controlPointDefs, &m_legacy->animationPropertyDefs};
    if (readLegacyTimelines(*legacy, definitions, keep, sources)) {
      clearTimelines(keep, world);
      createTimelines(*world, sources);
    }
  }

  // Runs whether or not a set was found. Queries made before the next clock update therefore
  // already see values that match the current progress.
  for (uint64_t root = 0; root < world->highWater(); ++root) {
    const vesk::TimelineProps* props = world->kind(root) == kTimelineRoot ? world->props(root) : nullptr;
    if (props != nullptr && !props->m_inherited) refreshSample(*world, root);
  }
}

bool TimelineManager::loadTimelineFiles(const std::string& scriptFolder) {
  if (m_world == nullptr) init();
  m_world->reserve(TimelineEntityWorld::kStartCapacity);

  TimelineDocuments documents;
  // The files are read into a local object first, so a failure here leaves the previously loaded
  // legacy documents in place.
  if (!readTimelineDocuments(timelineFolder(scriptFolder), documents)) return false;
  m_legacy->controlPointDefs = std::move(documents.controlPointDefs);
  m_legacy->animationPropertyDefs = std::move(documents.animationPropertyDefs);
  m_legacy->legacyTimelines = std::move(documents.legacyTimelines);

  // Record sets live only in the resource cache. Without a resource manager they are dropped, and
  // the result is still true.
  if (bm::ResourceManager* resources = bm::ResourceManager::instance()) {
    for (auto& [setName, set] : documents.recordSets.items()) {
      // Only the cache keeps the set; the reference goes back at once.
      bm::ResourceRef<OverrideTimeline*> registered = resources->loadCombinedTimeline({setName, std::move(set)}, 0);
    }
  }
  return true;
}

// ---- queries

int64_t TimelineManager::findRoot(int64_t id, int32_t owner) const {
  // The -1 for a null world is what lets the queries below use m_world without a test of their own
  // once they have a root.
  if (m_world == nullptr) return -1;
  const TimelineEntityWorld& world = *m_world;
  for (uint64_t index = 0; index < world.highWater(); ++index) {
    // A sample carries the id and owner as well, so the scan may meet it before its root; its
    // parent is then the answer. The cost grows with the number of entities, so repeated queries
    // in a loop are not free.
    const uint64_t kind = world.kind(index);
    if ((kind == kTimelineRoot || kind == kTimelineSample) && world.propertyId(index) == id &&
        world.owner(index) == owner)
      return kind == kTimelineRoot ? static_cast<int64_t>(index) : static_cast<int64_t>(world.parent(index));
  }
  return -1;
}

bool TimelineManager::hasTimeline(int64_t id, int32_t owner) const { return findRoot(id, owner) >= 0; }

float TimelineManager::getValue(int64_t id, int32_t owner) const {
  const int64_t root = findRoot(id, owner);
  const int64_t sample = root >= 0 ? m_world->sampleOf(static_cast<uint64_t>(root)) : -1;
  // The default also covers a root that has no sample. After setProgress this keeps returning the
  // old value until the next refresh.
  return sample >= 0 ? m_world->point(static_cast<uint64_t>(sample)).y : timelinePropertyDefault(id);
}

const AnimFloats* TimelineManager::getCurrentValues(int64_t id, int32_t owner) const {
  const int64_t root = findRoot(id, owner);
  const int64_t sample = root >= 0 ? m_world->sampleOf(static_cast<uint64_t>(root)) : -1;
  // Points into the world's own storage, so it should not be held across a load or a clear.
  return sample >= 0 ? &m_world->values(static_cast<uint64_t>(sample)) : nullptr;
}

const AnimFloats* TimelineManager::getPropertyFloats(int64_t id, int32_t owner) const {
  const int64_t root = findRoot(id, owner);
  // The root's values are the property floats, while the sample's values are the evaluated ones;
  // the same accessor serves both.
  return root >= 0 ? &m_world->values(static_cast<uint64_t>(root)) : nullptr;
}

float TimelineManager::getProgress(int64_t id, int32_t owner) const {
  const int64_t root = findRoot(id, owner);
  return root >= 0 ? m_world->progress(static_cast<uint64_t>(root)) : 0.0f;
}

void TimelineManager::setProgress(int64_t id, int32_t owner, float value) {
  const int64_t root = findRoot(id, owner);
  // For a global-time timeline the next advance of its owner replaces this value with one taken
  // from the counter.
  if (root >= 0) m_world->progress(static_cast<uint64_t>(root)) = value;
}

int32_t TimelineManager::getStartControlPoint(int64_t id, int32_t owner) const {
  const int64_t root = findRoot(id, owner);
  const vesk::TimelineProps* props = root >= 0 ? m_world->props(static_cast<uint64_t>(root)) : nullptr;
  return props != nullptr ? props->m_startControlPoint : 0;
}

std::vector<AnimFloats> TimelineManager::getControlPointValues(int64_t id, int32_t owner) const {
  std::vector<AnimFloats> values;
  const int64_t root = findRoot(id, owner);
  if (root < 0) return values;
  for (uint64_t index : m_world->controlPointIndexes(static_cast<uint64_t>(root)))
    values.push_back(m_world->values(index));
  return values;
}

std::vector<bm::Vec2> TimelineManager::getControlPointPoints(int64_t id, int32_t owner) const {
  std::vector<bm::Vec2> points;
  const int64_t root = findRoot(id, owner);
  if (root < 0) return points;
  for (uint64_t index : m_world->controlPointIndexes(static_cast<uint64_t>(root)))
    points.push_back(m_world->point(index));
  return points;
}

bool TimelineManager::findKeyframeBracket(int64_t id, int32_t owner, int32_t offset, uint64_t& lower,
                                          uint64_t& upper) const {
  const int64_t root = findRoot(id, owner);
  if (root < 0) return false;
  const std::vector<uint64_t> indexes = m_world->controlPointIndexes(static_cast<uint64_t>(root));
  // A bracket needs at least one control point, so an empty list is turned away before findBracket
  // is called.
  if (indexes.empty()) return false;
  const std::vector<ControlPointView> points = m_world->controlPoints(static_cast<uint64_t>(root));
  const KeyframeBracket bracket = findBracket(points, m_world->progress(static_cast<uint64_t>(root)), offset);
  // findBracket answers with positions in the list of points. The index list must run in the same
  // order for these to translate into entity indexes.
  lower = indexes[bracket.lower];
  upper = indexes[bracket.upper];
  return true;
}

int32_t TimelineManager::getCurrentControlPointIndex(int64_t id, int32_t owner) const {
  const int64_t root = findRoot(id, owner);
  if (root < 0) return 0;
  const std::vector<ControlPointView> points = m_world->controlPoints(static_cast<uint64_t>(root));
  if (points.empty()) return 0;
  return static_cast<int32_t>(findBracket(points, m_world->progress(static_cast<uint64_t>(root))).lower);
}

bool TimelineManager::getBracketTimes(int64_t id, int32_t owner, int32_t offset, float& startTime,
                                      float& endTime) const {
  // Cleared first, so the caller gets defined times even when the result is false.
  startTime = endTime = 0.0f;
  uint64_t lower = 0, upper = 0;
  if (!findKeyframeBracket(id, owner, offset, lower, upper)) return false;
  startTime = m_world->point(lower).x;
  endTime = m_world->point(upper).x;
  return true;
}

bool TimelineManager::getBracketValues(int64_t id, int32_t owner, int32_t offset, const AnimFloats*& lowerValues,
                                       const AnimFloats*& upperValues) const {
  lowerValues = upperValues = nullptr;
  uint64_t lower = 0, upper = 0;
  if (!findKeyframeBracket(id, owner, offset, lower, upper)) return false;
  lowerValues = &m_world->values(lower);
  upperValues = &m_world->values(upper);
  return true;
}

float TimelineManager::getSegmentFraction(int64_t id, int32_t owner) const {
  float startTime = 0.0f, endTime = 0.0f;
  if (!getBracketTimes(id, owner, 0, startTime, endTime)) return 0.0f;
  // Both ends at the same time would divide by zero. Otherwise a segment from 0.2 to 0.6 with
  // progress 0.3 gives 0.1 / 0.4 = 0.25; the result is not clamped here.
  if (startTime == endTime) return 1.0f;
  return (getProgress(id, owner) - startTime) / (endTime - startTime);
}

std::vector<float> TimelineManager::evaluateAt(int64_t id, int32_t owner, float t, int32_t mode) const {
  std::vector<float> out;
  const int64_t root = findRoot(id, owner);
  if (root < 0) return out;
  // Evaluates into a local row, so trying another time or mode disturbs neither the stored
  // progress nor the cached sample.
  AnimFloats values;
  evaluateTimeline(m_world->controlPoints(static_cast<uint64_t>(root)), mode, t, values);
  out.assign(std::begin(values.values), std::end(values.values));
  return out;
}

bool TimelineManager::isPointInGripRegion(bm::Vec2 point, int32_t owner, int32_t region, bm::Vec2 videoSize) const {
  // Tests against the region as of the last refresh. A region without a timeline contains no
  // point.
  const AnimFloats* values = getCurrentValues(kTimelineGripRegion + region, owner);
  return values != nullptr && gripRegionContains(*values, videoSize, point);
}

}  // namespace fv
