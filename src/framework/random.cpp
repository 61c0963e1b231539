/*
 * Steps a 64-bit state and scrambles its previous value into 32 output bits; the free functions
 * all share one generator, so each draw shifts later ones.
 */
#include "framework/random.h"

namespace bm {

namespace {

Pcg32 s_generator;

}  // namespace

uint32_t Pcg32::next() {
  const uint64_t old = state;
  state = old * 6364136223846793005ULL + increment;
  const uint32_t xorShifted = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
  const uint32_t rotation = static_cast<uint32_t>(old >> 59);
  // The mask keeps a rotation of 0 from shifting by 32, which is undefined.
  return (xorShifted >> rotation) | (xorShifted << ((32u - rotation) & 31u));
}

Pcg32 seedPcg32(uint64_t initState, uint64_t initSequence) {
  Pcg32 generator;
  generator.state = 0;
  // The low bit keeps the increment odd.
  generator.increment = (initSequence << 1u) | 1u;
  generator.next();
  generator.state += initState;
  generator.next();
  return generator;
}

uint32_t randomUInt32() { return s_generator.next(); }

float randomFloat() { return static_cast<float>(randomUInt32()) * 2.3283064e-10f; }

float randomAngle() { return randomFloat() * 6.28318f; }

Pcg32 randomGeneratorState() { return s_generator; }

}  // namespace bm
