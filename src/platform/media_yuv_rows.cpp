#include "platform/media_yuv_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define FW_HAS_AVX2_KERNEL 1
#endif

namespace bm {
namespace {

constexpr int kTermBits = 6;         // fractional bits of the terms added up
constexpr int kLumaInputShift = 7;   // (Y - offset) << 7 fits 16 bits signed
constexpr int kChromaInputShift = 8;  // (C - 128) << 8 fits 16 bits signed
constexpr int kRounding = 1 << (kTermBits - 1);

int16_t fixedPoint(double value, int fractionBits) {
  return static_cast<int16_t>(std::lround(value * (1 << fractionBits)));
}

// The rounding high half of a 16 x 16-bit product, as the SIMD instruction.
inline int mulhrs(int a, int b) { return (a * b + (1 << 14)) >> 15; }

inline uint8_t toChannel(int value) { return static_cast<uint8_t>(std::clamp(value >> kTermBits, 0, 255)); }

void convertPortable(const YuvRows& rows, const YuvToRgbFactors& factors, int firstPixel) {
  for (int x = firstPixel; x < rows.width; ++x) {
    const int sample = x >> rows.chromaShiftX;
    const int u = (rows.blueDiff[sample] - 128) << kChromaInputShift;
    const int v = (rows.redDiff[sample] - 128) << kChromaInputShift;
    const int red = mulhrs(v, factors.redFromV);
    const int green = mulhrs(u, factors.greenFromU) + mulhrs(v, factors.greenFromV);
    const int blue = mulhrs(u, factors.blueFromU);
    for (int row = 0; row < rows.rowCount; ++row) {
      const int luma =
          mulhrs((rows.luma[row][x] - factors.lumaOffset) << kLumaInputShift, factors.lumaScale) + kRounding;
      const uint8_t pixel[4] = {toChannel(luma + red), toChannel(luma - green), toChannel(luma + blue), 255};
      std::memcpy(rows.rgba[row] + 4 * static_cast<size_t>(x), pixel, sizeof(pixel));
    }
  }
}

#ifdef FW_HAS_AVX2_KERNEL

// 16-bit lanes throughout. The sums saturate: a sum past the 16-bit range
// is far past 255 and clamps to it all the same.
//
// The unpacking that interleaves the channels into pixels works within each
// 128-bit lane, so the 32 pixels of a step are held out of order: the low
// lane of a channel's bytes holds pixels 0-3, 8-11, 16-19, 24-27 and the high
// lane 4-7, 12-15, 20-23, 28-31. Then the two unpacking stages leave pixels
// 0-7, 8-15, 16-23 and 24-31 each whole in one register, with no move across
// lanes on the way out. The samples are put in that order as they are read:
// "first" holds the 16-bit values of pixels 0-3, 8-11 | 4-7, 12-15 and
// "second" those of pixels 16-19, 24-27 | 20-23, 28-31.
struct Avx2Factors {
  __m256i lumaOffset;
  __m256i lumaScale;
  __m256i redFromV;
  __m256i greenFromU;
  __m256i greenFromV;
  __m256i blueFromU;
  __m256i rounding;
  __m256i chromaMiddle;
  __m256i opaque;
};

struct Avx2ChromaTerms {
  __m256i red;
  __m256i green;  // subtracted
  __m256i blue;
};

struct Avx2Samples {
  __m256i first;
  __m256i second;
};

__attribute__((target("avx2"))) inline Avx2Factors avx2Factors(const YuvToRgbFactors& factors) {
  return {_mm256_set1_epi16(factors.lumaOffset), _mm256_set1_epi16(factors.lumaScale),
          _mm256_set1_epi16(factors.redFromV),   _mm256_set1_epi16(factors.greenFromU),
          _mm256_set1_epi16(factors.greenFromV), _mm256_set1_epi16(factors.blueFromU),
          _mm256_set1_epi16(kRounding),          _mm256_set1_epi16(128),
          _mm256_set1_epi8(static_cast<char>(0xFF))};
}

// 32 samples of 32 pixels, widened and in the step's order.
__attribute__((target("avx2"))) inline Avx2Samples avx2Samples(const uint8_t* bytes) {
  const __m256i loaded = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  // Within each lane, groups of four bytes 0 2 1 3.
  const __m256i arranged = _mm256_shuffle_epi32(loaded, 0xD8);
  return {_mm256_cvtepu8_epi16(_mm256_castsi256_si128(arranged)),
          _mm256_cvtepu8_epi16(_mm256_extracti128_si256(arranged, 1))};
}

// 16 samples of 32 pixels (each sample for two pixels side by side), widened
// once each: c0 c1 c4 c5 c8 c9 c12 c13 | c2 c3 c6 c7 c10 c11 c14 c15, which
// doubled by the low unpacking is the order of "first" and by the high one
// that of "second".
__attribute__((target("avx2"))) inline __m256i avx2HalfSamples(const uint8_t* bytes) {
  const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i order = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
  return _mm256_cvtepu8_epi16(_mm_shuffle_epi8(loaded, order));
}

__attribute__((target("avx2"))) inline Avx2ChromaTerms avx2ChromaTerms(__m256i blueDiff, __m256i redDiff,
                                                                       const Avx2Factors& factors) {
  const __m256i u = _mm256_slli_epi16(_mm256_sub_epi16(blueDiff, factors.chromaMiddle), kChromaInputShift);
  const __m256i v = _mm256_slli_epi16(_mm256_sub_epi16(redDiff, factors.chromaMiddle), kChromaInputShift);
  return {_mm256_mulhrs_epi16(v, factors.redFromV),
          _mm256_adds_epi16(_mm256_mulhrs_epi16(u, factors.greenFromU), _mm256_mulhrs_epi16(v, factors.greenFromV)),
          _mm256_mulhrs_epi16(u, factors.blueFromU)};
}

__attribute__((target("avx2"))) inline __m256i avx2LumaTerm(__m256i luma, const Avx2Factors& factors) {
  const __m256i scaled = _mm256_slli_epi16(_mm256_sub_epi16(luma, factors.lumaOffset), kLumaInputShift);
  return _mm256_add_epi16(_mm256_mulhrs_epi16(scaled, factors.lumaScale), factors.rounding);
}

// One channel of the 32 pixels as bytes, in the step's order.
__attribute__((target("avx2"))) inline __m256i avx2Channel(const Avx2Samples& luma, __m256i firstTerm,
                                                           __m256i secondTerm, bool subtract) {
  const __m256i first = subtract ? _mm256_subs_epi16(luma.first, firstTerm) : _mm256_adds_epi16(luma.first, firstTerm);
  const __m256i second =
      subtract ? _mm256_subs_epi16(luma.second, secondTerm) : _mm256_adds_epi16(luma.second, secondTerm);
  return _mm256_packus_epi16(_mm256_srai_epi16(first, kTermBits), _mm256_srai_epi16(second, kTermBits));
}

// 32 pixels of one row, written as 128 bytes of RGBA. Into a row aligned to
// 32 bytes the bytes are streamed past the caches: a frame is megabytes that
// the converting thread never reads back, and a plain store would first read
// every line of it from memory.
__attribute__((target("avx2"))) inline void avx2StorePixels(const uint8_t* lumaBytes, const Avx2ChromaTerms& first,
                                                            const Avx2ChromaTerms& second,
                                                            const Avx2Factors& factors, uint8_t* out,
                                                            bool streamed) {
  Avx2Samples luma = avx2Samples(lumaBytes);
  luma.first = avx2LumaTerm(luma.first, factors);
  luma.second = avx2LumaTerm(luma.second, factors);
  const __m256i red = avx2Channel(luma, first.red, second.red, false);
  const __m256i green = avx2Channel(luma, first.green, second.green, true);
  const __m256i blue = avx2Channel(luma, first.blue, second.blue, false);
  const __m256i redGreenLow = _mm256_unpacklo_epi8(red, green);    // pixels 0-3, 8-11 | 4-7, 12-15
  const __m256i redGreenHigh = _mm256_unpackhi_epi8(red, green);   // 16-19, 24-27 | 20-23, 28-31
  const __m256i blueAlphaLow = _mm256_unpacklo_epi8(blue, factors.opaque);
  const __m256i blueAlphaHigh = _mm256_unpackhi_epi8(blue, factors.opaque);
  const __m256i pixels[4] = {
      _mm256_unpacklo_epi16(redGreenLow, blueAlphaLow), _mm256_unpackhi_epi16(redGreenLow, blueAlphaLow),
      _mm256_unpacklo_epi16(redGreenHigh, blueAlphaHigh), _mm256_unpackhi_epi16(redGreenHigh, blueAlphaHigh)};
  auto* destination = reinterpret_cast<__m256i*>(out);
  for (int part = 0; part < 4; ++part) {
    if (streamed) {
      _mm256_stream_si256(destination + part, pixels[part]);
    } else {
      _mm256_storeu_si256(destination + part, pixels[part]);
    }
  }
}

// The whole 32-pixel steps of the rows; the pixels done.
__attribute__((target("avx2"))) int convertAvx2(const YuvRows& rows, const YuvToRgbFactors& yuvFactors) {
  const Avx2Factors factors = avx2Factors(yuvFactors);
  constexpr int kStep = 32;
  const int steps = rows.width / kStep;
  bool streamed[2] = {false, false};
  for (int row = 0; row < rows.rowCount; ++row) {
    streamed[row] = reinterpret_cast<uintptr_t>(rows.rgba[row]) % sizeof(__m256i) == 0;
  }
  for (int step = 0; step < steps; ++step) {
    const int x = step * kStep;
    Avx2ChromaTerms first;
    Avx2ChromaTerms second;
    if (rows.chromaShiftX == 1) {
      const int sample = x / 2;
      const Avx2ChromaTerms terms = avx2ChromaTerms(avx2HalfSamples(rows.blueDiff + sample),
                                                    avx2HalfSamples(rows.redDiff + sample), factors);
      first = {_mm256_unpacklo_epi16(terms.red, terms.red), _mm256_unpacklo_epi16(terms.green, terms.green),
               _mm256_unpacklo_epi16(terms.blue, terms.blue)};
      second = {_mm256_unpackhi_epi16(terms.red, terms.red), _mm256_unpackhi_epi16(terms.green, terms.green),
                _mm256_unpackhi_epi16(terms.blue, terms.blue)};
    } else {
      const Avx2Samples blueDiff = avx2Samples(rows.blueDiff + x);
      const Avx2Samples redDiff = avx2Samples(rows.redDiff + x);
      first = avx2ChromaTerms(blueDiff.first, redDiff.first, factors);
      second = avx2ChromaTerms(blueDiff.second, redDiff.second, factors);
    }
    for (int row = 0; row < rows.rowCount; ++row) {
      avx2StorePixels(rows.luma[row] + x, first, second, factors, rows.rgba[row] + 4 * static_cast<size_t>(x),
                      streamed[row]);
    }
  }
  // Streamed stores are not ordered with later ones: the fence makes the
  // rows whole before whatever hands them to another thread.
  if (streamed[0] || streamed[1]) {
    _mm_sfence();
  }
  return steps * kStep;
}

bool processorHasAvx2() {
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  return hasAvx2;
}

#endif

}  // namespace

YuvToRgbFactors yuvToRgbFactors(double redWeight, double blueWeight, bool fullRange) {
  const double greenWeight = 1.0 - redWeight - blueWeight;
  // Limited range: luma 16-235 and chroma 16-240 stretch to 0-255.
  const double lumaScale = fullRange ? 1.0 : 255.0 / 219.0;
  const double chromaScale = fullRange ? 1.0 : 255.0 / 224.0;
  const double redFromV = 2.0 * (1.0 - redWeight) * chromaScale;
  const double blueFromU = 2.0 * (1.0 - blueWeight) * chromaScale;
  YuvToRgbFactors factors;
  factors.lumaOffset = fullRange ? 0 : 16;
  factors.lumaScale = fixedPoint(lumaScale, 14);
  factors.redFromV = fixedPoint(redFromV, 13);
  factors.blueFromU = fixedPoint(blueFromU, 13);
  factors.greenFromU = fixedPoint(blueFromU * blueWeight / greenWeight, 13);
  factors.greenFromV = fixedPoint(redFromV * redWeight / greenWeight, 13);
  return factors;
}

bool yuvRowKernelAvailable(YuvRowKernel kernel) {
  switch (kernel) {
    case YuvRowKernel::best:
    case YuvRowKernel::portable: return true;
    case YuvRowKernel::avx2:
#ifdef FW_HAS_AVX2_KERNEL
      return processorHasAvx2();
#else
      return false;
#endif
  }
  return false;
}

void convertYuvRows(const YuvRows& rows, const YuvToRgbFactors& factors, YuvRowKernel kernel) {
  int done = 0;
#ifdef FW_HAS_AVX2_KERNEL
  if (kernel != YuvRowKernel::portable && processorHasAvx2()) {
    done = convertAvx2(rows, factors);
  }
#else
  (void)kernel;
#endif
  convertPortable(rows, factors, done);
}

}  // namespace bm
