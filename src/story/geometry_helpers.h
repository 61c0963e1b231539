#pragma once
// Small geometry and path helpers shared by the node builders, the choice
// code and the systems.
#include <string>
#include <vector>

#include "framework/math_types.h"

namespace fv {

// True when no edge has the point strictly on its outer side. The points run
// counter-clockwise with y up (clockwise on a screen whose y grows down); a
// point on an edge is inside; an empty polygon contains every point.
bool pointInConvexPolygon(bm::Vec2 point, const std::vector<bm::Vec2>& polygon);

// Z-Y-X angles in radians: x about X (roll), y about Y (pitch, +-pi/2 at the
// poles), z about Z (yaw).
bm::Vec3 quatToEuler(const bm::Quat& rotation);

// The file name after the last "/" without what follows its last "."; the
// whole path when it has no "/" or no ".".
std::string fileStem(const std::string& path);

}  // namespace fv
