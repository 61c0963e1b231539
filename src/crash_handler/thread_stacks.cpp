#include "crash_handler/thread_stacks.h"

#include <sys/ptrace.h>
#include <sys/ucontext.h>
#include <sys/user.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "crash_handler/stack_walk.h"

namespace bm::crash {
namespace {

// A thread seized and asked to stop. Seizing sends it no SIGSTOP, so none is
// left pending to stop the whole process after it is let go.
struct SeizedThread {
  ThreadNumbers numbers;
  bool seized = false;
  bool stopped = false;
  // A signal the thread stopped to take before it stopped for us (another
  // crash signal, say): given back when it is let go, so none is lost.
  int pendingSignal = 0;
};

SeizedThread seize(const ThreadNumbers& numbers) {
  const pid_t tid = numbers.tid;
  SeizedThread thread{numbers};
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
    const auto thread =
        std::ranges::find_if(threads, [&](const SeizedThread& seized) { return seized.numbers.tid == tid; });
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
  ptrace(PTRACE_DETACH, thread.numbers.tid, nullptr,
         reinterpret_cast<void*>(static_cast<intptr_t>(thread.pendingSignal)));
}

ThreadStack readStack(pid_t procPid, const SeizedThread& seized, UnwindAddressSpace& space) {
  ThreadStack thread;
  thread.tid = seized.numbers.tid;
  thread.name = threadName(procPid, seized.numbers.procTid);
  if (!seized.stopped) return thread;
  user_regs_struct registers{};
  if (ptrace(PTRACE_GETREGS, seized.numbers.tid, nullptr, &registers) != 0) {
    thread.read = ThreadRead::kRegistersNotRead;
    return thread;
  }
  thread.instructionPointer = registers.rip;
  thread.stackPointer = registers.rsp;
  thread.framePointer = registers.rbp;
  thread.frames = walkStack(space, registersOfStoppedThread(registers));
  thread.read = ThreadRead::kWalked;
  return thread;
}

}  // namespace

std::string threadName(pid_t procPid, pid_t procTid) {
  if (procPid <= 0 || procTid <= 0) return "";
  std::ifstream file(std::string(kProcRoot) + "/" + std::to_string(procPid) + "/task/" + std::to_string(procTid) +
                     "/comm");
  std::string name;
  std::getline(file, name);
  return name;
}

ThreadStack crashedThreadAtFault(const CrashMessage& crash) {
  ThreadStack crashed;
  crashed.tid = crash.tid;
  crashed.read = ThreadRead::kStackNotWalked;
  crashed.instructionPointer = crash.registers[REG_RIP];
  crashed.stackPointer = crash.registers[REG_RSP];
  crashed.framePointer = crash.registers[REG_RBP];
  return crashed;
}

void walkCrashedThread(ThreadStack& crashed, const CrashMessage& crash, UnwindAddressSpace& space) {
  crashed.frames = walkStack(space, registersOfSignalContext(crash.registers));
  crashed.read = ThreadRead::kWalked;
}

std::vector<ThreadStack> readOtherThreads(const PlayerInProc& player, pid_t crashedTid, UnwindAddressSpace& space) {
  // Every thread stopped before any is read: a spinning thread of the
  // crashed process no longer competes with this walk for a processor, and
  // the stacks read belong to one moment.
  std::vector<SeizedThread> others;
  for (const ThreadNumbers& thread : playerThreads(kProcRoot, player)) {
    if (thread.tid != crashedTid) others.push_back(seize(thread));
  }
  awaitStops(others);
  std::vector<ThreadStack> stacks;
  for (const SeizedThread& thread : others) stacks.push_back(readStack(player.procPid, thread, space));
  for (const SeizedThread& thread : others) release(thread);
  return stacks;
}

}  // namespace bm::crash
