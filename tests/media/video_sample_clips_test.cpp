// The sample film's clips, as the build makes them (bin/data/videos), open at
// the film's size with the lengths its nodes rely on, and play and seek
// through the player; the picture is read back from the output texture under
// Xvfb. Which frame a seek shows is checked on clips that carry their frame
// number (the frame-index clips of the other media tests).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "video_test_support.h"

namespace bm::testing {
namespace {

constexpr double kSampleFrameSeconds = 1.0 / 24.0;

struct SampleClip {
  const char* name;
  int32_t frameCount;
  bool filmSize;  // at the film's "video_resolution"; else the panorama's 2:1
};

class VideoSampleClipsTest : public VideoGlTest, public ::testing::WithParamInterface<SampleClip> {
 protected:
  void SetUp() override {
    VideoGlTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    std::ifstream runtime(std::string(FW_BIN_DIR) + "/data/config/runtime_config.json");
    const nlohmann::json config = nlohmann::json::parse(runtime, nullptr, false);
    ASSERT_FALSE(config.is_discarded()) << "the film is not built in " << FW_BIN_DIR;
    m_filmWidth = config["win32"]["video_resolution"]["width"].get<float>();
    m_filmHeight = config["win32"]["video_resolution"]["height"].get<float>();
  }

  static std::string clipPath(const char* name) { return std::string(FW_BIN_DIR) + "/data/videos/" + name; }

  // The mean of the picture's red, green and blue, 0-255 each.
  double meanLight(WMFVideoPlayer_v2& player) {
    Image image = readTexture(player.getOutputTexture());
    if (image.bytes.empty()) {
      return -1.0;
    }
    uint64_t sum = 0;
    for (size_t i = 0; i < image.bytes.size(); i += 4) {
      sum += image.bytes[i] + image.bytes[i + 1] + image.bytes[i + 2];
    }
    return static_cast<double>(sum) / static_cast<double>(image.bytes.size() / 4);
  }

  // The light text drawn on a clip (titles and credits, near white; nothing
  // else of the film's palette is as light in all three colours): how many
  // pixels, and the leftmost column among them.
  struct LightText {
    uint64_t pixels = 0;
    uint32_t left = UINT32_MAX;
  };
  LightText lightText(WMFVideoPlayer_v2& player) {
    const Image image = readTexture(player.getOutputTexture());
    LightText text;
    for (uint32_t y = 0; y < image.height; ++y) {
      for (uint32_t x = 0; x < image.width; ++x) {
        const std::array<uint8_t, 4> texel = image.at(x, y);
        if (std::min({texel[0], texel[1], texel[2]}) <= 200) continue;
        ++text.pixels;
        text.left = std::min(text.left, x);
      }
    }
    return text;
  }

  float m_filmWidth = 0.0f;
  float m_filmHeight = 0.0f;
};

// The lamp's node opens on its clip a tenth closer, about (0.62, 0.35) of the
// picture: its left edge then shows the picture from x = 0.62 W (1 - 1 / 1.1).
// The clip's title lies inside that, so the viewer reads it whole.
TEST_F(VideoSampleClipsTest, TheLampsTitleStaysWholeInTheCloserViewItsNodeOpensOn) {
  WMFVideoPlayer_v2* player = openPlayer(clipPath("scrub_lighthouse.mp4"), &m_clock);
  ASSERT_TRUE(waitForFirstComposite(*player)) << "error: " << player->hasError();
  const LightText title = lightText(*player);
  ASSERT_GT(title.pixels, 200u) << "no title drawn";
  const double shownFrom = 0.62 * m_filmWidth * (1.0 - 1.0 / 1.1);
  EXPECT_GT(title.left, shownFrom + 16.0) << "the title starts at x = " << title.left;
}

// The credits roll until the clip's last picture, which still shows their
// last line: the exit prompt that comes with it never stands on an empty sky.
TEST_F(VideoSampleClipsTest, TheCreditsLastPictureStillShowsTheirLastLine) {
  WMFVideoPlayer_v2* player = openPlayer(clipPath("credits.mp4"), &m_clock);
  ASSERT_TRUE(waitForFirstComposite(*player)) << "error: " << player->hasError();
  const int32_t last = player->getFrameCount() - 1;
  player->seekToFrame(last);
  ASSERT_TRUE(waitForShownFrame(*player, last));
  EXPECT_GT(lightText(*player).pixels, 500u);
}

TEST_P(VideoSampleClipsTest, OpensAtTheFilmsSizeWithItsLengthThenPlaysAndSeeks) {
  const SampleClip& sample = GetParam();
  WMFVideoPlayer_v2* player = openPlayer(clipPath(sample.name), &m_clock);
  ASSERT_TRUE(waitForFirstComposite(*player)) << "error: " << player->hasError();
  if (sample.filmSize) {
    EXPECT_EQ(player->getWidth(), m_filmWidth);
    EXPECT_EQ(player->getHeight(), m_filmHeight);
  } else {
    EXPECT_GE(player->getWidth(), m_filmWidth);
    EXPECT_EQ(player->getWidth(), 2.0f * player->getHeight());
  }
  EXPECT_EQ(player->getFrameCount(), sample.frameCount);
  EXPECT_EQ(player->getEndFrame(), sample.frameCount - 1);
  EXPECT_NEAR(player->getDuration(), sample.frameCount * kSampleFrameSeconds, kSampleFrameSeconds);
  // A picture, not black: even the night's darkest is lit a little.
  EXPECT_GT(meanLight(*player), 20.0);

  // Start as the engine's video layers do: a step, then play.
  player->stepFrame();
  ASSERT_TRUE(waitForShownFrame(*player, 1));
  ASSERT_TRUE(waitUntil([&] { return player->isPlaying(); }, [&] { player->update(); }));
  m_clock.advance(10.5 * kSampleFrameSeconds);
  ASSERT_TRUE(waitForShownFrame(*player, 11));

  for (int32_t frame : {sample.frameCount / 2, 3, sample.frameCount - 1}) {
    player->seekToFrame(frame);
    ASSERT_TRUE(waitForShownFrame(*player, frame)) << "frame " << frame;
    EXPECT_GT(meanLight(*player), 20.0) << "frame " << frame;
  }
}

// Every clip the film's nodes play, with the frame counts they rely on: the
// piano's key presses run to frame 124, the credits last as long as their
// roll (86 s), the shore plays the intro_b frames 0-89 packed for it.
INSTANTIATE_TEST_SUITE_P(Film, VideoSampleClipsTest,
                         ::testing::Values(SampleClip {"intro_a.mp4", 144, true},
                                           SampleClip {"intro_b.mp4", 108, true},
                                           SampleClip {"scene1_a.mp4", 96, true},
                                           SampleClip {"scene1_a_alpha.mp4", 96, true},
                                           SampleClip {"cellar.mp4", 96, true},
                                           SampleClip {"wipe_a.mp4", 96, true},
                                           SampleClip {"wipe_fog.mp4", 96, true},
                                           SampleClip {"piano_keys.mp4", 132, true},
                                           SampleClip {"s002/s002_0010_a.mp4", 96, true},
                                           SampleClip {"s003/s003_0010_a.mp4", 96, true},
                                           SampleClip {"s003/s003_0040_a.mp4", 96, true},
                                           SampleClip {"credits.mp4", 86 * 24, true},
                                           SampleClip {"scrub_lighthouse.mp4", 72, true},
                                           SampleClip {"pan_wide.mp4", 96, false}),
                         [](const ::testing::TestParamInfo<SampleClip>& info) {
                           std::string name = info.param.name;
                           name = name.substr(name.rfind('/') + 1);
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace bm::testing
