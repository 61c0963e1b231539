#include "platform/signal_stack.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "platform/thread_run_state.h"

namespace bm {
namespace {

// A mapping made for a thread's alternate signal stack. A thread's stack is
// never taken out of use or unmapped by the thread: the C library runs the
// C++ thread_local destructors, then the pthread key destructors (SDL's,
// PulseAudio's, Mesa's), then its own exit, and a fault in any of them needs
// the stack. The kernel drops the thread's setting with the thread, so the
// mapping is only handed back (retired) as the thread ends, and reused or
// unmapped once the thread that retired it is gone.
struct SignalStack {
  void* memory = nullptr;
  pid_t retiredBy = 0;
  SignalStack* next = nullptr;
};

// The retired stacks, oldest first: the oldest is the likeliest to belong to
// a thread that is gone. The lock is held for a few pointer moves only, never
// across a call into the kernel or the allocator. A mutex rather than a spin:
// a thread of real-time priority (SDL asks for one for sound) spinning could keep
// the holder from the processor. Once the first stack is given, a fork takes
// the lock first, so the child's copy is never left locked.
struct RetiredSignalStacks {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  SignalStack* oldest = nullptr;
  SignalStack* newest = nullptr;
  size_t count = 0;
};

constinit RetiredSignalStacks g_retired;
constinit std::atomic<size_t> g_signalStacksMapped{0};

void lockRetired() { pthread_mutex_lock(&g_retired.lock); }
void unlockRetired() { pthread_mutex_unlock(&g_retired.lock); }

constinit std::atomic<bool> g_forkHandlersRegistered{false};

void holdRetiredAcrossForks() {
  if (g_forkHandlersRegistered.load(std::memory_order_relaxed)) return;
  if (!g_forkHandlersRegistered.exchange(true)) pthread_atfork(lockRetired, unlockRetired, unlockRetired);
}

SignalStack* popOldestRetired() {
  lockRetired();
  SignalStack* oldest = g_retired.oldest;
  if (oldest != nullptr) {
    g_retired.oldest = oldest->next;
    if (g_retired.oldest == nullptr) g_retired.newest = nullptr;
    --g_retired.count;
  }
  unlockRetired();
  return oldest;
}

// Gives whether the list now holds more than are kept.
bool appendRetired(SignalStack* stack) {
  stack->next = nullptr;
  lockRetired();
  if (g_retired.newest != nullptr) g_retired.newest->next = stack;
  else g_retired.oldest = stack;
  g_retired.newest = stack;
  const bool surplus = ++g_retired.count > kRetiredSignalStacksKept;
  unlockRetired();
  return surplus;
}

// A thread id taken meanwhile by a new thread of this process reads as
// alive, which only puts off the stack's reuse.
bool threadIsGone(pid_t tid) { return !isThreadOfThisProcess(tid); }

void unmapSignalStack(SignalStack* stack) {
  munmap(stack->memory, kSignalStackSize);
  std::free(stack);
  g_signalStacksMapped.fetch_sub(1, std::memory_order_relaxed);
}

// The oldest retired stack if its thread is gone, else nullptr. One whose
// thread still reads as alive goes to the back of the list, so that a thread
// id taken again by a long-lived thread holds up no other stack.
SignalStack* takeOldestWhoseThreadIsGone() {
  SignalStack* oldest = popOldestRetired();
  if (oldest == nullptr || threadIsGone(oldest->retiredBy)) return oldest;
  appendRetired(oldest);
  return nullptr;
}

// Reached after the thread's own code but while it still runs: the stack
// stays in place for whatever the thread runs after this. Past the number
// kept, one stack is unmapped for each retired, so the list comes back to
// that number once the threads that ended together are gone.
void retireSignalStack(SignalStack* stack) {
  stack->retiredBy = gettid();
  if (!appendRetired(stack)) return;
  if (SignalStack* surplus = takeOldestWhoseThreadIsGone()) unmapSignalStack(surplus);
}

SignalStack* mapSignalStack() {
  auto* stack = static_cast<SignalStack*>(std::malloc(sizeof(SignalStack)));
  if (stack == nullptr) return nullptr;
  void* memory = mmap(nullptr, kSignalStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) {
    std::free(stack);
    return nullptr;
  }
  *stack = SignalStack{memory, 0, nullptr};
  g_signalStacksMapped.fetch_add(1, std::memory_order_relaxed);
  return stack;
}

// Retires the thread's stack as the C library runs the thread's C++
// destructors, the first step of its end.
struct OwnedSignalStack {
  SignalStack* stack = nullptr;

  ~OwnedSignalStack() {
    if (stack != nullptr) retireSignalStack(stack);
  }
};

thread_local OwnedSignalStack t_ownedSignalStack;
// A plain flag no destructor touches: a key destructor that calls
// ensureThreadSignalStack later in the thread's end still finds it set (and
// the stack in place).
constinit thread_local bool t_signalStackChecked = false;

}  // namespace

size_t signalStacksMapped() { return g_signalStacksMapped.load(std::memory_order_relaxed); }

bool threadHasSignalStack() {
  stack_t current {};
  return sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0;
}

bool ensureThreadSignalStack() {
  // The sound mixer calls this on every buffer: one check per thread.
  if (t_signalStackChecked) return true;
  if (threadHasSignalStack()) {
    t_signalStackChecked = true;
    return true;
  }
  holdRetiredAcrossForks();
  SignalStack* stack = takeOldestWhoseThreadIsGone();
  if (stack == nullptr) stack = mapSignalStack();
  if (stack == nullptr) return false;
  stack_t alternate {};
  alternate.ss_sp = stack->memory;
  alternate.ss_size = kSignalStackSize;
  if (sigaltstack(&alternate, nullptr) != 0) {
    unmapSignalStack(stack);
    return false;
  }
  t_ownedSignalStack.stack = stack;
  t_signalStackChecked = true;
  return true;
}

}  // namespace bm
