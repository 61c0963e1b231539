/*
 * Looks the engine up afresh on each call and falls back to fixed values when there is none, so
 * results can change once an engine appears or goes.
 */
#include "mechanics/engine_access.h"

#include "engine/frame_weave.h"

namespace fv {

namespace {
const bm::Mat4 kIdentity;
}

bm::Vec2 engineVideoSize() {
  if (const FrameWeave* engine = bm::instanceOf<FrameWeave>()) return engine->getVideoSize();
  return {1280.0f, 720.0f};
}

const bm::Mat4& engineWindowToVideo() {
  if (const FrameWeave* engine = bm::instanceOf<FrameWeave>()) return engine->windowToVideoMatrix();
  return kIdentity;
}

bm::Vec2 windowToVideo(float x, float y) {
  const float* m = engineWindowToVideo().m;
  return {m[0] * x + m[1] * y + m[3], m[4] * x + m[5] * y + m[7]};
}

}  // namespace fv
