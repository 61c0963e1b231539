/*
 * Checks the frame arithmetic of a clip through plain function calls, with no player, clock or
 * decoder. The results build on one another: a usable rate gives the frame count, the count bounds
 * the start and end frames, and that range then limits the first frame shown. The edges get the
 * closest look: clips of one frame or of unknown length, where dividing by the last frame or by
 * the range's length would be a division by zero.
 */
#include "media/video_frame_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace bm {
namespace {

TEST(VideoFrameMath, FrameRateOfZeroOrNonsenseIsTwentyFour) {
  EXPECT_EQ(usableFrameRate(0.0f), 24.0f);
  EXPECT_EQ(usableFrameRate(-5.0f), 24.0f);
  // NaN compares false with any number, so a plain test for zero or less would let it through.
  EXPECT_EQ(usableFrameRate(std::numeric_limits<float>::quiet_NaN()), 24.0f);
  EXPECT_EQ(usableFrameRate(29.97f), 29.97f);
}

TEST(VideoFrameMath, TenSecondsWithoutARateAreTwoHundredFortyFrames) {
  const int32_t count = videoFrameCount(usableFrameRate(0.0f), 10.0f);
  EXPECT_EQ(count, 240);
  EXPECT_EQ(clampVideoFrameRange(-1, -1, count).endFrame, 239);
}

// A negative start or end means "not given" and becomes the clip's first or last frame.
struct RangeCase {
  int32_t start, end, frameCount;
  int32_t expectedStart, expectedEnd;
};

TEST(VideoFrameMath, FrameRangeIsClampedToTheClip) {
  // 150..200 of 100 frames collapses to 99..99, and a count of 0 still gives 0..0, not an end of
  // -1.
  const RangeCase cases[] = {
      {-1, -1, 100, 0, 99},  {10, 50, 100, 10, 50}, {150, 200, 100, 99, 99},
      {-5, 120, 100, 0, 99}, {0, -1, 1, 0, 0},      {3, 7, 1, 0, 0},
      {-1, -1, 0, 0, 0},
  };
  for (const RangeCase& c : cases) {
    const VideoFrameRange range = clampVideoFrameRange(c.start, c.end, c.frameCount);
    EXPECT_EQ(range.startFrame, c.expectedStart) << c.start << ".." << c.end << " of " << c.frameCount;
    EXPECT_EQ(range.endFrame, c.expectedEnd) << c.start << ".." << c.end << " of " << c.frameCount;
  }
}

struct InitialCase {
  const char* what;
  float position;
  float duration;
  float frameRate;
  int32_t start, end, frameCount;
  int32_t expected;
};

TEST(VideoFrameMath, InitialFrameFollowsTheStartPositionWithinTheClip) {
  // Position 0.5 of 4 s is 2 s, at 25 per second frame 50. Position 1 would be frame 100, one past
  // the last, so it becomes 99. Position 7 is far past the clip and stops at the range's end, 20.
  const InitialCase cases[] = {
      {"half way through 4 s at 25 per second", 0.5f, 4.0f, 25.0f, 0, 99, 100, 50},
      {"no position: the start frame", -1.0f, 4.0f, 25.0f, 12, 99, 100, 12},
      {"position 0", 0.0f, 4.0f, 25.0f, 0, 99, 100, 0},
      {"position 1", 1.0f, 4.0f, 25.0f, 0, 99, 100, 99},
      {"a frame number as position", 120.0f, 4.0f, 25.0f, 0, 99, 100, 99},
      {"a frame number inside a range", 7.0f, 4.0f, 25.0f, 10, 20, 100, 20},
      {"one-frame clip", 0.5f, 1.0f / 30.0f, 30.0f, 0, 0, 1, 0},
      {"one-frame clip, frame number", 40.0f, 1.0f / 30.0f, 30.0f, 0, 0, 1, 0},
  };
  for (const InitialCase& c : cases) {
    const VideoFrameRange range {c.start, c.end};
    EXPECT_EQ(initialVideoFrame(c.position, c.duration, c.frameRate, range, c.frameCount), c.expected)
        << c.what;
  }
}

TEST(VideoFrameMath, NormalisedTimeOfAOneFrameClipIsZero) {
  EXPECT_EQ(normalisedVideoTime(0.5f, 0.04f, {0, 0}, 1), 0.0);
  EXPECT_EQ(normalisedVideoTime(0.5f, 0.0f, {0, 0}, 0), 0.0);
  EXPECT_DOUBLE_EQ(normalisedVideoTime(0.5f, 4.0f, {0, 99}, 100), 2.0);
}

struct TimeCase {
  double seconds;
  int32_t offset;
  int32_t frameCount;
  int32_t expected;
};

TEST(VideoFrameMath, FrameAtTimeStaysOnTheClip) {
  // The offset is taken off after the conversion: 0.4 s at 30 per second is frame 12, less 2 is
  // 10.
  const TimeCase cases[] = {
      {0.0, 0, 30, 0},       {0.5, 0, 30, 15},     {29.0 / 30.0, 0, 30, 29},
      {1.0, 0, 30, 29},      // the time after the end is one past the last frame
      {0.4, 2, 30, 10},      {-0.2, 0, 30, 0},     {0.04, 0, 1, 0},
      {3.0, 0, 0, 90},       // unknown length: kept above 0 only
  };
  for (const TimeCase& c : cases) {
    EXPECT_EQ(videoFrameAtTime(c.seconds, 30.0f, c.offset, c.frameCount), c.expected)
        << c.seconds << " s, offset " << c.offset << ", " << c.frameCount << " frames";
  }
}

TEST(VideoFrameMath, ProgressRunsFromStartToEndFrame) {
  EXPECT_FLOAT_EQ(videoProgress(0.0f, 0, 99, 25.0f), 0.0f);
  EXPECT_FLOAT_EQ(videoProgress(99.0f / 25.0f, 0, 99, 25.0f), 1.0f);
  // 1 s at 20 per second is frame 20, half way from 10 to 30.
  EXPECT_FLOAT_EQ(videoProgress(1.0f, 10, 30, 20.0f), 0.5f);
  // A range of one frame has no length: before it 0, from it on 1.
  EXPECT_EQ(videoProgress(0.0f, 0, 0, 30.0f), 1.0f);
  EXPECT_EQ(videoProgress(0.1f, 5, 5, 30.0f), 0.0f);
  EXPECT_TRUE(std::isfinite(videoProgress(0.0f, 0, 0, 30.0f)));
}

}  // namespace
}  // namespace bm
