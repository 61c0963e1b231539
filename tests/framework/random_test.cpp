#include "framework/random.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace bm {
namespace {

// PCG32 XSH-RR written out from the published description: a 64-bit LCG step
// with multiplier 6364136223846793005, output = rotate-right of the xorshifted
// high bits by the top five bits of the old state.
std::vector<uint32_t> referencePcg32(uint64_t state, uint64_t increment, int count) {
  std::vector<uint32_t> outputs;
  for (int draw = 0; draw < count; ++draw) {
    const uint64_t old = state;
    state = old * 6364136223846793005ULL + increment;
    const uint32_t shifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
    const unsigned rotation = static_cast<unsigned>(old >> 59u);
    uint32_t output = shifted;
    for (unsigned bit = 0; bit < rotation; ++bit) {
      output = (output >> 1) | (output << 31);
    }
    outputs.push_back(output);
  }
  return outputs;
}

constexpr uint64_t kDefaultState = 0x853c49e6748fea9bULL;
constexpr uint64_t kDefaultIncrement = 0xda3e39cb94b95bdbULL;

// Each test runs in its own process under CTest, so this one sees the generator
// as the program starts.
TEST(Random, FirstDrawsOfARunAreThePcg32DefaultSequence) {
  const Pcg32 start = randomGeneratorState();
  ASSERT_EQ(start.state, kDefaultState);
  ASSERT_EQ(start.increment, kDefaultIncrement);

  const std::vector<uint32_t> expected = referencePcg32(kDefaultState, kDefaultIncrement, 32);
  for (uint32_t value : expected) {
    EXPECT_EQ(randomUInt32(), value);
  }
}

TEST(Random, DefaultGeneratorMatchesTheReferenceFormula) {
  Pcg32 generator;
  const std::vector<uint32_t> expected = referencePcg32(kDefaultState, kDefaultIncrement, 1000);
  for (uint32_t value : expected) {
    ASSERT_EQ(generator.next(), value);
  }
}

TEST(Random, FloatAndAngleScaleTheNextOutput) {
  for (int draw = 0; draw < 100; ++draw) {
    Pcg32 copy = randomGeneratorState();
    EXPECT_EQ(randomFloat(), static_cast<float>(copy.next()) * 2.3283064e-10f);
    EXPECT_EQ(randomAngle(), static_cast<float>(copy.next()) * 2.3283064e-10f * 6.28318f);
  }
}

TEST(Random, FloatsStayWithinZeroToOne) {
  for (int draw = 0; draw < 100000; ++draw) {
    const float value = randomFloat();
    ASSERT_GE(value, 0.0f);
    ASSERT_LE(value, 1.0f);
  }
}

}  // namespace
}  // namespace bm
