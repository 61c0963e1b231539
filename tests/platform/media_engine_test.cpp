/*
 * Drives MediaEngine through its public calls on clips that carry each frame's number in their
 * pixels, and checks opening, seeking, stepping, playing, looping and transfers. Playback time
 * comes from the fixture's manual clock, so frames come due only as a test advances it, whereas
 * the open runs on a thread and openClip waits for its event. A tick hands a new frame over once,
 * and tickedFrameIndex gives -1 when there is none; shownFrameIndex reads the current frame and
 * leaves that report alone. Events pile up in notify_ from the open on, so tests that compare an
 * exact later sequence clear it first.
 */
#include "platform/media_engine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media_clock.h"
#include "platform/media_engine_fixture.h"
#include "platform/threads.h"

namespace bm {
namespace {

namespace fs = std::filesystem;
using test::clipTestName;
using test::kFrameSeconds;
using test::kIndexClipFrames;
using test::MediaEngineTest;
using test::ManualClock;
using test::readFrameIndex;
using test::RecordingNotify;

TEST_F(MediaEngineTest, Open_ReportsMetadataThenFirstFrameAndStartsPaused) {
  auto engine = openClip("frame_index.mp4");
  // The whole list is compared, so the order counts and an extra event, such as a pause for the
  // initial state, would fail the test.
  std::vector<MediaEngineEvent> expected = {MediaEngineEvent::loadedMetadata, MediaEngineEvent::firstFrameReady};
  EXPECT_EQ(notify_.events(), expected);
  EXPECT_EQ(engine->error(), MediaEngineError::none);
  EXPECT_TRUE(engine->hasMetadata());
  EXPECT_TRUE(engine->isReady());

  uint32_t width = 0;
  uint32_t height = 0;
  ASSERT_TRUE(engine->nativeVideoSize(width, height));
  EXPECT_EQ(width, 64u);
  EXPECT_EQ(height, 32u);
  EXPECT_NEAR(engine->duration(), 1.0, 1e-3);
  EXPECT_FLOAT_EQ(engine->frameRate(), 30.0f);
  MediaTimeRange buffered = engine->buffered();
  EXPECT_DOUBLE_EQ(buffered.start, 0.0);
  EXPECT_NEAR(buffered.end, 1.0, 1e-3);
  EXPECT_TRUE(engine->isPaused());
  EXPECT_FALSE(engine->isEnded());
  EXPECT_DOUBLE_EQ(engine->currentTime(), 0.0);
  EXPECT_DOUBLE_EQ(engine->playbackRate(), 1.0);

  EXPECT_EQ(tickedFrameIndex(*engine), 0) << "the first frame is reported once";
  EXPECT_EQ(tickedFrameIndex(*engine), -1);
}

TEST_F(MediaEngineTest, Open_BeforeReadyNothingIsShown) {
  // No source is set at all, so the queries answer with zeros and false instead of waiting for
  // one.
  MediaEngine engine(notify_, &clock_);
  uint32_t width = 0;
  uint32_t height = 0;
  EXPECT_FALSE(engine.nativeVideoSize(width, height));
  EXPECT_DOUBLE_EQ(engine.duration(), 0.0);
  EXPECT_FLOAT_EQ(engine.frameRate(), 0.0f);
  EXPECT_DOUBLE_EQ(engine.buffered().end, 0.0);
  int64_t presentationTime = 0;
  EXPECT_FALSE(engine.onVideoStreamTick(presentationTime));
  std::vector<uint8_t> rgba(16);
  EXPECT_FALSE(engine.transferVideoFrame(rgba.data(), 16));
}

// A file name in the clip folder and the error its open must end with.
struct FailingSource {
  const char* name;
  MediaEngineError error;
};

class MediaEngineFailingSourceTest : public MediaEngineTest,
                                     public ::testing::WithParamInterface<FailingSource> {};

TEST_P(MediaEngineFailingSourceTest, Open_ReportsErrorEventAndNeverHangs) {
  auto engine = openClip(GetParam().name);
  // The error is the only event: no metadata is announced for a source that then fails.
  EXPECT_EQ(notify_.events(), std::vector<MediaEngineEvent>{MediaEngineEvent::error});
  EXPECT_EQ(engine->error(), GetParam().error);
  EXPECT_FALSE(engine->isReady());

  // Every call still returns and reports that there is nothing to show.
  engine->play();
  // True here means that the request was taken, not that a frame is shown. After a shutdown the
  // same two calls return false.
  EXPECT_TRUE(engine->setCurrentTime(0.5));
  EXPECT_TRUE(engine->frameStep());
  int64_t presentationTime = 0;
  EXPECT_FALSE(engine->onVideoStreamTick(presentationTime));
  std::vector<uint8_t> rgba(64 * 64 * 4);
  EXPECT_FALSE(engine->transferVideoFrame(rgba.data(), 64 * 4));
  // Tearing down after a failed open is part of what must return.
  engine.reset();
}

INSTANTIATE_TEST_SUITE_P(Sources, MediaEngineFailingSourceTest,
                         ::testing::Values(FailingSource{"missing.mp4", MediaEngineError::sourceNotSupported},
                                           FailingSource{"corrupt.mp4", MediaEngineError::sourceNotSupported}),
                         [](const auto& info) { return clipTestName(info.param.name); });

TEST_F(MediaEngineTest, Open_TruncatedClipPlaysWhatIsThereAndEnds) {
  auto engine = openClip("truncated.mp4");
  ASSERT_TRUE(engine->isReady()) << "the cut clip keeps its header and first frames";
  // In the whole clip 0.9 s is frame 27. Where the cut clip lands depends on how much of it is
  // left, so the test takes that frame as the last one and expects playback to end on it too.
  ASSERT_TRUE(engine->setCurrentTime(0.9));
  int lastAvailable = tickedFrameIndex(*engine);
  EXPECT_GE(lastAvailable, 0);
  EXPECT_LT(lastAvailable, kIndexClipFrames);

  ASSERT_TRUE(engine->setCurrentTime(0.0));
  EXPECT_EQ(tickedFrameIndex(*engine), 0);
  engine->play();
  clock_.advance(2.0);
  // Called for its effect: one tick, two seconds on, has to carry playback over the end. Which
  // frame it reports is left open.
  tickedFrameIndex(*engine);
  EXPECT_TRUE(engine->isEnded());
  EXPECT_EQ(shownFrameIndex(*engine), lastAvailable);
}

TEST_F(MediaEngineTest, Shutdown_DuringOpenReturnsAndDeliversNothingAfterwards) {
  // The open runs on its own thread, so the shutdown can meet it at a different stage each time;
  // five attempts give it several chances.
  for (int attempt = 0; attempt < 5; ++attempt) {
    MediaEngine engine(notify_, &clock_);
    ASSERT_TRUE(engine.setSource(clipPath("frame_index.mp4")));
    engine.shutdown();
    // How many events got out before the shutdown depends on that race, so the count is taken here
    // and only has to stay the same.
    size_t eventsAtShutdown = notify_.events().size();
    EXPECT_FALSE(engine.setSource(clipPath("frame_index.mp4")));
    EXPECT_FALSE(engine.setCurrentTime(0.0));
    EXPECT_FALSE(engine.frameStep());
    int64_t presentationTime = 0;
    EXPECT_FALSE(engine.onVideoStreamTick(presentationTime));
    EXPECT_EQ(notify_.events().size(), eventsAtShutdown);
    notify_.clear();
  }
}

TEST_F(MediaEngineTest, SetSource_SecondSourceIsRefused) {
  auto engine = openClip("frame_index.mp4");
  // The refusal holds even though the first open has finished: an engine keeps the source it was
  // given.
  EXPECT_FALSE(engine->setSource(clipPath("colour.mp4")));
}

// Where the system refuses threads (a process limit): without the open's
// thread the clip reports that it cannot be opened; without the thread that
// decodes ahead it plays all the same, each frame decoded when it is due.
TEST_F(MediaEngineTest, RefusedThreads_FailTheOpenOrLeaveThePlaybackToDecodeItself) {
  limitThreadStartsForTests(0);
  {
    // With no thread to open on, setSource itself returns false, so the caller learns of it
    // without waiting for an event.
    MediaEngine engine(notify_, &clock_);
    EXPECT_FALSE(engine.setSource(clipPath("frame_index.mp4")));
  }
  limitThreadStartsForTests(1);  // the open's thread, and no more
  auto engine = openClip("frame_index.mp4");
  // Reset before the assertion below, which leaves the test at once when it fails and would skip
  // the reset.
  limitThreadStartsForTests(-1);
  ASSERT_EQ(notify_.count(MediaEngineEvent::firstFrameReady), 1);
  EXPECT_EQ(tickedFrameIndex(*engine), 0);
  engine->play();
  for (int frame = 1; frame < kIndexClipFrames; ++frame) {
    clock_.advance(kFrameSeconds);
    EXPECT_EQ(tickedFrameIndex(*engine), frame);
  }
}

struct SeekCase {
  double seconds;
  int frame;
};

// A target shows the first frame at or after it, within a small tolerance. The float 7/30 is about
// 1e-9 s above the double, so a strict comparison would give frame 8 instead of 7. At 29.5 frames
// no later frame exists and 29 stays, and -3 s is clamped to frame 0.
TEST_F(MediaEngineTest, Seek_ShowsFrameAtOrAfterTimeAndClampsPastTheEnd) {
  auto engine = openClip("frame_index.mp4");
  ASSERT_TRUE(engine->isReady());
  // In this order, so that seeks go forwards, backwards, within a group of
  // pictures and across key frames (one every 12 frames).
  const SeekCase cases[] = {
      {0.0, 0},
      {15 * kFrameSeconds, 15},
      {static_cast<float>(7.0f / 30.0f), 7},  // a float target, as the worker sends
      {29 * kFrameSeconds, 29},
      {12 * kFrameSeconds, 12},
      {14.5 * kFrameSeconds, 15},  // between two frames: the later one
      {13 * kFrameSeconds, 13},
      {5.0, 29},  // past the end: the last frame
      {29.5 * kFrameSeconds, 29},
      {1 * kFrameSeconds, 1},
      {-3.0, 0},
      {24 * kFrameSeconds, 24},
  };
  for (const SeekCase& seek : cases) {
    SCOPED_TRACE(seek.seconds);
    ASSERT_TRUE(engine->setCurrentTime(seek.seconds));
    // Comes before the tick, to show that the seek needs no tick to take effect and that a
    // transfer does not use up the tick's report.
    EXPECT_EQ(shownFrameIndex(*engine), seek.frame) << "shown at once";
    EXPECT_EQ(tickedFrameIndex(*engine), seek.frame) << "and reported by the next tick";
    EXPECT_EQ(tickedFrameIndex(*engine), -1) << "only once";
  }
  EXPECT_TRUE(engine->isPaused());
}

TEST_F(MediaEngineTest, Seek_PastTheEndStopsTheClockAtTheLastFrame) {
  auto engine = openClip("frame_index.mp4");
  ASSERT_TRUE(engine->setCurrentTime(3.0));
  // The time is that of the last frame, 29/30 s, and not the 3 s asked for or the clip's duration
  // of 1 s.
  EXPECT_NEAR(engine->currentTime(), 29 * kFrameSeconds, 1e-6);
  // NaN compares false with every bound, so clamping cannot deal with it and the seek is refused.
  EXPECT_FALSE(engine->setCurrentTime(std::nan("")));
}

TEST_F(MediaEngineTest, Seek_AskedBeforeTheOpenFinishesIsMadeWhenItDoes) {
  MediaEngine engine(notify_, &clock_);
  ASSERT_TRUE(engine.setSource(clipPath("frame_index.mp4")));
  // setSource returns while the open may still be running, so this can come before there is
  // anything to seek in. The target is kept, and whichever finishes first, the first tick reports
  // frame 10 and not frame 0.
  ASSERT_TRUE(engine.setCurrentTime(10 * kFrameSeconds));
  ASSERT_TRUE(notify_.waitForEither(MediaEngineEvent::firstFrameReady, MediaEngineEvent::error));
  ASSERT_TRUE(engine.isReady());
  EXPECT_EQ(tickedFrameIndex(engine), 10);
}

TEST_F(MediaEngineTest, FrameStep_AdvancesExactlyOneFrameAndCompletes) {
  auto engine = openClip("frame_index.mp4");
  ASSERT_TRUE(engine->setCurrentTime(5 * kFrameSeconds));
  EXPECT_EQ(tickedFrameIndex(*engine), 5);
  notify_.clear();
  // Runs over the key frame at 12, so the steps also cross from one group of pictures into the
  // next.
  for (int expected = 6; expected <= 14; ++expected) {
    ASSERT_TRUE(engine->frameStep());
    // Stepping to frame 6 makes the count 1 and to frame 14 makes it 9. It is read as soon as
    // frameStep returns, so the event must have been delivered by then.
    EXPECT_EQ(notify_.count(MediaEngineEvent::frameStepCompleted), expected - 5);
    EXPECT_EQ(tickedFrameIndex(*engine), expected);
    // The engine's time moves with the step although the manual clock does not.
    EXPECT_NEAR(engine->currentTime(), expected * kFrameSeconds, 1e-6);
  }
  EXPECT_TRUE(engine->isPaused());
}

TEST_F(MediaEngineTest, FrameStep_WhilePlayingPausesFirst) {
  auto engine = openClip("frame_index.mp4");
  engine->play();
  clock_.advance(3 * kFrameSeconds);
  EXPECT_EQ(tickedFrameIndex(*engine), 3);
  notify_.clear();
  ASSERT_TRUE(engine->frameStep());
  // The pause is announced before the step, so a listener sees playback stop first.
  std::vector<MediaEngineEvent> expected = {MediaEngineEvent::pause, MediaEngineEvent::frameStepCompleted};
  EXPECT_EQ(notify_.events(), expected);
  EXPECT_TRUE(engine->isPaused());
  EXPECT_EQ(tickedFrameIndex(*engine), 4);
  clock_.advance(1.0);
  EXPECT_EQ(tickedFrameIndex(*engine), -1) << "a paused clock does not move";
}

TEST_F(MediaEngineTest, FrameStep_AtTheLastFrameStaysAndStillCompletes) {
  auto engine = openClip("frame_index.mp4");
  ASSERT_TRUE(engine->setCurrentTime(29 * kFrameSeconds));
  EXPECT_EQ(tickedFrameIndex(*engine), 29);
  ASSERT_TRUE(engine->frameStep());
  // With no frame left to step to, the event still arrives, so a caller waiting for it is not
  // stuck.
  EXPECT_EQ(notify_.count(MediaEngineEvent::frameStepCompleted), 1);
  EXPECT_EQ(tickedFrameIndex(*engine), -1);
  EXPECT_EQ(shownFrameIndex(*engine), 29);
}

// One rate and one advance of the clock. The frame due is the product rounded down: 19 frame
// durations at rate 1.5 make 28.5, so frame 28 is shown.
struct ClockCase {
  double rate;
  int framesOfClock;  // how far the clock is advanced, in frame durations
  int frame;          // the frame due then
};

class MediaEnginePlayTest : public MediaEngineTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(MediaEnginePlayTest, Play_TickGivesTheFrameDueAtTheClockTime) {
  const ClockCase& clockCase = GetParam();
  auto engine = openClip("frame_index.mp4");
  EXPECT_EQ(tickedFrameIndex(*engine), 0);
  ASSERT_TRUE(engine->setPlaybackRate(clockCase.rate));
  engine->play();
  EXPECT_FALSE(engine->isPaused());
  clock_.advance(clockCase.framesOfClock * kFrameSeconds);
  // Frame 0 was already reported before play, so a clock that has not moved gives -1 and not 0.
  EXPECT_EQ(tickedFrameIndex(*engine), clockCase.frame == 0 ? -1 : clockCase.frame);
  EXPECT_EQ(shownFrameIndex(*engine), clockCase.frame);
  // The time runs on between frames: in the case of 28.5 frames it is 0.95 s, while frame 28
  // itself starts at about 0.933 s.
  EXPECT_NEAR(engine->currentTime(), clockCase.framesOfClock * kFrameSeconds * clockCase.rate, 1e-6);
  EXPECT_EQ(tickedFrameIndex(*engine), -1) << "nothing new until the clock moves";
}

INSTANTIATE_TEST_SUITE_P(Clock, MediaEnginePlayTest,
                         ::testing::Values(ClockCase{1.0, 0, 0}, ClockCase{1.0, 1, 1}, ClockCase{1.0, 7, 7},
                                           ClockCase{1.0, 13, 13}, ClockCase{1.0, 29, 29}, ClockCase{2.0, 7, 14},
                                           ClockCase{0.5, 10, 5}, ClockCase{1.5, 19, 28}),
                         [](const auto& info) {
                           // Test names cannot hold a decimal point, so the rate is written in
                           // percent: 1.5 and 19 give Rate150Percent_19FramesLater.
                           return "Rate" + std::to_string(static_cast<int>(info.param.rate * 100)) + "Percent_" +
                                  std::to_string(info.param.framesOfClock) + "FramesLater";
                         });

TEST_F(MediaEngineTest, Play_FramesFollowTheClockStepByStep) {
  auto engine = openClip("frame_index.mp4");
  EXPECT_EQ(tickedFrameIndex(*engine), 0);
  engine->play();
  for (int frame = 1; frame < kIndexClipFrames; ++frame) {
    // The clock adds up 58 such halves in floating point, so its reading may end a hair off a
    // frame's exact time; the frame must come out at its step all the same.
    clock_.advance(kFrameSeconds / 2);
    EXPECT_EQ(tickedFrameIndex(*engine), -1) << "half a frame later nothing new is due";
    clock_.advance(kFrameSeconds / 2);
    EXPECT_EQ(tickedFrameIndex(*engine), frame);
  }
  // The last frame is shown for its full duration, so reaching it is not yet the end.
  EXPECT_FALSE(engine->isEnded());
}

// A worker that sleeps until the next frame is due must wake exactly when
// the tick hands that frame over (or ends the clip), never before it.
TEST_F(MediaEngineTest, WaitForNextFrame_WaitsForTheClockReadingAtWhichTheTickHandsTheNextFrameOver) {
  auto engine = openClip("frame_index.mp4");
  EXPECT_EQ(tickedFrameIndex(*engine), 0);
  // The manual clock only records the reading it was asked to wait for and returns, so the test
  // can measure the wait without sleeping.
  engine->waitForNextFrame(std::chrono::microseconds(1000));
  EXPECT_TRUE(std::isinf(clock_.lastWaitReading())) << "paused, no frame comes due";

  engine->play();
  ASSERT_TRUE(engine->setPlaybackRate(2.0));
  for (int frame = 1; frame < kIndexClipFrames; ++frame) {
    engine->waitForNextFrame(std::chrono::microseconds(1000));
    const double wait = clock_.lastWaitReading() - clock_.seconds();
    ASSERT_GT(wait, 0.0) << "frame " << frame;
    // In clock time a frame lasts 1/60 s at rate 2. The wait may be a little shorter, because the
    // clock was left slightly past the previous frame's time.
    ASSERT_LE(wait, kFrameSeconds / 2.0) << "at twice the rate a frame lasts half as long";
    clock_.advance(wait * 0.9);
    ASSERT_EQ(tickedFrameIndex(*engine), -1) << "before the reading frame " << frame << " is not due";
    // Adds the remaining tenth and 0.1 microseconds more, so that rounding cannot leave the clock
    // just short. The next wait is measured from the clock's real reading, so this margin does not
    // build up.
    clock_.advance(wait * 0.1 + 1e-7);
    ASSERT_EQ(tickedFrameIndex(*engine), frame);
  }
  // After the last frame only the end is still to come.
  engine->waitForNextFrame(std::chrono::microseconds(1000));
  // The reading waited for is now the end of the last frame; the tick there reports no frame but
  // ends the clip.
  clock_.advance(clock_.lastWaitReading() - clock_.seconds() + 1e-7);
  EXPECT_EQ(tickedFrameIndex(*engine), -1);
  EXPECT_TRUE(engine->isEnded());
}

TEST_F(MediaEngineTest, PlayAndPause_DeliverEventsOnlyOnChange) {
  auto engine = openClip("frame_index.mp4");
  // Drops the two events of the open, so that the list below holds only what the four calls
  // caused.
  notify_.clear();
  engine->play();
  engine->play();
  engine->pause();
  engine->pause();
  std::vector<MediaEngineEvent> expected = {MediaEngineEvent::play, MediaEngineEvent::pause};
  EXPECT_EQ(notify_.events(), expected);
}

TEST_F(MediaEngineTest, Pause_HoldsTheClockWhereItWas) {
  auto engine = openClip("frame_index.mp4");
  engine->play();
  clock_.advance(4 * kFrameSeconds);
  engine->pause();
  // These ten frames pass while paused and must not count: playback goes on from 4 and reaches 6,
  // not 16.
  clock_.advance(10 * kFrameSeconds);
  // No tick ran before the pause, so frame 4, due when it came, is reported only now.
  EXPECT_EQ(tickedFrameIndex(*engine), 4);
  EXPECT_NEAR(engine->currentTime(), 4 * kFrameSeconds, 1e-6);
  engine->play();
  clock_.advance(2 * kFrameSeconds);
  EXPECT_EQ(tickedFrameIndex(*engine), 6);
}

TEST_F(MediaEngineTest, Seek_WhilePlayingContinuesFromTheNewTime) {
  auto engine = openClip("frame_index.mp4");
  engine->play();
  clock_.advance(2 * kFrameSeconds);
  EXPECT_EQ(tickedFrameIndex(*engine), 2);
  ASSERT_TRUE(engine->setCurrentTime(20 * kFrameSeconds));
  EXPECT_EQ(tickedFrameIndex(*engine), 20);
  clock_.advance(3 * kFrameSeconds);
  // Time counts from the seek: 20 and 3 make 23, and the two frames played before it no longer
  // matter.
  EXPECT_EQ(tickedFrameIndex(*engine), 23);
}

TEST_F(MediaEngineTest, Play_WithoutLoopEndsPausedAtTheLastFrame) {
  auto engine = openClip("frame_index.mp4");
  engine->play();
  clock_.advance(29 * kFrameSeconds);
  EXPECT_EQ(tickedFrameIndex(*engine), 29);
  EXPECT_FALSE(engine->isEnded());
  notify_.clear();
  clock_.advance(kFrameSeconds);
  EXPECT_EQ(tickedFrameIndex(*engine), -1);
  // Ending pauses the engine as well, and the pause is announced first.
  std::vector<MediaEngineEvent> expected = {MediaEngineEvent::pause, MediaEngineEvent::ended};
  EXPECT_EQ(notify_.events(), expected);
  EXPECT_TRUE(engine->isEnded());
  EXPECT_TRUE(engine->isPaused());
  // Playing to the end leaves the time at the full duration, one frame later than a seek past the
  // end, which stops at 29/30 s.
  EXPECT_NEAR(engine->currentTime(), engine->duration(), 1e-6);
  EXPECT_EQ(shownFrameIndex(*engine), 29);

  clock_.advance(1.0);
  EXPECT_EQ(tickedFrameIndex(*engine), -1);
  EXPECT_EQ(notify_.count(MediaEngineEvent::ended), 1) << "ended is delivered once";
}

TEST_F(MediaEngineTest, Play_AfterTheEndRestartsFromTheFirstFrame) {
  auto engine = openClip("frame_index.mp4");
  engine->play();
  clock_.advance(1.5);
  tickedFrameIndex(*engine);
  ASSERT_TRUE(engine->isEnded());
  engine->play();
  EXPECT_FALSE(engine->isEnded());
  // Frame 0 is reported anew, and the half second by which the clock overshot the end is dropped.
  EXPECT_EQ(tickedFrameIndex(*engine), 0);
  clock_.advance(3 * kFrameSeconds);
  EXPECT_EQ(tickedFrameIndex(*engine), 3);
}

TEST_F(MediaEngineTest, Loop_WrapsToTheFirstFrameAtTheEnd) {
  auto engine = openClip("frame_index.mp4");
  engine->setLoop(true);
  EXPECT_TRUE(engine->loop());
  engine->play();
  clock_.advance(28 * kFrameSeconds);
  EXPECT_EQ(tickedFrameIndex(*engine), 28);
  clock_.advance(2 * kFrameSeconds);
  // 28 and 2 make 30 frames, exactly one lap, so the position is back at 0.
  EXPECT_EQ(tickedFrameIndex(*engine), 0);
  clock_.advance(3 * kFrameSeconds);
  EXPECT_EQ(tickedFrameIndex(*engine), 3);
  clock_.advance(2.0 + 4 * kFrameSeconds);  // two whole laps and four frames
  // The 64 frames just added to position 3 make 67; less two laps of 30 that leaves 7, so one tick
  // can cover several laps.
  EXPECT_EQ(tickedFrameIndex(*engine), 7);
  EXPECT_EQ(notify_.count(MediaEngineEvent::ended), 0);
  EXPECT_FALSE(engine->isPaused());
}

TEST_F(MediaEngineTest, PlaybackRate_RefusesRatesOutOfRange) {
  auto engine = openClip("frame_index.mp4");
  // The last value lies just above the limit; the limit itself is among the accepted rates below.
  const double refused[] = {0.0, -1.0, std::nan(""), HUGE_VAL, MediaEngine::kMaxPlaybackRate * 1.01};
  for (double rate : refused) {
    SCOPED_TRACE(rate);
    EXPECT_FALSE(engine->setPlaybackRate(rate));
    // A refused rate leaves the one in force untouched.
    EXPECT_DOUBLE_EQ(engine->playbackRate(), 1.0);
  }
  const double accepted[] = {0.25, 2.0, MediaEngine::kMaxPlaybackRate, 1.0};
  for (double rate : accepted) {
    SCOPED_TRACE(rate);
    EXPECT_TRUE(engine->setPlaybackRate(rate));
    EXPECT_DOUBLE_EQ(engine->playbackRate(), rate);
  }
}

TEST_F(MediaEngineTest, PlaybackRate_ChangeWhilePlayingKeepsThePosition) {
  auto engine = openClip("frame_index.mp4");
  engine->play();
  clock_.advance(4 * kFrameSeconds);
  ASSERT_TRUE(engine->setPlaybackRate(3.0));
  clock_.advance(2 * kFrameSeconds);
  // Four frames at rate 1 and two at rate 3 make 10. Applying the new rate to all the time played
  // would give 18.
  EXPECT_EQ(tickedFrameIndex(*engine), 10);
}

TEST_F(MediaEngineTest, OneFrameClip_SeeksStepsPlaysAndLoopsOnItsOnlyFrame) {
  auto engine = openClip("one_frame.mp4");
  ASSERT_TRUE(engine->isReady());
  EXPECT_GT(engine->duration(), 0.0);
  EXPECT_FLOAT_EQ(engine->frameRate(), 30.0f);
  // The cast rounds down, so a duration even slightly too short would turn one frame into none for
  // a caller that counts frames this way.
  EXPECT_EQ(static_cast<int>(engine->frameRate() * engine->duration()), 1);
  EXPECT_EQ(tickedFrameIndex(*engine), 0);

  for (double seconds : {0.0, 0.5, 10.0}) {
    ASSERT_TRUE(engine->setCurrentTime(seconds));
    EXPECT_EQ(tickedFrameIndex(*engine), 0);
  }
  ASSERT_TRUE(engine->frameStep());
  EXPECT_EQ(notify_.count(MediaEngineEvent::frameStepCompleted), 1);
  EXPECT_EQ(tickedFrameIndex(*engine), -1);

  engine->setLoop(true);
  engine->play();
  // Many laps of so short a clip pass in one tick, and it must still show the only frame and not
  // end.
  clock_.advance(1.0);
  tickedFrameIndex(*engine);
  EXPECT_EQ(shownFrameIndex(*engine), 0);
  EXPECT_FALSE(engine->isEnded());

  // Switched off in the middle of playing, it takes effect the next time the clock passes the end.
  engine->setLoop(false);
  clock_.advance(1.0);
  tickedFrameIndex(*engine);
  EXPECT_TRUE(engine->isEnded());
  EXPECT_EQ(shownFrameIndex(*engine), 0);
}

TEST_F(MediaEngineTest, Transfer_OddSizeHonoursTheRowPitch) {
  auto engine = openClip("odd_size.mp4");
  uint32_t width = 0;
  uint32_t height = 0;
  ASSERT_TRUE(engine->nativeVideoSize(width, height));
  EXPECT_EQ(width, 97u);
  EXPECT_EQ(height, 55u);
  ASSERT_TRUE(engine->setCurrentTime(13 * kFrameSeconds));

  // A fill value that reveals any byte written outside the pixels.
  constexpr uint8_t kUntouched = 0xA5;
  // A row of 97 pixels takes 388 bytes. The paddings give rows of 388, 391 and 432 bytes, so the
  // second one starts its rows at odd offsets too.
  for (size_t padding : {size_t{0}, size_t{3}, size_t{44}}) {
    SCOPED_TRACE(padding);
    const size_t rowPitch = width * 4 + padding;
    std::vector<uint8_t> rgba(rowPitch * height, kUntouched);
    ASSERT_TRUE(engine->transferVideoFrame(rgba.data(), rowPitch));
    EXPECT_EQ(readFrameIndex(rgba, width, height, rowPitch), 13);
    bool paddingUntouched = true;
    bool opaque = true;
    // Each row is checked, because a conversion that writes in wide blocks could run past the end
    // of an odd width into the padding.
    for (size_t row = 0; row < height; ++row) {
      for (size_t byte = width * 4; byte < rowPitch; ++byte) {
        paddingUntouched = paddingUntouched && rgba[row * rowPitch + byte] == kUntouched;
      }
      for (size_t x = 0; x < width; ++x) {
        opaque = opaque && rgba[row * rowPitch + x * 4 + 3] == 255;
      }
    }
    EXPECT_TRUE(paddingUntouched);
    EXPECT_TRUE(opaque);
  }
  std::vector<uint8_t> small(width * 4 * height);
  // The buffer itself is large enough; the pitch of 387 bytes, one short of a row, is what is
  // refused.
  EXPECT_FALSE(engine->transferVideoFrame(small.data(), width * 4 - 1));
  EXPECT_FALSE(engine->transferVideoFrame(nullptr, width * 4));
}

struct SizeCase {
  const char* name;
  uint32_t width;
  uint32_t height;
};

class MediaEngineClipSizeTest : public MediaEngineTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(MediaEngineClipSizeTest, Open_ReportsTheClipsNativeSize) {
  auto engine = openClip(GetParam().name);
  ASSERT_TRUE(engine->isReady());
  uint32_t width = 0;
  uint32_t height = 0;
  ASSERT_TRUE(engine->nativeVideoSize(width, height));
  EXPECT_EQ(width, GetParam().width);
  // The stacked clip reports its full stored height of 64, with its two halves not split.
  EXPECT_EQ(height, GetParam().height);
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  // Rows without padding at the reported size must be enough for a transfer.
  EXPECT_TRUE(engine->transferVideoFrame(rgba.data(), width * 4));
}

INSTANTIATE_TEST_SUITE_P(Clips, MediaEngineClipSizeTest,
                         ::testing::Values(SizeCase{"colour.mp4", 32, 32}, SizeCase{"colour_alpha.mp4", 32, 32},
                                           SizeCase{"stacked.mp4", 32, 64}),
                         [](const auto& info) { return clipTestName(info.param.name); });

// Opens no engine: it only checks that the clip tool left these files in the clip folder.
TEST_F(MediaEngineTest, ClipTool_WritesTheSiblingFiles) {
  EXPECT_TRUE(fs::exists(clipPath("colour_alpha.mp4")));
  EXPECT_TRUE(fs::exists(clipPath("stacked_vstack.txt")));
}

}  // namespace
}  // namespace bm
