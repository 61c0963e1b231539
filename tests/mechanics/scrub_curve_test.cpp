/*
 * Tests scrub curves from the points of a timeline to the recorded draw call. The helper tests
 * check on plain point lists the steps of merging, subdividing and resampling; the fixture tests
 * put a GuiPos timeline on a layer, create a curve from a descriptor, build it and read the
 * curve's fields. The point and parameter buffers are shared by all curves: builds append blocks
 * to them, an upload hands them to the device and rewinds the point buffer, and drawing follows
 * the upload. They outlive the curves, so teardown releases them separately.
 */
#include "mechanics/scrub_curve.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "gfx/graphics_context.h"
#include "mechanics/mechanics_test_support.h"
#include "mechanics/timeline_properties.h"
#include "support/recording_context.h"

namespace fv {
namespace {

// The timeline is added on this layer and the builds look it up there; the two have to agree for a
// curve to be built.
constexpr int32_t kCurveLayer = 1;

// Curves come from ScrubCurve::create and are handed back through its destroy. The shared buffers
// are not freed with them.
struct CurveDeleter {
  void operator()(ScrubCurve* curve) const { ScrubCurve::destroy(curve); }
};
using CurvePtr = std::unique_ptr<ScrubCurve, CurveDeleter>;

class ScrubCurveTest : public test::MechanicsFixture {
 protected:
  void TearDown() override {
    // Blocks written by one test would otherwise still lie in the shared buffers when the next
    // test builds its curves.
    ScrubCurve::releaseSharedBuffers();
    MechanicsFixture::TearDown();
  }
  void addGuiPos(const std::vector<bm::Vec2>& points, int32_t startControlPoint = 0) {
    std::vector<AnimFloats> rows;
    std::vector<float> times;
    for (size_t i = 0; i < points.size(); ++i) {
      rows.push_back(row({points[i].x, points[i].y}));
      // The keys are spread evenly from 0 and stop short of 1: three points fall at 0, 1/3 and
      // 2/3.
      times.push_back(static_cast<float>(i) / static_cast<float>(points.size()));
    }
    vesk::TimelineProps props;
    props.m_startControlPoint = startControlPoint;
    addLayerTimeline(kTimelineGuiPos, kCurveLayer, times, rows, {}, props);
  }
};

TEST(ScrubCurveHelpers, MergeClosePointsJoinsNeighboursIntoTheirMidpoint) {
  std::vector<CurvePoint> points = {{0, 0, 0}, {0.5f, 0.5f, 0}, {0.504f, 0.5f, 0}, {0.508f, 0.5f, 0}, {1, 1, 0}};
  // Merging runs from the back: 0.504 and 0.508 give 0.506, which is 0.006 from 0.5 and joins it
  // at 0.503. From the front the result would be 0.505, so the value also pins the order. The
  // return value tells whether anything merged.
  EXPECT_TRUE(mergeClosePoints(points, 0.01f));
  // The last two close ones merge, then that midpoint merges with the first.
  ASSERT_EQ(points.size(), 3u);
  EXPECT_NEAR(points[1].x, 0.503f, 1e-6f);
  std::vector<CurvePoint> apart = {{0, 0, 0}, {1, 0, 0}};
  EXPECT_FALSE(mergeClosePoints(apart, 0.01f));
}

TEST(ScrubCurveHelpers, TwoPointPathSubdividesThroughItsMidpoint) {
  std::vector<CurvePoint> path = {{0, 0, 0}, {100, 0, 0}};
  std::vector<CurvePoint> dense;
  int32_t lead = 0;
  // The path is changed in place: it gains the midpoint and a control point beyond each end, each
  // mirrored from its neighbour, so S = 0 - 50 and E = 100 + 50.
  subdivideCatmullRom(path, 10, dense, lead);
  // The lead is the dense index of the first path point. Ten points between neighbours make a
  // stride of 11, so the midpoint is at 5 + 11 = 16 and the last point at 27.
  EXPECT_EQ(lead, 5);
  ASSERT_EQ(dense.size(), 33u);  // 5 + 22 + 6
  ASSERT_EQ(path.size(), 5u);    // S, p0, midpoint, p1, E
  EXPECT_EQ(path[0].x, -50.0f);
  EXPECT_EQ(path[2].x, 50.0f);
  EXPECT_EQ(path[4].x, 150.0f);
  // Dense point 5 + 11 d lies on path point d.
  EXPECT_NEAR(dense[5].x, 0.0f, 1e-4f);
  EXPECT_NEAR(dense[16].x, 50.0f, 1e-4f);
  EXPECT_NEAR(dense[27].x, 100.0f, 1e-4f);
  // The lead-in runs towards the first point, the lead-out away from the last.
  EXPECT_LT(dense[0].x, dense[4].x);
  EXPECT_LT(dense[4].x, 0.0f);
  EXPECT_GT(dense[32].x, 100.0f);
}

TEST(ScrubCurveHelpers, ResamplingGivesExactlyTheCountAskedFor) {
  const std::vector<bm::Vec2> line = {{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}, {50, 0}, {60, 0}};
  // The counts lie on both sides of the seven input points, so thinning out and filling in are
  // both covered. The ends must be hit exactly, without tolerance.
  for (int32_t count : {2, 3, 64, 100}) {
    const std::vector<bm::Vec2> out = resampleCatmullRom(line, count, 1.0f);
    ASSERT_EQ(out.size(), static_cast<size_t>(count));
    EXPECT_EQ(out.front().x, 0.0f);
    EXPECT_EQ(out.back().x, 60.0f);
  }
  // Evenly spaced in point-index parameter: on an evenly spaced line, evenly in length.
  const std::vector<bm::Vec2> out = resampleCatmullRom(line, 7, 1.0f);
  for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i].x, 10.0f * static_cast<float>(i), 1e-3f);
  // No input points, or a count of one, give an empty result, so a caller has to check for that
  // before using the ends.
  EXPECT_TRUE(resampleCatmullRom({}, 64, 1.0f).empty());
  EXPECT_TRUE(resampleCatmullRom(line, 1, 1.0f).empty());
}

