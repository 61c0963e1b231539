// Every thread of the process, whoever starts it, takes an alternate signal
// stack before its own code runs. A thread whose stack overflows faults with
// no room left on that stack; without an alternate one the kernel cannot run
// the crash handler there and kills the process with no report. The player
// starts few of its threads itself: FFmpeg's decoders, Mesa's rasterizers,
// SDL's mixer and the C++ runtime's std::thread are started by libraries.
//
// So the player defines pthread_create itself, and every program linked with
// the platform layer exports that definition (src/CMakeLists.txt): the
// dynamic linker binds each library's calls to it, those of libraries loaded
// later (the GL driver) included, and it forwards to the C library's, or to
// a sanitizer runtime's where one is linked in (so its thread bookkeeping
// stays). Threads the C library starts for itself inside its own calls do
// not come through here; the player uses none of those calls.
//
// Cost per thread: a 16-byte allocation for the start and a signal stack of
// 64 KiB (address space only: no page of it is touched before a signal
// arrives), most often one an ended thread left, seen free with one system
// call, otherwise a new mapping (platform/signal_stack.cpp).
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/next_definition.h"
#include "platform/signal_stack.h"

// A sanitizer runtime's interceptor, where one is linked in (platform/next_definition.h).
extern "C" int __interceptor_pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                            void* (*routine)(void*), void* argument) __attribute__((weak));

namespace bm {
namespace {

using PthreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

struct HookedThreadStart {
  void* (*routine)(void*) = nullptr;
  void* argument = nullptr;
};

void* startWithSignalStack(void* argument) {
  const HookedThreadStart start = *static_cast<HookedThreadStart*>(argument);
  std::free(argument);
  // Kept through the thread's end, whether it returns or calls pthread_exit.
  ensureThreadSignalStack();
  return start.routine(start.argument);
}

std::atomic<PthreadCreate> g_systemPthreadCreate {nullptr};

PthreadCreate systemPthreadCreate() {
  return nextDefinition(g_systemPthreadCreate, "pthread_create", __interceptor_pthread_create);
}

}  // namespace
}  // namespace bm

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                              void* argument) {
  const bm::PthreadCreate next = bm::systemPthreadCreate();
  if (next == nullptr) return EAGAIN;
  // malloc rather than new: this runs inside other libraries' calls, which
  // expect an error number back, never an exception.
  auto* start = static_cast<bm::HookedThreadStart*>(std::malloc(sizeof(bm::HookedThreadStart)));
  if (start == nullptr) return EAGAIN;
  *start = bm::HookedThreadStart{routine, argument};
  const int result = next(thread, attributes, bm::startWithSignalStack, start);
  if (result != 0) std::free(start);
  return result;
}
