#include "platform/signal_stack.h"

#include <signal.h>
#include <sys/mman.h>

namespace bm {
namespace {

// The stack this thread made for itself; taken out of use and unmapped when
// the thread ends, after the last of its own code has run.
struct OwnedSignalStack {
  void* memory = nullptr;
  bool checked = false;

  ~OwnedSignalStack() {
    if (memory == nullptr) return;
    stack_t off {};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(memory, kSignalStackSize);
  }
};

thread_local OwnedSignalStack t_signalStack;

}  // namespace

bool threadHasSignalStack() {
  stack_t current {};
  return sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0;
}

bool ensureThreadSignalStack() {
  OwnedSignalStack& owned = t_signalStack;
  // The sound mixer calls this on every buffer: one check per thread.
  if (owned.checked) return true;
  if (threadHasSignalStack()) {
    owned.checked = true;
    return true;
  }
  void* memory = mmap(nullptr, kSignalStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return false;
  stack_t alternate {};
  alternate.ss_sp = memory;
  alternate.ss_size = kSignalStackSize;
  if (sigaltstack(&alternate, nullptr) != 0) {
    munmap(memory, kSignalStackSize);
    return false;
  }
  owned.memory = memory;
  owned.checked = true;
  return true;
}

}  // namespace bm
