#pragma once
// A video player for mechanic tests: it keeps what it is told (paused, the
// frames sought) and answers with textures and readiness the test sets.
#include <cstdint>
#include <vector>

#include "framework/clip_resource.h"
#include "framework/resource.h"
#include "media/video_player.h"

namespace fv::test {

class FakeVideoPlayer final : public bm::VideoPlayer {
 public:
  bool open(const char*, uint32_t) override { return true; }
  void update() override {}
  void close() override {}
  bool stepFrame() override { return true; }
  void stop() override {}
  bool isPaused() override { return paused; }
  bool isReady() override { return ready; }
  bool isPlaying() override { return !paused; }
  bool isStarted() override { return true; }
  float getWidth() override { return 64.0f; }
  float getHeight() override { return 64.0f; }
  float getProgress() override { return 0.0f; }
  float getCurrentTime() override { return 0.0f; }
  float getPlaybackRate() override { return 1.0f; }
  float getDuration() override { return 1.0f; }
  int32_t getStartFrame() override { return 0; }
  int32_t getEndFrame() override { return 0; }
  int32_t getCurrentFrame() override { return soughtFrames.empty() ? 0 : soughtFrames.back(); }
  int32_t getFrameCount() override { return 125; }
  int32_t getLoopMode() override { return 0; }
  bm::gfx::Texture_t* getOutputTexture() override { return outputTexture; }
  bm::gfx::Texture_t* getAlphaTexture() override { return alphaTexture; }
  void setPaused(bool value) override { paused = value; }
  void seekNormalised(float) override {}
  void setLoopMode(int32_t) override {}
  void setPlaybackRate(float) override {}
  void seekToFrame(int32_t frame) override { soughtFrames.push_back(frame); }
  void setStartPosition(float) override {}
  void setStartFrame(int32_t) override {}
  void setEndFrame(int32_t) override {}
  void setLoopRange(int32_t, int32_t) override {}

  bool paused = false;
  bool ready = true;
  bm::gfx::Texture_t* outputTexture = nullptr;
  bm::gfx::Texture_t* alphaTexture = nullptr;
  std::vector<int32_t> soughtFrames;
};

// A resource made by hand: nothing to build or advance.
template <class T>
struct HandMadeResource final : bm::TypedResource<T> {
  bool create() override { return true; }
  void poll() override {}
};

// A clip resource made by hand around a fake player; the test keeps it alive
// longer than every reference to it.
struct FakeClipResource {
  FakeClipResource() {
    resource.payload = &clip;
    clip.player = &player;
    resource.setFlags(bm::kResourceReady);
  }
  // A counted reference, as a lookup would give.
  bm::ResourceRef<Clip_t*> reference() {
    ++resource.refCount;
    return bm::ResourceRef<Clip_t*>(&resource);
  }

  FakeVideoPlayer player;
  Clip_t clip;
  HandMadeResource<Clip_t*> resource;
};

}  // namespace fv::test
