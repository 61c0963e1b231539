#pragma once
// The numbers on one line of a small /proc text file, such as a task's
// "NSpid:" line in its status (its numbers from the PID namespace /proc was
// mounted for down to its own) or a process descriptor's "Pid:" in its
// fdinfo. Only system calls and the caller's memory: it is read inside other
// libraries' calls (a mutex's destroy) as well as by the crash handler.
#include <cstddef>

namespace bm {

// The most numbers a line gives: a task has one for each PID namespace
// level, of which the kernel makes at most 32 below the first.
inline constexpr int kMostProcLineNumbers = 33;

struct ProcLineNumbers {
  bool found = false;  // the file was read and has the line
  int count = 0;       // numbers on it (those past kMostProcLineNumbers are not kept)
  long numbers[kMostProcLineNumbers] = {};

  long first() const { return count > 0 ? numbers[0] : 0; }
  long last() const { return count > 0 ? numbers[count - 1] : 0; }
};

// label includes its colon ("NSpid:"); it must begin a line of the file.
ProcLineNumbers procLineNumbers(const char* path, const char* label);

}  // namespace bm
