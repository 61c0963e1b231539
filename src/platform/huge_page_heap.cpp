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
// The region: three blocks just under the threshold, 90 MiB, room for the
// menu's render targets, the font atlases and a few decoded frames.
constexpr size_t kRegionBlockBytes = size_t {30} << 20;
constexpr int kRegionBlocks = 3;

}  // namespace

bool reserveHugePageHeap() {
#if defined(__GLIBC__)
  if (!kOwnAllocator) return false;
  if (mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargestMmapThreshold)) == 0) return false;
  // Freed space at the heap's top stays for the next blocks.
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kRegionBlockBytes * kRegionBlocks * 2));
  void* blocks[kRegionBlocks] = {};
  for (void*& block : blocks) {
    block = malloc(kRegionBlockBytes);
    if (block == nullptr) continue;
    // The whole 2 MiB pages inside the block.
    const auto first = (reinterpret_cast<uintptr_t>(block) + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const auto end = (reinterpret_cast<uintptr_t>(block) + kRegionBlockBytes) & ~(kHugePageBytes - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  }
  for (void* block : blocks) free(block);
  return true;
#else
  return false;
#endif
}

}  // namespace bm
