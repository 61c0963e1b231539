#pragma once
// The timeline manager: keeps the timelines of the running node in its
// timeline world, advances them on a fixed clock of 24 steps a second, and
// answers the queries with which the engine, the node builders and the
// mechanics read a property's current value.
//
// Timelines are found by (property id, owner): owner -1 are the node's
// global timelines, driven by the clock; owners 0 to 15 are clip layers,
// driven by the engine with the layer's progress. When two timelines match,
// the one with the lower index answers. Main thread only.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/manager.h"
#include "framework/math_types.h"
#include "mechanics/timeline_entity_world.h"
#include "mechanics/timeline_source.h"

namespace fv {

class TimelineManager : public bm::Manager {
 public:
  // One clock step.
  static constexpr float kStep = 1.0f / 24.0f;
  // Slot s holds owner s - 1: the global timelines and layers 0 to 14.
  static constexpr int32_t kOwnerSlotCount = 16;

  TimelineManager();
  ~TimelineManager() override;

  // Makes the world with its placeholder. No phase bit is set: the engine
  // drives the clock itself.
  bool init() override;
  void shutdown() override;
  // Destroys every timeline; the placeholder stays.
  void reset() override;
  // The clock; the engine gives it the frame time, or 0 while paused or
  // while a menu covers the story.
  void update(float dt) override;
  // The debug panel: every timeline's property, progress and duration
  // (timeline_debug_panel.cpp).
  void drawDebugWindow(bool* open) override;

  // Owner -1 adds value (seconds) to each progress, clamped to 0..1; any
  // other owner sets each progress to value. Global-time timelines take
  // their progress from the clock instead. Samples are refreshed.
  void advanceTimelines(int32_t owner, float value);

  // Removes every timeline whose property is not named in keep (an indexed
  // property keeps its base id only); kept ones are marked inherited. When
  // nothing is kept the clock starts again. A null world is the manager's.
  void clearTimelines(const std::vector<std::string>& keep, TimelineEntityWorld* world = nullptr);
  // Replaces the timelines with the set of that name: a cached record set
  // first, else the legacy document's entry; an unknown name changes
  // nothing. Samples of timelines that are not inherited are refreshed.
  void loadTimelines(const std::string& setName, const std::vector<std::string>& keep,
                     TimelineEntityWorld* world = nullptr);
  // Reads the timeline files of "data/<scriptFolder>/timelines" once at
  // engine start. Without a readable "control_point_defs.json" nothing is
  // loaded and the result is false. A file that is not valid JSON or holds a
  // value of the wrong type is skipped as a whole.
  bool loadTimelineFiles(const std::string& scriptFolder);

  static constexpr int32_t getOwnerSlotCount() { return kOwnerSlotCount; }

  // ---- queries by (property id, owner)

  bool hasTimeline(int64_t id, int32_t owner) const;
  // The graph value at the current progress; the property's default when absent.
  float getValue(int64_t id, int32_t owner) const;
  // The sample's eight values; null when absent.
  const AnimFloats* getCurrentValues(int64_t id, int32_t owner) const;
  // The root's eight property floats; null when absent.
  const AnimFloats* getPropertyFloats(int64_t id, int32_t owner) const;
  float getProgress(int64_t id, int32_t owner) const;
  // Stores the progress unclamped; nothing else is refreshed.
  void setProgress(int64_t id, int32_t owner, float value);
  int32_t getStartControlPoint(int64_t id, int32_t owner) const;
  // The eight values of each control point in order; empty when absent.
  std::vector<AnimFloats> getControlPointValues(int64_t id, int32_t owner) const;
  std::vector<bm::Vec2> getControlPointPoints(int64_t id, int32_t owner) const;
  // Entity indexes of the bracket around the progress, moved by offset and
  // kept within the control points; false when absent.
  bool findKeyframeBracket(int64_t id, int32_t owner, int32_t offset, uint64_t& lower, uint64_t& upper) const;
  // The lower bracket end as a 0-based control point number; 0 when absent.
  int32_t getCurrentControlPointIndex(int64_t id, int32_t owner) const;
  bool getBracketTimes(int64_t id, int32_t owner, int32_t offset, float& startTime, float& endTime) const;
  bool getBracketValues(int64_t id, int32_t owner, int32_t offset, const AnimFloats*& lower,
                        const AnimFloats*& upper) const;
  // Where the progress lies in its segment; 1 for a segment of zero
  // duration, 0 when absent.
  float getSegmentFraction(int64_t id, int32_t owner) const;
  // Eight values at time t in the given curve mode; empty when absent.
  std::vector<float> evaluateAt(int64_t id, int32_t owner, float t, int32_t mode) const;
  // Whether a point in video pixels lies in grip region `region` (the
  // GripRegion timeline 45 + region) on a video of videoSize pixels.
  bool isPointInGripRegion(bm::Vec2 point, int32_t owner, int32_t region, bm::Vec2 videoSize) const;

  // ---- state

  TimelineEntityWorld* world() { return m_world.get(); }
  const TimelineEntityWorld* world() const { return m_world.get(); }
  int32_t frameCounter() const { return m_frameCounter; }
  float stepAccumulator() const { return m_stepAccumulator; }

 private:
  // First root of (id, owner), or -1.
  int64_t findRoot(int64_t id, int32_t owner) const;
  void refreshSample(TimelineEntityWorld& world, uint64_t root);
  void createTimelines(TimelineEntityWorld& world, const std::vector<TimelineSource>& sources);

  int32_t m_frameCounter = 0;  // whole steps since the clock was last restarted
  int32_t m_previousFrameCounter = 0;
  float m_stepAccumulator = 0.0f;  // seconds not yet turned into steps
  std::unique_ptr<TimelineEntityWorld> m_world;

  // The documents read at engine start; kept until exit. Held apart so that
  // the files that include this header need not compile the JSON library;
  // never null.
  struct LegacyDocuments;
  std::unique_ptr<LegacyDocuments> m_legacy;
};

}  // namespace fv
