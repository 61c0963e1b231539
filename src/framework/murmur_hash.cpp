/*
 * Hashes a byte stream in four-byte groups, carrying an incomplete group from one add call to the
 * next. Integers and floats are split into bytes and take the same path as raw data. The end call
 * folds in the leftover bytes and the total length, changing the running hash without resetting
 * it, so call it once, after the last add.
 */
#include "framework/murmur_hash.h"

#include <bit>

namespace bm {
namespace {

constexpr uint32_t kMultiplier = 0x5bd1e995;
constexpr int kShift = 24;

void mix(uint32_t& hash, uint32_t k) {
  k *= kMultiplier;
  k ^= k >> kShift;
  k *= kMultiplier;
  hash *= kMultiplier;
  hash ^= k;
}

uint32_t readLittleEndian(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
         uint32_t(bytes[3]) << 24;
}

}  // namespace

// Bytes go into the tail while it is partly filled or fewer than a whole
// group remain, so a group split between two add calls hashes like one.
void MurmurHash2A::takeTail(const uint8_t*& bytes, size_t& length) {
  while (length > 0 && (length < 4 || m_tailCount > 0)) {
    m_tail |= uint32_t(*bytes++) << (8 * m_tailCount);
    ++m_tailCount;
    --length;
    if (m_tailCount == 4) {
      mix(m_hash, m_tail);
      m_tail = 0;
      m_tailCount = 0;
    }
  }
}

void MurmurHash2A::add(const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  m_totalSize += static_cast<uint32_t>(length);
  takeTail(bytes, length);
  // Here either the tail is empty or no input is left, so whole groups can bypass the tail. After
  // 3 bytes, an add of 5 completes the tail with one and leaves four for this loop.
  while (length >= 4) {
    mix(m_hash, readLittleEndian(bytes));
    bytes += 4;
    length -= 4;
  }
  takeTail(bytes, length);
}

void MurmurHash2A::addInt(int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  const uint8_t bytes[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16),
                            uint8_t(bits >> 24)};
  add(bytes, 4);
}

void MurmurHash2A::addFloat(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint8_t bytes[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16),
                            uint8_t(bits >> 24)};
  add(bytes, 4);
}

uint32_t MurmurHash2A::end() {
  // Mixed even when the tail is empty, since a zero group still multiplies the hash.
  mix(m_hash, m_tail);
  mix(m_hash, m_totalSize);
  m_hash ^= m_hash >> 13;
  m_hash *= kMultiplier;
  m_hash ^= m_hash >> 15;
  return m_hash;
}

}  // namespace bm
