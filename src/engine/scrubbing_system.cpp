// The scrubbing system: steps every scrubbing mechanic of the active range
// and turns its progress into a clip frame (a scrubbed clip) or into the
// progress of its layer's ClipPos timeline (a stand-alone scrubber).
#include "engine/mechanic_systems.h"

#include <algorithm>
#include <cmath>

#include "engine/frame_weave.h"
#include "framework/clip_resource.h"
#include "mechanics/scrubbing_mechanic.h"
#include "mechanics/timeline_manager.h"
#include "mechanics/timeline_properties.h"
#include "media/video_player.h"

namespace fv {

int32_t scrubbedFrame(int32_t startFrame, int32_t endFrame, int32_t frameCount, float progress) {
  const int32_t first = std::max(startFrame, 0);
  const int32_t last = std::max(first, endFrame < 0 ? frameCount : endFrame);
  // A progress that is not a number stays on the first frame.
  const float offset = std::isnan(progress) ? 0.0f : static_cast<float>(last - first + 1) * progress;
  // Progress 1 would name the frame after the last one; the clamp happens
  // before the conversion so that no float leaves the int range.
  const float frame = std::clamp(std::trunc(offset) + static_cast<float>(first), static_cast<float>(first),
                                 static_cast<float>(last));
  return static_cast<int32_t>(frame);
}

void FrameWeave::updateScrubbing(float dt) {
  World& world = m_storyWorld;
  TimelineManager* timelines = bm::instanceOf<TimelineManager>();
  for (uint64_t index = m_firstActiveEntity; index < world.highWater(); ++index) {
    const uint64_t mask = world.masks[index];
    if ((mask & kCmpScrubbing) == 0 || !world.scrubbings[index]) continue;
    ScrubbingMechanic& mechanic = *world.scrubbings[index];
    const int32_t layer = static_cast<int32_t>(world.layers[index]);
    if ((mask & kCmpClip) != 0) {
      mechanic.update(layer, dt);
      mechanic.sendAudioParameters();
      const Clip_t* clip = world.clips[index] ? world.clips[index].payload() : nullptr;
      if (clip == nullptr || clip->player == nullptr || clip->desc == nullptr) continue;
      clip->player->seekToFrame(scrubbedFrame(clip->desc->startFrame, clip->desc->endFrame,
                                              clip->player->getFrameCount(), mechanic.progress));
    } else if ((mask & kCmpGuiOverlay) == 0) {
      mechanic.update(layer, dt);
      mechanic.sendAudioParameters();
      if (timelines != nullptr) timelines->setProgress(kTimelineClipPos, layer, mechanic.progress);
    }
  }
}

}  // namespace fv
