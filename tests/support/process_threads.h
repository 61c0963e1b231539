#pragma once
// What a running process is doing, as the kernel tells it, for the message
// of a test whose child did not end in time: each thread by name, with its
// state and the kernel function it sleeps in, and the programs the process
// has started and not yet collected (a symbolizer, a crash handler).
#include <sys/types.h>

#include <string>

namespace bm::test {

// One line a thread ("12345 llvmpipe-0: S futex_wait_queue"), then one a child process ("child 12399:
// llvm-symbolizer ..."); "the process is gone" once it has ended.
std::string describeProcessThreads(pid_t pid);

}  // namespace bm::test
