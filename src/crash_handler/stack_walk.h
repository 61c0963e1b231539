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
  // An address inside the instruction the frame was at: the one that faulted
  // or was interrupted, or for a caller its call (the return address less
  // one, which the file's tools place on the calling line).
  uint64_t instruction = 0;
  // Demangled; "" when no symbol is known to begin where the address's
  // function begins.
  std::string function;
  uint64_t offset = 0;  // of instruction from the start of function
  bool atCall = false;  // a caller: instruction is its return address less one
};

// The frames of the thread, innermost first, at most the handler's depth cap;
// the thread must be stopped under ptrace by the caller. The mappings are the
// process's memory maps, read before the walk: a frame whose address holds
// no code but was jumped to by a call (a null function pointer) is followed
// by its caller, and a frame in anonymous code ends the walk.
std::vector<StackFrame> walkStack(unw_addr_space_t space, pid_t tid, const std::vector<Mapping>& mappings);

}  // namespace bm::crash
