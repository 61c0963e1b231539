#pragma once

// The inner loops of frame conversion: rows of 8-bit planar Y'CbCr to packed
// RGBA8, in 16-bit fixed point. Every kernel computes the same integers, so
// a picture converts to the same bytes on every machine; the AVX2 kernel
// takes 32 pixels a step and is used where the processor has it.
//
// Per pixel, with mulhrs(a, b) = (a x b + 2^14) >> 15 (what one SIMD
// instruction computes on 16-bit lanes):
//   luma  = mulhrs((Y - lumaOffset) << 7, lumaScale) + 32
//   u, v  = (Cb - 128) << 8, (Cr - 128) << 8
//   red   = (luma + mulhrs(v, redFromV)) >> 6
//   green = (luma - mulhrs(u, greenFromU) - mulhrs(v, greenFromV)) >> 6
//   blue  = (luma + mulhrs(u, blueFromU)) >> 6
// each clamped to 0-255: the terms carry 6 fractional bits, and every
// channel lies within 0.54 of a level of the exact result (within half a
// level, plus what the 16-bit coefficients and terms round away).

#include <cstdint>

namespace bm {

// lumaScale in 2.14 fixed point, the chroma factors in 3.13 (BT.2020's
// blue factor in limited range, the largest, is 2.14).
struct YuvToRgbFactors {
  int16_t lumaOffset = 16;
  int16_t lumaScale = 0;
  int16_t redFromV = 0;
  int16_t greenFromU = 0;
  int16_t greenFromV = 0;
  int16_t blueFromU = 0;
};

// The factors of a matrix given by the luma weights of red and blue, for
// limited (studio) or full range Y'CbCr, to full-range RGB.
YuvToRgbFactors yuvToRgbFactors(double redWeight, double blueWeight, bool fullRange);

// One or two picture rows that share a row of chroma samples (two only when
// the chroma is subsampled vertically). Chroma is subsampled horizontally by
// 2^chromaShiftX (0 or 1); an odd width's last pixel has a chroma sample of
// its own.
struct YuvRows {
  const uint8_t* luma[2] = {nullptr, nullptr};
  uint8_t* rgba[2] = {nullptr, nullptr};
  int rowCount = 1;
  const uint8_t* blueDiff = nullptr;
  const uint8_t* redDiff = nullptr;
  int width = 0;
  int chromaShiftX = 0;
};

enum class YuvRowKernel {
  best,      // the fastest one this processor runs
  portable,  // plain C++
  avx2,
};

// False when this processor cannot run the kernel.
bool yuvRowKernelAvailable(YuvRowKernel kernel);

// Writes the rows' pixels, alpha 255; nothing past width x 4 bytes of a row.
// Rows need no alignment. An unavailable kernel falls back to the portable one.
void convertYuvRows(const YuvRows& rows, const YuvToRgbFactors& factors,
                    YuvRowKernel kernel = YuvRowKernel::best);

}  // namespace bm
