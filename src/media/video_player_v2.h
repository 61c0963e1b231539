#pragma once
// The video player of this platform: the media engine on FFmpeg decodes on
// the player's worker thread (video_worker.h), frames cross to the main
// thread through the internal player's triple buffer of CPU frames, and the
// main thread uploads and composites them (video_composite.h).
//
// Fields the worker reads (frames, loop settings, start position, flags,
// path, clock) are written by the main thread before open or through
// commands; those both threads write are atomic.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "media/video_command_ring.h"
#include "media/video_composite.h"
#include "media/video_player.h"

namespace bm {

class MediaClock;
class WMFInternalPlayer_v2;

class WMFVideoPlayer_v2 final : public VideoPlayer {
 public:
  WMFVideoPlayer_v2();
  ~WMFVideoPlayer_v2() override;
  WMFVideoPlayer_v2(const WMFVideoPlayer_v2&) = delete;
  WMFVideoPlayer_v2& operator=(const WMFVideoPlayer_v2&) = delete;

  bool open(const char* path, uint32_t flags) override;
  void update() override;
  void close() override;
  bool stepFrame() override;
  void stop() override;
  bool isPaused() override;
  bool isReady() override;
  bool isPlaying() override;
  bool isEnded() override;
  bool hasNewFrame() override;
  bool hasError() override;
  bool isStarted() override;
  float getWidth() override;
  float getHeight() override;
  float getProgress() override;
  float getCurrentTime() override;
  float getPlaybackRate() override;
  float getDuration() override;
  int32_t getStartFrame() override;
  int32_t getEndFrame() override;
  int32_t getCurrentFrame() override;
  int32_t getFrameCount() override;
  int32_t getLoopMode() override;
  gfx::Texture_t* getOutputTexture() override;
  gfx::Texture_t* getAlphaTexture() override;
  void setPaused(bool paused) override;
  void seekNormalised(float position) override;
  void setLoopMode(int32_t loopMode) override;
  void setPlaybackRate(float rate) override;
  void seekToFrame(int32_t frame) override;
  void setStartPosition(float position) override;
  void setStartFrame(int32_t frame) override;
  void setEndFrame(int32_t frame) override;
  void setLoopRange(int32_t firstFrame, int32_t lastFrame) override;

  // Before open: the clock the media engine runs on (borrowed; it must
  // outlive the worker). Null, the default, is the steady clock.
  void setMediaClock(const MediaClock* clock) { mediaClock = clock; }
  // The frame number of the frame last composited (-1 before the first).
  int32_t getShownFrame();
  // The colour playback, or null before the worker made it and after close.
  WMFInternalPlayer_v2* colourPlayback() { return internalPlayers[0].load(); }

  // ---- shared with the worker

  // Slot 0 the colour video (set by the worker), slot 1 a separate alpha
  // video, never opened by this player.
  std::array<std::atomic<WMFInternalPlayer_v2*>, 2> internalPlayers {};
  std::atomic<int32_t> startFrame {-1};
  std::atomic<int32_t> endFrame {-1};
  std::atomic<int32_t> loopStart {-1};
  std::atomic<int32_t> loopEnd {-1};
  std::atomic<int32_t> lastDecodedFrame {-1};
  std::atomic<float> startPosition {-1.0f};
  std::atomic<int32_t> loopMode {0};
  uint32_t flags = 0;
  std::string path;
  const MediaClock* mediaClock = nullptr;
  VideoCommandRing commands;
  // Set by close, last: from then on the worker owns and deletes the player.
  std::atomic<bool> released {false};

 private:
  void pushCommand(const VideoCommand& command);
  bool allPresentReady();
  void createDecodeResourcesWhenReady();
  void showNewFrame(WMFInternalPlayer_v2& colour);

  VideoDecodeResources m_resources;
  VideoFrameSize m_size;
  uint32_t m_rowBytes = 0;
  float m_pacingAccumulator = 0.0f;
  bool m_opened = false;
  bool m_decodeResourcesMade = false;
  // The presentation time of the frame the textures hold (uploaded, and
  // composited where the clip is); none while they hold no frame.
  std::optional<int64_t> m_heldFrameTime;
};

// The players made by createVideoPlayer and not yet closed.
int32_t liveVideoPlayerCount();
// WMFVideoPlayer_v2 objects not yet deleted (by close or by their worker).
int32_t videoPlayerObjectCount();
// At process exit: closes every live player, then waits for every worker
// (each deletes its player before it ends).
void shutdownVideoPlayers();

}  // namespace bm
