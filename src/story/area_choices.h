#pragma once
// Area choices: picture regions given as polygons. Each becomes one span of
// story entities: the owner with the choice record, one entity per corner
// of the polygon's convex hull, and optionally a pulsing region hint.
#include <vector>

#include "framework/math_types.h"
#include "gfx/context.h"

struct AreaChoiceDesc;

namespace fv {

class World;

// Gift wrapping. Starts at a point that is certainly on the hull (the last
// point up-and-right of every earlier start, when that is a hull corner) and
// walks at most once round the points; collinear and repeated points never
// replace the current candidate.
std::vector<bm::Vec2> wrapConvexHull(const std::vector<bm::Vec2>& points);

// Mean of the points; (0, 0) for none.
bm::Vec2 centroidOf(const std::vector<bm::Vec2>& points);

// Builds the span right after the highest allocated entity.
void buildAreaChoice(World& world, const AreaChoiceDesc& desc, bm::Vec2 videoSize, bm::gfx::Context* device);

}  // namespace fv
