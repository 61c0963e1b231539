#pragma once
// A scrub curve: the drawn path along which the viewer drags a handle. It
// follows the control points of a GuiPos timeline of one clip layer, as a
// smooth polyline in video pixels resampled to 64 points, and is drawn as a
// tapered stroke by one quad at half the video resolution whose pixel shader
// reads the points and the stroke parameters from two constant buffers that
// all scrub curves share. Main thread only.
#include <cstdint>
#include <vector>

#include "framework/math_types.h"
#include "gfx/context.h"
#include "gfx/dynamic_buffer.h"
#include "story/mechanic_descs.h"

namespace fv {

// The third float is carried and read by nobody.
struct CurvePoint {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

inline constexpr uint32_t kScrubCurvePointCount = 64;
// Per build: 64 points of 16 bytes, and twelve parameter floats.
inline constexpr uint64_t kScrubCurvePointBlockBytes = kScrubCurvePointCount * 16;
inline constexpr uint64_t kScrubCurveParameterBlockBytes = 12 * sizeof(float);

class ScrubCurve {
 public:
  // A new curve holding the description; the first call sets up the shared
  // buffers. The caller's world column owns it.
  static ScrubCurve* create(const ScrubCurveDesc& desc);
  static void destroy(ScrubCurve* curve) { delete curve; }

  // Rebuilds the path, positions and blocks from the timeline (property id,
  // layer); an absent timeline, or one with fewer than two distinct points,
  // leaves the curve as it was.
  static void buildFromTimeline(ScrubCurve* curve, int32_t layer, int64_t propertyId, bm::Vec2 videoSize);
  // Uploads both shared buffers and starts them again from offset 0.
  static void uploadSharedBuffers();
  // One indexed draw of the unit quad into the top-left quarter of the
  // target; the caller has begun the pass. Nothing before the first build.
  static void draw(const ScrubCurve* curve, bm::gfx::Pipeline_t* pipeline);

  static bm::gfx::DynamicBuffer& pointBuffer();
  static bm::gfx::DynamicBuffer& parameterBuffer();
  // Destroys the shared GPU buffers (at exit, or when a test changes device).
  static void releaseSharedBuffers();

  ScrubCurveDesc desc;  // clamped by the build
  bm::Vec2 startPosition;
  bm::Vec2 handlePosition;
  bm::Vec2 anchorA;
  bm::Vec2 anchorB;
  bm::Vec2 directionA;
  bm::Vec2 directionB;
  std::vector<CurvePoint> path;       // merged control points, video pixels
  std::vector<CurvePoint> densePath;  // subdivided, video pixels
  std::vector<bm::Vec2> resampled;    // the 64 points of the point block
  bool twoRanges = false;
  uint64_t pointBlockOffset = 0;
  uint64_t parameterBlockOffset = 0;
  bool drawable = false;
};

// From the last pair down, neighbours nearer than `distance` (over all three
// components) become their midpoint. True when anything merged.
bool mergeClosePoints(std::vector<CurvePoint>& points, float distance);

// Subdivides the path into `count` + 1 points per segment with a lead-in
// before the first point and a lead-out after the last. The path is extended
// in place: a two-point path gets its midpoint, then the phantom end points.
void subdivideCatmullRom(std::vector<CurvePoint>& path, int32_t count, std::vector<CurvePoint>& dense,
                         int32_t& lead);

// `count` points evenly spaced in point-index parameter; the first and the
// last are the input's own. Empty for an empty input or a count below 2.
std::vector<bm::Vec2> resampleCatmullRom(const std::vector<bm::Vec2>& points, int32_t count, float alpha);

// The four points of the segment from points[d] to points[d + 1], ends mirrored.
void getSegmentPoints(const std::vector<bm::Vec2>& points, size_t d, bm::Vec2& p0, bm::Vec2& p1, bm::Vec2& p2,
                      bm::Vec2& p3);

}  // namespace fv
