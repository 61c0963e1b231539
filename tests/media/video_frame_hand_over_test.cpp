// The hand-over of decoded frames to a player's textures, counted on the
// recording device: a frame the worker hands over is uploaded (and, for a
// stacked clip, composited) when it is not the picture the textures hold,
// and only then. A clip sought every frame to where it stands (a scrubbed
// clip, the piano's keys) hands its frame over again each time.
#include <gtest/gtest.h>

#include "support/recording_context.h"
#include "video_test_support.h"

namespace bm::testing {
namespace {

struct HandOverStep {
  int32_t seekFrame = 0;
  bool reachesTheTextures = false;
};

// In the seek-driven mode every seek is applied, so each one hands its frame
// over, the frame shown too. The player starts on frame 0.
constexpr HandOverStep kSeeks[] = {
    {7, true},   // another frame
    {7, false},  // the frame held, handed over again
    {7, false},
    {0, true},   // a frame held before, but not the one held now
    {0, false},
    {12, true},
    {7, true},
};

struct ClipKind {
  const char* name;
  uint32_t flags;
  bool composited;  // stacked clips are drawn into the output after the upload
};

constexpr ClipKind kClipKinds[] = {
    {"plain", kVideoOpenPathAsGiven, false},
    {"stacked", kVideoOpenPathAsGiven | kVideoOpenStacked, true},
};

class VideoFrameHandOverTest : public VideoPlayerTest {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_TEST_CLIPS();
    m_device = gfx::installRecordingContext();
    ASSERT_NE(m_device, nullptr);
    installTechniques();
  }

  void TearDown() override {
    VideoPlayerTest::TearDown();  // closes the players while the device lives
    setVideoDecodeShaders({});
    if (m_device != nullptr) gfx::removeRecordingContext();
  }

  // Any handles do: the recording device only records the composite's draw.
  void installTechniques() {
    VideoDecodeTechnique technique;
    technique.vertexShader = m_device->createShader({});
    technique.pixelShader = m_device->createShader({});
    technique.vertexLayout = m_device->createVertexLayout({});
    VideoDecodeShaders shaders;
    shaders.findTechnique = [technique](const std::string&, VideoDecodeTechnique& found) {
      found = technique;
      return true;
    };
    setVideoDecodeShaders(std::move(shaders));
  }

  gfx::RecordingContext* m_device = nullptr;
};

TEST_F(VideoFrameHandOverTest, AFrameReachesTheTexturesOnlyWhenItIsNotThePictureTheyHold) {
  for (const ClipKind& kind : kClipKinds) {
    SCOPED_TRACE(kind.name);
    PlayerSettings settings;
    settings.loopMode = kVideoLoopSeekDriven;
    settings.flags = kind.flags;
    WMFVideoPlayer_v2* player = openPlayer(testClip("frame_index.mp4"), &m_clock, settings);
    ASSERT_TRUE(waitUntil([&] { return player->isStarted() && player->getShownFrame() >= 0; },
                          [&] { player->update(); }))
        << "the clip never showed its first frame";
    for (const HandOverStep& step : kSeeks) {
      SCOPED_TRACE(::testing::Message() << "seek to frame " << step.seekFrame);
      const size_t uploads = m_device->countCalls("updateTexture");
      const size_t draws = m_device->countCalls("drawIndexed");
      player->seekToFrame(step.seekFrame);
      ASSERT_TRUE(waitUntil([&] { return player->hasNewFrame(); })) << "the sought frame was never handed over";
      player->update();
      ASSERT_EQ(player->getShownFrame(), step.seekFrame);
      EXPECT_EQ(m_device->countCalls("updateTexture") - uploads, step.reachesTheTextures ? 1u : 0u);
      EXPECT_EQ(m_device->countCalls("drawIndexed") - draws, kind.composited && step.reachesTheTextures ? 1u : 0u);
    }
    destroyVideoPlayer(player);
  }
}

}  // namespace
}  // namespace bm::testing
