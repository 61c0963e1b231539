#include "crash_handler/thread_stacks.h"

#include <cxxabi.h>
#include <dirent.h>
#include <libunwind-ptrace.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "platform/child_wait.h"

namespace bm::crash {
namespace {

// Deeper stacks are cut here; a report needs the top of each.
constexpr int kMaxFrames = 128;

std::vector<pid_t> threadsOf(pid_t pid) {
  std::vector<pid_t> threads;
  const std::string folder = "/proc/" + std::to_string(pid) + "/task";
  DIR* directory = opendir(folder.c_str());
  if (!directory) return threads;
  while (const dirent* entry = readdir(directory)) {
    const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (tid > 0) threads.push_back(tid);
  }
  closedir(directory);
  return threads;
}

std::string threadName(pid_t pid, pid_t tid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(file, name);
  return name;
}

std::string demangle(const char* symbol) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(symbol, nullptr, nullptr, &status), std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(symbol);
}

bool stopThread(pid_t tid) {
  if (ptrace(PTRACE_ATTACH, tid, nullptr, nullptr) != 0) return false;
  int status = 0;
  return bm::waitForChild(tid, __WALL, &status) && WIFSTOPPED(status);
}

void walkStack(unw_addr_space_t space, ThreadStack& thread) {
  void* context = _UPT_create(thread.tid);
  if (!context) return;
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
      thread.frames.push_back(std::move(frame));
      if (instruction == 0 || unw_step(&cursor) <= 0) break;
    }
  }
  _UPT_destroy(context);
}

}  // namespace

std::vector<ThreadStack> captureThreadStacks(pid_t pid) {
  std::vector<ThreadStack> stacks;
  unw_addr_space_t space = unw_create_addr_space(&_UPT_accessors, 0);
  for (const pid_t tid : threadsOf(pid)) {
    ThreadStack thread;
    thread.tid = tid;
    thread.name = threadName(pid, tid);
    thread.attached = stopThread(tid);
    if (thread.attached) {
      user_regs_struct registers{};
      if (ptrace(PTRACE_GETREGS, tid, nullptr, &registers) == 0) {
        thread.instructionPointer = registers.rip;
        thread.stackPointer = registers.rsp;
        thread.framePointer = registers.rbp;
      }
      if (space) walkStack(space, thread);
      ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
    }
    stacks.push_back(std::move(thread));
  }
  if (space) unw_destroy_addr_space(space);
  return stacks;
}

}  // namespace bm::crash
