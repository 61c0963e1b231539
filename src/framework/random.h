#pragma once
// The process-wide random-number generator: PCG32 (XSH-RR) from the published
// default initializer, never reseeded, so every run draws the same sequence.
// Main thread only.
#include <cstdint>

namespace bm {

struct Pcg32 {
  uint64_t state = 0x853c49e6748fea9bULL;
  uint64_t increment = 0xda3e39cb94b95bdbULL;

  uint32_t next();
};

// A generator started as the published pcg32_srandom does: the stream from
// initSequence, the position from initState.
Pcg32 seedPcg32(uint64_t initState, uint64_t initSequence);

uint32_t randomUInt32();
// The output times 2^-32 in single precision: [0, 1], the topmost outputs round to 1.
float randomFloat();
// randomFloat() times 6.28318.
float randomAngle();

// A copy of the generator as it stands, for tests; drawing from the copy does
// not advance the process-wide generator.
Pcg32 randomGeneratorState();

}  // namespace bm
