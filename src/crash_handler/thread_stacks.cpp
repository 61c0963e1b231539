#include "crash_handler/thread_stacks.h"

#include <dirent.h>
#include <libunwind-ptrace.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>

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

// A thread seized and asked to stop. Seizing sends it no SIGSTOP, so none is
// left pending to stop the whole process after it is let go.
struct SeizedThread {
  pid_t tid = 0;
  bool seized = false;
  bool stopped = false;
  // A signal the thread stopped to take before it stopped for us (another
  // crash signal, say): given back when it is let go, so none is lost.
  int pendingSignal = 0;
};

SeizedThread seize(pid_t tid) {
  SeizedThread thread{tid};
  if (ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) return thread;
  thread.seized = true;
  if (ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) {
    ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
    thread.seized = false;
  }
  return thread;
}

// Waits until each seized thread has stopped or ended. A stop for a signal
// about to be delivered may come before the interrupt's; either leaves the
// thread stopped. The threads are waited for in whatever order they report:
// the main thread of a process killed meanwhile is reported only after every
// other traced thread has been collected, so a wait for it first would never
// end.
void awaitStops(std::vector<SeizedThread>& threads) {
  size_t waiting = std::ranges::count_if(threads, [](const SeizedThread& thread) { return thread.seized; });
  while (waiting > 0) {
    int status = 0;
    const pid_t tid = waitpid(-1, &status, __WALL);
    if (tid < 0) {
      if (errno == EINTR) continue;
      break;  // nothing left to wait for
    }
    const auto thread = std::ranges::find(threads, tid, &SeizedThread::tid);
    if (thread == threads.end() || !thread->seized || thread->stopped) continue;
    --waiting;
    if (!WIFSTOPPED(status)) {
      thread->seized = false;  // it ended meanwhile
      continue;
    }
    thread->stopped = true;
    const bool interrupted = (status >> 16) == PTRACE_EVENT_STOP;
    if (!interrupted) thread->pendingSignal = WSTOPSIG(status);
  }
}

void release(const SeizedThread& thread) {
  if (!thread.seized) return;
  ptrace(PTRACE_DETACH, thread.tid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(thread.pendingSignal)));
}

ThreadStack readStack(pid_t pid, const SeizedThread& seized, unw_addr_space_t space,
                      const std::vector<Mapping>& mappings) {
  ThreadStack thread;
  thread.tid = seized.tid;
  thread.name = threadName(pid, seized.tid);
  thread.attached = seized.stopped;
  if (!thread.attached) return thread;
  user_regs_struct registers{};
  if (ptrace(PTRACE_GETREGS, seized.tid, nullptr, &registers) == 0) {
    thread.instructionPointer = registers.rip;
    thread.stackPointer = registers.rsp;
    thread.framePointer = registers.rbp;
  }
  if (space) thread.frames = walkStack(space, seized.tid, mappings);
  return thread;
}

}  // namespace

std::vector<ThreadStack> captureThreadStacks(pid_t pid, pid_t crashedTid, const std::vector<Mapping>& mappings,
                                             const std::function<void(const ThreadStack&)>& crashedThreadCaptured) {
  std::vector<ThreadStack> stacks;
  unw_addr_space_t space = unw_create_addr_space(&_UPT_accessors, 0);

  // The crashed thread alone first: it waits in its signal handler for this
  // report, and its stack is what the report is for.
  std::vector<SeizedThread> crashed{seize(crashedTid)};
  awaitStops(crashed);
  stacks.push_back(readStack(pid, crashed.front(), space, mappings));
  release(crashed.front());
  crashedThreadCaptured(stacks.front());

  // Then every other thread stopped before any is read: a spinning thread of
  // the crashed process no longer competes with this walk for a processor,
  // and the stacks read belong to one moment.
  std::vector<SeizedThread> others;
  for (const pid_t tid : threadsOf(pid)) {
    if (tid != crashedTid) others.push_back(seize(tid));
  }
  awaitStops(others);
  for (const SeizedThread& thread : others) stacks.push_back(readStack(pid, thread, space, mappings));
  for (const SeizedThread& thread : others) release(thread);

  if (space) unw_destroy_addr_space(space);
  return stacks;
}

}  // namespace bm::crash
