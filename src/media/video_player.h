#pragma once
// The video player: one per open clip. The player object lives on the main
// thread, which configures it, opens it, drives it once per frame with update
// and samples its output texture; a decoding worker of its own (video_worker.h)
// runs the media engine and hands decoded frames over. Opening is
// asynchronous: open returns at once and the player becomes ready later.
//
// Frames are counted from 0. After close (or destroyVideoPlayer) the player
// belongs to its worker, which deletes it: callers must not touch it again.
#include <bit>
#include <cstdint>

namespace bm::gfx {
struct Texture_t;
}

namespace bm {

// Bits of the flags argument of VideoPlayer::open.
enum VideoOpenFlags : uint32_t {
  // With kVideoOpenStacked: alpha is also written to the alpha texture.
  kVideoOpenSeparateAlpha = 0x10,
  kVideoOpenFloorAlpha = 0x20,        // kept, not acted on
  kVideoOpenPreloadFirstFrame = 0x80, // kept, not acted on
  kVideoOpenAlphaSibling = 0x200,     // an "_alpha.mp4" sibling exists; kept, not acted on
  kVideoOpenStacked = 0x800,          // colour in the upper half, alpha in the lower half
  kVideoOpenPathAsGiven = 0x1000,     // otherwise the path is resolved against the data folder
};

// Loop modes of VideoPlayer::setLoopMode; any other value plays once.
enum VideoLoopMode : int32_t {
  kVideoLoopOnce = 0,
  kVideoLoopRepeat = 1,      // the media engine loops the clip
  kVideoLoopSeekDriven = 3,  // pause/play ignored, every seek applied, frames polled always
};

enum VideoCommandKind : uint32_t {
  kVideoCommandStepFrame = 1,         // value ignored: step one frame, then play
  kVideoCommandSetPaused = 2,         // uint32: 1 pause, 0 play
  kVideoCommandSeekToFrame = 3,       // int32 frame
  kVideoCommandSeekNormalised = 4,    // float 0..1 between start and end frame
  kVideoCommandSetLoopMode = 5,       // int32 loop mode
  kVideoCommandSetPlaybackRate = 6,   // float rate
};

// One entry of the ring from the main thread to the player's worker: a kind
// and a 32-bit value whose type the kind decides.
struct VideoCommand {
  uint32_t kind = 0;   // VideoCommandKind
  uint32_t value = 0;  // the value's bits

  static VideoCommand withUint(uint32_t kind, uint32_t value) { return {kind, value}; }
  static VideoCommand withInt(uint32_t kind, int32_t value) {
    return {kind, std::bit_cast<uint32_t>(value)};
  }
  static VideoCommand withFloat(uint32_t kind, float value) {
    return {kind, std::bit_cast<uint32_t>(value)};
  }
  uint32_t asUint() const { return value; }
  int32_t asInt() const { return std::bit_cast<int32_t>(value); }
  float asFloat() const { return std::bit_cast<float>(value); }
};

class VideoPlayer {
 public:
  virtual ~VideoPlayer() = default;

  // Starts the decoding worker; opening finishes in the background, so this
  // answers true at once. Set the start/end frames, start position, loop mode
  // and loop range before: the worker reads them when it starts.
  virtual bool open(const char* path, uint32_t flags) = 0;
  // Main thread, once per frame: makes the decode resources once the clip is
  // ready, uploads and composites a new frame, paces the end frame.
  virtual void update() = 0;
  // Stops the worker and releases the GPU objects; the worker deletes the
  // player afterwards.
  virtual void close() = 0;
  virtual bool stepFrame() = 0;
  virtual void stop() = 0;
  // Called by the engine instead of stepFrame in the seek-driven loop mode.
  virtual void stepSeekDriven() {}
  virtual bool isPaused() = 0;
  virtual bool isReady() = 0;
  virtual bool isPlaying() = 0;
  virtual bool isEnded() { return false; }
  virtual bool hasNewFrame() { return false; }
  virtual bool hasError() { return false; }
  virtual bool isStarted() = 0;
  virtual float getWidth() = 0;
  virtual float getHeight() = 0;
  virtual float getProgress() = 0;
  virtual float getCurrentTime() = 0;
  virtual float getPlaybackRate() = 0;
  virtual float getDuration() = 0;
  virtual int32_t getStartFrame() = 0;
  virtual int32_t getEndFrame() = 0;
  virtual int32_t getCurrentFrame() = 0;
  virtual int32_t getFrameCount() = 0;
  virtual int32_t getLoopMode() = 0;
  virtual gfx::Texture_t* getOutputTexture() { return nullptr; }
  virtual gfx::Texture_t* getAlphaTexture() { return nullptr; }
  // Called by the engine with the frame range of a clip packed into a larger file.
  virtual void setPackedRange(int32_t /*firstFrame*/, int32_t /*lastFrame*/) {}
  virtual void setPaused(bool paused) = 0;
  virtual void seekNormalised(float position) = 0;
  virtual void setLoopMode(int32_t loopMode) = 0;
  virtual void setPlaybackRate(float rate) = 0;
  virtual void seekToFrame(int32_t frame) = 0;
  // Normalised position between start and end frame where playback begins;
  // negative means none.
  virtual void setStartPosition(float position) = 0;
  virtual void setStartFrame(int32_t frame) = 0;  // -1: none (frame 0)
  virtual void setEndFrame(int32_t frame) = 0;    // -1: none (the last frame)
  virtual void setLoopRange(int32_t firstFrame, int32_t lastFrame) = 0;
};

// Makes a player and adds it to the list of live players.
VideoPlayer* createVideoPlayer();
// Closes a live player and removes it from the list; unknown players (and
// null) are ignored. Call it exactly once per player.
void destroyVideoPlayer(VideoPlayer* player);

}  // namespace bm
