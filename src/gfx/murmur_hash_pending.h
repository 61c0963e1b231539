/*
 * Hashes data handed over in pieces. add mixes whole four-byte words and parks leftover bytes in a
 * tail that later calls fill first, so on a little-endian machine the result does not depend on
 * where the pieces are split.
 */
#pragma once
// Incremental MurmurHash2A (seed 0) kept here only until the framework's own
// copy arrives; render_keys.cpp is its one user.
#include <cstdint>
#include <cstring>

namespace bm::gfx::pending {

class MurmurHash2A {
 public:
  void add(const void* data, uint32_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_size += length;
    while (length > 0 && (length < 4 || m_tailCount > 0)) takeTail(*bytes++), --length;
    while (length >= 4) {
      uint32_t k = 0;
      std::memcpy(&k, bytes, 4);
      mix(m_hash, k);
      bytes += 4;
      length -= 4;
    }
    while (length > 0) takeTail(*bytes++), --length;
  }
  void addInt(int32_t value) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                              uint8_t(value >> 24)};
    add(bytes, 4);
  }
  // Call it once, after the last add: it changes the hash in place, and a second call would mix
  // the tail and size in again.
  uint32_t end() {
    mix(m_hash, m_tail);
    mix(m_hash, m_size);
    m_hash ^= m_hash >> 13;
    m_hash *= kMultiplier;
    m_hash ^= m_hash >> 15;
    return m_hash;
  }

 private:
  static constexpr uint32_t kMultiplier = 0x5bd1e995;
  static void mix(uint32_t& h, uint32_t k) {
    k *= kMultiplier;
    k ^= k >> 24;
    k *= kMultiplier;
    h *= kMultiplier;
    h ^= k;
  }
  void takeTail(uint8_t byte) {
    // The first byte lands lowest: bytes 1, 2, 3 leave a tail of 0x030201.
    m_tail |= uint32_t(byte) << (8 * m_tailCount);
    if (++m_tailCount == 4) {
      mix(m_hash, m_tail);
      m_tail = 0;
      m_tailCount = 0;
    }
  }
  uint32_t m_hash = 0, m_tail = 0, m_tailCount = 0, m_size = 0;
};

}  // namespace bm::gfx::pending
