#pragma once
// One media-engine playback of one clip file, owned by its player's decoding
// worker. The media engine reports its events here (they only set flags);
// the worker fills the three CPU frames and the main thread uploads the
// newest one. Only the CPU hand-over exists on this platform: the worker
// transfers each frame into a CPU frame of packed RGBA8 rows (width x 4
// bytes, no padding) and the main thread updates the colour texture from it.
#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "platform/media_engine.h"

namespace bm {

class MediaClock;

class WMFInternalPlayer_v2 final : public MediaEngineNotify {
 public:
  static constexpr int32_t kFrameSlotCount = 3;

  WMFInternalPlayer_v2() = default;
  ~WMFInternalPlayer_v2() override;
  WMFInternalPlayer_v2(const WMFInternalPlayer_v2&) = delete;
  WMFInternalPlayer_v2& operator=(const WMFInternalPlayer_v2&) = delete;

  // Worker: makes the media engine (clock borrowed, may be null).
  void setUpMediaEngine(const std::string& filePath, const MediaClock* clock);
  // Worker, at cleanup: shuts the engine down and frees the frames.
  void tearDown();

  // Engine threads: records the event in the flags.
  void onMediaEngineEvent(MediaEngineEvent event) override;

  MediaEngine* engine() { return m_engine.get(); }

  // Worker: allocates the three CPU frames once (video size must be known).
  void allocateCpuFrames();
  // Worker: transfers the engine's shown frame into CPU frame slot.
  bool transferInto(int32_t slot);
  // Worker, playing: converts the engine's next frame into CPU frame slot
  // ahead of its time; its transferInto(slot) then only publishes it.
  bool prepareInto(int32_t slot);
  const uint8_t* cpuFrame(int32_t slot) const { return m_cpuFrames[slot].get(); }
  uint64_t cpuFrameSize() const { return m_cpuFrameSize; }

  // Flags; each written by one side and read by the other.
  std::atomic<bool> metadataLoaded {false};
  std::atomic<bool> ended {false};
  std::atomic<bool> started {false};  // first frame delivered
  std::atomic<bool> error {false};
  std::atomic<bool> playAfterStep {false};
  std::atomic<bool> cpuPath {true};
  std::atomic<bool> playing {false};
  std::atomic<bool> firstFrameReady {false};
  std::atomic<bool> ready {false};  // set-up finished
  std::atomic<bool> stopRequested {false};
  std::atomic<bool> finished {false};  // cleanup done
  std::atomic<bool> newFrame {false};  // a frame waits for the main thread
  std::atomic<bool> frameStepPending {false};

  // Triple buffer: the slot written last, the next slot to write, and the
  // slot the main thread is uploading (-1 when none).
  std::array<std::atomic<int32_t>, kFrameSlotCount> frameNumbers {};
  // The presentation time of each slot's frame, in the engine's 100 ns
  // units. Within one clip file it names the picture: a seek to the frame
  // shown, which the engine hands over again, carries the time already
  // uploaded. kUnknownPicture for a slot whose transfer failed.
  std::array<std::atomic<int64_t>, kFrameSlotCount> frameTimes {};
  static constexpr int64_t kUnknownPicture = std::numeric_limits<int64_t>::min();
  std::atomic<int32_t> readIndex {0};
  std::atomic<int32_t> writeIndex {1};
  std::atomic<int32_t> inUseIndex {-1};

  std::string path;
  uint32_t videoWidth = 0;
  uint32_t videoHeight = 0;
  std::atomic<float> frameRate {24.0f};
  std::atomic<int32_t> startFrame {-1};
  std::atomic<float> startPosition {-1.0f};
  int32_t frameOffset = 0;  // frame number of the first presented frame's time
  float requestedSeekTime = -1.0f;

  std::atomic<int32_t> decodedFrame {-1};
  std::atomic<int32_t> currentFrame {0};
  std::atomic<int32_t> shownFrame {-1};  // -1 until the first composite
  std::atomic<float> currentTime {0.0f};
  std::atomic<float> rate {1.0f};
  std::atomic<float> duration {0.0f};
  // Written once by the worker's set-up, before ready is set.
  std::atomic<int32_t> frameCount {0};

 private:
  struct FreeBytes {
    void operator()(uint8_t* bytes) const;
  };
  using CpuFrame = std::unique_ptr<uint8_t[], FreeBytes>;

  std::unique_ptr<MediaEngine> m_engine;
  // Aligned to a cache line, so the conversion may stream whole rows into them.
  std::array<CpuFrame, kFrameSlotCount> m_cpuFrames;
  uint64_t m_cpuFrameSize = 0;
};

}  // namespace bm
