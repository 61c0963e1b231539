// The conversion of decoded frames into the player's RGBA8 frame slots, on
// frames built in memory: the fixed-point path (8-bit planar) and the
// libswscale path (every other format) both honour the slot's row pitch and
// give opaque pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ffmpeg_handles.h"
#include "platform/media_frame_convert.h"
#include "platform/threads.h"
#include "support/thread_limit.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace bm {
namespace {

constexpr uint8_t kUntouched = 0xAB;

// A flat limited-range frame: luma, both chroma planes at mid-level, and
// (for formats with alpha) a fully transparent alpha plane.
FramePtr flatFrame(AVPixelFormat format, int width, int height, int luma) {
  FramePtr frame = makeFrame();
  frame->format = format;
  frame->width = width;
  frame->height = height;
  frame->color_range = AVCOL_RANGE_MPEG;
  frame->colorspace = AVCOL_SPC_BT709;
  if (av_frame_get_buffer(frame.get(), 0) < 0) {
    return nullptr;
  }
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  const bool wide = desc->comp[0].depth > 8;
  for (int plane = 0; plane < desc->nb_components; ++plane) {
    const int rows = plane == 1 || plane == 2 ? AV_CEIL_RSHIFT(height, desc->log2_chroma_h) : height;
    const int columns = plane == 1 || plane == 2 ? AV_CEIL_RSHIFT(width, desc->log2_chroma_w) : width;
    int value = plane == 0 ? luma : 128;
    if (plane == 3) {
      value = 0;
    }
    for (int row = 0; row < rows; ++row) {
      uint8_t* line = frame->data[plane] + static_cast<ptrdiff_t>(row) * frame->linesize[plane];
      for (int column = 0; column < columns; ++column) {
        if (wide) {
          const auto sample = static_cast<uint16_t>(value << (desc->comp[0].depth - 8));
          std::memcpy(line + 2 * column, &sample, 2);
        } else {
          line[column] = static_cast<uint8_t>(value);
        }
      }
    }
  }
  return frame;
}

struct PitchCase {
  const char* name;
  AVPixelFormat format;
};

class RgbaConverterPitchTest : public ::testing::TestWithParam<PitchCase> {};

// Limited-range luma 126 is grey 128 (126 - 16 = 110 of 219 levels); the
// bytes past each row's pixels belong to the caller and stay as they were.
TEST_P(RgbaConverterPitchTest, Convert_WritesOpaqueGreyRowsAndLeavesThePaddingAlone) {
  constexpr int kWidth = 20;
  constexpr int kHeight = 6;
  constexpr size_t kPitch = kWidth * 4 + 12;
  FramePtr frame = flatFrame(GetParam().format, kWidth, kHeight, 126);
  ASSERT_NE(frame, nullptr);
  std::vector<uint8_t> slot(kPitch * kHeight, kUntouched);
  RgbaConverter converter;
  ASSERT_TRUE(converter.convert(*frame, kWidth, kHeight, slot.data(), kPitch));
  for (int row = 0; row < kHeight; ++row) {
    const uint8_t* line = slot.data() + row * kPitch;
    for (int x = 0; x < kWidth; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << row);
      for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(line[4 * x + channel], 128, 1);
      }
      EXPECT_EQ(line[4 * x + 3], 255);
    }
    for (size_t pad = kWidth * 4; pad < kPitch; ++pad) {
      ASSERT_EQ(line[pad], kUntouched) << "row " << row << " byte " << pad;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, RgbaConverterPitchTest,
                         ::testing::Values(PitchCase {"FixedPoint420", AV_PIX_FMT_YUV420P},
                                           PitchCase {"FixedPoint444", AV_PIX_FMT_YUV444P},
                                           PitchCase {"Scaler10Bit", AV_PIX_FMT_YUV420P10LE},
                                           PitchCase {"ScalerWithAlpha", AV_PIX_FMT_YUVA420P}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RgbaConverterTest, Convert_RefusesANullBufferOrAPitchShorterThanARow) {
  FramePtr frame = flatFrame(AV_PIX_FMT_YUV420P, 8, 4, 126);
  ASSERT_NE(frame, nullptr);
  std::vector<uint8_t> slot(8 * 4 * 4, kUntouched);
  RgbaConverter converter;
  EXPECT_FALSE(converter.convert(*frame, 8, 4, nullptr, 8 * 4));
  EXPECT_FALSE(converter.convert(*frame, 8, 4, slot.data(), 8 * 4 - 1));
  EXPECT_EQ(slot, std::vector<uint8_t>(8 * 4 * 4, kUntouched));
}

// A 4:2:0 picture large enough to be converted on helper threads as well,
// whose samples change from row to row and column to column.
FramePtr largePatternFrame(int width, int height, int seed) {
  FramePtr frame = flatFrame(AV_PIX_FMT_YUV420P, width, height, 126);
  if (frame == nullptr) {
    return nullptr;
  }
  for (int plane = 0; plane < 3; ++plane) {
    const int rows = plane == 0 ? height : height / 2;
    const int columns = plane == 0 ? width : width / 2;
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < columns; ++column) {
        frame->data[plane][static_cast<ptrdiff_t>(row) * frame->linesize[plane] + column] =
            static_cast<uint8_t>(16 + (row * (plane + 3) + column * (plane + 1) + seed) % 220);
      }
    }
  }
  return frame;
}

