#pragma once
// The definition a stand-in for one of the C library's functions hands its
// calls on to. A program may define a C library function itself and export
// it (the platform layer does for pthread_create and pthread_mutex_destroy,
// a test for pthread_cond_broadcast), so that every library in the process
// binds to its definition; the stand-in then calls the definition its own
// replaced: a sanitizer runtime's interceptor where one is linked in (the
// runtime's definition of the name is a weak alias of it, which the
// program's gives way to, so handing on to it keeps the sanitizer's
// bookkeeping), otherwise the next definition after the program's, the C
// library's.
#include <dlfcn.h>

#include <atomic>

namespace bm {

// interceptor: the address of the runtime's "__interceptor_<name>", declared
// weak by the caller (null where no such runtime is linked). The answer is
// kept in cache, which must be constant-initialised ({nullptr}): a stand-in
// may be called from a library's constructor before any of the program's
// own initialisers have run, and inside other libraries' calls, where a
// function-local static's guard (a lock of its own) has no place. Threads
// that look at once find the same definition. Null where there is none.
template <typename Function>
Function nextDefinition(std::atomic<Function>& cache, const char* name, Function interceptor) {
  Function found = cache.load(std::memory_order_acquire);
  if (found != nullptr) return found;
  found = interceptor != nullptr ? interceptor : reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
  cache.store(found, std::memory_order_release);
  return found;
}

}  // namespace bm
