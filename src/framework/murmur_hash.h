#pragma once
// Incremental MurmurHash2A (seed 0). Clip ids, shader technique keys and the
// render configuration's pipeline and target-set keys are built with it, so
// its output must never change: saved and cached keys depend on it.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bm {

class MurmurHash2A {
 public:
  // The result does not depend on how the input is split across add calls.
  void add(const void* bytes, size_t length);
  void add(std::string_view text) { add(text.data(), text.size()); }
  // The value's 4 little-endian bytes.
  void addInt(int32_t value);
  // The 4 bytes of the value's IEEE 754 single form.
  void addFloat(float value);
  uint32_t end();

 private:
  void takeTail(const uint8_t*& bytes, size_t& length);

  uint32_t m_hash = 0;
  uint32_t m_tail = 0;
  uint32_t m_tailCount = 0;
  uint32_t m_totalSize = 0;
};

}  // namespace bm
