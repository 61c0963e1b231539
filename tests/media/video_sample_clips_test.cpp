// The sample film's clips (data/videos) open, play and seek through the
// player; the frame shown is read back from the output texture under Xvfb,
// by the frame-number strip along each clip's bottom rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "video_test_support.h"

namespace bm::testing {
namespace {

constexpr double kSampleFrameSeconds = 1.0 / 24.0;
constexpr uint32_t kStripRow = 176;  // inside the 8 rows from 172

struct SampleClip {
  const char* name;
  int32_t frameCount;
};

class VideoSampleClipsTest : public VideoGlTest, public ::testing::WithParamInterface<SampleClip> {
 protected:
  void SetUp() override {
    VideoGlTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    if (std::getenv("FW_SOURCE_DIR") == nullptr) {
      GTEST_SKIP() << "FW_SOURCE_DIR is not set (run through CTest)";
    }
  }

  std::string clipPath(const char* name) {
    return (fs::path(std::getenv("FW_SOURCE_DIR")) / "data" / "videos" / name).string();
  }

  int stripFrameIndex(WMFVideoPlayer_v2& player) {
    Image image = readTexture(player.getOutputTexture());
    if (image.bytes.empty()) {
      return -1;
    }
    // The strip as the only rows: read its middle.
    const uint8_t* strip = image.bytes.data() + static_cast<size_t>(kStripRow - 4) * image.width * 4;
    return readFrameIndex(strip, image.width, 8, image.width * 4);
  }
};

TEST_P(VideoSampleClipsTest, OpensPlaysAndSeeksFrameAccurately) {
  const SampleClip& sample = GetParam();
  WMFVideoPlayer_v2* player = openPlayer(clipPath(sample.name), &m_clock);
  ASSERT_TRUE(waitForFirstComposite(*player)) << "error: " << player->hasError();
  EXPECT_EQ(player->getWidth(), 320.0f);
  EXPECT_EQ(player->getHeight(), 180.0f);
  EXPECT_EQ(player->getFrameCount(), sample.frameCount);
  EXPECT_EQ(player->getEndFrame(), sample.frameCount - 1);
  EXPECT_EQ(stripFrameIndex(*player), 0);

  // Start as the engine's video layers do: a step, then play.
  player->stepFrame();
  ASSERT_TRUE(waitForShownFrame(*player, 1));
  ASSERT_TRUE(waitUntil([&] { return player->isPlaying(); }, [&] { player->update(); }));
  m_clock.advance(10.5 * kSampleFrameSeconds);
  ASSERT_TRUE(waitForShownFrame(*player, 11));
  EXPECT_EQ(stripFrameIndex(*player), 11);

  for (int32_t frame : {sample.frameCount / 2, 3, sample.frameCount - 1, 40}) {
    player->seekToFrame(frame);
    ASSERT_TRUE(waitForShownFrame(*player, frame)) << "frame " << frame;
    EXPECT_EQ(stripFrameIndex(*player), frame) << "frame " << frame;
  }
}

INSTANTIATE_TEST_SUITE_P(Film, VideoSampleClipsTest,
                         ::testing::Values(SampleClip {"intro_a.mp4", 144},
                                           SampleClip {"intro_b.mp4", 108},
                                           SampleClip {"scene1_a.mp4", 96},
                                           SampleClip {"scene1_a_alpha.mp4", 96},
                                           SampleClip {"scrub_lighthouse.mp4", 72}),
                         [](const ::testing::TestParamInfo<SampleClip>& info) {
                           std::string name = info.param.name;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace bm::testing
