/*
 * Converts between frame numbers, media times and normalised positions. The functions share no
 * state. Those that take a frame count use lastVideoFrame as their upper bound, so an empty clip
 * is handled as if it had frame 0.
 */
#include "media/video_frame_math.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace bm {

float usableFrameRate(float reportedRate) {
  return std::isfinite(reportedRate) && reportedRate > 0.0f ? reportedRate : kDefaultVideoFrameRate;
}

int32_t videoFrameCount(float frameRate, float duration) {
  const float frames = frameRate * duration;
  // NaN and infinity must stop here, since converting them to an integer is undefined. Truncation
  // drops a partial last frame: 23.5 x 3 = 70.5 gives 70.
  if (!std::isfinite(frames) || frames <= 0.0f) {
    return 0;
  }
  return static_cast<int32_t>(frames);
}

int32_t lastVideoFrame(int32_t frameCount) { return std::max(frameCount - 1, 0); }

VideoFrameRange clampVideoFrameRange(int32_t startFrame, int32_t endFrame, int32_t frameCount) {
  const int32_t last = lastVideoFrame(frameCount);
  VideoFrameRange range;
  range.startFrame = startFrame < 0 ? 0 : std::min(startFrame, last);
  range.endFrame = endFrame < 0 ? last : std::min(endFrame, last);
  return range;
}

double normalisedVideoTime(float position, float duration, const VideoFrameRange& range,
                           int32_t frameCount) {
  const int32_t last = lastVideoFrame(frameCount);
  // Guards the divisions below.
  if (last == 0) {
    return 0.0;
  }
  // With 101 frames, range 25 to 75 and duration 10, position 0.5 gives 10 x (0.5 x 0.5 + 0.25) =
  // 5 seconds.
  const double start = static_cast<double>(range.startFrame) / last;
  const double end = static_cast<double>(range.endFrame) / last;
  return static_cast<double>(duration) * (position * (end - start) + start);
}

int32_t initialVideoFrame(float startPosition, float duration, float frameRate,
                          const VideoFrameRange& range, int32_t frameCount) {
  if (startPosition < 0.0f) {
    return std::max(range.startFrame, 0);
  }
  const double frame =
      normalisedVideoTime(startPosition, duration, range, frameCount) * frameRate;
  // Clamping does not order the two frames, so a range may run backwards.
  const int32_t low = std::min(range.startFrame, range.endFrame);
  const int32_t high = std::max(range.startFrame, range.endFrame);
  if (!std::isfinite(frame) || frame <= low) {
    return low;
  }
  if (frame >= high) {
    return high;
  }
  return static_cast<int32_t>(frame);
}

int32_t videoFrameAtTime(double seconds, float frameRate, int32_t frameOffset, int32_t frameCount) {
  const double frame = std::round(seconds * frameRate) - frameOffset;
  if (!std::isfinite(frame) || frame <= 0.0) {
    return 0;
  }
  if (frameCount > 0) {
    // Bounded as a double before the cast: with 240 frames at 24 per second, time 10 gives 240,
    // kept to 239.
    return static_cast<int32_t>(std::min<double>(frame, lastVideoFrame(frameCount)));
  }
  return static_cast<int32_t>(std::min<double>(frame, INT32_MAX));
}

float videoProgress(float currentTime, int32_t startFrame, int32_t endFrame, float frameRate) {
  const float startTime = static_cast<float>(startFrame) / frameRate;
  const float length = static_cast<float>(endFrame - startFrame) / frameRate;
  // Written negated so that a NaN length also takes this branch.
  if (!(length > 0.0f)) {
    return currentTime < startTime ? 0.0f : 1.0f;
  }
  return (currentTime - startTime) / length;
}

}  // namespace bm
