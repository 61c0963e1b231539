// Clips that differ from the plain H.264 in MP4 the other engine tests play:
// colour matrices and ranges, a container without a duration, a raw stream
// that cannot seek by time, and a frame decoded without a time stamp.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/media_engine.h"
#include "platform/media_engine_fixture.h"

namespace bm {
namespace {

using test::clipTestName;
using test::kFrameSeconds;
using test::kIndexClipFrames;
using test::MediaEngineTest;

// ---- colour

struct ColourCase {
  const char* clip;  // colour_<matrix>_<range>; the reference is <clip>.rgba
};

class MediaEngineColourTest : public MediaEngineTest, public ::testing::WithParamInterface<ColourCase> {};

// The six flat bars, 16 pixels wide each, compared at their centres with
// the ffmpeg tool's own conversion: at most one level apart in any channel.
TEST_P(MediaEngineColourTest, Transfer_MatchesTheFfmpegToolsConversion) {
  const std::string name = GetParam().clip;
  auto engine = openClip(name + ".mp4");
  ASSERT_TRUE(engine->isReady());
  uint32_t width = 0;
  uint32_t height = 0;
  ASSERT_TRUE(engine->nativeVideoSize(width, height));
  ASSERT_EQ(width, 96u);
  ASSERT_EQ(height, 16u);
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  ASSERT_TRUE(engine->transferVideoFrame(rgba.data(), width * 4));

  std::ifstream referenceFile(clipPath(name + ".rgba"), std::ios::binary);
  const std::vector<uint8_t> reference((std::istreambuf_iterator<char>(referenceFile)),
                                       std::istreambuf_iterator<char>());
  ASSERT_EQ(reference.size(), rgba.size());
  for (uint32_t bar = 0; bar < 6; ++bar) {
    const size_t pixel = (static_cast<size_t>(height / 2) * width + bar * 16 + 8) * 4;
    for (size_t channel = 0; channel < 4; ++channel) {
      SCOPED_TRACE("bar " + std::to_string(bar) + " channel " + std::to_string(channel));
      EXPECT_NEAR(rgba[pixel + channel], reference[pixel + channel], 1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(MatrixAndRange, MediaEngineColourTest,
                         ::testing::Values(ColourCase{"colour_bt601_tv"}, ColourCase{"colour_bt601_pc"},
                                           ColourCase{"colour_bt709_tv"}, ColourCase{"colour_bt709_pc"}),
                         [](const auto& info) { return std::string(info.param.clip); });

// ---- frame-index clips from other containers and encoders

class MediaEngineIndexClipTest : public MediaEngineTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MediaEngineIndexClipTest, Open_KnowsTheDurationAndFrameCount) {
  auto engine = openClip(GetParam());
  ASSERT_TRUE(engine->isReady());
  EXPECT_NEAR(engine->duration(), kIndexClipFrames * kFrameSeconds, kFrameSeconds / 2);
  EXPECT_NEAR(engine->frameRate(), 30.0f, 0.01f);
  EXPECT_EQ(shownFrameIndex(*engine), 0);
}

// Key frames every 12 frames: the seeks land just before, on and just after
// them, forwards, backwards and back to the start, each read from the pixels.
TEST_P(MediaEngineIndexClipTest, Seek_LandsOnTheExactFrameAroundKeyFrames) {
  auto engine = openClip(GetParam());
  ASSERT_TRUE(engine->isReady());
  const int frames[] = {11, 12, 13, 23, 24, 25, 29, 28, 24, 23, 13, 12, 11, 0, 1, 2, 5, 4, 17, 16, 29, 0};
  for (int frame : frames) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(engine->setCurrentTime(frame * kFrameSeconds));
    EXPECT_EQ(shownFrameIndex(*engine), frame);
    EXPECT_EQ(tickedFrameIndex(*engine), frame);
  }
}

// Playing with the clock moved a frame at a time shows every frame once, in
// order, then ends on the last.
TEST_P(MediaEngineIndexClipTest, Play_ShowsEveryFrameInOrderAndEnds) {
  auto engine = openClip(GetParam());
  ASSERT_TRUE(engine->isReady());
  EXPECT_EQ(tickedFrameIndex(*engine), 0);
  engine->play();
  std::vector<int> shown;
  for (int step = 0; step < kIndexClipFrames + 5 && !engine->isEnded(); ++step) {
    clock_.advance(kFrameSeconds);
    int frame = tickedFrameIndex(*engine);
    if (frame >= 0) {
      shown.push_back(frame);
    }
  }
  std::vector<int> expected;
  for (int frame = 1; frame < kIndexClipFrames; ++frame) {
    expected.push_back(frame);
  }
  EXPECT_EQ(shown, expected);
  EXPECT_TRUE(engine->isEnded());
  EXPECT_EQ(shownFrameIndex(*engine), kIndexClipFrames - 1);
}

INSTANTIATE_TEST_SUITE_P(Containers, MediaEngineIndexClipTest,
                         ::testing::Values("frame_index.mp4", "intra.mp4", "live.webm", "raw.h264", "untimed.avi"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& character : name) {
                             character = character == '.' ? '_' : character;
                           }
                           return name;
                         });

}  // namespace
}  // namespace bm
