#pragma once
// The frame arithmetic of the video player and its worker: frame counts,
// clamped frame ranges, start positions, normalised seeks and the frame
// number of a media time. Pure functions, so every edge (one-frame clips,
// positions past the end, times past the duration) is checked without a clip.
#include <cstdint>

namespace bm {

// Frames per second assumed when the media engine reports none.
inline constexpr float kDefaultVideoFrameRate = 24.0f;

// The engine's rate, or the default when it reports 0 or nonsense.
float usableFrameRate(float reportedRate);

// int(frame rate x duration), truncated; never negative.
int32_t videoFrameCount(float frameRate, float duration);

// The last frame a clip of frameCount frames has: frameCount - 1, but never
// below 0, so an empty or one-frame clip still has frame 0.
int32_t lastVideoFrame(int32_t frameCount);

struct VideoFrameRange {
  int32_t startFrame = 0;
  int32_t endFrame = 0;
};

// Start: 0 when negative, else at most the last frame. End: the last frame
// when negative, else at most the last frame.
VideoFrameRange clampVideoFrameRange(int32_t startFrame, int32_t endFrame, int32_t frameCount);

// The media time of a normalised position between the clamped start and end
// frames: duration x (position x (e - s) + s), with s and e the two frames as
// fractions of the last frame (both 0 for a clip of one frame).
double normalisedVideoTime(float position, float duration, const VideoFrameRange& range,
                           int32_t frameCount);

// Where the worker seeks before the first frame is shown. With a start
// position (>= 0) the frame of its normalised time, kept within the range: a
// position given as a frame number lands on the end frame, not past the clip.
// Without one, the start frame.
int32_t initialVideoFrame(float startPosition, float duration, float frameRate,
                          const VideoFrameRange& range, int32_t frameCount);

// round(seconds x frame rate) - offset, kept within 0 .. last frame: after
// the end the engine's time equals the duration, one frame past the last.
// A clip of unknown length (frameCount 0) is only kept above 0.
int32_t videoFrameAtTime(double seconds, float frameRate, int32_t frameOffset, int32_t frameCount);

// (current time - start frame / rate) / ((end - start) / rate). A range of a
// single frame has no length: it reads 0 before that frame's time, 1 from it.
float videoProgress(float currentTime, int32_t startFrame, int32_t endFrame, float frameRate);

}  // namespace bm
