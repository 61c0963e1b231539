// Converting the next frame ahead: whatever happens between the conversion
// ahead and the transfer, the transfer gives the frame shown then.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/media_engine.h"
#include "platform/media_engine_fixture.h"

namespace bm {
namespace {

using test::kFrameSeconds;
using test::kIndexClipFrames;
using test::readFrameIndex;

// Puts each test that calls openPlaying at the same starting point: frame 0 is shown and reported,
// the clock stands still and playback is on, so frame 1 is the next to convert ahead. openPlaying
// also reads the picture size, and slot and pitch build on it, so they are of use only after that
// call.
class MediaEnginePrepareTest : public test::MediaEngineTest {
 protected:
  // Opens the frame-index clip, shows frame 0 and plays it.
  std::unique_ptr<MediaEngine> openPlaying() {
    auto engine = openClip("frame_index.mp4");
    EXPECT_TRUE(engine->nativeVideoSize(width_, height_));
    // Takes the report of frame 0 before play, so that a later tick has only newer frames left to
    // report.
    EXPECT_EQ(tickedFrameIndex(*engine), 0);
    engine->play();
    return engine;
  }

  // Filled with zeros, so a buffer that still equals a fresh slot proves that nothing was written
  // to it.
  std::vector<uint8_t> slot(size_t rowPitch) const { return std::vector<uint8_t>(rowPitch * height_, 0); }
  size_t pitch() const { return static_cast<size_t>(width_) * 4; }

  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

struct BetweenCase {
  const char* name;
  // Done between the conversion ahead of frame 1 and the transfer.
  std::function<void(MediaEngine&, test::ManualClock&, std::vector<uint8_t>& slot, size_t pitch)> between;
  // Read after one more tick, both from the reused buffer and from a fresh one.
  int expectedFrame;
  size_t transferPadding;  // bytes added to the row pitch of the transfer
};

// GoogleTest finds this overload by argument-dependent look-up and prints the case by its name
// instead of dumping the bytes of the struct.
void PrintTo(const BetweenCase& betweenCase, std::ostream* out) { *out << betweenCase.name; }

class MediaEnginePrepareBetweenTest : public MediaEnginePrepareTest,
                                      public ::testing::WithParamInterface<BetweenCase> {};

TEST_P(MediaEnginePrepareBetweenTest, Transfer_GivesTheFrameShownThen) {
  auto engine = openPlaying();
  // Sized for the transfer's pitch, which may be wider than the pitch of the conversion ahead,
  // because both write to the same memory. With rows of 64 pixels and 12 bytes of padding that is
  // 268 bytes a row against 256.
  std::vector<uint8_t> buffer = slot(pitch() + GetParam().transferPadding);
  ASSERT_TRUE(engine->prepareNextVideoFrame(buffer.data(), pitch()));
  EXPECT_EQ(readFrameIndex(buffer, width_, height_, pitch()), 1);
  GetParam().between(*engine, clock_, buffer, pitch());
  int64_t presentationTime = 0;
  // The tick settles which frame is shown; the pixels read below tell which one it chose.
  engine->onVideoStreamTick(presentationTime);
  const size_t transferPitch = pitch() + GetParam().transferPadding;
  ASSERT_TRUE(engine->transferVideoFrame(buffer.data(), transferPitch));
  EXPECT_EQ(readFrameIndex(buffer, width_, height_, transferPitch), GetParam().expectedFrame);
  // This second transfer goes to a buffer of its own that never held a frame converted ahead.
  EXPECT_EQ(shownFrameIndex(*engine), GetParam().expectedFrame) << "the transfer into a fresh buffer agrees";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MediaEnginePrepareBetweenTest,
    ::testing::Values(
        BetweenCase {"ItComesDue",
                     [](MediaEngine&, test::ManualClock& clock, std::vector<uint8_t>&, size_t) {
                       clock.advance(kFrameSeconds);
                     },
                     1, 0},
        BetweenCase {"TheClockPassesIt",
                     [](MediaEngine&, test::ManualClock& clock, std::vector<uint8_t>&, size_t) {
                       // Frame 3 is due by then, so frame 1 in the buffer is passed over and must
                       // be replaced.
                       clock.advance(3 * kFrameSeconds);
                     },
                     3, 0},
        BetweenCase {"ASeekLeavesIt",
                     [](MediaEngine& engine, test::ManualClock&, std::vector<uint8_t>&, size_t) {
                       // The clock stands still here; the seek alone makes the converted frame the
                       // wrong one.
                       engine.setCurrentTime(20 * kFrameSeconds);
                     },
                     20, 0},
        BetweenCase {"AStepShowsIt",
                     [](MediaEngine& engine, test::ManualClock&, std::vector<uint8_t>&, size_t) {
                       // Stepping reaches frame 1 without the clock, and pauses playback on the
                       // way.
                       engine.frameStep();
                     },
                     1, 0},
        // The shown frame transferred into the same buffer overwrites the
        // frame converted ahead: once that one comes due it converts again.
        BetweenCase {"TheShownFrameOverwritesIt",
                     [](MediaEngine& engine, test::ManualClock& clock, std::vector<uint8_t>& buffer, size_t pitch) {
                       engine.transferVideoFrame(buffer.data(), pitch);
                       clock.advance(kFrameSeconds);
                     },
                     1, 0},
        BetweenCase {"TheTransferHasAnotherPitch",
                     [](MediaEngine&, test::ManualClock& clock, std::vector<uint8_t>&, size_t) {
                       // The rows in the buffer start 256 bytes apart and the transfer asks for
                       // 268, so the right frame lies there in the wrong layout.
                       clock.advance(kFrameSeconds);
                     },
                     1, 12}),
    [](const auto& info) { return std::string(info.param.name); });

// The frame converted ahead is not converted again when it comes due: its
// transfer leaves the buffer as it is.
TEST_F(MediaEnginePrepareTest, Transfer_OfTheFrameConvertedAheadWritesNothing) {
  auto engine = openPlaying();
  std::vector<uint8_t> buffer = slot(pitch());
  ASSERT_TRUE(engine->prepareNextVideoFrame(buffer.data(), pitch()));
  ASSERT_TRUE(engine->prepareNextVideoFrame(buffer.data(), pitch())) << "asked twice, it is still there";
  buffer[3] = 7;  // a marker in the first pixel's alpha, which a conversion sets to 255
  clock_.advance(kFrameSeconds);
  int64_t presentationTime = 0;
  ASSERT_TRUE(engine->onVideoStreamTick(presentationTime));
  ASSERT_TRUE(engine->transferVideoFrame(buffer.data(), pitch()));
  EXPECT_EQ(buffer[3], 7);
  // The index is read from the red bytes, so the alpha marker does not disturb it; this shows that
  // the untouched buffer does hold frame 1.
  EXPECT_EQ(readFrameIndex(buffer, width_, height_, pitch()), 1);
}

TEST_F(MediaEnginePrepareTest, Prepare_RefusesWhilePausedForAFrameTheClockPassedAtTheLastFrameAndForABufferThatDoesNotFit) {
  auto engine = openPlaying();
  std::vector<uint8_t> buffer = slot(pitch());
  // One byte less than a full row of RGBA is already too little.
  EXPECT_FALSE(engine->prepareNextVideoFrame(buffer.data(), pitch() - 1));
  EXPECT_FALSE(engine->prepareNextVideoFrame(nullptr, pitch()));
  engine->pause();
  EXPECT_FALSE(engine->prepareNextVideoFrame(buffer.data(), pitch()));
  EXPECT_EQ(buffer, slot(pitch())) << "a refused conversion writes nothing";

  engine->play();
  // No tick runs after this, so frame 0 is still the shown one while the clock has gone past frame
  // 1.
  clock_.advance(2 * kFrameSeconds);
  EXPECT_FALSE(engine->prepareNextVideoFrame(buffer.data(), pitch()))
      << "frame 1 is never shown: the clock is already at frame 2";
  EXPECT_EQ(buffer, slot(pitch()));

  // Playback is still on, so the refusal below comes from the position at frame 29, not from a
  // pause.
  ASSERT_TRUE(engine->setCurrentTime((kIndexClipFrames - 1) * kFrameSeconds));
  int64_t presentationTime = 0;
  ASSERT_TRUE(engine->onVideoStreamTick(presentationTime));
  EXPECT_FALSE(engine->prepareNextVideoFrame(buffer.data(), pitch())) << "no frame follows the last one";
  EXPECT_EQ(buffer, slot(pitch()));
}

}  // namespace
}  // namespace bm
