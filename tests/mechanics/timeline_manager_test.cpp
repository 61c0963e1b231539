/*
 * Exercises the timeline manager from creation through advancing to lookup and removal. Each
 * timeline is a run of entities in one world: a root, its control points, then a sample that holds
 * the last evaluated values. Timelines of owner -1 move with update(), which turns frame time into
 * whole steps, while owners from 0 up move with advanceTimelines(). Both store the progress and
 * refresh the sample that the value queries read, so the tests advance a timeline before reading
 * it. Clearing packs the world, so root indices taken earlier may no longer fit.
 */
#include "mechanics/timeline_manager.h"

#include <gtest/gtest.h>

#include <vector>

#include "mechanics/timeline_properties.h"
#include "mechanics/timeline_test_support.h"

namespace fv {
namespace {

using test::addTimeline;
using test::globalTime;

class TimelineManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(manager.init()); }
  void TearDown() override { manager.shutdown(); }

  TimelineManager manager;
};

// Index 0 is taken by a placeholder from the start, hence a high-water mark of 1 in an otherwise
// empty world. The phase flags equal kPhaseInitialised alone, so no frame phase is registered.
TEST_F(TimelineManagerTest, InitMakesTheWorldWithItsPlaceholderAndNoFramePhase) {
  EXPECT_STREQ(manager.name, "Timeline Manager");
  EXPECT_EQ(manager.phaseFlags, bm::kPhaseInitialised);
  ASSERT_NE(manager.world(), nullptr);
  EXPECT_EQ(manager.world()->columnCount(), TimelineEntityWorld::kColumnCount);
  EXPECT_EQ(manager.world()->highWater(), 1u);
  EXPECT_EQ(manager.world()->capacity(), 2 * TimelineEntityWorld::kStartCapacity);
  EXPECT_EQ(TimelineManager::getOwnerSlotCount(), 16);
}

// update() collects frame time and spends it in steps of 1/24 second, keeping the remainder. Each
// step adds 1/24 to the progress of a timeline without global time and stops at 1.
TEST_F(TimelineManagerTest, ClockTurnsFrameTimeIntoWholeStepsOfTheGlobalTimelines) {
  struct Case {
    const char* name;
    std::vector<float> dts;
    int32_t frames;
    float progress;
  };
  // Two frames of 1/60 give 0.033 seconds, less than a step of 0.042; the third brings 0.05 and
  // pays for one. Half a second is 12 steps. Eleven seconds would be 264 steps, but so long a
  // backlog is cut to one. Three halves count 36 frames while the progress stays at 1.
  const Case cases[] = {
      {"two sub-steps add nothing", {1.0f / 60, 1.0f / 60}, 0, 0.0f},
      {"the third sub-step adds one step", {1.0f / 60, 1.0f / 60, 1.0f / 60}, 1, 1.0f / 24},
      {"half a second is twelve steps", {0.5f}, 12, 0.5f},
      {"eleven seconds restart the backlog at one step", {11.0f}, 1, 1.0f / 24},
      {"progress stops at one", {0.5f, 0.5f, 0.5f}, 36, 1.0f},
      {"no time, no step", {0.0f, 0.0f}, 0, 0.0f},
  };
  for (const Case& testCase : cases) {
    // A manager of its own for each case, because the frame counter and the unspent time carry
    // over from one update() to the next.
    TimelineManager clock;
    ASSERT_TRUE(clock.init());
    addTimeline(clock, kTimelineZoom, -1, {{0.0f, 0.0f}, {1.0f, 1.0f}});
    for (float dt : testCase.dts) clock.update(dt);
    EXPECT_EQ(clock.frameCounter(), testCase.frames) << testCase.name;
    EXPECT_NEAR(clock.getProgress(kTimelineZoom, -1), testCase.progress, 1e-5f) << testCase.name;
    EXPECT_NEAR(clock.getValue(kTimelineZoom, -1), testCase.progress, 1e-5f) << testCase.name;
    clock.shutdown();
  }
}

