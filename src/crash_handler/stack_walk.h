#pragma once
// Walks the stack of one thread of the crashed process with libunwind, over
// the handler's own address space of that process, naming each frame's
// function where its file's symbols know it.
#include <vector>

#include "crash_handler/thread_record.h"
#include "crash_handler/unwind_address_space.h"

namespace bm::crash {

// The frames of the thread whose registers are given, innermost first, at
// most the handler's depth cap. A frame whose address holds no code but was
// jumped to by a call (a null function pointer) is followed by its caller; a
// frame in anonymous code, or one whose function would begin past its
// address, ends the walk, and so does a return address of 0, with no frame.
std::vector<StackFrame> walkStack(UnwindAddressSpace& space, const ThreadRegisters& registers);

}  // namespace bm::crash
