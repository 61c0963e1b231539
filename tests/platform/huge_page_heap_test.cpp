// After the reserve, the large blocks the main thread allocates come from the
// heap region advised for huge pages, not from mappings of their own; once the
// start is over, large blocks are mapped on their own again and go back to the
// system when freed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/huge_page_heap.h"

namespace bm {
namespace {

std::string transparentHugePageMode() {
  std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string line;
  std::getline(file, line);
  return line;
}

// The "THPeligible" value of the mapping that holds address, -1 when unknown.
int hugePageEligibility(const void* address) {
  const auto wanted = reinterpret_cast<uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    uintptr_t start = 0, end = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> start >> dash >> end && dash == '-') {
      inside = wanted >= start && wanted < end;
      continue;
    }
    if (inside && line.starts_with("THPeligible:")) return std::atoi(line.c_str() + 12);
  }
  return -1;
}

TEST(HugePageHeapTest, LargeBlocksAfterTheReserveLieInMemoryAdvisedForHugePages) {
  if (transparentHugePageMode().find("[madvise]") == std::string::npos)
    GTEST_SKIP() << "transparent huge pages are not in madvise mode here";
  if (!reserveHugePageHeap()) GTEST_SKIP() << "the allocator is not glibc's own (a sanitizer's keeps its heap)";
  // A render target's size at the film's resolution, and a 1080p frame.
  for (const size_t bytes : {size_t {1280 * 720 * 4}, size_t {1920 * 1080 * 4}}) {
    void* block = std::malloc(bytes);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, bytes);
    // Its first, middle and last bytes: the region holds the whole block.
    for (const size_t offset : {size_t {0}, bytes / 2, bytes - 1})
      EXPECT_EQ(hugePageEligibility(static_cast<char*>(block) + offset), 1) << bytes << " bytes, at " << offset;
    std::free(block);
  }
}

// Whether any mapping of this process holds the address.
bool addressMapped(const void* address) {
  const auto wanted = reinterpret_cast<uintptr_t>(address);
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    uintptr_t start = 0, end = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> start >> dash >> end && dash == '-' && wanted >= start && wanted < end) return true;
  }
  return false;
}

TEST(HugePageHeapTest, AfterTheStartAFrameFreedOnAnotherThreadGoesBackToTheSystem) {
  if (!reserveHugePageHeap()) GTEST_SKIP() << "the allocator is not glibc's own (a sanitizer's keeps its heap)";
  restoreDefaultHeap();
  // A decoding thread's 1080p frame, made and freed on that thread.
  const size_t bytes = 1920 * 1080 * 4;
  void* freedAt = nullptr;
  bool mappedWhileHeld = false;
  std::thread decoder([&] {
    void* frame = std::malloc(bytes);
    ASSERT_NE(frame, nullptr);
    std::memset(frame, 1, bytes);
    mappedWhileHeld = addressMapped(static_cast<char*>(frame) + bytes / 2);
    freedAt = static_cast<char*>(frame) + bytes / 2;
    std::free(frame);
  });
  decoder.join();
  EXPECT_TRUE(mappedWhileHeld);
  EXPECT_FALSE(addressMapped(freedAt)) << "a freed frame stays in the process";
}

}  // namespace
}  // namespace bm
