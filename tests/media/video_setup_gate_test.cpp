// The set-up gate: at most two media-engine set-ups at once, the place given
// back on every way out, and a wait that ends on a stop.
#include "media/video_setup_gate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "media/video_internal_player.h"
#include "video_test_support.h"

namespace bm::testing {
namespace {

TEST(VideoSetUpGate, ThirdPassWaitsUntilOneOfTwoIsGivenBack) {
  auto never = [] { return false; };
  VideoSetUpPass first = enterVideoSetUpGate(never);
  VideoSetUpPass second = enterVideoSetUpGate(never);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(videoSetUpsRunning(), 2);

  std::atomic<bool> thirdEntered {false};
  std::thread third([&] {
    VideoSetUpPass pass = enterVideoSetUpGate(never);
    thirdEntered.store(static_cast<bool>(pass));
  });
  ASSERT_TRUE(waitUntil([] { return videoSetUpsWaiting() == 1; }));
  EXPECT_FALSE(thirdEntered.load());
  first.release();
  third.join();
  EXPECT_TRUE(thirdEntered.load());
  second.release();
  EXPECT_EQ(videoSetUpsRunning(), 0);
}

TEST(VideoSetUpGate, StopEndsTheWaitWithoutAPlace) {
  auto never = [] { return false; };
  VideoSetUpPass first = enterVideoSetUpGate(never);
  VideoSetUpPass second = enterVideoSetUpGate(never);
  std::atomic<bool> stop {false};
  std::atomic<bool> gotPlace {true};
  std::thread third([&] {
    VideoSetUpPass pass = enterVideoSetUpGate([&] { return stop.load(); });
    gotPlace.store(static_cast<bool>(pass));
  });
  ASSERT_TRUE(waitUntil([] { return videoSetUpsWaiting() == 1; }));
  stop.store(true);
  third.join();
  EXPECT_FALSE(gotPlace.load());
  EXPECT_EQ(videoSetUpsRunning(), 2);
}

TEST(VideoSetUpGate, PassGoesBackWhenItLeavesScope) {
  {
    VideoSetUpPass pass = enterVideoSetUpGate([] { return false; });
    EXPECT_EQ(videoSetUpsRunning(), 1);
  }
  EXPECT_EQ(videoSetUpsRunning(), 0);
}

// A named pipe holds a clip's open (and so its set-up) until the test lets
// it go: opening the write end and closing it again gives the reader an
// empty file, which fails to open.
class HeldClip {
 public:
  explicit HeldClip(const std::string& name)
      : m_path((std::filesystem::current_path() / (name + std::to_string(getpid()))).string()) {
    ::unlink(m_path.c_str());
    m_made = ::mkfifo(m_path.c_str(), 0600) == 0;
  }
  ~HeldClip() {
    if (!m_let) tryToLet();
    ::unlink(m_path.c_str());
  }
  bool made() const { return m_made; }
  const std::string& path() const { return m_path; }
  // Lets the held open go. The player's open may not have reached the FIFO
  // yet on a busy machine (a writer cannot open before a reader is there), so
  // this keeps trying until it has.
  void let() {
    const auto giveUp = std::chrono::steady_clock::now() + kWaitLimit;
    while (!tryToLet() && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  bool tryToLet() {
    const int writer = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer < 0) return false;
    ::close(writer);
    m_let = true;
    return true;
  }

  std::string m_path;
  bool m_made = false;
  bool m_let = false;
};

class VideoSetUpGatePlayerTest : public VideoPlayerTest {};

TEST_F(VideoSetUpGatePlayerTest, ThirdPlayerSetsUpOnlyAfterOneOfTwoHasFinished) {
  SKIP_WITHOUT_TEST_CLIPS();
  HeldClip firstClip("held_first.mp4");
  HeldClip secondClip("held_second.mp4");
  ASSERT_TRUE(firstClip.made() && secondClip.made());

  WMFVideoPlayer_v2* first = openPlayer(firstClip.path(), &m_clock);
  WMFVideoPlayer_v2* second = openPlayer(secondClip.path(), &m_clock);
  ASSERT_TRUE(waitUntil([] { return videoSetUpsRunning() == 2; }));
  WMFVideoPlayer_v2* third = openPlayer(testClip("frame_index.mp4"), &m_clock);
  ASSERT_TRUE(waitUntil([] { return videoSetUpsWaiting() == 1; }));
  EXPECT_FALSE(third->isReady());
  EXPECT_EQ(videoSetUpsRunning(), 2);

  // The first clip fails; its place goes to the third player.
  firstClip.let();
  ASSERT_TRUE(waitUntil([&] { return first->hasError(); }));
  ASSERT_TRUE(waitUntil([&] { return third->isReady(); }));
  EXPECT_FALSE(first->isReady());
  EXPECT_FALSE(second->isReady());

  secondClip.let();
  ASSERT_TRUE(waitUntil([&] { return second->hasError(); }));
  EXPECT_TRUE(waitUntil([] { return videoSetUpsRunning() == 0; }));
  destroyVideoPlayer(first);
  destroyVideoPlayer(second);
  destroyVideoPlayer(third);
  EXPECT_TRUE(waitUntil([] { return runningVideoWorkerCount() == 0; }));
}

TEST_F(VideoSetUpGatePlayerTest, PlayerClosedAtTheGateEndsItsWorker) {
  SKIP_WITHOUT_TEST_CLIPS();
  HeldClip firstClip("gate_first.mp4");
  HeldClip secondClip("gate_second.mp4");
  ASSERT_TRUE(firstClip.made() && secondClip.made());
  WMFVideoPlayer_v2* first = openPlayer(firstClip.path(), &m_clock);
  WMFVideoPlayer_v2* second = openPlayer(secondClip.path(), &m_clock);
  ASSERT_TRUE(waitUntil([] { return videoSetUpsRunning() == 2; }));
  WMFVideoPlayer_v2* waiting = openPlayer(testClip("frame_index.mp4"), &m_clock);
  ASSERT_TRUE(waitUntil([] { return videoSetUpsWaiting() == 1; }));

  destroyVideoPlayer(waiting);
  ASSERT_TRUE(waitUntil([] { return runningVideoWorkerCount() == 2; }));
  EXPECT_EQ(videoSetUpsWaiting(), 0);
  EXPECT_EQ(videoSetUpsRunning(), 2);

  // Closed during their set-up: they end once their opens let go.
  destroyVideoPlayer(first);
  destroyVideoPlayer(second);
  firstClip.let();
  secondClip.let();
  EXPECT_TRUE(waitUntil([] { return runningVideoWorkerCount() == 0; }));
  EXPECT_EQ(videoSetUpsRunning(), 0);
  EXPECT_EQ(videoPlayerObjectCount(), 0);
}

}  // namespace
}  // namespace bm::testing
