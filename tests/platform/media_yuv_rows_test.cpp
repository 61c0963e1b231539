// The row kernels of frame conversion on rows built in memory: each kernel
// against the exact conversion, and the SIMD kernel against the portable
// one, byte for byte, on every chroma layout and on widths around its
// 32-pixel step.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/media_yuv_rows.h"

namespace bm {
namespace {

constexpr uint8_t kGuardByte = 0xAB;

struct MatrixCase {
  const char* name;
  double redWeight;
  double blueWeight;
  bool fullRange;
};

const MatrixCase kMatrices[] = {
    {"Bt601Limited", 0.299, 0.114, false},     {"Bt601Full", 0.299, 0.114, true},
    {"Bt709Limited", 0.2126, 0.0722, false},   {"Bt709Full", 0.2126, 0.0722, true},
    {"Bt2020Limited", 0.2627, 0.0593, false},  {"Bt2020Full", 0.2627, 0.0593, true},
    {"Smpte240Limited", 0.212, 0.087, false},  {"FccLimited", 0.30, 0.11, false},
};

// The exact R'G'B' of one sample, each channel clamped to 0-255.
std::array<double, 3> exactRgb(const MatrixCase& matrix, int luma, int blueDiff, int redDiff) {
  const double lumaScale = matrix.fullRange ? 1.0 : 255.0 / 219.0;
  const double chromaScale = matrix.fullRange ? 1.0 : 255.0 / 224.0;
  const double y = (luma - (matrix.fullRange ? 0 : 16)) * lumaScale;
  const double u = (blueDiff - 128) * chromaScale;
  const double v = (redDiff - 128) * chromaScale;
  const double green = 1.0 - matrix.redWeight - matrix.blueWeight;
  const double red = y + 2.0 * (1.0 - matrix.redWeight) * v;
  const double blue = y + 2.0 * (1.0 - matrix.blueWeight) * u;
  const double greenValue = y - 2.0 * (1.0 - matrix.blueWeight) * matrix.blueWeight / green * u -
                            2.0 * (1.0 - matrix.redWeight) * matrix.redWeight / green * v;
  return {std::clamp(red, 0.0, 255.0), std::clamp(greenValue, 0.0, 255.0), std::clamp(blue, 0.0, 255.0)};
}

std::vector<YuvRowKernel> availableKernels() {
  std::vector<YuvRowKernel> kernels = {YuvRowKernel::portable};
  if (yuvRowKernelAvailable(YuvRowKernel::avx2)) {
    kernels.push_back(YuvRowKernel::avx2);
  }
  return kernels;
}

class YuvRowsMatrixTest : public ::testing::TestWithParam<MatrixCase> {};

// Every luma level against chroma in steps of 5 (both ends included): each
// channel within 0.54 of a level of the exact value (half a level of
// rounding, and what the 16-bit factors lose), the extremes clamped,
// alpha opaque. One row of 4:4:4 holds one luma sweep per chroma pair.
TEST_P(YuvRowsMatrixTest, ConvertYuvRows_RoundsTheExactConversionWithinAFewHundredthsOfALevel) {
  const MatrixCase& matrix = GetParam();
  const YuvToRgbFactors factors = yuvToRgbFactors(matrix.redWeight, matrix.blueWeight, matrix.fullRange);
  constexpr int kWidth = 256;
  std::vector<uint8_t> luma(kWidth);
  std::vector<uint8_t> blueDiff(kWidth);
  std::vector<uint8_t> redDiff(kWidth);
  std::vector<uint8_t> rgba(kWidth * 4);
  for (int level = 0; level < kWidth; ++level) {
    luma[level] = static_cast<uint8_t>(level);
  }
  for (YuvRowKernel kernel : availableKernels()) {
    double worst = 0.0;
    for (int u = 0; u <= 255; u += 5) {
      for (int v = 0; v <= 255; v += 5) {
        std::fill(blueDiff.begin(), blueDiff.end(), static_cast<uint8_t>(u));
        std::fill(redDiff.begin(), redDiff.end(), static_cast<uint8_t>(v));
        YuvRows rows;
        rows.luma[0] = luma.data();
        rows.rgba[0] = rgba.data();
        rows.blueDiff = blueDiff.data();
        rows.redDiff = redDiff.data();
        rows.width = kWidth;
        convertYuvRows(rows, factors, kernel);
        for (int level = 0; level < kWidth; ++level) {
          const std::array<double, 3> exact = exactRgb(matrix, level, u, v);
          for (int channel = 0; channel < 3; ++channel) {
            worst = std::max(worst, std::fabs(rgba[4 * level + channel] - exact[channel]));
          }
          ASSERT_EQ(rgba[4 * level + 3], 255);
        }
      }
    }
    EXPECT_LE(worst, 0.54) << "kernel " << static_cast<int>(kernel);
  }
}

INSTANTIATE_TEST_SUITE_P(Matrices, YuvRowsMatrixTest, ::testing::ValuesIn(kMatrices),
                         [](const auto& info) { return std::string(info.param.name); });

struct LayoutCase {
  const char* name;
  int width;
  int rowCount;
  int chromaShiftX;
};

class YuvRowsLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Random samples: the AVX2 kernel writes the portable kernel's bytes,
// including the pixels past its last whole step, and not one byte past a
// row's width; into rows aligned for its streamed stores as well as into
// rows that are not.
TEST_P(YuvRowsLayoutTest, ConvertYuvRows_Avx2KernelWritesThePortableKernelsBytes) {
  if (!yuvRowKernelAvailable(YuvRowKernel::avx2)) {
    GTEST_SKIP() << "this processor has no AVX2";
  }
  const LayoutCase& layout = GetParam();
  const int chromaWidth = (layout.width + (1 << layout.chromaShiftX) - 1) >> layout.chromaShiftX;
  std::mt19937 random(static_cast<unsigned>(layout.width * 7 + layout.chromaShiftX));
  std::uniform_int_distribution<int> anyByte(0, 255);
  auto randomBytes = [&](int count) {
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes) {
      byte = static_cast<uint8_t>(anyByte(random));
    }
    return bytes;
  };
  const std::vector<uint8_t> luma0 = randomBytes(layout.width);
  const std::vector<uint8_t> luma1 = randomBytes(layout.width);
  const std::vector<uint8_t> blueDiff = randomBytes(chromaWidth);
  const std::vector<uint8_t> redDiff = randomBytes(chromaWidth);
  const YuvToRgbFactors factors = yuvToRgbFactors(0.2126, 0.0722, false);
  constexpr size_t kGuard = 64;
  // Rows kGuard bytes apart past their width, so a row starts as aligned as
  // the first one when the width is a whole number of 32-byte steps.
  const size_t stride = layout.width * 4 + kGuard;
  // The rows start this many bytes past a 64-byte boundary.
  auto convertAt = [&](YuvRowKernel kernel, size_t offset) {
    std::vector<uint8_t> storage(2 * stride + 128, kGuardByte);
    const size_t misalignment = reinterpret_cast<uintptr_t>(storage.data()) % 64;
    uint8_t* first = storage.data() + (misalignment == 0 ? 0 : 64 - misalignment) + offset;
    YuvRows rows;
    rows.luma[0] = luma0.data();
    rows.luma[1] = luma1.data();
    rows.rgba[0] = first;
    rows.rgba[1] = first + stride;
    rows.rowCount = layout.rowCount;
    rows.blueDiff = blueDiff.data();
    rows.redDiff = redDiff.data();
    rows.width = layout.width;
    rows.chromaShiftX = layout.chromaShiftX;
    convertYuvRows(rows, factors, kernel);
    return std::vector<uint8_t>(first, first + 2 * stride);
  };
  const std::vector<uint8_t> expected = convertAt(YuvRowKernel::portable, 0);
  for (size_t offset : {0, 4, 16, 32}) {
    const std::vector<uint8_t> written = convertAt(YuvRowKernel::avx2, offset);
    for (int row = 0; row < 2; ++row) {
      const uint8_t* line = written.data() + row * stride;
      const size_t rowBytes = row < layout.rowCount ? layout.width * 4 : 0;
      for (size_t byte = rowBytes; byte < stride; ++byte) {
        ASSERT_EQ(line[byte], kGuardByte) << "offset " << offset << " row " << row << " byte " << byte;
      }
    }
    for (size_t byte = 0; byte < expected.size(); ++byte) {
      ASSERT_EQ(written[byte], expected[byte])
          << "offset " << offset << " byte " << byte << " (pixel " << byte / 4 << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, YuvRowsLayoutTest,
    ::testing::Values(LayoutCase {"Pair420Width1920", 1920, 2, 1}, LayoutCase {"Pair420Width33", 33, 2, 1},
                      LayoutCase {"Pair420Width95", 95, 2, 1}, LayoutCase {"Row422Width64", 64, 1, 1},
                      LayoutCase {"Row422Width31", 31, 1, 1}, LayoutCase {"Row444Width1921", 1921, 1, 0},
                      LayoutCase {"Row444Width32", 32, 1, 0}, LayoutCase {"Pair440Width63", 63, 2, 0},
                      LayoutCase {"Row444Width1", 1, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bm
