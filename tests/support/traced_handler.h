#pragma once
// The crash handler of a crashing child, held by the test under ptrace: the
// test stops it where it wants (before the crash, at the end of one of its
// system calls) and does something to the player meanwhile. The handler is
// started by the child through an intermediate child that exits at once;
// with the test a child subreaper, the handler becomes the test's own child,
// which it may trace (where the kernel lets a process trace only its
// descendants) and whose end it collects.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

namespace bm::test {

// The test process as a child subreaper while this lives: set before the
// child is forked. Its end collects the handler given to it.
class HandlerSubreaper {
 public:
  HandlerSubreaper();
  ~HandlerSubreaper();
  HandlerSubreaper(const HandlerSubreaper&) = delete;
  HandlerSubreaper& operator=(const HandlerSubreaper&) = delete;

  bool active() const { return m_active; }
  // The handler whose end this collects if the test did not (a test stopped
  // by a failed assertion).
  void collect(pid_t handler) { m_handler = handler; }
  // Waits for the handler's end and collects it; false when it is no child
  // of the test.
  bool awaitEnd();

 private:
  bool m_active = false;
  pid_t m_handler = 0;
};

// One system call's end, as the traced process made it.
struct SystemCallExit {
  long number = -1;
  uint64_t arguments[6] = {};
  int64_t result = 0;
};

// A process the test holds under ptrace: seized and stopped at once. Its
// end lets the process go on by itself if the test still held it.
class TracedProcess {
 public:
  explicit TracedProcess(pid_t pid);
  ~TracedProcess();
  TracedProcess(const TracedProcess&) = delete;
  TracedProcess& operator=(const TracedProcess&) = delete;

  // Seized and stopped.
  bool held() const { return m_held; }
  // Runs it, stopping at each system call, until the end of one for which
  // until is true: it is held stopped there. Signals it meets on the way are
  // handed on to it. False when it ended, or could not be run, first.
  bool runUntilSystemCallExit(const std::function<bool(const SystemCallExit&)>& until);
  // A string in its memory (up to 4 KiB); "" when it cannot be read.
  std::string readString(uint64_t address) const;
  // Lets it go on, untraced.
  void release();

 private:
  pid_t m_pid = 0;
  bool m_held = false;
};

}  // namespace bm::test
