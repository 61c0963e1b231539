#include "platform/threads.h"

#include <limits.h>

#include <atomic>
#include <memory>
#include <system_error>
#include <string>
#include <utility>


namespace bm {
namespace {

// Linux keeps 16 bytes of a thread name, the NUL included.
constexpr size_t kMaxThreadNameLength = 15;

// Thread starts still allowed by a test's limit; negative: no limit.
std::atomic<int> g_threadStartsLeft {-1};

// False when a test's limit refuses this start; counts it otherwise.
bool takeThreadStart() {
  int left = g_threadStartsLeft.load();
  while (left >= 0) {
    if (left == 0) return false;
    if (g_threadStartsLeft.compare_exchange_weak(left, left - 1)) return true;
  }
  return true;
}

struct ThreadStart {
  ThreadRoutine routine = nullptr;
  void* parameter = nullptr;
  std::string name;
};

// The thread names itself before its routine runs, so nothing it does or
// reports ever appears under the process's name. (Its signal stack comes
// with every thread's start: platform/thread_start_hook.cpp.)
void* threadMain(void* argument) {
  const std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(argument));
  if (!start->name.empty()) pthread_setname_np(pthread_self(), start->name.c_str());
  start->routine(start->parameter);
  return nullptr;
}

}  // namespace

ThreadHandle::ThreadHandle(ThreadHandle&& other) noexcept
    : m_thread(other.m_thread), m_started(std::exchange(other.m_started, false)) {}

ThreadHandle& ThreadHandle::operator=(ThreadHandle&& other) noexcept {
  if (this != &other) {
    detach();
    m_thread = other.m_thread;
    m_started = std::exchange(other.m_started, false);
  }
  return *this;
}

ThreadHandle::~ThreadHandle() { detach(); }

bool ThreadHandle::join() {
  if (!m_started) return false;
  m_started = false;
  return pthread_join(m_thread, nullptr) == 0;
}

void ThreadHandle::detach() {
  if (!m_started) return;
  m_started = false;
  pthread_detach(m_thread);
}

ThreadHandle createThread(size_t stackSize, ThreadRoutine routine, void* parameter, std::string_view name) {
  if (!routine || !takeThreadStart()) return {};
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return {};
  if (stackSize != 0) {
    if (stackSize < static_cast<size_t>(PTHREAD_STACK_MIN)) stackSize = PTHREAD_STACK_MIN;
    if (pthread_attr_setstacksize(&attributes, stackSize) != 0) {
      pthread_attr_destroy(&attributes);
      return {};
    }
  }
  auto start = std::make_unique<ThreadStart>(
      ThreadStart{routine, parameter, std::string(name.substr(0, kMaxThreadNameLength))});
  pthread_t thread {};
  const int result = pthread_create(&thread, &attributes, threadMain, start.get());
  pthread_attr_destroy(&attributes);
  if (result != 0) return {};
  start.release();  // the thread owns it now
  return ThreadHandle(thread);
}

bool joinThread(ThreadHandle& thread) { return thread.join(); }

std::optional<std::thread> tryStartThread(std::function<void()> work) {
  if (!takeThreadStart()) return std::nullopt;
  try {
    return std::thread(std::move(work));
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

void limitThreadStartsForTests(int count) { g_threadStartsLeft = count; }

}  // namespace bm
