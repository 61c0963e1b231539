// Playback through the player on the generated frame-index clip, read back
// from the output texture under Xvfb: seeks, steps, the loop range, the rate
// and the pacing of the end frame. The media engine runs on a clock the test
// advances, so nothing depends on real time.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "media/video_internal_player.h"
#include "video_test_support.h"

namespace bm::testing {
namespace {

class VideoPlaybackTest : public VideoGlTest {
 protected:
  void SetUp() override {
    VideoGlTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    SKIP_WITHOUT_TEST_CLIPS();
  }

  WMFVideoPlayer_v2* openIndexClip(const PlayerSettings& settings = {}) {
    WMFVideoPlayer_v2* player = openPlayer(testClip("frame_index.mp4"), &m_clock, settings);
    EXPECT_TRUE(waitForFirstComposite(*player));
    return player;
  }

  // Commands are applied in order, so once a later rate shows, every command
  // queued before it has been applied.
  bool waitForCommandsApplied(WMFVideoPlayer_v2& player, float sentinelRate) {
    player.setPlaybackRate(sentinelRate);
    return waitUntil([&] { return player.getPlaybackRate() == sentinelRate; },
                     [&] { player.update(); });
  }

  void advanceFrames(double frames) { m_clock.advance(frames * kIndexFrameSeconds); }
};

TEST_F(VideoPlaybackTest, SeekToFrameShowsThatFrameForwardAndBackward) {
  WMFVideoPlayer_v2* player = openIndexClip();
  EXPECT_EQ(player->getShownFrame(), 0);
  EXPECT_EQ(outputFrameIndex(*player), 0);
  for (int frame : {5, 13, 29, 3, 12, 1, 26}) {
    player->seekToFrame(frame);
    ASSERT_TRUE(waitForShownFrame(*player, frame)) << "frame " << frame;
    EXPECT_EQ(outputFrameIndex(*player), frame) << "frame " << frame;
    EXPECT_FALSE(player->isPlaying());
  }
}

TEST_F(VideoPlaybackTest, SeekNormalisedLandsBetweenStartAndEndFrame) {
  PlayerSettings settings;
  settings.startFrame = 10;
  settings.endFrame = 20;
  WMFVideoPlayer_v2* player = openIndexClip(settings);
  EXPECT_EQ(player->getShownFrame(), 10);
  // Positions scale the duration by the frames' fractions of the last frame:
  // 0.5 gives 1 s x 15/29, between frames 15 and 16, so frame 16 is the first
  // frame at or after it.
  player->seekNormalised(0.5f);
  ASSERT_TRUE(waitForShownFrame(*player, 16));
  EXPECT_EQ(outputFrameIndex(*player), 16);

}

TEST_F(VideoPlaybackTest, StepFrameShowsTheNextFrameThenPlays) {
  WMFVideoPlayer_v2* player = openIndexClip();
  player->stepFrame();
  ASSERT_TRUE(waitForShownFrame(*player, 1));
  EXPECT_EQ(outputFrameIndex(*player), 1);
  ASSERT_TRUE(waitUntil([&] { return player->isPlaying(); }));

  // Playing from frame 1: five and a half frame periods later frame 6 is due.
  advanceFrames(5.5);
  ASSERT_TRUE(waitForShownFrame(*player, 6));
  EXPECT_EQ(outputFrameIndex(*player), 6);

  player->setPaused(true);
  ASSERT_TRUE(waitUntil([&] { return !player->isPlaying(); }));
  player->stepFrame();
  ASSERT_TRUE(waitForShownFrame(*player, 7));
  EXPECT_EQ(outputFrameIndex(*player), 7);
}

TEST_F(VideoPlaybackTest, StartFrameIsTheFirstFrameShown) {
  PlayerSettings settings;
  settings.startFrame = 17;
  WMFVideoPlayer_v2* player = openIndexClip(settings);
  EXPECT_EQ(player->getShownFrame(), 17);
  EXPECT_EQ(outputFrameIndex(*player), 17);
  EXPECT_EQ(player->getCurrentFrame(), 17);
  EXPECT_EQ(player->getStartFrame(), 17);
  EXPECT_EQ(player->getEndFrame(), kIndexClipFrames - 1);
}

TEST_F(VideoPlaybackTest, LoopRangeJumpsBackToLoopStart) {
  PlayerSettings settings;
  settings.startFrame = 10;
  settings.loopStart = 10;
  settings.loopEnd = 15;
  WMFVideoPlayer_v2* player = openIndexClip(settings);
  player->setPaused(false);
  ASSERT_TRUE(waitUntil([&] { return player->isPlaying(); }, [&] { player->update(); }));

  std::vector<int> shown = {player->getShownFrame()};
  for (int step = 0; step < 14; ++step) {
    const int32_t before = player->lastDecodedFrame.load();
    advanceFrames(1.0);
    ASSERT_TRUE(waitUntil([&] { return player->lastDecodedFrame.load() != before; }));
    // Let the main thread composite what the worker handed over.
    ASSERT_TRUE(waitUntil([&] { return !player->hasNewFrame(); }, [&] { player->update(); }));
    shown.push_back(player->getShownFrame());
    EXPECT_EQ(outputFrameIndex(*player), shown.back());
  }
  bool wentBack = false;
  for (size_t index = 0; index < shown.size(); ++index) {
    EXPECT_GE(shown[index], 10) << "step " << index;
    EXPECT_LE(shown[index], 15) << "step " << index;
    wentBack = wentBack || (index > 0 && shown[index] < shown[index - 1]);
  }
  EXPECT_TRUE(wentBack) << "the loop range never jumped back";
}

TEST_F(VideoPlaybackTest, PlaybackRateSpeedsTheClipAndRefusedRatesFallBackToOne) {
  WMFVideoPlayer_v2* player = openIndexClip();
  player->setPlaybackRate(2.0f);
  ASSERT_TRUE(waitUntil([&] { return player->getPlaybackRate() == 2.0f; }));
  player->setPaused(false);
  ASSERT_TRUE(waitUntil([&] { return player->isPlaying(); }, [&] { player->update(); }));
  // At twice the rate, 5.5 frame periods of clock time are 11 frames.
  advanceFrames(5.5);
  ASSERT_TRUE(waitForShownFrame(*player, 11));
  EXPECT_EQ(outputFrameIndex(*player), 11);

  player->setPlaybackRate(100.0f);  // above what the engine accepts
  ASSERT_TRUE(waitUntil([&] { return player->getPlaybackRate() == 1.0f; }));
  EXPECT_TRUE(player->isPlaying());
}

// Checks the condition again as soon as the thread is scheduled, without
// sleeping, so the reader sees a change right after the worker publishes it;
// the bound only ends a broken run.
bool spinUntil(const std::function<bool()>& condition) {
  const auto giveUp = std::chrono::steady_clock::now() + kWaitLimit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > giveUp) {
      return false;
    }
    std::this_thread::yield();
  }
  return true;
}

