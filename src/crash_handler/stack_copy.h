#pragma once
// The crashed thread's stack, copied out of the player the moment the crash
// message comes: the walk of that thread reads it from here, so a player
// killed once it is copied still leaves its whole stack.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "crash_handler/module_map.h"

namespace bm::crash {

// At most this much is copied, from the stack pointer up: a stack's used part
// is what lies above its pointer, and a thread's whole stack is rarely over a
// few MiB.
inline constexpr size_t kStackCopyPages = 1024;

struct StackCopy {
  uint64_t start = 0;  // the address of bytes[0]
  size_t size = 0;     // the bytes read; the rest of the buffer is unused
  std::unique_ptr<uint8_t[]> bytes;

  // The copied bytes at [address, address + length), or nullptr when not all of them were copied.
  const uint8_t* at(uint64_t address, size_t length) const;
};

// An empty copy with room for kStackCopyPages pages, made while the handler
// waits for a crash: the copy is then the crash's first system call. The room
// is not touched: only the pages a copy fills take memory.
StackCopy roomForStackCopy();

// Copies the process's memory from the stack pointer up into the copy's
// room, in one read, to the first page that cannot be read (a stack's top is
// followed by memory of another kind, or none) or kStackCopyPages pages. A
// stack pointer on a page that cannot be read (a thread that overran its
// stack into the guard page below it) copies from the next page up instead.
// Empty when nothing could be read.
void copyStack(StackCopy& copy, pid_t pid, uint64_t stackPointer);

// Keeps only the part of the copy inside the mapping its first byte lies in:
// the read may have run on into a mapping right above the stack, which is
// not the stack's and may change while the report is written. Empty when no
// mapping holds the copy's start; whole when there are no maps (the process
// ended before they were read).
void keepWithinItsMapping(StackCopy& copy, const std::vector<Mapping>& mappings);

}  // namespace bm::crash
