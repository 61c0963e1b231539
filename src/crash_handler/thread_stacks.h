#pragma once
// Stops every thread of a crashed process, reads its registers and walks its
// stack with function names, then lets the threads go again.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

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

std::vector<ThreadStack> captureThreadStacks(pid_t pid, const std::vector<Mapping>& mappings);

}  // namespace bm::crash
