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

}  // namespace

std::vector<StackFrame> walkStack(unw_addr_space_t space, pid_t tid, [[maybe_unused]] const std::vector<Mapping>& mappings) {
  std::vector<StackFrame> frames;
  void* context = _UPT_create(tid);
  if (!context) return frames;
  unw_cursor_t cursor;
  if (unw_init_remote(&cursor, space, context) == 0) {
    for (int depth = 0; depth < kMaxFrames; ++depth) {
      StackFrame frame;
      unw_word_t instruction = 0;
      unw_get_reg(&cursor, UNW_REG_IP, &instruction);
      frame.instruction = instruction;
      // A library stripped of its own symbols still exports a few, and the
      // nearest exported one below an address may lie megabytes away in
      // another function. A name is kept only where its symbol begins where
      // the unwind information says this frame's function begins.
      char symbol[512];
      unw_word_t offset = 0;
      unw_proc_info_t procedure{};
      if (unw_get_proc_name(&cursor, symbol, sizeof symbol, &offset) == 0 &&
          unw_get_proc_info(&cursor, &procedure) == 0 && instruction - offset == procedure.start_ip) {
        frame.function = demangle(symbol);
        frame.offset = offset;
      }
      frames.push_back(std::move(frame));
      if (instruction == 0 || unw_step(&cursor) <= 0) break;
    }
  }
  _UPT_destroy(context);
  return frames;
}

}  // namespace bm::crash
