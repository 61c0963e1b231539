#pragma once

// Values shared by the media engine, its decoder and their users.

#include <cstdint>

namespace bm {

// Events the media engine reports to its MediaEngineNotify. The numbers are
// the event codes the video decoding worker dispatches on.
enum class MediaEngineEvent : uint32_t {
  error = 5,                 // the source cannot be played; see MediaEngine::error
  play = 8,                  // playback started (the engine left the paused state)
  pause = 9,                 // playback paused (by pause, a frame step or the end)
  loadedMetadata = 10,       // size, duration and frame rate are known
  ended = 19,                // playback reached the end without looping
  frameStepCompleted = 1007, // a frameStep has finished, moved or not
  firstFrameReady = 1009,    // the first frame can be ticked and transferred
};

enum class MediaEngineError : uint32_t {
  none = 0,
  aborted = 1,             // the open was stopped by shutdown
  decode = 3,              // the file opened but no frame could be decoded
  sourceNotSupported = 4,  // missing, unreadable, or no decodable video stream
};

// Presentation times given by MediaEngine::onVideoStreamTick count 100 ns.
inline constexpr int64_t kMediaTimeUnitsPerSecond = 10'000'000;

struct MediaTimeRange {
  double start = 0.0;  // seconds
  double end = 0.0;    // seconds
};

}  // namespace bm
