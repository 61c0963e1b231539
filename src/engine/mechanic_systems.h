#pragma once
// The arithmetic of the mechanic systems (scrubbing_system.cpp,
// wiping_system.cpp, panning_system.cpp, depth_of_field_system.cpp).
#include <cstdint>

#include "gfx/context.h"

namespace fv {

class DepthMechanic;
class PanningMechanic;
class TimelineManager;
class WipingMechanic;
class World;

// The frame a scrubbed clip shows at progress: start + (end - start + 1) x
// progress, truncated, with start below 0 read as 0 and end below 0 as the
// frame count; never past the end frame.
int32_t scrubbedFrame(int32_t startFrame, int32_t endFrame, int32_t frameCount, float progress);

// The wipe mask's scale about the centre on a layer: 1 - its Wipe Mask Zoom
// timeline, or 1 without one.
float wipeMaskScale(const TimelineManager* timelines, int32_t layer);

// Takes the wipe's mask and coverage textures out of the slots of every clip
// the wipe drew through and gives those clips their own draw back. Run as the
// wipe goes: its textures go with it, and a clip that stays (one on a layer
// the next node does not replace) must not bind them afterwards.
void releaseWipeBindings(World& world, const WipingMechanic& wipe);

// The alpha of pan-limit indicator 0..3 (yaw minimum, yaw maximum, pitch
// maximum, pitch minimum): full 8 degrees away from the limit, times the
// mechanic's indicator fade. Other indicators keep current.
float panLimitIndicatorAlpha(const PanningMechanic& mechanic, int32_t indicator, float current);

// The texture the depth-of-field view samples: the generated depth of a
// generated source, the source texture otherwise; null while there is none.
bm::gfx::Texture_t* depthTextureOf(const DepthMechanic& mechanic);

// Whether the mechanic's depth source is still on its way: not ready, not
// failed, and either about to be looked for or found and loading. A source
// that was never found (a "none" map, no clip to take the alpha of, no clips
// or no device to paint generated depth) can never become ready.
bool depthSourcePending(DepthMechanic& mechanic);

}  // namespace fv
