// The player's life without a render device: readiness and errors, the
// clamped frames and start positions, and closing in every phase, after
// which the worker ends and the player is deleted.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "framework/app_desc.h"
#include "gfx/graphics_context.h"
#include "media/video_internal_player.h"
#include "media/video_setup_gate.h"
#include "video_test_support.h"

namespace bm::testing {
namespace {

// Players a test leaves open are closed by the base class's TearDown, so only tests about closing,
// or about what must happen before it, destroy them themselves.
class VideoPlayerLifecycleTest : public VideoPlayerTest {
 protected:
  void SetUp() override { SKIP_WITHOUT_TEST_CLIPS(); }

  // An error ends the wait too, so a clip that fails is reported at once instead of after the full
  // time limit. The result is true only for a ready player.
  bool waitReady(WMFVideoPlayer_v2& player) {
    return waitUntil([&] { return player.isReady() || player.hasError(); }) && player.isReady();
  }

  // Closing returns before the worker has finished, and the player object outlives the call until
  // then, so both counts are polled rather than read once.
  bool waitWorkersEnded() {
    return waitUntil([] { return runningVideoWorkerCount() == 0 && videoPlayerObjectCount() == 0; });
  }
};

TEST_F(VideoPlayerLifecycleTest, PlayerBeforeItsWorkerHasDefaultsAndIsNotReady) {
  auto* player = static_cast<WMFVideoPlayer_v2*>(createVideoPlayer());
  EXPECT_EQ(liveVideoPlayerCount(), 1);
  EXPECT_FALSE(player->isReady());
  EXPECT_FALSE(player->hasError());
  EXPECT_FALSE(player->isStarted());
  EXPECT_EQ(player->getPlaybackRate(), 1.0f);
  EXPECT_EQ(player->getCurrentFrame(), 0);
  EXPECT_EQ(player->getFrameCount(), 0);
  EXPECT_EQ(player->getProgress(), 0.0f);
  // An update without an opened clip must be harmless and leave the output texture null.
  player->update();
  EXPECT_EQ(player->getOutputTexture(), nullptr);
  // Never opened: closing deletes it at once, there is no worker to.
  destroyVideoPlayer(player);
  EXPECT_EQ(liveVideoPlayerCount(), 0);
  EXPECT_EQ(videoPlayerObjectCount(), 0);
}

TEST_F(VideoPlayerLifecycleTest, UnknownPlayerIsIgnoredByDestroy) {
  // Lives on the stack and was not made by createVideoPlayer, so it is not among the live players.
  // Destroy must leave it alone, since deleting it would be undefined behaviour.
  WMFVideoPlayer_v2 stranger;
  destroyVideoPlayer(&stranger);
  destroyVideoPlayer(nullptr);
  EXPECT_EQ(liveVideoPlayerCount(), 0);
}

TEST_F(VideoPlayerLifecycleTest, ClipThatCannotBePlayedReportsAnErrorAndIsNeverReady) {
  for (const std::string& path : {testClip("corrupt.mp4"), testClip("no_such_clip.mp4")}) {
    WMFVideoPlayer_v2* player = openPlayer(path, &m_clock);
    ASSERT_TRUE(waitUntil([&] { return player->hasError(); })) << path;
    EXPECT_FALSE(player->isReady()) << path;
    EXPECT_FALSE(player->isStarted()) << path;
    player->update();
    EXPECT_EQ(player->getOutputTexture(), nullptr) << path;
    // Polled, so the test does not depend on whether the error shows before or after the place is
    // given back.
    EXPECT_TRUE(waitUntil([] { return videoSetUpsRunning() == 0; }))
        << "a failed set-up gives its place back";
    destroyVideoPlayer(player);
  }
  EXPECT_TRUE(waitWorkersEnded());
}

TEST_F(VideoPlayerLifecycleTest, ReadyClipReportsItsSizeRateAndFrames) {
  WMFVideoPlayer_v2* player = openPlayer(testClip("frame_index.mp4"), &m_clock);
  ASSERT_TRUE(waitReady(*player));
  EXPECT_TRUE(player->isStarted());
  EXPECT_FALSE(player->isPlaying());
  EXPECT_TRUE(player->isPaused());
  EXPECT_EQ(player->getFrameCount(), kIndexClipFrames);
  EXPECT_EQ(player->getStartFrame(), 0);
  EXPECT_EQ(player->getEndFrame(), kIndexClipFrames - 1);
  EXPECT_EQ(player->getCurrentFrame(), 0);
  EXPECT_FLOAT_EQ(player->getDuration(), 1.0f);
  EXPECT_EQ(player->getPlaybackRate(), 1.0f);
  EXPECT_EQ(player->lastDecodedFrame.load(), 0);
  // waitReady never calls update, so the first frame is decoded but still waiting to be taken.
  EXPECT_TRUE(player->hasNewFrame());
}

// -1 leaves a start frame, end frame or position unset. Otherwise the position is a fraction of
// the clip's duration.
struct StartCase {
  const char* name;
  int32_t startFrame;
  int32_t endFrame;
  float startPosition;
  int32_t expectedStart;
  int32_t expectedEnd;
  int32_t expectedFirstFrame;
};

class VideoStartTest : public VideoPlayerLifecycleTest,
                       public ::testing::WithParamInterface<StartCase> {};

// Start frames and positions past the clip land on it, never past it.
TEST_P(VideoStartTest, FirstFrameIsClampedToTheClip) {
  const StartCase& start = GetParam();
  PlayerSettings settings;
  settings.startFrame = start.startFrame;
  settings.endFrame = start.endFrame;
  settings.startPosition = start.startPosition;
  WMFVideoPlayer_v2* player = openPlayer(testClip("frame_index.mp4"), &m_clock, settings);
  ASSERT_TRUE(waitReady(*player));
  EXPECT_EQ(player->getStartFrame(), start.expectedStart);
  EXPECT_EQ(player->getEndFrame(), start.expectedEnd);
  EXPECT_EQ(player->getCurrentFrame(), start.expectedFirstFrame);
  // The decoded frame is checked beside the reported one, so a player that clamps its numbers but
  // decodes another frame fails.
  EXPECT_EQ(player->lastDecodedFrame.load(), start.expectedFirstFrame);
}

// The clip has 30 frames in one second, so position 0.5 is frame 15. Positions 120 and 7 lie far
// past the clip and land on the end frame, 20, even when the start frame is 10. The names become
// part of the test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Starts, VideoStartTest,
    ::testing::Values(StartCase {"none", -1, -1, -1.0f, 0, 29, 0},
                      StartCase {"start_frame", 12, -1, -1.0f, 12, 29, 12},
                      StartCase {"start_past_the_end", 500, -1, -1.0f, 29, 29, 29},
                      StartCase {"end_past_the_end", 3, 400, -1.0f, 3, 29, 3},
                      StartCase {"half_way_position", 0, -1, 0.5f, 0, 29, 15},
                      StartCase {"position_as_a_frame_number", 0, 20, 120.0f, 0, 20, 20},
                      StartCase {"position_past_a_start_frame", 10, 20, 7.0f, 10, 20, 20}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// The only frame is also the last one, number 0, so a position worked out as a fraction of the
// last frame would divide by zero.
TEST_F(VideoPlayerLifecycleTest, OneFrameClipOpensWithoutDividingByZero) {
  PlayerSettings settings;
  settings.startPosition = 0.5f;
  WMFVideoPlayer_v2* player = openPlayer(testClip("one_frame.mp4"), &m_clock, settings);
  ASSERT_TRUE(waitReady(*player));
  EXPECT_EQ(player->getFrameCount(), 1);
  EXPECT_EQ(player->getEndFrame(), 0);
  EXPECT_EQ(player->getCurrentFrame(), 0);
  EXPECT_TRUE(std::isfinite(player->getProgress()));
  player->seekNormalised(0.5f);
  player->stepFrame();
  // Commands are applied in order, so once this rate shows, the seek and the step before it have
  // been applied too. Without it the check of the decoded frame could pass before they ran.
  player->setPlaybackRate(1.5f);
  ASSERT_TRUE(waitUntil([&] { return player->getPlaybackRate() == 1.5f; }));
  EXPECT_EQ(player->lastDecodedFrame.load(), 0);
  EXPECT_FALSE(player->hasError());
}

// The file says one second, but only 15 frames are there: seeking to a
// start frame past them must not wait for a frame that never comes.
TEST_F(VideoPlayerLifecycleTest, StartFramePastATruncatedClipsFramesStillGetsReady) {
  PlayerSettings settings;
  settings.startFrame = 28;
  WMFVideoPlayer_v2* player = openPlayer(testClip("truncated.mp4"), &m_clock, settings);
  // Either outcome is accepted, ready or failed; what must not happen is that neither comes.
  ASSERT_TRUE(waitUntil([&] { return player->isReady() || player->hasError(); }));
  if (player->isReady()) {
    EXPECT_TRUE(player->isStarted());
    // A ready player may stand on an earlier frame than the one asked for, as frame 28 is not in
    // the file.
    EXPECT_LE(player->getCurrentFrame(), 28);
  }
  EXPECT_TRUE(waitUntil([] { return videoSetUpsRunning() == 0; }));
}

TEST_F(VideoPlayerLifecycleTest, ClosingRightAfterOpenEndsTheWorker) {
  // Nothing is waited for between open and close, so the rounds can catch the worker at different
  // points of its set-up.
  for (int round = 0; round < 20; ++round) {
    WMFVideoPlayer_v2* player = openPlayer(testClip("frame_index.mp4"), &m_clock);
    destroyVideoPlayer(player);
  }
  EXPECT_TRUE(waitWorkersEnded());
  // Read once without polling: the workers have ended by now, so a place still taken would never
  // be given back.
  EXPECT_EQ(videoSetUpsRunning(), 0);
}

TEST_F(VideoPlayerLifecycleTest, ClosingAReadyPlayingOrFailedPlayerEndsTheWorker) {
  WMFVideoPlayer_v2* ready = openPlayer(testClip("frame_index.mp4"), &m_clock);
  WMFVideoPlayer_v2* playing = openPlayer(testClip("frame_index.mp4"), &m_clock);
  WMFVideoPlayer_v2* failed = openPlayer(testClip("corrupt.mp4"), &m_clock);
  ASSERT_TRUE(waitReady(*ready));
  ASSERT_TRUE(waitReady(*playing));
  ASSERT_TRUE(waitUntil([&] { return failed->hasError(); }));
  playing->setPaused(false);
  ASSERT_TRUE(waitUntil([&] { return playing->isPlaying(); }));
  // The failed player's worker counts as well: an error does not end it, only closing does.
  EXPECT_EQ(runningVideoWorkerCount(), 3);

  destroyVideoPlayer(ready);
  // This also closes the player, so it gets no destroy call and the pointer must not be used
  // afterwards.
  playing->stop();  // pauses, then closes
  destroyVideoPlayer(failed);
  // Closed players leave the live count at once, while their workers may still be ending.
  EXPECT_EQ(liveVideoPlayerCount(), 0);
  EXPECT_TRUE(waitWorkersEnded());
}

TEST_F(VideoPlayerLifecycleTest, ShutdownClosesLivePlayersAndJoinsTheirWorkers) {
  // These two are not waited for, so the shutdown may meet them during set-up, while the third is
  // ready.
  openPlayer(testClip("frame_index.mp4"), &m_clock);
  openPlayer(testClip("corrupt.mp4"), &m_clock);
  WMFVideoPlayer_v2* third = openPlayer(testClip("colour.mp4"), &m_clock);
  ASSERT_TRUE(waitReady(*third));
  shutdownVideoPlayers();
  // The counts are read directly, without waitWorkersEnded, because the shutdown itself must not
  // return before the workers have ended.
  EXPECT_EQ(liveVideoPlayerCount(), 0);
  EXPECT_EQ(runningVideoWorkerCount(), 0);
  EXPECT_EQ(videoPlayerObjectCount(), 0);
}

// The null device makes no textures: the clip still runs on its clock, its
// frames are handed over and its end is reached, with no output texture.
TEST_F(VideoPlayerLifecycleTest, OnTheNullDeviceFramesAdvanceToTheEndWithoutAnOutputTexture) {
  AppDesc desc;
  desc.renderer = kRendererNone;
  gfx::createGraphicsContext(nullptr, desc);
  ASSERT_NE(gfx::getGraphicsContext(), nullptr);
  WMFVideoPlayer_v2* player = openPlayer(testClip("frame_index.mp4"), &m_clock);
  ASSERT_TRUE(waitReady(*player));
  EXPECT_TRUE(waitUntil([&] { return player->getShownFrame() == 0; }, [&] { player->update(); }));

  player->setPaused(false);
  ASSERT_TRUE(waitUntil([&] { return player->isPlaying(); }, [&] { player->update(); }));
  // Twice the clip's length, 2 x 30 frames of 1/30 s, is 2 s on the test's clock, well past the
  // end of the one-second clip.
  m_clock.advance(2.0 * kIndexClipFrames * kIndexFrameSeconds);
  const int32_t endFrame = player->getEndFrame();
  // The current frame moves only through update and can trail the frame shown, so the wait keeps
  // updating until it gets to the end.
  EXPECT_TRUE(waitUntil([&] { return player->getCurrentFrame() >= endFrame; }, [&] { player->update(); }));
  EXPECT_TRUE(player->isEnded());
  EXPECT_EQ(player->getShownFrame(), endFrame);
  EXPECT_EQ(player->getOutputTexture(), nullptr);
  // Closed here rather than in TearDown, so that the player is closed before its graphics context
  // is destroyed.
  destroyVideoPlayer(player);
  gfx::destroyGraphicsContext();
}

}  // namespace
}  // namespace bm::testing