// With global time the progress is the frame counter over the duration in frames: 2 seconds are 48
// frames, so frame 24 gives 0.5, frame 47 is just short of 1, and from frame 48 on it holds at
// exactly 1. A duration of 0 keeps the progress at 0 instead of dividing by it.
TEST_F(TimelineManagerTest, GlobalTimeTimelinesFollowTheFrameCounter) {
  addTimeline(manager, kTimelineZoom, -1, {{0.0f, 0.0f}, {1.0f, 2.0f}}, globalTime(2.0f));
  addTimeline(manager, kTimelineTransparency, -1, {{0.0f, 0.0f}, {1.0f, 1.0f}}, globalTime(0.0f));
  for (int frame = 1; frame <= 60; ++frame) {
    manager.update(TimelineManager::kStep);
    ASSERT_EQ(manager.frameCounter(), frame);
    if (frame == 24) {
      EXPECT_NEAR(manager.getProgress(kTimelineZoom, -1), 0.5f, 1e-5f);
    }
    if (frame == 47) {
      EXPECT_LT(manager.getProgress(kTimelineZoom, -1), 1.0f);
    }
    if (frame >= 48) {
      EXPECT_EQ(manager.getProgress(kTimelineZoom, -1), 1.0f) << frame;
    }
    EXPECT_EQ(manager.getProgress(kTimelineTransparency, -1), 0.0f) << frame;
  }
  EXPECT_EQ(manager.getValue(kTimelineZoom, -1), 2.0f);
}

// advanceTimelines() stores the given progress as it is for one owner. At 1.5 the graph from 0 to
// 10 runs on to 15, and owner 3 does not move.
TEST_F(TimelineManagerTest, LayerOwnersTakeTheLayerProgressUnclampedAndOnlyTheirOwn) {
  addTimeline(manager, kTimelineZoom, 2, {{0.0f, 0.0f}, {1.0f, 10.0f}});
  addTimeline(manager, kTimelineZoom, 3, {{0.0f, 0.0f}, {1.0f, 10.0f}});
  manager.advanceTimelines(2, 0.25f);
  EXPECT_EQ(manager.getProgress(kTimelineZoom, 2), 0.25f);
  EXPECT_EQ(manager.getValue(kTimelineZoom, 2), 2.5f);
  EXPECT_EQ(manager.getProgress(kTimelineZoom, 3), 0.0f);
  manager.advanceTimelines(2, 1.5f);
  EXPECT_EQ(manager.getProgress(kTimelineZoom, 2), 1.5f);
  EXPECT_EQ(manager.getValue(kTimelineZoom, 2), 15.0f);  // extrapolated
  const AnimFloats* values = manager.getCurrentValues(kTimelineZoom, 2);
  ASSERT_NE(values, nullptr);
  EXPECT_FLOAT_EQ((*values)[0], 2.5f);  // 1 -> 2 at 1.5
  // setProgress stores without refreshing the sample.
  manager.setProgress(kTimelineZoom, 2, 0.0f);
  EXPECT_EQ(manager.getProgress(kTimelineZoom, 2), 0.0f);
  EXPECT_EQ(manager.getValue(kTimelineZoom, 2), 15.0f);
}

// Three timelines: GripRegion 0 and 1 of the node, then a layer zoom.
class ThreeTimelinesTest : public TimelineManagerTest {
 protected:
  // Leaves all three timelines half-way: update(0.5f) takes the two of owner -1 through 12 steps,
  // and advanceTimelines() sets the one of owner 0. The tests below rely on both the progress of
  // 0.5 and the frame counter of 12.
  void SetUp() override {
    TimelineManagerTest::SetUp();
    regionZero = addTimeline(manager, 45, -1, {{0.0f, 0.0f}, {1.0f, 1.0f}});
    regionOne = addTimeline(manager, 46, -1, {{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 0.0f}});
    zoom = addTimeline(manager, kTimelineZoom, 0, {{0.0f, 1.0f}, {1.0f, 3.0f}});
    manager.update(0.5f);
    manager.advanceTimelines(0, 0.5f);
  }
  // Root indices as returned at creation. They hold only until a timeline in front is erased.
  int64_t regionZero = -1, regionOne = -1, zoom = -1;
};

