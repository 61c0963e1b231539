// The decoder's key-frame look-up, which lets a seek ahead decode from a
// key frame instead of through every frame on the way.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/media_decoder.h"
#include "platform/media_engine_fixture.h"

namespace bm {
namespace {

using test::kFrameSeconds;
using test::MediaEngineTest;

using MediaDecoderTest = MediaEngineTest;

std::unique_ptr<MediaDecoder> openDecoder(const std::string& path, const std::atomic<bool>& stop) {
  MediaEngineError error = MediaEngineError::none;
  std::unique_ptr<MediaDecoder> decoder = MediaDecoder::open(path, stop, error);
  if (decoder != nullptr) {
    // The first frame tells the decoder how far B-frames reorder pictures.
    FramePtr frame = makeFrame();
    EXPECT_EQ(decoder->decodeNext(*frame), DecodeStatus::frame);
  }
  return decoder;
}

// Key frames every 12 frames: the key frame before a frame is found at its
// picture's time (within a frame: the index counts decoding order).
TEST_F(MediaDecoderTest, KeyFrameBefore_FindsTheKeyFrameAtOrBeforeAFrame) {
  const std::atomic<bool> stop {false};
  auto decoder = openDecoder(clipPath("frame_index.mp4"), stop);
  ASSERT_NE(decoder, nullptr);
  const struct {
    int frame;
    int keyFrame;
  } cases[] = {{0, 0}, {5, 0}, {12, 12}, {13, 12}, {23, 12}, {24, 24}, {29, 24}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.frame);
    double keyFrameSeconds = -1.0;
    ASSERT_TRUE(decoder->keyFrameBefore(entry.frame * kFrameSeconds, keyFrameSeconds));
    EXPECT_NEAR(keyFrameSeconds, entry.keyFrame * kFrameSeconds, kFrameSeconds * 1.01);
    EXPECT_LE(keyFrameSeconds, entry.frame * kFrameSeconds + kFrameSeconds / 100);
  }
}

TEST_F(MediaDecoderTest, KeyFrameBefore_IsUnknownInARawStream) {
  const std::atomic<bool> stop {false};
  auto decoder = openDecoder(clipPath("raw.h264"), stop);
  ASSERT_NE(decoder, nullptr);
  double keyFrameSeconds = -1.0;
  EXPECT_FALSE(decoder->keyFrameBefore(0.5, keyFrameSeconds));
}

// Clips with a key frame on every frame (made for scrubbing) are told apart
// by their index; one that lists key frames alone (WebM cues) cannot tell.
TEST_F(MediaDecoderTest, Open_KnowsAClipWithAKeyFrameOnEveryFrame) {
  const std::atomic<bool> stop {false};
  const struct {
    const char* clip;
    bool everyFrameKey;
  } cases[] = {{"intra.mp4", true}, {"frame_index.mp4", false}, {"live.webm", false}, {"raw.h264", false}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.clip);
    auto decoder = openDecoder(clipPath(entry.clip), stop);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->info().everyFrameKey, entry.everyFrameKey);
  }
}

}  // namespace
}  // namespace bm
