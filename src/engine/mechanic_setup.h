#pragma once
// Helpers of the panning and wiping set-up on the story world
// (mechanic_setup.cpp).
#include <array>
#include <cstdint>

#include "engine/owned.h"
#include "framework/math_types.h"
#include "story/mechanic_descs.h"

namespace fv {

class PanningMechanic;
class World;
class WipingMechanic;

inline constexpr int32_t kPanLimitIndicatorCount = 4;

// Where pan-limit indicator j stands on a picture of videoSize: 0 the left
// edge, 1 the right, 2 the top, 3 the bottom, each at the edge's middle.
bm::Vec3 panLimitPosition(int32_t indicator, bm::Vec2 videoSize);

// The active pan-limit indicators of the world from `first` on, by their id
// (0 to 3); -1 where an id has none. The first one of each id counts.
std::array<int64_t, kPanLimitIndicatorCount> findPanLimitIndicators(const World& world, uint64_t first);

// A panning mechanic held across a node change takes the new node's view
// ranges, limits, foreground settings and flags; its layer, angles, field of
// view, speed, radius and sensitivity stay.
void adoptHeldPanning(PanningMechanic& held, const PanningMechanicDesc& desc);

// The world's handle of a wiping mechanic: its GPU objects go before it.
Owned<WipingMechanic> makeOwnedWiping(WipingMechanic* mechanic);

}  // namespace fv