// A run takes one entity for the root, one for each control point and one for the sample. Two
// points make 4 entities at 1 to 4, three points make 5 at 5 to 9, and the zoom fills 10 to 13,
// which puts the high-water mark at 14.
TEST_F(ThreeTimelinesTest, TimelinesAreRunsOfRootPointsAndSampleAfterThePlaceholder) {
  const TimelineEntityWorld& world = *manager.world();
  EXPECT_EQ(regionZero, 1);
  EXPECT_EQ(regionOne, 5);
  EXPECT_EQ(zoom, 10);
  EXPECT_EQ(world.highWater(), 14u);
  EXPECT_EQ(world.kind(0), 0u);
  // The kinds in run order: root, two control points, sample.
  const uint64_t kinds[] = {0x2, 0x8, 0x8, 0x10};
  for (uint64_t i = 0; i < 4; ++i) {
    EXPECT_EQ(world.kind(10 + i), kinds[i]);
    EXPECT_EQ(world.propertyId(10 + i), kTimelineZoom);
    EXPECT_EQ(world.owner(10 + i), 0);
    // Points and sample refer to their root by index, and the root itself refers to 0.
    EXPECT_EQ(world.parent(10 + i), i == 0 ? 0u : 10u);
    EXPECT_EQ(world.colour(10 + i), timelineHue(kTimelineZoom));
  }
  EXPECT_EQ(world.colour(1) >> 24, 0xFFu);
  EXPECT_EQ(world.props(1)->m_colour, timelineHue(45));
  EXPECT_EQ(world.props(2), nullptr);  // only roots own settings
}

// A name to keep is resolved to one id. "GripRegion" gives 45, so region 1 with id 46 is cleared
// along with the zoom. What remains is the placeholder and a run of 4. Because a timeline
// survived, the clock keeps its 12 frames.
TEST_F(ThreeTimelinesTest, KeepingGripRegionKeepsItsBaseIdOnlyAndTheClockRuns) {
  manager.clearTimelines({"GripRegion"});
  EXPECT_TRUE(manager.hasTimeline(45, -1));
  EXPECT_FALSE(manager.hasTimeline(46, -1));
  EXPECT_FALSE(manager.hasTimeline(kTimelineZoom, 0));
  EXPECT_TRUE(manager.world()->props(1)->m_inherited);
  EXPECT_EQ(manager.world()->highWater(), 5u);
  EXPECT_EQ(manager.frameCounter(), 12);  // something was kept
}

// Erasing the run at 5 to 9 moves the zoom from root 10 down to root 5, leaving 9 entities. Parent
// links and lookups must follow the move, and the stored sample must come along: half-way from 1
// to 3 is still 2 without a new refresh.
TEST_F(ThreeTimelinesTest, QueriesStillAnswerAfterAMiddleTimelineIsErased) {
  manager.clearTimelines({"Zoom", "GripRegion"});
  ASSERT_FALSE(manager.hasTimeline(46, -1));
  ASSERT_TRUE(manager.hasTimeline(kTimelineZoom, 0));
  const TimelineEntityWorld& world = *manager.world();
  EXPECT_EQ(world.highWater(), 9u);
  EXPECT_EQ(world.parent(6), 5u);  // the zoom's points follow their moved root
  EXPECT_EQ(manager.getValue(kTimelineZoom, 0), 2.0f);
  EXPECT_EQ(manager.getProgress(kTimelineZoom, 0), 0.5f);
  manager.advanceTimelines(0, 1.0f);
  EXPECT_EQ(manager.getValue(kTimelineZoom, 0), 3.0f);
  EXPECT_EQ(manager.getControlPointPoints(kTimelineZoom, 0).size(), 2u);
  EXPECT_NEAR(manager.getValue(45, -1), 0.5f, 1e-5f);
}

TEST_F(ThreeTimelinesTest, ClearingEverythingRestartsTheClock) {
  // A hundredth of a second is less than a step, so it stays in the accumulator and gives the
  // clear something to reset.
  manager.update(0.01f);
  ASSERT_GT(manager.stepAccumulator(), 0.0f);
  manager.clearTimelines({});
  EXPECT_EQ(manager.world()->highWater(), 1u);  // the placeholder stays
  EXPECT_EQ(manager.frameCounter(), 0);
  EXPECT_EQ(manager.stepAccumulator(), 0.0f);
  // Id 1 is the zoom, the only one of the three that was created for owner 0.
  for (int64_t id : {45, 46, 1}) EXPECT_FALSE(manager.hasTimeline(id, id == 1 ? 0 : -1));
  // New timelines start after the placeholder again.
  EXPECT_EQ(addTimeline(manager, kTimelineZoom, 0, {{0.0f, 0.0f}}), 1);
}

// reset() empties the world down to the placeholder, so the next timeline gets index 1 again.
TEST_F(ThreeTimelinesTest, ResetDestroysTheTimelinesButNotThePlaceholder) {
  manager.reset();
  EXPECT_EQ(manager.world()->highWater(), 1u);
  EXPECT_TRUE(manager.world()->isAllocated(0));
  EXPECT_FALSE(manager.hasTimeline(45, -1));
  EXPECT_EQ(addTimeline(manager, 45, -1, {{0.0f, 0.0f}}), 1);
}

