#pragma once
// What another thread of this process is doing, as the kernel tells it: is
// it on its way (running, or kept from running by the scheduler, the disk or
// a stop), asleep in a wait of its own, or gone? Read from the thread's
// /proc entry, found by the thread's number as this process's PID namespace
// gives it (gettid, a mutex's owner), however /proc is mounted.
#include <sys/types.h>

namespace bm {

enum class ThreadRunState {
  kGone,         // no longer a thread of this process
  kOnItsWay,     // running, runnable but not given a processor, waiting on the disk, or stopped
  kAsleep,       // asleep in a wait it went into itself (a sleep, a lock, a read): it could have gone on instead
  kUnknown,      // its /proc entry cannot be read
};

// Reads one thread's state again and again: its /proc entry is found once
// and its stat file kept open, so each read is one system call. Only
// system calls, no allocation: it runs inside other libraries' calls.
class ThreadRunStateReader {
 public:
  explicit ThreadRunStateReader(pid_t tid);
  ~ThreadRunStateReader();
  ThreadRunStateReader(const ThreadRunStateReader&) = delete;
  ThreadRunStateReader& operator=(const ThreadRunStateReader&) = delete;

  pid_t tid() const { return m_tid; }
  ThreadRunState read();

 private:
  pid_t m_tid = 0;
  int m_statFile = -1;  // the thread's /proc stat file; -1 when it could not be found
  bool m_gone = false;
};

// Whether tid names a thread of this process that has not ended: one that
// has left its exit for good runs no more code and takes no signal. A
// number taken again by a new thread of this process reads as that one.
// errno is left as it was.
bool isThreadOfThisProcess(pid_t tid);

}  // namespace bm
