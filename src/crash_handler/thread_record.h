#pragma once
// What the handler read of a thread of the crashed process: plain records,
// which the report is made from.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bm::crash {

// Where a frame's address comes from, which tells how it is placed and read.
enum class FrameKind {
  // The instruction the thread was at: the one that faulted, or the one a
  // signal interrupted.
  kInterrupted,
  // A caller: its return address less one, inside its call, which the file's
  // tools place on the calling line (a call that is its function's last
  // instruction returns into the next function).
  kCaller,
  // The return from a signal handler that the kernel set up (the signal
  // trampoline), at its own address: the frame below it is the one the
  // signal interrupted.
  kSignalFrame,
  // A caller found by the return address at the stack pointer, after its
  // call jumped to an address that holds no code (a null or wild function
  // pointer): placed inside its call like any caller.
  kReturnAddressFromStack,
};

struct StackFrame {
  uint64_t instruction = 0;  // an address inside the instruction the frame was at, as its kind tells
  // Demangled; "" when no symbol is known to begin where the unwind
  // information says the frame's function begins.
  std::string function;
  uint64_t offset = 0;  // of instruction from the start of function
  FrameKind kind = FrameKind::kInterrupted;
  // Its address lies in a file replaced on disk since it was mapped: the
  // frame is not placed in the file on disk (no name, no unwinding by it).
  bool fileReplaced = false;
};

// How much of a thread the handler read.
enum class ThreadRead {
  kWalked,            // its registers and its stack
  kNotStopped,        // it could not be stopped (another tracer holds it, or it ended first): nothing is known
  kRegistersNotRead,  // stopped, but its registers could not be read: the process ended meanwhile
  kStackNotWalked,    // its registers are known; the handler ran out of time before its stack was walked
};

struct ThreadStack {
  pid_t tid = 0;
  std::string name;
  ThreadRead read = ThreadRead::kNotStopped;
  uint64_t instructionPointer = 0;
  uint64_t stackPointer = 0;
  uint64_t framePointer = 0;
  std::vector<StackFrame> frames;
};

}  // namespace bm::crash
