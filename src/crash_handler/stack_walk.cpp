#include "crash_handler/stack_walk.h"

#include <cxxabi.h>
#include <libunwind-ptrace.h>

#include <cstdlib>
#include <memory>

namespace bm::crash {
namespace {

// Deeper stacks are cut here; a report needs the top of each.
constexpr int kMaxFrames = 128;

std::string demangle(const char* symbol) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(symbol, nullptr, nullptr, &status), std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(symbol);
}

// The frame at the cursor. exactAddress: the cursor's address is the
// instruction the thread was at (the stack's top, or the frame a signal
// interrupted); otherwise it is a return address, the first byte past the
// frame's call, and the call itself lies one byte before it. A call that is
// its function's last instruction returns into the next function, so the
// frame is placed at the call.
StackFrame frameAt(unw_cursor_t& cursor, bool exactAddress) {
  StackFrame frame;
  unw_word_t instruction = 0;
  unw_get_reg(&cursor, UNW_REG_IP, &instruction);
  frame.atCall = !exactAddress && instruction != 0;
  frame.instruction = frame.atCall ? instruction - 1 : instruction;
  // A library stripped of its own symbols still exports a few, and the
  // nearest exported one below an address may lie megabytes away in
  // another function. A name is kept only where its symbol begins where
  // the unwind information says this frame's function begins. libunwind
  // counts the offset from the cursor's own address.
  char symbol[512];
  unw_word_t offset = 0;
  unw_proc_info_t procedure{};
  if (unw_get_proc_name(&cursor, symbol, sizeof symbol, &offset) == 0 &&
      unw_get_proc_info(&cursor, &procedure) == 0 && instruction - offset == procedure.start_ip) {
    frame.function = demangle(symbol);
    frame.offset = frame.instruction - procedure.start_ip;
  }
  return frame;
}

// The registers a walk starts again from after a call through a bad function
// pointer: the caller's, as they were at its call. libunwind reads a cursor's
// first registers through its address space's accessors; the stopped thread's
// own are those of its signal handler. They are served from here while the
// walk runs, in this one thread of the handler.
struct CallerRegisters {
  unw_word_t values[UNW_X86_64_RIP + 1] = {};
};
thread_local const CallerRegisters* t_callerRegisters = nullptr;

int accessCallerRegister(unw_addr_space_t, unw_regnum_t reg, unw_word_t* value, int write, void*) {
  if (write) return -UNW_EREADONLYREG;
  if (!t_callerRegisters || reg < 0 || reg > UNW_X86_64_RIP) return -UNW_EBADREG;
  *value = t_callerRegisters->values[reg];
  return 0;
}

// The crashed process's memory is only read: a write would change what the
// thread runs when its signal handler returns.
int readMemory(unw_addr_space_t space, unw_word_t address, unw_word_t* value, int write, void* ptraceContext) {
  if (write) return -UNW_EINVAL;
  return _UPT_access_mem(space, address, value, 0, ptraceContext);
}

int noFloatRegister(unw_addr_space_t, unw_regnum_t, unw_fpreg_t*, int, void*) { return -UNW_EBADREG; }
int noResume(unw_addr_space_t, unw_cursor_t*, void*) { return -UNW_EINVAL; }

// An address space that reads the thread's memory and unwind information like
// the ptrace one, with the registers a walk starts from taken from
// t_callerRegisters.
struct CallerAddressSpace {
  unw_addr_space_t space = nullptr;
  CallerAddressSpace() {
    unw_accessors_t accessors = _UPT_accessors;
    accessors.access_mem = readMemory;
    accessors.access_reg = accessCallerRegister;
    accessors.access_fpreg = noFloatRegister;
    accessors.resume = noResume;
    space = unw_create_addr_space(&accessors, 0);
  }
  ~CallerAddressSpace() {
    if (space) unw_destroy_addr_space(space);
  }
  CallerAddressSpace(const CallerAddressSpace&) = delete;
  CallerAddressSpace& operator=(const CallerAddressSpace&) = delete;
};

// The cursor's frame jumped to an address that holds no code through a call:
// the call pushed its return address at the stack pointer and nothing since
// has moved it. The registers of the caller at its call are the frame's with
// the instruction at that return address and the stack above it.
bool callerRegistersOf(unw_addr_space_t space, unw_cursor_t& cursor, void* ptraceContext,
                       CallerRegisters& caller) {
  for (int reg = UNW_X86_64_RAX; reg <= UNW_X86_64_R15; ++reg) {
    // A register the unwind information does not hold is left 0: only the
    // ones a callee saves matter to the caller's unwinding.
    if (unw_get_reg(&cursor, reg, &caller.values[reg]) != 0) caller.values[reg] = 0;
  }
  const unw_word_t stackPointer = caller.values[UNW_X86_64_RSP];
  unw_word_t returnAddress = 0;
  if (stackPointer == 0 || readMemory(space, stackPointer, &returnAddress, 0, ptraceContext) != 0) return false;
  caller.values[UNW_X86_64_RIP] = returnAddress;
  caller.values[UNW_X86_64_RSP] = stackPointer + sizeof(unw_word_t);
  return true;
}

}  // namespace

std::vector<StackFrame> walkStack(unw_addr_space_t space, pid_t tid, const std::vector<Mapping>& mappings) {
  std::vector<StackFrame> frames;
  void* context = _UPT_create(tid);
  if (!context) return frames;
  unw_cursor_t cursor;
  std::unique_ptr<CallerAddressSpace> callerSpace;
  CallerRegisters callerRegisters;
  if (unw_init_remote(&cursor, space, context) == 0) {
    bool exactAddress = true;
    while (frames.size() < kMaxFrames) {
      frames.push_back(frameAt(cursor, exactAddress));
      const WalkOn next = walkOnAfter(mappings, frames.back().instruction, exactAddress);
      if (next == WalkOn::kStop) break;
      if (next == WalkOn::kFromReturnAddress) {
        // Once: a caller that holds no code either ends the walk.
        if (callerSpace) break;
        callerSpace = std::make_unique<CallerAddressSpace>();
        if (!callerSpace->space || !callerRegistersOf(space, cursor, context, callerRegisters)) break;
        t_callerRegisters = &callerRegisters;
        const bool started = unw_init_remote(&cursor, callerSpace->space, context) == 0;
        if (!started) break;
        exactAddress = false;
        continue;
      }
      // The frame after a signal frame is the one the signal interrupted, at
      // the instruction it was at.
      const bool signalFrame = unw_is_signal_frame(&cursor) > 0;
      if (unw_step(&cursor) <= 0) break;
      exactAddress = signalFrame;
    }
  }
  t_callerRegisters = nullptr;
  _UPT_destroy(context);
  return frames;
}

}  // namespace bm::crash