TEST(ScrubCurveHelpers, SegmentPointsMirrorAtTheEnds) {
  const std::vector<bm::Vec2> points = {{0, 0}, {10, 0}, {30, 0}};
  bm::Vec2 p0, p1, p2, p3;
  getSegmentPoints(points, 0, p0, p1, p2, p3);
  // The missing neighbour is reflected through the end point: 2 * 0 - 10 = -10 before the first
  // segment, and 2 * 30 - 10 = 50 after the last.
  EXPECT_EQ(p0.x, -10.0f);
  EXPECT_EQ(p3.x, 30.0f);
  getSegmentPoints(points, 1, p0, p1, p2, p3);
  EXPECT_EQ(p0.x, 0.0f);
  EXPECT_EQ(p3.x, 50.0f);
}

TEST_F(ScrubCurveTest, ThreePointsWhoseLastTwoMergeGiveATwoPointCurveWithTheHandleLast) {
  // The last two points are 0.005 apart and merge at 0.8025. Start control point 1 was the middle
  // of three points and is now the last of two.
  addGuiPos({{0.2f, 0.5f}, {0.8f, 0.5f}, {0.805f, 0.5f}}, 1);
  CurvePtr curve(ScrubCurve::create(ScrubCurveDesc{}));
  ScrubCurve::buildFromTimeline(curve.get(), kCurveLayer, kTimelineGuiPos, test::kVideo);
  ASSERT_TRUE(curve->drawable);
  ASSERT_EQ(curve->path.size(), 2u);
  EXPECT_NEAR(curve->path[1].x, 0.8025f * 1280.0f, 1e-2f);
  EXPECT_EQ(curve->densePath.size(), 33u);
  // Start control point 1 on a two-point path: the handle is dense point 32.
  EXPECT_EQ(curve->handlePosition.x, curve->densePath[32].x);
  EXPECT_EQ(curve->handlePosition.y, curve->densePath[32].y);
  // The start position lies on the path point itself, 1027.2 pixels across, while the handle sits
  // further out at the end of the lead-out.
  EXPECT_NEAR(curve->startPosition.x, 0.8025f * 1280.0f, 1e-2f);
  // The resampled curve has 64 points however many the dense path holds, which is why point
  // indexes in the descriptor run from 0 to 63.
  EXPECT_EQ(curve->resampled.size(), 64u);
  // One range: anchor A is the handle, the direction points back from E to the middle.
  EXPECT_EQ(curve->anchorA.x, curve->handlePosition.x);
  EXPECT_EQ(curve->anchorB.x, 0.0f);
  EXPECT_NEAR(curve->directionA.x, -1.0f, 1e-5f);
  EXPECT_EQ(curve->directionB.x, 0.0f);
  EXPECT_EQ(curve->directionB.y, 0.0f);
}

TEST_F(ScrubCurveTest, StartingAtTheLastPointWalksThePathBackwards) {
  addGuiPos({{0.1f, 0.2f}, {0.5f, 0.5f}, {0.9f, 0.2f}}, 2);
  CurvePtr curve(ScrubCurve::create(ScrubCurveDesc{}));
  ScrubCurve::buildFromTimeline(curve.get(), kCurveLayer, kTimelineGuiPos, test::kVideo);
  ASSERT_TRUE(curve->drawable);
  // Control point 2 is the last of three, so the path is reversed and begins at 0.9 * 1280 = 1152.
  // The handle is then the first dense point, at the tip of the lead-in.
  EXPECT_NEAR(curve->path[0].x, 0.9f * 1280.0f, 1e-3f);
  EXPECT_EQ(curve->handlePosition.x, curve->densePath[0].x);
  EXPECT_NEAR(curve->startPosition.x, 0.9f * 1280.0f, 1e-3f);
}