// A lookup needs both id and owner to match, so the Inertia of owner 1 must not answer for owner
// -1. getValue() then falls back to the default of the property: 0.9 for Inertia, 1 for
// Transparency, and 0 for id 5, which is not the first id of its family. The other queries give
// null, empty or zero.
TEST_F(TimelineManagerTest, AbsentTimelinesGiveTheirFallbacks) {
  addTimeline(manager, kTimelineInertia, 1, {{0.0f, 0.5f}});  // another owner
  EXPECT_FALSE(manager.hasTimeline(kTimelineInertia, -1));
  EXPECT_FLOAT_EQ(manager.getValue(kTimelineInertia, -1), 0.9f);
  EXPECT_EQ(manager.getValue(kTimelineTransparency, 4), 1.0f);
  EXPECT_EQ(manager.getValue(5, -1), 0.0f);
  EXPECT_EQ(manager.getProgress(kTimelineInertia, -1), 0.0f);
  EXPECT_EQ(manager.getCurrentValues(kTimelineInertia, -1), nullptr);
  EXPECT_EQ(manager.getPropertyFloats(kTimelineInertia, -1), nullptr);
  EXPECT_TRUE(manager.getControlPointValues(kTimelineInertia, -1).empty());
  EXPECT_TRUE(manager.getControlPointPoints(kTimelineInertia, -1).empty());
  EXPECT_EQ(manager.getStartControlPoint(kTimelineInertia, -1), 0);
  EXPECT_EQ(manager.getCurrentControlPointIndex(kTimelineInertia, -1), 0);
  EXPECT_EQ(manager.getSegmentFraction(kTimelineInertia, -1), 0.0f);
  EXPECT_TRUE(manager.evaluateAt(kTimelineInertia, -1, 0.5f, kCurveCentripetal).empty());
  EXPECT_FALSE(manager.isPointInGripRegion({960.0f, 540.0f}, -1, 0, {1920.0f, 1080.0f}));
  uint64_t lower = 7, upper = 7;
  EXPECT_FALSE(manager.findKeyframeBracket(kTimelineInertia, -1, 0, lower, upper));
  // Started at 3 to show that a failed query still writes zeros to both times.
  float startTime = 3.0f, endTime = 3.0f;
  EXPECT_FALSE(manager.getBracketTimes(kTimelineInertia, -1, 0, startTime, endTime));
  EXPECT_EQ(startTime, 0.0f);
  EXPECT_EQ(endTime, 0.0f);
  const AnimFloats* lowerValues = nullptr;
  const AnimFloats* upperValues = nullptr;
  EXPECT_FALSE(manager.getBracketValues(kTimelineInertia, -1, 0, lowerValues, upperValues));
  EXPECT_EQ(lowerValues, nullptr);
  manager.setProgress(kTimelineInertia, -1, 0.5f);  // does nothing
  EXPECT_EQ(manager.getProgress(kTimelineInertia, 1), 0.0f);
}

