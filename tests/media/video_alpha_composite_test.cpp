// The composite step read back under Xvfb: the plain fill of alpha, the
// unpack of a vertically stacked clip (colour above, alpha below), and the
// unpack that also writes alpha to the alpha texture. Each output texel is
// checked against the decoded CPU frame the worker handed over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "media/video_internal_player.h"
#include "video_test_support.h"

namespace bm::testing {
namespace {

constexpr int kTolerance = 3;

// Colour above (a test pattern), alpha below: black on the left half, white
// on the right, so a wrong alpha read shows.
fs::path splitAlphaClip() {
  static const fs::path clip = [] {
    const fs::path path = fs::current_path() / "video_split_alpha.mp4";
    if (!fs::exists(path)) {
      const fs::path staging = fs::current_path() / ("video_split_alpha" + std::to_string(getpid()) + ".mp4");
      const std::string command =
          "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=32x32:r=30:d=1 "
          "-f lavfi -i \"color=c=black:s=32x32:r=30:d=1,drawbox=x=16:y=0:w=16:h=32:color=white:t=fill\" "
          "-filter_complex \"[0:v][1:v]vstack=inputs=2,format=yuv420p\" -c:v libx264 -crf 10 \"" +
          staging.string() + "\" >/dev/null 2>&1";
      std::error_code ignored;
      if (std::system(command.c_str()) == 0) {
        fs::rename(staging, path, ignored);
      }
      fs::remove(staging, ignored);
    }
    return fs::exists(path) ? path : fs::path();
  }();
  return clip;
}

class VideoAlphaCompositeTest : public VideoGlTest {
 protected:
  void SetUp() override {
    VideoGlTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    SKIP_WITHOUT_TEST_CLIPS();
  }

  // The decoded frame the last composite used (the player is paused, so the
  // worker hands over nothing after it).
  const uint8_t* decodedFrame(WMFVideoPlayer_v2& player) {
    WMFInternalPlayer_v2* colour = player.colourPlayback();
    return colour->cpuFrame(colour->readIndex.load());
  }

  static ::testing::AssertionResult near(int actual, int expected, const char* what, uint32_t x,
                                         uint32_t y) {
    if (std::abs(actual - expected) <= kTolerance) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << what << " at (" << x << ", " << y << "): " << actual
                                         << ", expected " << expected;
  }
};

TEST_F(VideoAlphaCompositeTest, PlainClipKeepsItsColourWithOpaqueAlpha) {
  PlayerSettings settings;
  // An "_alpha" sibling exists and is announced, but the player does not open it.
  settings.flags = kVideoOpenPathAsGiven | kVideoOpenAlphaSibling;
  WMFVideoPlayer_v2* player = openPlayer(testClip("colour.mp4"), &m_clock, settings);
  ASSERT_TRUE(waitForFirstComposite(*player));
  EXPECT_EQ(player->getWidth(), 32.0f);
  EXPECT_EQ(player->getHeight(), 32.0f);
  EXPECT_EQ(player->colourPlayback()->videoHeight, 32u);
  Image output = readTexture(player->getOutputTexture());
  ASSERT_EQ(output.height, 32u);
  const uint8_t* decoded = decodedFrame(*player);
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 32; ++x) {
      const auto texel = output.at(x, y);
      const uint8_t* source = decoded + (y * 32 + x) * 4;
      ASSERT_TRUE(near(texel[0], source[0], "red", x, y));
      ASSERT_TRUE(near(texel[1], source[1], "green", x, y));
      ASSERT_TRUE(near(texel[2], source[2], "blue", x, y));
      ASSERT_EQ(texel[3], 255);
    }
  }
}

TEST_F(VideoAlphaCompositeTest, StackedClipUnpacksAlphaFromTheLowerHalf) {
  const fs::path clip = splitAlphaClip();
  if (clip.empty()) {
    SKIP_UNLESS_REQUIRED() << "the stacked clip could not be made";
  }
  for (uint32_t extraFlags : {0u, static_cast<uint32_t>(kVideoOpenSeparateAlpha)}) {
    SCOPED_TRACE(extraFlags == 0 ? "alpha_vstack_unpack" : "alpha_vstack_unpack_separate");
    PlayerSettings settings;
    settings.flags = kVideoOpenPathAsGiven | kVideoOpenStacked | extraFlags;
    WMFVideoPlayer_v2* player = openPlayer(clip.string(), &m_clock, settings);
    ASSERT_TRUE(waitForFirstComposite(*player));
    EXPECT_EQ(player->getWidth(), 32.0f);
    EXPECT_EQ(player->getHeight(), 32.0f);  // half the decoded 64 rows
    EXPECT_EQ(player->colourPlayback()->videoHeight, 64u);
    Image output = readTexture(player->getOutputTexture());
    ASSERT_EQ(output.width, 32u);
    ASSERT_EQ(output.height, 32u);
    Image alpha = readTexture(player->getAlphaTexture());
    ASSERT_EQ(alpha.height, 32u);

    const uint8_t* decoded = decodedFrame(*player);
    for (uint32_t y = 0; y < 32; ++y) {
      for (uint32_t x = 0; x < 32; ++x) {
        const auto texel = output.at(x, y);
        const uint8_t* colour = decoded + (y * 32 + x) * 4;
        const uint8_t* mask = decoded + ((y + 32) * 32 + x) * 4;
        ASSERT_TRUE(near(texel[0], colour[0], "red", x, y));
        ASSERT_TRUE(near(texel[1], colour[1], "green", x, y));
        ASSERT_TRUE(near(texel[2], colour[2], "blue", x, y));
        ASSERT_TRUE(near(texel[3], mask[0], "alpha", x, y));
        if (extraFlags != 0) {
          ASSERT_TRUE(near(alpha.at(x, y)[0], mask[0], "alpha texture", x, y));
        }
      }
    }
    // The mask really differs across the frame: black left, white right.
    EXPECT_LT(output.at(4, 16)[3], 16);
    EXPECT_GT(output.at(28, 16)[3], 240);
    destroyVideoPlayer(player);
  }
}

TEST(VideoDecodeTechnique, TechniqueFollowsTheOpenFlags) {
  EXPECT_STREQ(videoDecodeTechniqueName(0), "fill_alpha");
  EXPECT_STREQ(videoDecodeTechniqueName(kVideoOpenSeparateAlpha), "fill_alpha");
  EXPECT_STREQ(videoDecodeTechniqueName(kVideoOpenStacked), "alpha_vstack_unpack");
  EXPECT_STREQ(videoDecodeTechniqueName(kVideoOpenStacked | kVideoOpenSeparateAlpha),
               "alpha_vstack_unpack_separate");
}

// The plain fill of an opaque frame is the frame itself: it is uploaded
// straight into the output texture. Stacked frames are always composited.
TEST(VideoDecodeTechnique, OnlyThePlainFillUploadsStraightToTheOutput) {
  EXPECT_TRUE(videoFrameUploadsToOutput(0));
  EXPECT_TRUE(videoFrameUploadsToOutput(kVideoOpenSeparateAlpha | kVideoOpenAlphaSibling));
  EXPECT_FALSE(videoFrameUploadsToOutput(kVideoOpenStacked));
  EXPECT_FALSE(videoFrameUploadsToOutput(kVideoOpenStacked | kVideoOpenSeparateAlpha));
}

}  // namespace
}  // namespace bm::testing
