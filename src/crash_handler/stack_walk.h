#pragma once
// Walks the stack of one stopped thread of another process with libunwind,
// naming each frame's function where its symbol is known.
#include <libunwind.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "crash_handler/module_map.h"

namespace bm::crash {

struct StackFrame {
  uint64_t instruction = 0;
  // Demangled; "" when no symbol is known to begin where the address's
  // function begins.
  std::string function;
  uint64_t offset = 0;  // from the start of function
};

// The frames of the thread, innermost first, at most the handler's depth cap;
// the thread must be stopped under ptrace by the caller. The mappings are the
// process's memory maps, read before the walk.
std::vector<StackFrame> walkStack(unw_addr_space_t space, pid_t tid, const std::vector<Mapping>& mappings);

}  // namespace bm::crash