TEST_F(ScrubCurveTest, ClampTable) {
  struct Case {
    const char* name;
    ScrubCurveDesc in;
    ScrubCurveDesc out;
  };
  // The arguments follow the descriptor's field order: taper, start width, maximum width, fade,
  // sharpness, then the start and end points of both ranges.
  const auto desc = [](float taper, float start, float max, float fade, float sharp, int32_t a, int32_t b, int32_t c,
                       int32_t d) { return ScrubCurveDesc{taper, start, max, fade, sharp, a, b, c, d}; };
  // Fade is capped at 2 and the other fractions at 1. Indexes are compared as unsigned, so -5
  // becomes 4294967291, is above 63 and ends as 63 instead of 0.
  const Case cases[] = {
      {"defaults stay", ScrubCurveDesc{}, ScrubCurveDesc{}},
      {"fade 3 is stored as 2", desc(0.1f, 0.1f, 0.3f, 3, 0, 8, 63, 0, 0), desc(0.1f, 0.1f, 0.3f, 2, 0, 8, 63, 0, 0)},
      {"taper -1 as 0", desc(-1, 0.1f, 0.3f, 1, 0, 8, 63, 0, 0), desc(0, 0.1f, 0.3f, 1, 0, 8, 63, 0, 0)},
      {"widths and sharpness at most 1", desc(2, 5, 7, 0.5f, 9, 8, 63, 0, 0), desc(1, 1, 1, 0.5f, 1, 8, 63, 0, 0)},
      {"start point 100 as 63", desc(0.1f, 0.1f, 0.3f, 1, 0, 100, 63, 0, 0), desc(0.1f, 0.1f, 0.3f, 1, 0, 63, 63, 0, 0)},
      {"start point -5 as 63 (unsigned)", desc(0.1f, 0.1f, 0.3f, 1, 0, -5, 63, 0, 0),
       desc(0.1f, 0.1f, 0.3f, 1, 0, 63, 63, 0, 0)},
      {"second range indexes too", desc(0.1f, 0.1f, 0.3f, 1, 0, 8, 70, -1, 64), desc(0.1f, 0.1f, 0.3f, 1, 0, 8, 63, 63, 63)},
  };
  addGuiPos({{0.1f, 0.5f}, {0.5f, 0.4f}, {0.9f, 0.5f}});
  for (const Case& c : cases) {
    CurvePtr curve(ScrubCurve::create(c.in));
    ScrubCurve::buildFromTimeline(curve.get(), kCurveLayer, kTimelineGuiPos, test::kVideo);
    // The limits are read from the curve's own copy of the descriptor, after both create and build
    // have run.
    const ScrubCurveDesc& got = curve->desc;
    EXPECT_EQ(got.m_taper, c.out.m_taper) << c.name;
    EXPECT_EQ(got.m_startWidth, c.out.m_startWidth) << c.name;
    EXPECT_EQ(got.m_maxWidth, c.out.m_maxWidth) << c.name;
    EXPECT_EQ(got.m_fade, c.out.m_fade) << c.name;
    EXPECT_EQ(got.m_sharpness, c.out.m_sharpness) << c.name;
    EXPECT_EQ(got.m_startPoint, c.out.m_startPoint) << c.name;
    EXPECT_EQ(got.m_endPoint, c.out.m_endPoint) << c.name;
    EXPECT_EQ(got.m_startPoint2, c.out.m_startPoint2) << c.name;
    EXPECT_EQ(got.m_endPoint2, c.out.m_endPoint2) << c.name;
  }
}

TEST_F(ScrubCurveTest, TwoRangesTakeTheirAnchorsAndDirectionsFromTheResampledPoints) {
  addGuiPos({{0.1f, 0.5f}, {0.9f, 0.5f}});
  ScrubCurveDesc desc;
  desc.m_startPoint = 0;
  desc.m_endPoint = 20;
  // Giving the second range its own points is what makes this a two-range curve; the default
  // descriptor yields one range and leaves anchor B at zero.
  desc.m_startPoint2 = 40;
  desc.m_endPoint2 = 63;
  CurvePtr curve(ScrubCurve::create(desc));
  ScrubCurve::buildFromTimeline(curve.get(), kCurveLayer, kTimelineGuiPos, test::kVideo);
  ASSERT_TRUE(curve->twoRanges);
  // The anchors are the outer ends, the start of the first range and the end of the second. The
  // directions point inwards from there, +x from point 0 and -x from point 63.
  EXPECT_EQ(curve->anchorA.x, curve->resampled[0].x);
  EXPECT_EQ(curve->anchorB.x, curve->resampled[63].x);
  EXPECT_NEAR(curve->directionA.x, 1.0f, 1e-5f);
  EXPECT_NEAR(curve->directionB.x, -1.0f, 1e-5f);
}

