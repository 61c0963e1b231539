/*
 * Ends a crashed process with an instruction whose fault raises the wanted signal. A case that
 * cannot raise it, or whose instruction did not end the process, goes on to a null write under
 * SIGSEGV's default action.
 */
#include "platform/crash/end_by_fault.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace bm::crash {

void takeDefaultAction(int signalNumber) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signalNumber, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

[[noreturn]] void endByFault(int signalNumber, bool processExitTrapped) {
  switch (signalNumber) {
    case SIGILL:
      asm volatile("ud2");
      break;
    case SIGTRAP:
      asm volatile("int3");
      break;
    case SIGFPE:
      asm volatile("xorl %%ecx, %%ecx\n\tdivl %%ecx" ::: "eax", "ecx", "edx");
      break;
    case SIGBUS: {
      // A page past the end of an empty file.
      const int file = static_cast<int>(syscall(SYS_memfd_create, "crash", 0));
      if (file < 0) break;
      void* page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, file, 0);
      // Mapping an empty file succeeds, but no data backs the page, so the first read raises
      // SIGBUS; volatile keeps the unused read from being dropped.
      if (page != MAP_FAILED) (void)*static_cast<volatile char*>(page);
      break;
    }
    case SIGSYS:
      if (processExitTrapped) syscall(SYS_exit_group, 128 + SIGSYS);
      break;
    default:
      break;
  }
  takeDefaultAction(SIGSEGV);
  // The pointer is itself volatile, so the compiler cannot assume it null and remove the store.
  volatile int* volatile nowhere = nullptr;
  for (;;) *nowhere = 0;
}

}  // namespace bm::crash
