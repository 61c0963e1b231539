/*
 * Adopts an orphaned handler process, holds it under ptrace and steps it from one system call stop
 * to the next until a caller's condition is met. m_held tells whether the process is the tracer's
 * to resume or detach: it is set by a successful seize and stop, and cleared on release or when a
 * run fails. Memory is read while the process rests at such a stop.
 */
#include "support/traced_handler.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

namespace bm::test {

HandlerSubreaper::HandlerSubreaper() { m_active = prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0; }

HandlerSubreaper::~HandlerSubreaper() {
  if (m_active) prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
  // The handler ends by its own time limit at the latest.
  awaitEnd();
}

bool HandlerSubreaper::awaitEnd() {
  // waitpid takes 0 or a negative pid as a group or any child, so these must not reach it.
  if (m_handler <= 0) return false;
  int status = 0;
  pid_t ended = 0;
  do {
    ended = waitpid(m_handler, &status, 0);
  } while (ended < 0 && errno == EINTR);
  // Forgotten once waited for, so the destructor does not wait again on a pid that may have been
  // reused.
  m_handler = 0;
  return ended > 0;
}

TracedProcess::TracedProcess(pid_t pid) : m_pid(pid) {
  // PTRACE_SEIZE attaches without stopping, so the interrupt below makes the stop. TRACESYSGOOD
  // adds 0x80 to the signal of system call stops, telling them from a real SIGTRAP.
  if (ptrace(PTRACE_SEIZE, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD)) != 0) return;
  int status = 0;
  if (ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) == 0 && waitpid(pid, &status, __WALL) == pid &&
      WIFSTOPPED(status)) {
    m_held = true;
  } else {
    ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
  }
}

TracedProcess::~TracedProcess() { release(); }

bool TracedProcess::runUntilSystemCallExit(const std::function<bool(const SystemCallExit&)>& until) {
  if (!m_held) return false;
  SystemCallExit call;
  // The signal to deliver at the next resume; 0 delivers none. Without it the process would lose
  // signals that stopped it.
  int handOn = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, m_pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(handOn))) != 0) break;
    handOn = 0;
    int status = 0;
    if (waitpid(m_pid, &status, __WALL) != m_pid || !WIFSTOPPED(status)) break;  // it ended
    const int stopSignal = WSTOPSIG(status);
    const bool eventStop = (status >> 16) != 0;  // an interrupt or a group stop: nothing to hand on
    if (stopSignal != (SIGTRAP | 0x80)) {
      if (!eventStop) handOn = stopSignal;
      continue;
    }
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, m_pid, reinterpret_cast<void*>(sizeof info), &info) <= 0) continue;
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      // Only the entry stop gives the number and arguments, and only the exit stop the result, so
      // call is kept across turns of the loop.
      call.number = static_cast<long>(info.entry.nr);
      std::memcpy(call.arguments, info.entry.args, sizeof call.arguments);
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
      call.result = info.exit.rval;
      // Returns with the process still stopped and held, so until's caller can act before the next
      // run or release.
      if (until(call)) return true;
    }
  }
  m_held = false;
  return false;
}

std::string TracedProcess::readString(uint64_t address) const {
  // Up to the end of the string's page, then the next page if that can be
  // read: a read stops only at the end of one of its parts.
  constexpr uint64_t kPage = 4096;
  char text[2 * kPage + 1] = {};
  iovec local{text, 2 * kPage};
  // For an address ending in 0xff0 the first part is 16 bytes, and the second is the whole next
  // page.
  const uint64_t firstPart = kPage - address % kPage;
  iovec remote[2] = {{reinterpret_cast<void*>(address), firstPart},
                     {reinterpret_cast<void*>(address + firstPart), kPage}};
  if (process_vm_readv(m_pid, &local, 1, remote, 2, 0) <= 0) return "";
  // The zeroed buffer ends a string cut short by an unreadable next page; longer strings are cut
  // at 4096 characters.
  return std::string(text, strnlen(text, kPage));
}

void TracedProcess::release() {
  if (!m_held) return;
  ptrace(PTRACE_DETACH, m_pid, nullptr, nullptr);
  m_held = false;
}

}  // namespace bm::test
