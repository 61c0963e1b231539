#include "crash_handler/thread_stacks.h"

#include <dirent.h>
#include <libunwind-ptrace.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "platform/child_wait.h"

namespace bm::crash {
namespace {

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

bool stopThread(pid_t tid) {
  if (ptrace(PTRACE_ATTACH, tid, nullptr, nullptr) != 0) return false;
  int status = 0;
  return bm::waitForChild(tid, __WALL, &status) && WIFSTOPPED(status);
}

}  // namespace

std::vector<ThreadStack> captureThreadStacks(pid_t pid, const std::vector<Mapping>& mappings) {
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
      if (space) thread.frames = walkStack(space, tid, mappings);
      ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
    }
    stacks.push_back(std::move(thread));
  }
  if (space) unw_destroy_addr_space(space);
  return stacks;
}

}  // namespace bm::crash
