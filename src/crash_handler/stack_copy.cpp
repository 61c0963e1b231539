#include "crash_handler/stack_copy.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace bm::crash {
namespace {

uint64_t pageSize() {
  static const uint64_t size = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// One read of the process's memory from start: one element a page (the system
// promises a partial read only at an element's end, and a page is readable or
// not as a whole), so the read ends at the first page that cannot be read.
size_t readPages(pid_t pid, uint64_t start, uint8_t* buffer, size_t capacity) {
  std::array<iovec, kStackCopyPages> remote{};
  size_t elements = 0;
  for (uint64_t address = start, left = capacity; left > 0 && elements < remote.size(); ++elements) {
    const uint64_t pageEnd = (address / pageSize() + 1) * pageSize();
    const uint64_t length = std::min(pageEnd - address, left);
    remote[elements] = {reinterpret_cast<void*>(address), length};
    address += length;
    left -= length;
  }
  iovec local{buffer, capacity};
  const ssize_t read = process_vm_readv(pid, &local, 1, remote.data(), elements, 0);
  return read > 0 ? static_cast<size_t>(read) : 0;
}

}  // namespace

const uint8_t* StackCopy::at(uint64_t address, size_t length) const {
  if (address < start || address - start > size || size - (address - start) < length) return nullptr;
  return bytes.get() + (address - start);
}

StackCopy roomForStackCopy() {
  StackCopy copy;
  // Left uninitialised: only the pages a read fills take memory.
  copy.bytes.reset(new uint8_t[kStackCopyPages * pageSize()]);
  return copy;
}

void copyStack(StackCopy& copy, pid_t pid, uint64_t stackPointer) {
  const size_t capacity = kStackCopyPages * pageSize();
  copy.start = stackPointer;
  copy.size = readPages(pid, copy.start, copy.bytes.get(), capacity - stackPointer % pageSize());
  if (copy.size == 0) {
    copy.start = (stackPointer / pageSize() + 1) * pageSize();
    copy.size = readPages(pid, copy.start, copy.bytes.get(), capacity);
  }
}

void keepWithinItsMapping(StackCopy& copy, const std::vector<Mapping>& mappings) {
  if (mappings.empty()) return;  // the maps could not be read: the copy is all there is
  const Mapping* holding = copy.size > 0 ? findMapping(mappings, copy.start) : nullptr;
  copy.size = holding ? std::min<uint64_t>(copy.size, holding->end - copy.start) : 0;
}

}  // namespace bm::crash
