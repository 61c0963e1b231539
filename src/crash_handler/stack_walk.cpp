#include "crash_handler/stack_walk.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace bm::crash {
namespace {

// Deeper stacks are cut here; a report needs the top of each.
constexpr int kMaxFrames = 128;

std::string demangle(const std::string& symbol) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status),
                                                  std::free);
  return status == 0 && readable ? std::string(readable.get()) : symbol;
}

// The frame at the cursor, whose unwind information libunwind found at the
// address the frame is placed at (inside the call, for a caller) or did not
// (procedure null). A library stripped of its own symbols still exports a
// few, and the nearest exported one below an address may lie megabytes away
// in another function: a name is kept only where its symbol begins where the
// unwind information says this frame's function begins.
// functionPastAddress: the unwind information puts the function's start past
// the frame's address, which no frame of a sound stack has.
StackFrame frameAt(unw_cursor_t& cursor, FrameKind kind, const unw_proc_info_t* procedure, UnwindAddressSpace& space,
                   bool& functionPastAddress) {
  StackFrame frame;
  frame.kind = kind;
  unw_word_t address = 0;
  unw_get_reg(&cursor, UNW_REG_IP, &address);
  frame.instruction = kind == FrameKind::kCaller && address != 0 ? address - 1 : address;
  functionPastAddress = procedure && procedure->start_ip > frame.instruction;
  frame.fileReplaced = space.isInReplacedFile(frame.instruction);
  // The signal trampoline is the kernel's return path, named by its kind.
  if (!procedure || functionPastAddress || kind == FrameKind::kSignalFrame || frame.fileReplaced) return frame;
  const std::string symbol = space.functionStartingAt(procedure->start_ip);
  if (!symbol.empty()) {
    frame.function = demangle(symbol);
    frame.offset = frame.instruction - procedure->start_ip;
  }
  return frame;
}

// The cursor's frame jumped to an address that holds no code through a call:
// the call pushed its return address at the stack pointer and nothing since
// has moved it. The caller's registers at its call are the frame's with the
// stack above that address, and the instruction inside the call (the return
// address less one): libunwind then looks up, and steps by, the calling
// function's unwind information, even where the call ends its function.
bool callerRegistersOf(UnwindAddressSpace& space, unw_cursor_t& cursor, ThreadRegisters& caller) {
  for (int reg = UNW_X86_64_RAX; reg <= UNW_X86_64_R15; ++reg) {
    // A register the unwind information does not hold is left 0: only the
    // ones a callee saves matter to the caller's unwinding.
    unw_word_t value = 0;
    caller.values[reg] = unw_get_reg(&cursor, reg, &value) == 0 ? value : 0;
  }
  const uint64_t stackPointer = caller.values[UNW_X86_64_RSP];
  uint64_t returnAddress = 0;
  if (stackPointer == 0 || !space.read(stackPointer, &returnAddress, sizeof returnAddress) || returnAddress == 0) {
    return false;
  }
  caller.values[UNW_X86_64_RIP] = returnAddress - 1;
  caller.values[UNW_X86_64_RSP] = stackPointer + sizeof returnAddress;
  return true;
}

}  // namespace

std::vector<StackFrame> walkStack(UnwindAddressSpace& space, const ThreadRegisters& registers) {
  std::vector<StackFrame> frames;
  unw_cursor_t cursor;
  if (!space.startCursor(cursor, registers)) return frames;
  FrameKind kind = FrameKind::kInterrupted;
  bool restarted = false;
  while (frames.size() < kMaxFrames) {
    unw_proc_info_t procedure{};
    const bool procedureFound = unw_get_proc_info(&cursor, &procedure) == 0;
    // libunwind tells a signal frame by the unwind information it found last,
    // the frame's own just above.
    const bool signalFrame = procedureFound && unw_is_signal_frame(&cursor) > 0;
    bool functionPastAddress = false;
    frames.push_back(frameAt(cursor, signalFrame ? FrameKind::kSignalFrame : kind,
                             procedureFound ? &procedure : nullptr, space, functionPastAddress));
    if (functionPastAddress) break;
    const WalkOn next = signalFrame ? WalkOn::kStep
                                    : walkOnAfter(space.mappings(), frames.back().instruction,
                                                  kind == FrameKind::kInterrupted);
    if (next == WalkOn::kStop) break;
    if (next == WalkOn::kFromReturnAddress) {
      // Once: a caller that holds no code either ends the walk.
      ThreadRegisters caller;
      if (restarted || !callerRegistersOf(space, cursor, caller) || !space.startCursor(cursor, caller)) break;
      restarted = true;
      kind = FrameKind::kReturnAddressFromStack;
      continue;
    }
    if (unw_step(&cursor) <= 0) break;
    // A return address of 0 ends a stack: libunwind hands one on as a
    // caller where it guessed the step by the frame pointer (a function it
    // has no unwind information for, an overflowed stack's frames).
    unw_word_t returnAddress = 0;
    if (unw_get_reg(&cursor, UNW_REG_IP, &returnAddress) != 0 || returnAddress == 0) break;
    // The frame below a signal frame is the one the signal interrupted, at
    // the instruction it was at.
    kind = signalFrame ? FrameKind::kInterrupted : FrameKind::kCaller;
  }
  return frames;
}

}  // namespace bm::crash
