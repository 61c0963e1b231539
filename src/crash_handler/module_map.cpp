#include "crash_handler/module_map.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <charconv>

namespace bm::crash {
namespace {

bool readNumber(std::string_view text, uint64_t& value, int base) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size();
}

bool readHex(std::string_view text, uint64_t& value) { return readNumber(text, value, 16); }

// "major:minor", both in hexadecimal.
bool readDevice(std::string_view text, uint64_t& device) {
  const size_t colon = text.find(':');
  uint64_t major = 0;
  uint64_t minor = 0;
  if (colon == std::string_view::npos || !readHex(text.substr(0, colon), major) ||
      !readHex(text.substr(colon + 1), minor) || major > UINT32_MAX || minor > UINT32_MAX) {
    return false;
  }
  device = makedev(static_cast<unsigned>(major), static_cast<unsigned>(minor));
  return true;
}

// The next field separated by blanks, taken off the front of the line.
std::string_view takeField(std::string_view& line) {
  const size_t begin = std::min(line.find_first_not_of(' '), line.size());
  const size_t end = std::min(line.find(' ', begin), line.size());
  const std::string_view field = line.substr(begin, end - begin);
  line.remove_prefix(end);
  return field;
}

// "start-end perms offset device inode path": the path, which may hold
// blanks, is the rest of the line after the inode's padding.
std::optional<Mapping> parseMapping(std::string_view line) {
  const std::string_view range = takeField(line);
  const size_t dash = range.find('-');
  Mapping mapping;
  if (dash == std::string_view::npos || !readHex(range.substr(0, dash), mapping.start) ||
      !readHex(range.substr(dash + 1), mapping.end) || mapping.end <= mapping.start) {
    return std::nullopt;
  }
  const std::string_view permissions = takeField(line);
  if (permissions.size() < 4) return std::nullopt;
  mapping.writable = permissions[1] == 'w';
  mapping.executable = permissions[2] == 'x';
  if (!readHex(takeField(line), mapping.fileOffset)) return std::nullopt;
  if (!readDevice(takeField(line), mapping.device) || !readNumber(takeField(line), mapping.inode, 10)) {
    return std::nullopt;
  }
  const size_t path = line.find_first_not_of(' ');
  if (path != std::string_view::npos) mapping.path = std::string(line.substr(path));
  return mapping;
}

}  // namespace

std::vector<Mapping> parseMemoryMaps(std::string_view mapsText) {
  std::vector<Mapping> mappings;
  while (!mapsText.empty()) {
    const size_t end = std::min(mapsText.find('\n'), mapsText.size());
    if (std::optional<Mapping> mapping = parseMapping(mapsText.substr(0, end))) mappings.push_back(std::move(*mapping));
    mapsText.remove_prefix(std::min(end + 1, mapsText.size()));
  }
  return mappings;
}

bool isAnonymous(const Mapping& mapping) {
  // The kernel names some anonymous memory: the heap, a stack, memory a
  // process named itself ("[anon:name]"); its code pages ("[vdso]",
  // "[vsyscall]") come with unwind information like a file's.
  const std::string_view path = mapping.path;
  return path.empty() || path == "[heap]" || path.starts_with("[stack") || path.starts_with("[anon");
}

bool isMappedFromFileOnDisk(const Mapping& mapping) {
  constexpr std::string_view kRemoved = " (deleted)";
  return mapping.path.starts_with('/') && !mapping.path.ends_with(kRemoved);
}

bool isFileOfMapping(const Mapping& mapping, uint64_t device, uint64_t inode) {
  const bool realDevices = major(mapping.device) != 0 && major(device) != 0;
  return inode == mapping.inode && (!realDevices || device == mapping.device);
}

const Mapping* findMapping(const std::vector<Mapping>& mappings, uint64_t address) {
  // The kernel lists the mappings from the lowest address up, none
  // overlapping: the one that may hold the address is the last starting at or
  // below it. A walk asks for every word it reads.
  const auto above = std::ranges::upper_bound(mappings, address, std::less{}, &Mapping::start);
  if (above == mappings.begin()) return nullptr;
  const Mapping& below = *std::prev(above);
  return address < below.end ? &below : nullptr;
}

WalkOn walkOnAfter(const std::vector<Mapping>& mappings, uint64_t address, bool exactAddress) {
  if (mappings.empty()) return address == 0 ? WalkOn::kStop : WalkOn::kStep;
  const Mapping* holding = findMapping(mappings, address);
  if (holding && holding->executable) return isAnonymous(*holding) ? WalkOn::kStop : WalkOn::kStep;
  return exactAddress ? WalkOn::kFromReturnAddress : WalkOn::kStop;
}

std::optional<ModuleAddress> findModuleAddress(const std::vector<Mapping>& mappings, uint64_t address) {
  const Mapping* holding = findMapping(mappings, address);
  if (!holding || holding->path.empty()) return std::nullopt;
  // The loader maps a file's first page lowest, at the address its own
  // addresses count from; the file's later mappings (code, data) sit above it.
  uint64_t loadBase = holding->start;
  for (const Mapping& mapping : mappings) {
    if (mapping.path == holding->path) loadBase = std::min(loadBase, mapping.start);
  }
  const size_t folderEnd = holding->path.rfind('/');
  return ModuleAddress{folderEnd == std::string::npos ? holding->path : holding->path.substr(folderEnd + 1),
                       address - loadBase};
}

}  // namespace bm::crash
