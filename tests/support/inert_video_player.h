#pragma once
// A video player that does nothing and answers neutrally: an empty, unready
// clip at rate 1. Test fakes derive from it and override only what their
// test watches or sets.
#include <cstdint>

#include "media/video_player.h"

namespace bm::testing {

class InertVideoPlayer : public bm::VideoPlayer {
 public:
  bool open(const char*, uint32_t) override { return true; }
  void update() override {}
  void close() override {}
  bool stepFrame() override { return true; }
  void stop() override {}
  bool isPaused() override { return false; }
  bool isReady() override { return false; }
  bool isPlaying() override { return false; }
  bool isStarted() override { return false; }
  float getWidth() override { return 0.0f; }
  float getHeight() override { return 0.0f; }
  float getProgress() override { return 0.0f; }
  float getCurrentTime() override { return 0.0f; }
  float getPlaybackRate() override { return 1.0f; }
  float getDuration() override { return 0.0f; }
  int32_t getStartFrame() override { return 0; }
  int32_t getEndFrame() override { return 0; }
  int32_t getCurrentFrame() override { return 0; }
  int32_t getFrameCount() override { return 0; }
  int32_t getLoopMode() override { return 0; }
  void setPaused(bool) override {}
  void seekNormalised(float) override {}
  void setLoopMode(int32_t) override {}
  void setPlaybackRate(float) override {}
  void seekToFrame(int32_t) override {}
  void setStartPosition(float) override {}
  void setStartFrame(int32_t) override {}
  void setEndFrame(int32_t) override {}
  void setLoopRange(int32_t, int32_t) override {}
};

}  // namespace bm::testing