TEST_F(VideoPlaybackTest, ARateChangeShowsOnlyOnceThePlayingClipPlaysAgain) {
  WMFVideoPlayer_v2* player = openIndexClip();
  player->setPaused(false);
  ASSERT_TRUE(waitUntil([&] { return player->isPlaying(); }, [&] { player->update(); }));
  // Consecutive rates differ, so every change makes the worker pause and play.
  const float rates[] = {1.5f, 2.0f, 1.25f, 3.0f};
  for (int change = 0; change < 60; ++change) {
    const float rate = rates[change % 4];
    player->setPlaybackRate(rate);
    ASSERT_TRUE(spinUntil([&] { return player->getPlaybackRate() == rate; })) << "change " << change;
    ASSERT_TRUE(player->isPlaying()) << "the new rate showed while the clip was paused, change " << change;
  }
}

TEST_F(VideoPlaybackTest, PlayAfterASeekToTheShownFrameKeepsDeliveringFrames) {
  WMFVideoPlayer_v2* player = openIndexClip();
  player->seekToFrame(0);  // the time already shown
  player->setPaused(false);
  ASSERT_TRUE(waitUntil([&] { return player->isPlaying(); }, [&] { player->update(); }));
  advanceFrames(2.5);
  ASSERT_TRUE(waitForShownFrame(*player, 2));
  EXPECT_EQ(outputFrameIndex(*player), 2);
}

TEST_F(VideoPlaybackTest, LastRateAndSeekOfOneDrainWin) {
  WMFVideoPlayer_v2* player = openIndexClip();
  player->seekToFrame(8);
  player->setPlaybackRate(3.0f);
  player->seekToFrame(21);
  player->setPlaybackRate(2.0f);
  ASSERT_TRUE(waitForShownFrame(*player, 21));
  ASSERT_TRUE(waitUntil([&] { return player->getPlaybackRate() == 2.0f; }));
  EXPECT_EQ(outputFrameIndex(*player), 21);
}