TEST_F(ScrubCurveTest, AbsentOrSinglePointTimelinesLeaveTheCurveUnbuilt) {
  CurvePtr curve(ScrubCurve::create(ScrubCurveDesc{}));
  // The layer has no timeline yet, so the build leaves the curve undrawable. The same curve is
  // then built again from two points only 0.002 apart.
  ScrubCurve::buildFromTimeline(curve.get(), kCurveLayer, kTimelineGuiPos, test::kVideo);
  EXPECT_FALSE(curve->drawable);
  addGuiPos({{0.5f, 0.5f}, {0.502f, 0.5f}});  // merges into one point
  ScrubCurve::buildFromTimeline(curve.get(), kCurveLayer, kTimelineGuiPos, test::kVideo);
  EXPECT_FALSE(curve->drawable);
  EXPECT_TRUE(curve->densePath.empty());
}

TEST_F(ScrubCurveTest, BuildsAppendBlocksToTheSharedBuffersAndDrawBindsThem) {
  // The recording device is installed before any curve is created, so that the buffer uploads and
  // the draw below go to it.
  bm::gfx::RecordingContext& device = *bm::gfx::installRecordingContext();
  addGuiPos({{0.1f, 0.5f}, {0.5f, 0.4f}, {0.9f, 0.5f}});
  CurvePtr first(ScrubCurve::create(ScrubCurveDesc{}));
  CurvePtr second(ScrubCurve::create(ScrubCurveDesc{}));
  EXPECT_EQ(ScrubCurve::pointBuffer().cpuCapacity(), 4096u);  // not re-initialised
  EXPECT_EQ(ScrubCurve::parameterBuffer().cpuCapacity(), 192u);
  ScrubCurve::buildFromTimeline(first.get(), kCurveLayer, kTimelineGuiPos, test::kVideo);
  ScrubCurve::buildFromTimeline(second.get(), kCurveLayer, kTimelineGuiPos, test::kVideo);
  EXPECT_EQ(first->pointBlockOffset, 0u);
  // The second block may start later than one block's size, which leaves room for padding between
  // blocks, but it must not overlap the first.
  EXPECT_GE(second->pointBlockOffset, kScrubCurvePointBlockBytes);

  float parameters[12];
  std::memcpy(parameters, ScrubCurve::parameterBuffer().cpuCopy.data() + first->parameterBlockOffset,
              sizeof(parameters));
  // Widths are stored in video pixels, 0.078 * 1280 = 99.84. Floats 4 and 5 hold the first range's
  // points, and 8 and 9 the video size.
  EXPECT_NEAR(parameters[0], 0.078f * 1280.0f, 1e-3f);
  EXPECT_EQ(parameters[4], 8.0f);
  EXPECT_EQ(parameters[5], 63.0f);
  EXPECT_EQ(parameters[8], 1280.0f);
  EXPECT_EQ(parameters[9], 720.0f);
  float point[2];
  // Points are 16 bytes apart, so the last of the 64 starts 63 * 16 = 1008 bytes into the block; x
  // and y are its first two floats.
  std::memcpy(point, ScrubCurve::pointBuffer().cpuCopy.data() + first->pointBlockOffset + 63 * 16, sizeof(point));
  EXPECT_EQ(point[0], first->resampled[63].x);

  ScrubCurve::uploadSharedBuffers();
  // The upload rewinds the write position, so the builds that follow fill the buffer from its
  // start again.
  EXPECT_EQ(ScrubCurve::pointBuffer().writeCursor, 0u);
  EXPECT_NE(ScrubCurve::pointBuffer().gpuBuffer, nullptr);
  // Clearing the log leaves only the calls made by draw for the counts below.
  device.clearCalls();
  ScrubCurve::draw(first.get(), nullptr);
  // Half the video resolution.
  const bm::gfx::RecordedCall* viewport = device.lastCall("setViewport");
  ASSERT_NE(viewport, nullptr);
  EXPECT_EQ(viewport->floats[2], 640.0f);
  EXPECT_EQ(viewport->floats[3], 360.0f);
  EXPECT_EQ(device.countCalls("bindBuffer"), 3u);
  EXPECT_EQ(device.countCalls("drawIndexed"), 1u);
  // The shared buffers hold device buffers by now, so they are released while the device that made
  // them is still installed. TearDown releases again, after the device has been removed.
  ScrubCurve::releaseSharedBuffers();
  bm::gfx::removeRecordingContext();
}

}  // namespace
}  // namespace fv