// An empty graph makes createTimeline() return -1 before it touches the world or the running
// count.
TEST_F(TimelineManagerTest, TimelineWithoutControlPointsIsRefused) {
  int32_t count = 0;
  EXPECT_EQ(manager.world()->createTimeline(kTimelineZoom, -1, {}, {}, {}, {}, count), -1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(manager.world()->highWater(), 1u);
  EXPECT_FALSE(manager.hasTimeline(kTimelineZoom, -1));
}

TEST_F(TimelineManagerTest, SingleControlPointIsBothBracketEnds) {
  const int64_t root = addTimeline(manager, kTimelineDirection, 0, {{0.3f, 4.0f}});
  manager.advanceTimelines(0, 0.9f);
  uint64_t lower = 0, upper = 0;
  ASSERT_TRUE(manager.findKeyframeBracket(kTimelineDirection, 0, 1, lower, upper));
  EXPECT_EQ(lower, static_cast<uint64_t>(root + 1));
  EXPECT_EQ(upper, lower);
  EXPECT_EQ(manager.getSegmentFraction(kTimelineDirection, 0), 1.0f);
  EXPECT_EQ(manager.getCurrentControlPointIndex(kTimelineDirection, 0), 0);
  EXPECT_EQ(manager.getValue(kTimelineDirection, 0), 4.0f);
}

// Progress 0.3 lies in the segment from 0.25 to 0.5, so the index is 1 and the fraction is 0.05 /
// 0.25 = 0.2.
TEST_F(TimelineManagerTest, BracketQueriesFollowTheProgressAndOffset) {
  addTimeline(manager, kTimelineDirection, 0, {{0.0f, 0.0f}, {0.25f, 1.0f}, {0.5f, 2.0f}, {1.0f, 3.0f}});
  manager.advanceTimelines(0, 0.3f);
  EXPECT_EQ(manager.getCurrentControlPointIndex(kTimelineDirection, 0), 1);
  EXPECT_NEAR(manager.getSegmentFraction(kTimelineDirection, 0), 0.2f, 1e-5f);
  struct Case {
    int32_t offset;
    float startTime, endTime;
    float lowerFirst;
  };
  // The offset moves the bracket by whole segments and is held to the last one, so 9 gives the
  // same result as 1. The rows that addTimeline() fills in count from 1 in column 0, so the point
  // at 0.25 has the value 2.
  const Case cases[] = {{0, 0.25f, 0.5f, 2.0f}, {-1, 0.0f, 0.25f, 1.0f}, {1, 0.5f, 1.0f, 3.0f}, {9, 0.5f, 1.0f, 3.0f}};
  for (const Case& testCase : cases) {
    float startTime = 0.0f, endTime = 0.0f;
    ASSERT_TRUE(manager.getBracketTimes(kTimelineDirection, 0, testCase.offset, startTime, endTime));
    EXPECT_EQ(startTime, testCase.startTime) << testCase.offset;
    EXPECT_EQ(endTime, testCase.endTime) << testCase.offset;
    const AnimFloats* lower = nullptr;
    const AnimFloats* upper = nullptr;
    ASSERT_TRUE(manager.getBracketValues(kTimelineDirection, 0, testCase.offset, lower, upper));
    EXPECT_EQ((*lower)[0], testCase.lowerFirst) << testCase.offset;
    EXPECT_EQ((*upper)[0], testCase.lowerFirst + 1.0f) << testCase.offset;
  }
  const std::vector<AnimFloats> values = manager.getControlPointValues(kTimelineDirection, 0);
  ASSERT_EQ(values.size(), 4u);
  // Column 1 of the filled-in rows holds ten times the count, 40 for the fourth point.
  EXPECT_EQ(values[3][1], 40.0f);
}

// The first progress is the x of the start control point: index 2 gives 0.7. Index 7 is outside
// the three points and gives 0, not the 0.1 of the first point.
TEST_F(TimelineManagerTest, StartControlPointPicksTheFirstProgress) {
  vesk::TimelineProps props;
  props.m_startControlPoint = 2;
  addTimeline(manager, kTimelineZoom, 0, {{0.0f, 0.0f}, {0.4f, 0.0f}, {0.7f, 0.0f}}, props);
  props.m_startControlPoint = 7;
  addTimeline(manager, kTimelineZoom, 1, {{0.1f, 0.0f}, {0.4f, 0.0f}, {0.7f, 0.0f}}, props);
  EXPECT_EQ(manager.getProgress(kTimelineZoom, 0), 0.7f);
  EXPECT_EQ(manager.getStartControlPoint(kTimelineZoom, 0), 2);
  EXPECT_EQ(manager.getProgress(kTimelineZoom, 1), 0.0f);
}

// Creation does not refuse a second timeline with the same id and owner. Lookups stop at the lower
// index, so the later one stays out of sight.
TEST_F(TimelineManagerTest, LowerIndexAnswersForDuplicates) {
  addTimeline(manager, kTimelineZoom, 0, {{0.0f, 1.0f}});
  addTimeline(manager, kTimelineZoom, 0, {{0.0f, 2.0f}});
  manager.advanceTimelines(0, 0.5f);
  EXPECT_EQ(manager.getValue(kTimelineZoom, 0), 1.0f);
  EXPECT_EQ(manager.getControlPointPoints(kTimelineZoom, 0)[0].y, 1.0f);
}

// Most settings are taken over, such as the duration of 3, but the colour is replaced by the hue
// of the property and the inherited mark is cleared, as a new timeline has not been kept from
// anywhere.
TEST_F(TimelineManagerTest, CreationCopiesSettingsFloatsAndRowsWithinTheirLimits) {
  vesk::TimelineProps props;
  props.m_colour = 0x12345678;
  props.m_inherited = true;
  props.m_duration = 3.0f;
  std::vector<AnimFloats> rows(1);
  rows[0][0] = 5.0f;
  const std::vector<float> floats = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  int32_t count = 3;
  const std::vector<bm::Vec2> graph = {{0.0f, 0.0f}, {1.0f, 1.0f}};
  const int64_t root = manager.world()->createTimeline(kTimelineZoom, 0, props, floats, graph, rows, count);
  // The count is added to, not overwritten: 3 from before plus root, two points and sample.
  EXPECT_EQ(count, 3 + 4);
  const TimelineEntityWorld& world = *manager.world();
  EXPECT_EQ(world.props(root)->m_colour, timelineHue(kTimelineZoom));
  EXPECT_FALSE(world.props(root)->m_inherited);
  EXPECT_EQ(world.props(root)->m_duration, 3.0f);
  const AnimFloats* propertyFloats = manager.getPropertyFloats(kTimelineZoom, 0);
  ASSERT_NE(propertyFloats, nullptr);
  EXPECT_EQ((*propertyFloats)[7], 8.0f);  // the ninth and tenth are dropped
  EXPECT_EQ(world.values(root + 1)[0], 5.0f);
  EXPECT_EQ(world.values(root + 2)[0], 0.0f);  // no row: zeros
}

// The result has one float for each of the 8 value columns. The centripetal curve must pass
// through its first and last row at progress 0 and 1, while the linear mode also carries column 4.
TEST_F(TimelineManagerTest, EvaluateAtSizesTheListAndModeTwoHitsTheEnds) {
  std::vector<AnimFloats> rows(2);
  rows[0][0] = 0.1f, rows[0][1] = 0.2f, rows[0][4] = 9.0f;
  rows[1][0] = 0.9f, rows[1][1] = 0.6f, rows[1][4] = 9.0f;
  addTimeline(manager, 40, 0, {{0.0f, 0.0f}, {1.0f, 0.0f}}, {}, rows);
  std::vector<float> start = manager.evaluateAt(40, 0, 0.0f, kCurveCentripetal);
  std::vector<float> end = manager.evaluateAt(40, 0, 1.0f, kCurveCentripetal);
  ASSERT_EQ(start.size(), 8u);
  EXPECT_NEAR(start[0], 0.1f, 1e-6f);
  EXPECT_NEAR(start[1], 0.2f, 1e-6f);
  EXPECT_NEAR(end[0], 0.9f, 1e-6f);
  EXPECT_NEAR(end[1], 0.6f, 1e-6f);
  EXPECT_EQ(start[4], 0.0f);  // mode 2 leaves the others at zero
  EXPECT_EQ(manager.evaluateAt(40, 0, 1.0f, kCurveLinear)[4], 9.0f);
}

// Region 1 is looked up as id 46, one above the base id 45. Columns 0 and 1 put its centre in the
// middle of the video, at 960, 540; columns 2 and 3 make it wider than high, and column 6 turns it
// in degrees.
TEST_F(TimelineManagerTest, GripRegionTestReadsTheRegionTimelineOfTheOwner) {
  std::vector<AnimFloats> rows(2);
  for (AnimFloats& row : rows) row[0] = 0.5f, row[1] = 0.5f, row[2] = 0.2f, row[3] = 0.1f;
  rows[1][6] = 180.0f;  // turns half-way at progress 0.5 to 90 degrees
  addTimeline(manager, 46, 3, {{0.0f, 0.0f}, {1.0f, 0.0f}}, {}, rows);
  const bm::Vec2 video{1920.0f, 1080.0f};
  // A new timeline's sample is empty until the first refresh: no region yet.
  EXPECT_FALSE(manager.isPointInGripRegion({960.0f, 540.0f}, 3, 1, video));
  // Advancing to 0 leaves the progress unchanged but fills the sample from the first row.
  manager.advanceTimelines(3, 0.0f);
  EXPECT_TRUE(manager.isPointInGripRegion({1050.0f, 560.0f}, 3, 1, video));
  EXPECT_FALSE(manager.isPointInGripRegion({960.0f, 640.0f}, 3, 1, video));
  EXPECT_FALSE(manager.isPointInGripRegion({1050.0f, 560.0f}, 3, 0, video));  // region 0 is absent
  manager.advanceTimelines(3, 0.5f);
  // After the quarter turn the long side is vertical, so the point 100 pixels below the centre,
  // outside before, is now covered.
  EXPECT_TRUE(manager.isPointInGripRegion({960.0f, 640.0f}, 3, 1, video));
}

}  // namespace
}  // namespace fv
