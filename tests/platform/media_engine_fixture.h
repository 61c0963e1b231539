#pragma once
// The fixture of the media engine's tests: the test clips (made once by
// tools/make_test_clips.sh), a clock moved by hand, a notify that records
// events, and reading the frame index the clips carry in their pixels.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/require.h"
#include "platform/media_clock.h"
#include "platform/media_engine.h"
#include "support/test_clips.h"

namespace bm::test {

namespace fs = std::filesystem;

constexpr double kFrameSeconds = 1.0 / 30.0;  // every test clip runs at 30 frames per second
constexpr int kIndexClipFrames = 30;
// Only a guard against a hang: opening a clip of a few KB takes milliseconds.
constexpr auto kEventWaitLimit = std::chrono::seconds(20);

class ManualClock final : public MediaClock {
 public:
  double seconds() const override { return now_.load(); }
  void advance(double seconds) { now_.store(now_.load() + seconds); }
  // Records the reading waited for and returns at once.
  void waitUntil(double reading, std::chrono::microseconds) const override { lastWaitReading_.store(reading); }
  double lastWaitReading() const { return lastWaitReading_.load(); }

 private:
  std::atomic<double> now_{100.0};
  mutable std::atomic<double> lastWaitReading_{0.0};
};

class RecordingNotify final : public MediaEngineNotify {
 public:
  void onMediaEngineEvent(MediaEngineEvent event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
    changed_.notify_all();
  }

  // Waits until one of the two events has arrived; false if neither did.
  bool waitForEither(MediaEngineEvent first, MediaEngineEvent second) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kEventWaitLimit,
                             [&] { return countLocked(first) > 0 || countLocked(second) > 0; });
  }

  int count(MediaEngineEvent event) {
    std::lock_guard<std::mutex> lock(mutex_);
    return countLocked(event);
  }

  std::vector<MediaEngineEvent> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }

 private:
  int countLocked(MediaEngineEvent event) const {
    int total = 0;
    for (MediaEngineEvent recorded : events_) {
      total += recorded == event ? 1 : 0;
    }
    return total;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<MediaEngineEvent> events_;
};

// The frame index the clip tool paints into 8 bars, most significant first.
inline int readFrameIndex(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height, size_t rowPitch) {
  const size_t row = height / 2;
  int index = 0;
  for (uint32_t bar = 0; bar < 8; ++bar) {
    const size_t x = (2 * bar + 1) * width / 16;
    const uint8_t red = rgba[row * rowPitch + x * 4];
    index = (index << 1) | (red >= 128 ? 1 : 0);
  }
  return index;
}

// "colour_alpha.mp4" -> "colour_alpha": test names allow letters, digits and '_'.
inline std::string clipTestName(const std::string& fileName) { return fileName.substr(0, fileName.find('.')); }

class MediaEngineTest : public ::testing::Test {
 protected:
  // CTest runs every test in a process of its own: the clips are made once per
  // version of the clip tool into the working folder and shared.
  static void SetUpTestSuite() {
    clipFolder_ = test::makeClipsOnce("make_test_clips.sh", "media_clips_", "corrupt.mp4");
    clipsMade_ = !clipFolder_.empty();
  }

  void SetUp() override {
    if (std::getenv("FW_SOURCE_DIR") == nullptr) {
      SKIP_UNLESS_REQUIRED() << "FW_SOURCE_DIR is not set (run through CTest)";
    }
    if (!clipsMade_) {
      SKIP_UNLESS_REQUIRED() << "the test clips could not be made (is ffmpeg installed?)";
    }
  }

  std::string clipPath(const std::string& name) const { return (clipFolder_ / name).string(); }

  // Opens a clip and waits for the open to finish one way or the other.
  std::unique_ptr<MediaEngine> openClip(const std::string& name) {
    auto engine = std::make_unique<MediaEngine>(notify_, &clock_);
    EXPECT_TRUE(engine->setSource(clipPath(name)));
    EXPECT_TRUE(notify_.waitForEither(MediaEngineEvent::firstFrameReady, MediaEngineEvent::error));
    return engine;
  }

  // Transfers the shown frame and reads its index from the pixels.
  int shownFrameIndex(MediaEngine& engine) {
    uint32_t width = 0;
    uint32_t height = 0;
    EXPECT_TRUE(engine.nativeVideoSize(width, height));
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    if (!engine.transferVideoFrame(rgba.data(), width * 4)) {
      ADD_FAILURE() << "transfer failed";
      return -1;
    }
    return readFrameIndex(rgba, width, height, width * 4);
  }

  // Ticks once and reads the frame the tick reported; -1 when it reported none.
  int tickedFrameIndex(MediaEngine& engine) {
    int64_t presentationTime = -1;
    if (!engine.onVideoStreamTick(presentationTime)) {
      return -1;
    }
    int fromTime = static_cast<int>(std::lround(static_cast<double>(presentationTime) / kMediaTimeUnitsPerSecond /
                                                kFrameSeconds));
    int fromPixels = shownFrameIndex(engine);
    EXPECT_EQ(fromTime, fromPixels) << "presentation time and pixels disagree";
    return fromPixels;
  }

  static inline fs::path clipFolder_;
  static inline bool clipsMade_ = false;
  ManualClock clock_;
  RecordingNotify notify_;
};

}  // namespace bm::test
