#pragma once
// String ids: every name that stands for a thing (events, resources, render
// targets, views, nodes, localisation keys) is compared by this 32-bit id.
#include <cstdint>
#include <string_view>

namespace bm {

// Low 32 bits of the 64-bit FNV-1a hash of the name's bytes. Case and every
// byte count; a string_view built from a C string stops at its terminator.
constexpr uint32_t hashId(std::string_view name) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (char c : name) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 0x100000001B3ull;
  }
  return static_cast<uint32_t>(hash);
}

using EventId = uint32_t;

}  // namespace bm
