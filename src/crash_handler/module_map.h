#pragma once
// Which file of the crashed process an address lies in, and where in that
// file, read from the process's memory maps (/proc/<pid>/maps). The offset is
// the one the file's own tools take (addr2line -e FILE OFFSET), for the
// player's position-independent program and for shared libraries alike, so a
// frame can be looked up later on any machine that has the same files.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bm::crash {

// One line of the maps: a range of addresses and what is mapped there.
struct Mapping {
  uint64_t start = 0;
  uint64_t end = 0;  // one past the last address
  // The file, or the kernel's name in brackets ("[vdso]"); "" for anonymous memory.
  std::string path;
};

// The mappings of a maps text, in its order; lines that do not read as a
// mapping are left out.
std::vector<Mapping> parseMemoryMaps(std::string_view mapsText);

struct ModuleAddress {
  std::string module;   // the mapped file's name, without its folder
  uint64_t offset = 0;  // the address less the start of that file's lowest mapping
};

// Nothing when no file is mapped at the address (anonymous memory, or none).
std::optional<ModuleAddress> findModuleAddress(const std::vector<Mapping>& mappings, uint64_t address);

}  // namespace bm::crash
