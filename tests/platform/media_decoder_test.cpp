// The decoder's key-frame look-up, which lets a seek ahead decode from a
// key frame instead of through every frame on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/cpu.h>
}

#include "platform/media_decoder.h"
#include "platform/media_engine_fixture.h"
#include "platform/media_frame_convert.h"

namespace bm {
namespace {

using test::kFrameSeconds;
using test::kIndexClipFrames;
using test::MediaEngineTest;
using test::readFrameIndex;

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

// Every clip open at once holds a decoding context and a frame in flight per
// frame thread, so a clip's frame threads follow its picture's area alone,
// whatever its shape or an unknown size: every picture smaller than 1080p is
// held to the same few threads, and from that area up FFmpeg chooses (0).
// Slice threads alone hold no frames: FFmpeg chooses at any size.
TEST(DecodingThreads, FollowThePicturesAreaAlone) {
  struct Size {
    uint32_t width;
    uint32_t height;
  };
  const Size belowFullHd[] = {{0, 0}, {64, 32}, {1280, 720}, {720, 1280}, {1919, 1080}, {1080, 1919}, {0, 1080}};
  const Size fromFullHd[] = {{1920, 1080}, {1080, 1920}, {2048, 1024}, {1024, 2048}, {3840, 2160}};
  const int smallPictureThreads = decodingThreadsFor(belowFullHd[0].width, belowFullHd[0].height, true);
  EXPECT_GT(smallPictureThreads, 0) << "a small picture is left to FFmpeg's count";
  for (const Size& size : belowFullHd) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    EXPECT_EQ(decodingThreadsFor(size.width, size.height, true), smallPictureThreads);
    EXPECT_EQ(decodingThreadsFor(size.width, size.height, false), 0);
  }
  for (const Size& size : fromFullHd) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    EXPECT_EQ(decodingThreadsFor(size.width, size.height, true), 0);
    EXPECT_EQ(decodingThreadsFor(size.width, size.height, false), 0);
  }
}

TEST_F(MediaDecoderTest, Open_DecodesSmallPicturesOnTwoThreadsAndFullHdOnOnePerCore) {
  const std::atomic<bool> stop {false};
  const struct {
    const char* clip;
    int threads;  // 0: one per core at least
  } cases[] = {{"frame_index.mp4", 2}, {"odd_size.mp4", 2}, {"full_hd.mp4", 0}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.clip);
    auto decoder = openDecoder(clipPath(entry.clip), stop);
    ASSERT_NE(decoder, nullptr);
    if (entry.threads > 0) {
      EXPECT_EQ(decoder->decodingThreads(), entry.threads);
    } else {
      EXPECT_GE(decoder->decodingThreads(), av_cpu_count());
    }
  }
}

struct Landed {
  int decodedFrames = 0;  // frames the decoder gave up to and with the landed one
  int index = -1;         // the landed frame's index, read from its pixels
};

// Goes to the key frame before frame, optionally dropping the unreferenced
// frames before it, and decodes up to the first frame at or after it.
Landed seekAndDecode(MediaDecoder& decoder, int frame, bool skipUnreferenced) {
  Landed landed;
  const double target = frame * kFrameSeconds;
  if (!decoder.seekBefore(target)) {
    ADD_FAILURE() << "the seek failed";
    return landed;
  }
  if (skipUnreferenced) {
    decoder.skipUnreferencedBefore(target - kFrameSeconds / 2);
  }
  FramePtr picture = makeFrame();
  while (decoder.decodeNext(*picture) == DecodeStatus::frame) {
    ++landed.decodedFrames;
    if (decoder.frameSeconds(*picture) >= target - kFrameSeconds / 100) {
      const uint32_t width = decoder.info().width;
      const uint32_t height = decoder.info().height;
      std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
      RgbaConverter converter;
      EXPECT_TRUE(converter.convert(*picture, width, height, rgba.data(), width * 4));
      landed.index = readFrameIndex(rgba, width, height, width * 4);
      break;
    }
  }
  decoder.stopSkipping();
  return landed;
}

// H.264 with B-frames that no frame is predicted from: dropping those before
// the target leaves every target exact (read from the pixels) with fewer
// frames decoded on the way, and the frames after it are all decoded again.
TEST_F(MediaDecoderTest, SkipUnreferencedBefore_LandsOnTheSameFrameDecodingFewer) {
  const std::atomic<bool> stop {false};
  auto decoder = openDecoder(clipPath("frame_index.mp4"), stop);
  ASSERT_NE(decoder, nullptr);
  int decodedPlainly = 0;
  int decodedSkipping = 0;
  for (int frame = 0; frame < kIndexClipFrames; ++frame) {
    SCOPED_TRACE(frame);
    const Landed plain = seekAndDecode(*decoder, frame, false);
    const Landed skipping = seekAndDecode(*decoder, frame, true);
    EXPECT_EQ(plain.index, frame);
    EXPECT_EQ(skipping.index, frame);
    EXPECT_LE(skipping.decodedFrames, plain.decodedFrames);
    decodedPlainly += plain.decodedFrames;
    decodedSkipping += skipping.decodedFrames;

    // Once skipping stops, every later frame comes out, in order.
    FramePtr picture = makeFrame();
    for (int next = frame + 1; next < std::min(frame + 4, kIndexClipFrames); ++next) {
      ASSERT_EQ(decoder->decodeNext(*picture), DecodeStatus::frame);
      EXPECT_NEAR(decoder->frameSeconds(*picture), next * kFrameSeconds, kFrameSeconds / 100);
    }
  }
  EXPECT_LT(decodedSkipping, decodedPlainly) << "no frame was dropped";
}

// Formats whose marks do not promise an unreferenced frame (VP8 here), and
// raw streams, decode every frame whatever is asked.
TEST_F(MediaDecoderTest, SkipUnreferencedBefore_DecodesEveryFrameOfOtherFormats) {
  const std::atomic<bool> stop {false};
  for (const char* clip : {"live.webm", "raw.h264"}) {
    SCOPED_TRACE(clip);
    auto decoder = openDecoder(clipPath(clip), stop);
    ASSERT_NE(decoder, nullptr);
    for (int frame : {5, 17, 29}) {
      SCOPED_TRACE(frame);
      const Landed plain = seekAndDecode(*decoder, frame, false);
      const Landed skipping = seekAndDecode(*decoder, frame, true);
      EXPECT_EQ(skipping.index, frame);
      EXPECT_EQ(skipping.decodedFrames, plain.decodedFrames);
    }
  }
}

}  // namespace
}  // namespace bm
