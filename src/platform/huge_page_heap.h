#pragma once
// The main thread's heap, set up so large blocks come from memory the kernel
// may back with 2 MiB pages.
//
// The software renderer keeps every render target and texture in ordinary
// memory that the main thread allocates, and each 4 KiB page is faulted in on
// first touch: the first frames of the main menu touch some 45 MB, and on a
// virtual machine a fault can cost ten microseconds, which made page faults
// the largest part of the time to the first menu frame. With transparent huge
// pages in "madvise" mode (Debian's default) a 2 MiB page is faulted in once.
//
// Blocks up to glibc's largest mapping threshold (32 MiB) are taken from the
// heap rather than mapped one by one; the heap is grown once by a region that
// is advised for huge pages and handed back to the heap's free space, which
// is never trimmed, so later blocks are carved from it. Only reserves
// addresses: memory is used when a block is first touched. Does nothing under
// a sanitizer's allocator or without glibc, and then returns false.
//
// Only for the start: with every block up to 32 MiB on the heap, the decoded
// frames of the clips a film opens and closes as it plays would be carved from
// the heaps of their threads and never handed back, and the process would
// grow node after node. Once the first frames are drawn the allocator's
// thresholds go back to glibc's defaults, so large blocks are mapped on their
// own again and returned to the system when freed.
namespace bm {

bool reserveHugePageHeap();
void restoreDefaultHeap();

}  // namespace bm
