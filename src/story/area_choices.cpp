/*
 * Turns an area choice, given as points in fractions of the video size, into a block of world
 * entities. The points are scaled to pixels, wrapped in a convex hull and averaged to a centre.
 * The block holds the owner first, then room for one corner per point, then the optional hint.
 * Corners and hint name the owner as their parent.
 */
#include "story/area_choices.h"

#include <cmath>

#include "engine/world.h"
#include "framework/hash_id.h"
#include "gfx/render_config.h"
#include "engine/draw_buffers.h"
#include "story/node_desc.h"

namespace fv {
namespace {

// A hull corner this close to the first one closes the walk.
constexpr float kClosingDistance = 0.0001f;
// Area flag: the choice shows a pulsing hint at its centre.
constexpr uint32_t kAreaRegionHint = 0x80;
// The hint's half size, as a fraction of the video width.
constexpr float kRegionHintScale = 0.08f;
// Half size of a hull corner's hit bounds, pixels.
constexpr float kCornerBounds = 5.0f;

// Corners in the order visited. When closed is false the walk never returned to its first point,
// and hull may hold points that are not corners.
struct Walk {
  std::vector<bm::Vec2> hull;
  bool closed = false;
};

// Positive when p lies to the right of the line from s to c, with y pointing up: s (0,0), c (1,0),
// p (0,-1) gives 1. Points on the line give 0.
float turn(bm::Vec2 s, bm::Vec2 c, bm::Vec2 p) { return (c.y - s.y) * (p.x - s.x) - (c.x - s.x) * (p.y - s.y); }

float distance(bm::Vec2 a, bm::Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// At most one corner per point: a walk that has not come back by then
// started off the hull.
Walk walkFrom(const std::vector<bm::Vec2>& points, size_t start) {
  // Gift wrapping: from each corner, c ends as a candidate with no point to its right, so the hull
  // runs counter-clockwise with y up. The unit square started at (1,1) yields (1,1), (0,1), (0,0),
  // (1,0).
  Walk walk;
  const size_t count = points.size();
  size_t s = start;
  walk.hull.push_back(points[s]);
  while (walk.hull.size() <= count) {
    size_t c = (s + 1) % count;
    for (size_t p = 0; p < count; ++p) {
      if (p != s && turn(points[s], points[c], points[p]) > 0.0f) c = p;
    }
    if (distance(points[c], walk.hull.front()) < kClosingDistance) {
      walk.closed = true;
      return walk;
    }
    walk.hull.push_back(points[c]);
    s = c;
  }
  // The loop ends unclosed with count + 1 entries; dropping one keeps the corners within the
  // entities reserved for them.
  walk.hull.pop_back();
  return walk;
}

}  // namespace

// The first start must beat the previous one on both axes, which can settle on an inner point.
// With (1,1), (4,0), (0,4), (0,0) it stays at (1,1), the walk does not close, and the second pass
// starts from (4,0).
std::vector<bm::Vec2> wrapConvexHull(const std::vector<bm::Vec2>& points) {
  if (points.empty()) return {};
  size_t start = 0;
  for (size_t i = 1; i < points.size(); ++i) {
    if (points[i].x > points[start].x && points[i].y > points[start].y) start = i;
  }
  Walk walk = walkFrom(points, start);
  if (walk.closed) return walk.hull;
  // The up-and-right start lay inside the hull; the rightmost (then
  // topmost) point is always a corner.
  size_t corner = 0;
  for (size_t i = 1; i < points.size(); ++i) {
    const bm::Vec2 p = points[i];
    const bm::Vec2 best = points[corner];
    if (p.x > best.x || (p.x == best.x && p.y > best.y)) corner = i;
  }
  return walkFrom(points, corner).hull;
}

// The mean of the points, not of the enclosed area, so crowded corners pull it towards them. The
// empty case returns early to avoid dividing by zero.
bm::Vec2 centroidOf(const std::vector<bm::Vec2>& points) {
  bm::Vec2 sum;
  if (points.empty()) return sum;
  for (const bm::Vec2& p : points) {
    sum.x += p.x;
    sum.y += p.y;
  }
  const float n = static_cast<float>(points.size());
  return {sum.x / n, sum.y / n};
}

void buildAreaChoice(World& world, const AreaChoiceDesc& desc, bm::Vec2 videoSize, bm::gfx::Context* device) {
  const bool hint = (desc.flags & kAreaRegionHint) != 0;
  // Sized by the points, before the hull is known. Four points with a hint reserve six entities;
  // if the hull has three corners, owner + 4 is left unfilled.
  const uint64_t count = desc.points.size() + 1 + (hint ? 1 : 0);
  const uint64_t owner = world.allocateEntityBlock(count);

  world.masks[owner] = kCmpChoiceOwner | kCmpSpanOwner | kCmpAreaRegion | kCmpHoverScaled | kCmpTransform;
  world.parents[owner] = 0;
  world.ids[owner] = desc.choiceIndex;
  auto choice = makeOwned<vesk::Choice>();
  choice->m_flags = desc.flags;
  world.choices[owner] = std::move(choice);
  world.positions[owner] = {};
  world.rotations[owner] = {};
  world.scales[owner] = {1.0f, 1.0f, 1.0f};

  std::vector<bm::Vec2> scaled;
  scaled.reserve(desc.points.size());
  for (const bm::Vec2& p : desc.points) scaled.push_back({p.x * videoSize.x, p.y * videoSize.y});
  const std::vector<bm::Vec2> hull = wrapConvexHull(scaled);
  const bm::Vec2 centre = centroidOf(hull);

  for (size_t i = 0; i < hull.size(); ++i) {
    const uint64_t corner = owner + 1 + i;
    world.states[corner] |= kEntityRegionHintPoint;
    world.masks[corner] = kCmpTransform;
    // A hull of one corner carries both the start and the end mark.
    if (i == 0) world.masks[corner] |= kCmpPolygonStart;
    if (i + 1 == hull.size()) world.masks[corner] |= kCmpPolygonEnd;
    world.parents[corner] = owner;
    world.positions[corner] = {hull[i].x, hull[i].y, 0.0f};
    world.scales[corner] = {1.0f, 1.0f, 1.0f};
    world.rotations[corner] = {};
    world.localBounds[corner] = CmpAABB {{-kCornerBounds, -kCornerBounds}, {kCornerBounds, kCornerBounds}};
  }
  // With no corners to carry the end mark, the owner takes it.
  if (hull.empty()) world.masks[owner] |= kCmpPolygonEnd;

  if (!hint) return;
  // Always the block's last entity, whatever number of corners the hull kept.
  const uint64_t region = owner + count - 1;
  world.masks[region] = kCmpGuiOverlay | kCmpTransform;
  if (world.nodeConstants.m_fadeIntoNextBlock) world.masks[region] |= kCmpOverlayHistory;
  world.parents[region] = owner;
  world.drawIds[region] = bm::hashId("region_hint");
  world.positions[region] = {centre.x, centre.y, 0.0f};
  // Both axes use the width, so the hint stays square: 1920 pixels give a half size of 153.6 each
  // way.
  world.scales[region] = {kRegionHintScale * videoSize.x, kRegionHintScale * videoSize.x, 1.0f};
  world.rotations[region] = {};
  world.drawBuffers[region] = createDrawConstantBuffer(device);
  world.renderables[region] = bm::gfx::findGeometry(bm::hashId("unit_quad_textured"));
}

}  // namespace fv
