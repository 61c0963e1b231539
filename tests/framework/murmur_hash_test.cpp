/*
 * Checks that the incremental hash depends only on the bytes fed to it, not on how they are split
 * over add calls or where they lie in memory. Two helpers hash a text whole and in pieces, and the
 * tests compare the results. The remaining tests cover the byte order of numbers, empty input and
 * near-identical texts.
 */
#include "framework/murmur_hash.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace bm {
namespace {

uint32_t hashInOneCall(const std::string& text) {
  MurmurHash2A hash;
  hash.add(text);
  return hash.end();
}

// The final add takes whatever the listed pieces leave over. Their sum must not exceed the text's
// length, or the unsigned subtraction would wrap round.
uint32_t hashInPieces(const std::string& text, const std::vector<size_t>& pieceLengths) {
  MurmurHash2A hash;
  size_t offset = 0;
  for (size_t length : pieceLengths) {
    hash.add(text.data() + offset, length);
    offset += length;
  }
  hash.add(text.data() + offset, text.size() - offset);
  return hash.end();
}

TEST(MurmurHash2A, ValueSplitAcrossAddCallsEqualsOneCall) {
  const std::string text = "data/videos/s021/s021_0355.mp4 with a tail";
  // The text has 42 bytes, ten groups of four and two left over. Lengths that are no multiple of
  // four make bytes carry over between calls, and {7, 0, 9} adds an empty call while some are
  // waiting.
  const std::vector<std::vector<size_t>> splits = {
      {1}, {2}, {3}, {4}, {5}, {1, 1, 1, 1, 1}, {3, 2}, {7, 0, 9}, {4, 4, 4}, {13, 1, 2, 3},
  };
  const uint32_t whole = hashInOneCall(text);
  for (const auto& split : splits) {
    EXPECT_EQ(hashInPieces(text, split), whole) << "first piece " << split.front();
  }
}

TEST(MurmurHash2A, ResultDoesNotDependOnAlignmentInMemory) {
  const std::string text = "unaligned bytes hash the same";
  std::vector<char> buffer(text.size() + 8);
  const uint32_t expected = hashInOneCall(text);
  // Shifts 1 to 3 cover the misaligned starts for a four-byte read; the spare 8 bytes leave room
  // for them.
  for (size_t shift = 1; shift < 4; ++shift) {
    std::memcpy(buffer.data() + shift, text.data(), text.size());
    MurmurHash2A hash;
    hash.add(buffer.data() + shift, text.size());
    EXPECT_EQ(hash.end(), expected) << "shift " << shift;
  }
}

TEST(MurmurHash2A, IntAndFloatAddTheirFourLittleEndianBytes) {
  MurmurHash2A fromInt;
  fromInt.addInt(-2);
  MurmurHash2A fromBytes;
  const uint8_t intBytes[4] = {0xfe, 0xff, 0xff, 0xff};
  fromBytes.add(intBytes, 4);
  EXPECT_EQ(fromInt.end(), fromBytes.end());

  MurmurHash2A fromFloat;
  fromFloat.addFloat(1.0f);
  MurmurHash2A fromFloatBytes;
  const uint8_t floatBytes[4] = {0x00, 0x00, 0x80, 0x3f};
  fromFloatBytes.add(floatBytes, 4);
  EXPECT_EQ(fromFloat.end(), fromFloatBytes.end());
}

TEST(MurmurHash2A, EmptyInputGivesTheFinalMixOfZero) {
  MurmurHash2A hash;
  EXPECT_EQ(hash.end(), 0u);
}

TEST(MurmurHash2A, DifferentInputsGiveDifferentHashes) {
  EXPECT_NE(hashInOneCall("abc"), hashInOneCall("abd"));
  EXPECT_NE(hashInOneCall("abcd"), hashInOneCall("abc"));
}

}  // namespace
}  // namespace bm