TEST_F(VideoPlaybackTest, EndFrameIsReachedOnlyAfterOneFramePeriodOnScreenTheFirstTime) {
  PlayerSettings settings;
  settings.startFrame = 26;
  WMFVideoPlayer_v2* player = openIndexClip(settings);
  const int32_t endFrame = player->getEndFrame();
  ASSERT_EQ(endFrame, kIndexClipFrames - 1);
  player->setPaused(false);
  ASSERT_TRUE(waitUntil([&] { return player->isPlaying(); }, [&] { player->update(); }));
  advanceFrames(10.0);  // past the end

  ASSERT_TRUE(waitForShownFrame(*player, endFrame));
  EXPECT_EQ(outputFrameIndex(*player), endFrame);
  ASSERT_TRUE(waitUntil([&] { return player->isEnded(); }));

  // The update that composited the end frame counted the first 1/60 s step;
  // the same float sums tell which later update passes one frame period.
  const float period = 1.0f / 30.0f;
  float accumulated = 1.0f / 60.0f;
  int updatesToGo = 0;
  while (!(accumulated > period)) {
    accumulated += 1.0f / 60.0f;
    ++updatesToGo;
  }
  ASSERT_GT(updatesToGo, 0);
  for (int update = 0; update < updatesToGo; ++update) {
    EXPECT_NE(player->getCurrentFrame(), endFrame) << "update " << update;
    player->update();
  }
  EXPECT_EQ(player->getCurrentFrame(), endFrame);

  // The current frame follows the composites one behind; once paced, a later
  // arrival at the end counts in the update that shows it.
  player->seekToFrame(20);
  ASSERT_TRUE(waitForShownFrame(*player, 20));
  EXPECT_FALSE(player->isEnded());
  player->seekToFrame(22);
  ASSERT_TRUE(waitForShownFrame(*player, 22));
  EXPECT_EQ(player->getCurrentFrame(), 20);
  player->seekToFrame(endFrame);
  ASSERT_TRUE(waitForShownFrame(*player, endFrame));
  EXPECT_EQ(player->getCurrentFrame(), endFrame);
}

TEST_F(VideoPlaybackTest, PlayAtTheEndRestartsOnlyWhenLooping) {
  PlayerSettings settings;
  settings.startFrame = 28;
  WMFVideoPlayer_v2* player = openIndexClip(settings);
  player->setPaused(false);
  ASSERT_TRUE(waitUntil([&] { return player->isPlaying(); }, [&] { player->update(); }));
  advanceFrames(5.0);
  ASSERT_TRUE(waitUntil([&] { return player->isEnded(); }, [&] { player->update(); }));
  ASSERT_TRUE(waitUntil([&] { return player->getCurrentFrame() == player->getEndFrame(); },
                        [&] { player->update(); }));

  player->setPaused(false);
  ASSERT_TRUE(waitForCommandsApplied(*player, 1.5f));
  EXPECT_FALSE(player->isPlaying()) << "loop mode 0 must not restart a finished clip";

  player->setLoopMode(kVideoLoopRepeat);
  player->setPaused(false);
  ASSERT_TRUE(waitForCommandsApplied(*player, 1.25f));
  EXPECT_TRUE(player->isPlaying());
  EXPECT_FALSE(player->isEnded()) << "playing again restarted the clip";
  // Looping filled the missing loop range with the start and end frames.
  EXPECT_EQ(player->loopStart.load(), 28);
  EXPECT_EQ(player->loopEnd.load(), kIndexClipFrames - 1);
}

// A seek to the frame shown hands that frame over again without reaching
// the texture: the texture still shows it, and the next frame sought
// replaces it.
TEST_F(VideoPlaybackTest, TheOutputKeepsAFrameHandedOverAgainAndTakesTheNextOne) {
  PlayerSettings settings;
  settings.loopMode = kVideoLoopSeekDriven;
  WMFVideoPlayer_v2* player = openIndexClip(settings);
  for (int frame : {7, 7, 0, 0, 12, 7}) {
    player->seekToFrame(frame);
    ASSERT_TRUE(waitUntil([&] { return player->hasNewFrame(); })) << "frame " << frame << " was never handed over";
    player->update();
    ASSERT_EQ(player->getShownFrame(), frame);
    EXPECT_EQ(outputFrameIndex(*player), frame);
  }
}

TEST_F(VideoPlaybackTest, SeekDrivenModeIgnoresPauseAndPlay) {
  PlayerSettings settings;
  settings.loopMode = kVideoLoopSeekDriven;
  WMFVideoPlayer_v2* player = openIndexClip(settings);
  player->setPaused(false);
  ASSERT_TRUE(waitForCommandsApplied(*player, 1.5f));
  EXPECT_FALSE(player->isPlaying());
  player->seekToFrame(9);
  ASSERT_TRUE(waitForShownFrame(*player, 9));
  EXPECT_EQ(outputFrameIndex(*player), 9);
}

}  // namespace
}  // namespace bm::testing
