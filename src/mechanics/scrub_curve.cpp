/*
 * Turns a timeline's control points into a smooth polyline and draws it as a stroke with a single
 * quad. A curve goes through create, buildFromTimeline, uploadSharedBuffers and draw, in that
 * order. The build merges near points, scales them to pixels, subdivides and resamples them, then
 * appends a point block and a parameter block to buffers that all curves share. A curve remembers
 * its two offsets into those buffers, so the upload has to run between a build and the draw that
 * shows it.
 */
#include "mechanics/scrub_curve.h"

#include <algorithm>
#include <cmath>

#include "framework/hash_id.h"
#include "gfx/graphics_context.h"
#include "gfx/render_config.h"
#include "mechanics/curve_evaluation.h"
#include "mechanics/engine_access.h"
#include "mechanics/scrubbing_math.h"
#include "mechanics/timeline_manager.h"

namespace fv {

namespace {

constexpr int32_t kSubdivision = 10;
// Points nearer than this, in the timeline's 0..1 units, merge.
constexpr float kMergeDistance = 0.01f;
// Each size is four blocks: 4 * 1024 bytes of points here, 4 * 48 bytes of parameters below.
constexpr uint64_t kPointBufferBytes = 4096;
constexpr uint64_t kParameterBufferBytes = 192;
constexpr uint32_t kPointSlot = 3;
constexpr uint32_t kParameterSlot = 4;

struct SharedBuffers {
  bm::gfx::DynamicBuffer points;
  bm::gfx::DynamicBuffer parameters;
  // Makes repeated init and release calls harmless, and lets create set the buffers up again after
  // a release.
  bool initialised = false;
};

SharedBuffers& shared() {
  static SharedBuffers buffers;
  return buffers;
}

void initSharedBuffers() {
  SharedBuffers& buffers = shared();
  if (buffers.initialised) return;
  buffers.points.init(kPointBufferBytes, bm::gfx::kBufferConstant, bm::gfx::kCpuAccessWrite,
                      bm::gfx::kDynamicBufferDeferred);
  buffers.parameters.init(kParameterBufferBytes, bm::gfx::kBufferConstant, bm::gfx::kCpuAccessWrite,
                          bm::gfx::kDynamicBufferDeferred);
  buffers.initialised = true;
}

CurvePoint operator+(CurvePoint a, CurvePoint b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
CurvePoint operator-(CurvePoint a, CurvePoint b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
CurvePoint scaled(CurvePoint a, float s) { return {a.x * s, a.y * s, a.z * s}; }
bm::Vec2 flat(CurvePoint p) { return {p.x, p.y}; }
CurvePoint lifted(bm::Vec2 p) { return {p.x, p.y, 0.0f}; }

// The Catmull-Rom point of the segment p1 -> p2 in the plane; z stays 0.
CurvePoint curvePoint(float t, CurvePoint p0, CurvePoint p1, CurvePoint p2, CurvePoint p3, float alpha) {
  return lifted(centripetalCatmullRom(t, flat(p0), flat(p1), flat(p2), flat(p3), alpha));
}

// Unsigned comparison: a negative index is past every valid one.
int32_t clampIndex(int32_t index, size_t count) {
  // With 64 entries, -1 reads as 4294967295, which is above 63, so it becomes 63, the last index.
  const uint32_t last = static_cast<uint32_t>(count - 1);
  return static_cast<uint32_t>(index) > last ? static_cast<int32_t>(last) : index;
}

}  // namespace

// ---- helpers

bool mergeClosePoints(std::vector<CurvePoint>& points, float distance) {
  bool merged = false;
  // Walking down keeps the lower indices valid after an erase, and a fresh midpoint is compared
  // with the point before it. With a distance of 0.01, x values 0, 0.008 and 0.016 become 0 and
  // 0.012, whose gap is wide enough to stay. The signed index lets an empty list skip the loop.
  for (int64_t i = static_cast<int64_t>(points.size()) - 2; i >= 0; --i) {
    const CurvePoint gap = points[static_cast<size_t>(i + 1)] - points[static_cast<size_t>(i)];
    if (std::sqrt(gap.x * gap.x + gap.y * gap.y + gap.z * gap.z) < distance) {
      points[static_cast<size_t>(i)] = scaled(points[static_cast<size_t>(i)] + points[static_cast<size_t>(i + 1)], 0.5f);
      points.erase(points.begin() + i + 1);
      merged = true;
    }
  }
  return merged;
}

// A count of 10 gives 11 points per segment, plus 5 before and 6 after: three path points give 5 +
// 22 + 6 = 33. Fewer than two input points leave dense empty and lead at 0.
void subdivideCatmullRom(std::vector<CurvePoint>& path, int32_t count, std::vector<CurvePoint>& dense, int32_t& lead) {
  if (path.size() == 2) path.insert(path.begin() + 1, scaled(path[0] + path[1], 0.5f));
  const int32_t steps = count + 1;
  dense.clear();
  lead = 0;
  if (steps <= 0 || path.size() < 3) return;

  const size_t n = path.size();
  // Mirrors the second point through the first, so the spline has a neighbour beyond the end: x
  // values 3 and 5 give 2 * 3 - 5 = 1.
  const CurvePoint start = scaled(path[0], 2.0f) - path[1];
  const CurvePoint end = scaled(path[n - 1], 2.0f) - path[n - 2];
  path.insert(path.begin(), start);
  path.push_back(end);
  // p[i] of the original path is path[i + 1] from here on.
  auto p = [&path](int64_t i) { return path[static_cast<size_t>(i + 1)]; };

  // t from (steps - 1) / steps down while t >= 0.5: five points for 11 steps.
  std::vector<CurvePoint> leadIn;
  for (int32_t j = steps - 1; 2 * j >= steps; --j)
    leadIn.push_back(curvePoint(static_cast<float>(j) / static_cast<float>(steps), scaled(start, 2.0f) - p(0), start,
                                p(0), p(1), 1.0f));
  // Placed at the front one by one: the lead-in runs towards p[0] with rising t.
  dense.assign(leadIn.rbegin(), leadIn.rend());
  lead = static_cast<int32_t>(leadIn.size());

  for (size_t i = 0; i + 1 < n; ++i) {
    const CurvePoint previous = i > 0 ? p(static_cast<int64_t>(i) - 1) : start;
    const CurvePoint next = i + 2 < n ? p(static_cast<int64_t>(i) + 2) : end;
    // t stops short of 1, because that point is the next segment's t = 0 and would appear twice.
    for (int32_t j = 0; j < steps; ++j)
      dense.push_back(curvePoint(static_cast<float>(j) / static_cast<float>(steps), previous,
                                 p(static_cast<int64_t>(i)), p(static_cast<int64_t>(i) + 1), next, 1.0f));
  }

  const CurvePoint last = p(static_cast<int64_t>(n) - 1);
  // j = 0 emits the last control point itself, which the segment loop left out.
  for (int32_t j = 0; j <= lead; ++j)
    dense.push_back(curvePoint(static_cast<float>(j) / static_cast<float>(steps), p(static_cast<int64_t>(n) - 2),
                               last, end, scaled(end, 2.0f) - last, 1.0f));
}

// Needs d + 1 < points.size(), so at least two points. For two points with x values 3 and 5, p0
// becomes 1 and p3 becomes 7.
void getSegmentPoints(const std::vector<bm::Vec2>& points, size_t d, bm::Vec2& p0, bm::Vec2& p1, bm::Vec2& p2,
                      bm::Vec2& p3) {
  p1 = points[d];
  p2 = points[d + 1];
  p0 = d > 0 ? points[d - 1] : points[0] * 2.0f - points[1];
  p3 = d + 2 == points.size() ? points[d + 1] * 2.0f - points[d] : points[d + 2];
}

std::vector<bm::Vec2> resampleCatmullRom(const std::vector<bm::Vec2>& points, int32_t count, float alpha) {
  std::vector<bm::Vec2> out;
  if (points.empty() || count < 2) return out;
  out.reserve(static_cast<size_t>(count));
  out.push_back(points.front());
  const float b = static_cast<float>(points.size() - 1);
  for (int32_t i = 1; i + 1 < count; ++i) {
    const float c = static_cast<float>(i) / static_cast<float>(count - 1);
    // A single point has no segment; it repeats.
    if (points.size() < 2) {
      out.push_back(points.front());
      continue;
    }
    // The cap keeps d + 1 inside the list should rounding bring c * b up to b. With 32 points and
    // a count of 64, i = 1 gives c * b = 31/63 = 0.492, so d is 0 and the local parameter below is
    // 0.492.
    const size_t d = std::min(static_cast<size_t>(c * b), points.size() - 2);
    bm::Vec2 p0, p1, p2, p3;
    getSegmentPoints(points, d, p0, p1, p2, p3);
    const float low = static_cast<float>(d) / b;
    const float high = static_cast<float>(d + 1) / b;
    out.push_back(centripetalCatmullRom((c - low) / (high - low), p0, p1, p2, p3, alpha));
  }
  out.push_back(points.back());
  return out;
}

// ---- the curve

bm::gfx::DynamicBuffer& ScrubCurve::pointBuffer() { return shared().points; }
bm::gfx::DynamicBuffer& ScrubCurve::parameterBuffer() { return shared().parameters; }

void ScrubCurve::releaseSharedBuffers() {
  SharedBuffers& buffers = shared();
  if (!buffers.initialised) return;
  buffers.points.release();
  buffers.parameters.release();
  buffers.initialised = false;
}

ScrubCurve* ScrubCurve::create(const ScrubCurveDesc& desc) {
  initSharedBuffers();
  // drawable is still false here, so draw skips the curve until a build has succeeded.
  auto* curve = new ScrubCurve;
  curve->desc = desc;
  return curve;
}

// The early returns all come before the first write to the curve, which is what lets a failed
// build keep the previous shape.
void ScrubCurve::buildFromTimeline(ScrubCurve* curve, int32_t layer, int64_t propertyId, bm::Vec2 videoSize) {
  const TimelineManager* timelines = bm::instanceOf<TimelineManager>();
  if (curve == nullptr || timelines == nullptr || !timelines->hasTimeline(propertyId, layer)) return;

  std::vector<AnimFloats> rows = timelines->getControlPointValues(propertyId, layer);
  const int32_t rowCount = static_cast<int32_t>(rows.size());
  if (rowCount == 0) return;
  int32_t start = std::clamp(timelines->getStartControlPoint(propertyId, layer), 0, rowCount - 1);
  // A path that starts at its last control point is walked backwards.
  if (start == rowCount - 1) {
    std::reverse(rows.begin(), rows.end());
    start = 0;
  }

  std::vector<CurvePoint> working;
  for (const AnimFloats& row : rows) working.push_back({row[0], row[1], 0.0f});
  // Has to run before the scaling, because the merge distance is in fractions of the video, not
  // pixels.
  mergeClosePoints(working, kMergeDistance);
  // Fewer than two points leave nothing to draw along.
  if (working.size() < 2) return;
  for (CurvePoint& point : working) {
    point.x *= videoSize.x;
    point.y *= videoSize.y;
  }

  ScrubCurve& c = *curve;
  // Compared before the indices are clamped further down, so -1 and 63 count as different here.
  c.twoRanges = c.desc.m_startPoint2 != c.desc.m_endPoint2;
  // Copied now, because the subdivision adds points to working.
  c.path = working;
  const int32_t pathCount = static_cast<int32_t>(working.size());
  // Merging may have taken the start's own point away: the nearest left stands in.
  start = std::min(start, pathCount - 1);
  c.startPosition = flat(c.path[static_cast<size_t>(start)]);

  int32_t lead = 0;
  subdivideCatmullRom(working, kSubdivision, c.densePath, lead);

  int32_t handle = 0;
  int32_t d = 0;
  if (start > 0) {
    // A two-point path gains a midpoint, which moves its end from index 1 to 2. That gives d = 2
    // and handle 26, then 6 more for the lead-out: 32, the last of 33 dense points.
    d = pathCount == 2 ? start + 1 : start;
    handle = 6 + 10 * d;
  }
  if (d == pathCount) handle += 6;
  // The handle index stays on the dense path.
  handle = std::min(handle, static_cast<int32_t>(c.densePath.size()) - 1);
  c.handlePosition = flat(c.densePath[static_cast<size_t>(handle)]);

  std::vector<bm::Vec2> lead2d;
  // Leaves off the final dense point, so the resampled line ends one step earlier.
  for (size_t i = 0; i + 1 < c.densePath.size(); ++i) lead2d.push_back(flat(c.densePath[i]));
  c.resampled = resampleCatmullRom(lead2d, kScrubCurvePointCount, 1.0f);

  ScrubCurveDesc& desc = c.desc;
  // The clamped values replace those in desc, so a later build starts from them.
  desc.m_taper = std::clamp(desc.m_taper, 0.0f, 1.0f);
  desc.m_startWidth = std::clamp(desc.m_startWidth, 0.0f, 1.0f);
  desc.m_maxWidth = std::clamp(desc.m_maxWidth, 0.0f, 1.0f);
  desc.m_sharpness = std::clamp(desc.m_sharpness, 0.0f, 1.0f);
  desc.m_fade = std::clamp(desc.m_fade, 0.0f, 2.0f);
  const size_t resampledCount = c.resampled.size();
  desc.m_startPoint = clampIndex(desc.m_startPoint, resampledCount);
  desc.m_endPoint = clampIndex(desc.m_endPoint, resampledCount);
  desc.m_startPoint2 = clampIndex(desc.m_startPoint2, resampledCount);
  desc.m_endPoint2 = clampIndex(desc.m_endPoint2, resampledCount);

  const std::vector<bm::Vec2>& r = c.resampled;
  if (c.twoRanges) {
    // The anchors are the first range's start and the second range's end. Each direction points
    // from its anchor into its range; equal indices give a zero direction.
    c.anchorA = r[static_cast<size_t>(desc.m_startPoint)];
    c.anchorB = r[static_cast<size_t>(desc.m_endPoint2)];
    c.directionA = normalizedOrZero(r[static_cast<size_t>(desc.m_endPoint)] - r[static_cast<size_t>(desc.m_startPoint)]);
    c.directionB = normalizedOrZero(r[static_cast<size_t>(desc.m_startPoint2)] - r[static_cast<size_t>(desc.m_endPoint2)]);
  } else {
    c.anchorA = c.handlePosition;
    c.anchorB = {};
    // working now includes the phantom ends, so front and back lie beyond the control points. For
    // a two-point path the middle is index 2 of 5, the inserted midpoint.
    const bm::Vec2 middle = flat(working[(working.size() - 1) / 2]);
    const bool handleAtEnd = handle == static_cast<int32_t>(c.densePath.size()) - 1;
    const bm::Vec2 reference = flat(handleAtEnd ? working.back() : working.front());
    c.directionA = normalizedOrZero(middle - reference);
    c.directionB = {};
  }

  // Two of the four floats per point stay 0 and fill the 16-byte stride.
  float block[kScrubCurvePointCount * 4] = {};
  for (size_t i = 0; i < r.size() && i < kScrubCurvePointCount; ++i) {
    block[i * 4] = r[i].x;
    block[i * 4 + 1] = r[i].y;
  }
  c.pointBlockOffset = shared().points.append(block, sizeof(block));

  const bm::Vec2 engineSize = engineVideoSize();
  // Taper and widths are fractions of the longer side: 0.01 at 1920 x 1080 becomes 19.2 pixels.
  // The closing 0 in the array fills the block to 48 bytes.
  const float s = std::max(engineSize.x, engineSize.y);
  const float parameters[12] = {desc.m_taper * s,
                                desc.m_startWidth * s,
                                desc.m_maxWidth * s,
                                desc.m_fade,
                                static_cast<float>(desc.m_startPoint),
                                static_cast<float>(desc.m_endPoint),
                                static_cast<float>(desc.m_startPoint2),
                                static_cast<float>(desc.m_endPoint2),
                                engineSize.x,
                                engineSize.y,
                                desc.m_sharpness,
                                0.0f};
  c.parameterBlockOffset = shared().parameters.append(parameters, sizeof(parameters));
  // Set last, once both offsets are known; a later failed build leaves it set.
  c.drawable = true;
}

void ScrubCurve::uploadSharedBuffers() {
  SharedBuffers& buffers = shared();
  if (!buffers.initialised) return;
  buffers.points.flush();
  buffers.parameters.flush();
}

void ScrubCurve::draw(const ScrubCurve* curve, bm::gfx::Pipeline_t* pipeline) {
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  if (curve == nullptr || !curve->drawable || device == nullptr) return;
  const bm::Vec2 video = engineVideoSize();
  device->bindPipeline(pipeline);
  // The curves are drawn at half the video resolution.
  bm::gfx::Viewport viewport;
  // A 1920 x 1080 video gives a 960 x 540 viewport. The scissor below truncates the half pixel of
  // an odd size.
  viewport.width = video.x / 2.0f;
  viewport.height = video.y / 2.0f;
  device->setViewport(viewport);
  device->setScissor({0, 0, static_cast<int32_t>(video.x / 2.0f), static_cast<int32_t>(video.y / 2.0f)});

  const bm::gfx::Geometry& quad = bm::gfx::findGeometry(bm::hashId("unit_quad_textured"));
  device->bindBuffer(quad.vertexBuffer, 0, bm::gfx::kBufferVertex | bm::gfx::kBufferStageVertex, 0, 0);
  const uint32_t constantPixel = bm::gfx::kBufferConstant | bm::gfx::kBufferStagePixel;
  // The offsets are those of this curve's last build; the quad itself carries no curve data.
  device->bindBuffer(shared().points.gpuBuffer, kPointSlot, constantPixel, curve->pointBlockOffset,
                     kScrubCurvePointBlockBytes);
  device->bindBuffer(shared().parameters.gpuBuffer, kParameterSlot, constantPixel, curve->parameterBlockOffset,
                     kScrubCurveParameterBlockBytes);
  device->drawIndexed(quad.indexCount, quad.indexBuffer, bm::gfx::kIndex16, quad.firstIndex);
}

}  // namespace fv
