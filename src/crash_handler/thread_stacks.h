#pragma once
// Stops the threads of a crashed process, reads their registers and walks
// their stacks with function names, then lets the threads go again. The
// crashed thread comes first, before any other thread is touched: a process
// killed meanwhile, or a handler stopped, loses only the others.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "crash_handler/module_map.h"
#include "crash_handler/stack_walk.h"

namespace bm::crash {

struct ThreadStack {
  pid_t tid = 0;
  std::string name;
  bool attached = false;  // false: the thread could not be stopped, nothing else is known
  uint64_t instructionPointer = 0;
  uint64_t stackPointer = 0;
  uint64_t framePointer = 0;
  std::vector<StackFrame> frames;
};

// Captures the crashed thread and hands it to crashedThreadCaptured, then
// stops every other thread at once (so none of them runs, or takes the
// processor from this one, while the stacks are read), walks each and lets
// them all go. The crashed thread is first in the result, the others follow
// in the system's order.
std::vector<ThreadStack> captureThreadStacks(pid_t pid, pid_t crashedTid, const std::vector<Mapping>& mappings,
                                             const std::function<void(const ThreadStack&)>& crashedThreadCaptured);

}  // namespace bm::crash