// A picture large enough to be converted on helper threads comes out as its
// rows do when each pair of them is converted on its own: no chunk of rows
// is left out, doubled or shifted.
TEST(RgbaConverterTest, Convert_LargePictureInBandsMatchesItsRowsConvertedAlone) {
  constexpr int kWidth = 1920;
  constexpr int kHeight = 1088;
  FramePtr frame = largePatternFrame(kWidth, kHeight, 0);
  ASSERT_NE(frame, nullptr);
  const size_t pitch = kWidth * 4;
  std::vector<uint8_t> whole(pitch * kHeight, kUntouched);
  RgbaConverter converter;
  ASSERT_TRUE(converter.convert(*frame, kWidth, kHeight, whole.data(), pitch));

  FramePtr pair = flatFrame(AV_PIX_FMT_YUV420P, kWidth, 2, 0);
  ASSERT_NE(pair, nullptr);
  std::vector<uint8_t> alone(pitch * 2);
  RgbaConverter pairConverter;
  for (int row = 0; row < kHeight; row += 2) {
    for (int plane = 0; plane < 3; ++plane) {
      const int sourceRows = plane == 0 ? 2 : 1;
      const int sourceRow = plane == 0 ? row : row / 2;
      for (int line = 0; line < sourceRows; ++line) {
        std::memcpy(pair->data[plane] + static_cast<ptrdiff_t>(line) * pair->linesize[plane],
                    frame->data[plane] + static_cast<ptrdiff_t>(sourceRow + line) * frame->linesize[plane],
                    plane == 0 ? kWidth : kWidth / 2);
      }
    }
    ASSERT_TRUE(pairConverter.convert(*pair, kWidth, 2, alone.data(), pitch));
    ASSERT_EQ(std::memcmp(alone.data(), whole.data() + row * pitch, pitch * 2), 0) << "rows " << row << "-" << row + 1;
  }
}

// One converter, frame after frame, as a playing clip uses it: each round
// of the helpers converts its own frame whole, never rows of the one before.
TEST(RgbaConverterTest, Convert_LargePicturesOneAfterAnotherComeOutWhole) {
  constexpr int kWidth = 1920;
  constexpr int kHeight = 1080;
  const size_t pitch = kWidth * 4;
  std::array<FramePtr, 2> frames = {largePatternFrame(kWidth, kHeight, 0), largePatternFrame(kWidth, kHeight, 77)};
  ASSERT_NE(frames[0], nullptr);
  ASSERT_NE(frames[1], nullptr);
  std::array<std::vector<uint8_t>, 2> expected;
  for (int index = 0; index < 2; ++index) {
    RgbaConverter alone;
    expected[index].assign(pitch * kHeight, kUntouched);
    ASSERT_TRUE(alone.convert(*frames[index], kWidth, kHeight, expected[index].data(), pitch));
  }
  ASSERT_NE(expected[0], expected[1]);
  RgbaConverter converter;
  std::vector<uint8_t> slot(pitch * kHeight);
  for (int round = 0; round < 24; ++round) {
    const int index = round % 2;
    std::fill(slot.begin(), slot.end(), kUntouched);
    ASSERT_TRUE(converter.convert(*frames[index], kWidth, kHeight, slot.data(), pitch));
    ASSERT_EQ(slot, expected[index]) << "round " << round;
  }
}

// Where the system refuses threads (a process limit), a large picture is
// converted whole by the helpers that could be started and the caller, or by
// the caller alone, and the process goes on.
TEST(RgbaConverterTest, Convert_LargePictureComesOutWholeWhenThreadsAreRefused) {
  constexpr int kWidth = 3840;  // enough pixels for every helper there can be
  constexpr int kHeight = 2160;
  const size_t pitch = kWidth * 4;
  FramePtr frame = largePatternFrame(kWidth, kHeight, 31);
  ASSERT_NE(frame, nullptr);
  std::vector<uint8_t> expected(pitch * kHeight, kUntouched);
  {
    RgbaConverter reference;
    ASSERT_TRUE(reference.convert(*frame, kWidth, kHeight, expected.data(), pitch));
  }
  for (const int threadsLeft : {0, 1, 2}) {
    SCOPED_TRACE(threadsLeft);
    std::vector<uint8_t> slot(pitch * kHeight, kUntouched);
    RgbaConverter converter;
    limitThreadStartsForTests(threadsLeft);
    const bool first = converter.convert(*frame, kWidth, kHeight, slot.data(), pitch);
    limitThreadStartsForTests(-1);
    ASSERT_TRUE(first);
    EXPECT_EQ(slot, expected);
    std::fill(slot.begin(), slot.end(), kUntouched);
    ASSERT_TRUE(converter.convert(*frame, kWidth, kHeight, slot.data(), pitch)) << "and the frame after";
    EXPECT_EQ(slot, expected);
  }

  // The same under a real limit, where starting a std::thread throws.
  const int result = test::runWithoutNewThreads([&] {
    std::vector<uint8_t> slot(pitch * kHeight, kUntouched);
    RgbaConverter converter;
    if (!converter.convert(*frame, kWidth, kHeight, slot.data(), pitch)) return 2;
    return slot == expected ? 0 : 3;
  });
  if (result == test::kThreadLimitUnavailable) {
    GTEST_SKIP() << "no process limit can be set here; the refused starts above still ran";
  }
  EXPECT_EQ(result, 0) << "-1: the process ended by a signal";
}

}  // namespace
}  // namespace bm
