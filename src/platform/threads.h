#pragma once
// Operating-system threads with a chosen stack size and a name that shows in
// debuggers and `top -H`.
#include <pthread.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>

namespace bm {

using ThreadRoutine = void (*)(void* parameter);

// Owns a started thread until it is joined. A handle dropped without joining
// detaches the thread (callers that "do not keep the handle" rely on that).
class ThreadHandle {
 public:
  ThreadHandle() = default;
  explicit ThreadHandle(pthread_t thread) : m_thread(thread), m_started(true) {}
  ThreadHandle(ThreadHandle&& other) noexcept;
  ThreadHandle& operator=(ThreadHandle&& other) noexcept;
  ThreadHandle(const ThreadHandle&) = delete;
  ThreadHandle& operator=(const ThreadHandle&) = delete;
  ~ThreadHandle();

  // False when the thread could not be started: never wait for it then.
  bool valid() const { return m_started; }
  explicit operator bool() const { return m_started; }

  // Waits for the thread to finish; false when there is no thread to wait for.
  bool join();
  void detach();

 private:
  pthread_t m_thread {};
  bool m_started = false;
};

// Starts routine(parameter) on a new thread. stackSize 0 takes the system's
// default; a size below the system minimum is raised to it. The name is cut
// to the 15 characters the kernel keeps.
ThreadHandle createThread(size_t stackSize, ThreadRoutine routine, void* parameter, std::string_view name);

// Waits for the thread when it was started; false otherwise.
bool joinThread(ThreadHandle& thread);

// Starts work on a std::thread; nothing when the system refuses another
// thread (a process or thread limit), where std::thread would throw. Helpers
// that share work with their caller use it and go on with those that started.
std::optional<std::thread> tryStartThread(std::function<void()> work);

// For tests: only the next `count` thread starts (createThread and
// tryStartThread) succeed, as under a process limit; a negative count lifts
// the limit.
void limitThreadStartsForTests(int count);

}  // namespace bm
