#include "platform/huge_page_heap.h"

#include <cstddef>
#include <cstdint>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#endif

namespace bm {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kOwnAllocator = false;
#else
constexpr bool kOwnAllocator = true;
#endif
#else
constexpr bool kOwnAllocator = true;
#endif

constexpr size_t kHugePageBytes = size_t {2} << 20;
// glibc's largest mapping threshold on 64-bit systems: larger blocks are
// always mapped on their own.
constexpr size_t kLargestMmapThreshold = size_t {32} << 20;
// glibc's own limit on blocks mapped at once, put back after the region.
constexpr int kDefaultMmapMax = 65536;
// glibc's defaults for the mapping and trimming thresholds.
constexpr int kDefaultMmapThreshold = 128 * 1024;
constexpr int kDefaultTrimThreshold = 128 * 1024;
// Room for the menu's render targets, the font atlases and a few decoded frames.
constexpr size_t kRegionBytes = size_t {96} << 20;

}  // namespace

bool reserveHugePageHeap() {
#if defined(__GLIBC__)
  if (!kOwnAllocator) return false;
  if (mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargestMmapThreshold)) == 0) return false;
  // Freed space at the heap's top stays for the next blocks.
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kRegionBytes * 2));
  // The region is one block of the heap itself, so nothing is mapped apart
  // for it; blocks are then carved from its start.
  mallopt(M_MMAP_MAX, 0);
  void* region = malloc(kRegionBytes);
  mallopt(M_MMAP_MAX, kDefaultMmapMax);
  if (region == nullptr) return false;
  // From the 2 MiB page the region starts in to the one it ends in, so the
  // blocks carved from its very start lie in advised memory too. Addresses
  // of the range outside any mapping are passed over by the kernel.
  const auto start = reinterpret_cast<uintptr_t>(region) & ~(kHugePageBytes - 1);
  const auto end = (reinterpret_cast<uintptr_t>(region) + kRegionBytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  free(region);
  return true;
#else
  return false;
#endif
}

void restoreDefaultHeap() {
#if defined(__GLIBC__)
  if (!kOwnAllocator) return;
  // Set explicitly, the threshold stays where it is put: glibc's own rule
  // would raise it to the size of each large block freed, which would bring
  // the decoded frames back onto the heaps.
  mallopt(M_MMAP_THRESHOLD, kDefaultMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kDefaultTrimThreshold);
#endif
}

}  // namespace bm
