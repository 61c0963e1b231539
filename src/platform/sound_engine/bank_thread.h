#pragma once
// The one thread that loads and unloads banks. Jobs run one at a time in the
// order they were queued.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace bm::sound {

class BankThread {
 public:
  using Job = std::function<void()>;

  BankThread();
  ~BankThread();  // runs the jobs still queued, then joins
  BankThread(const BankThread&) = delete;
  BankThread& operator=(const BankThread&) = delete;

  void post(Job job);
  // Queues the job behind the others and waits until it has run.
  void runAndWait(Job job);
  bool isBankThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

 private:
  // Owns the queue's front: takes jobs until asked to stop and nothing is left.
  void run();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Job> m_jobs;
  bool m_stopping = false;
  std::thread m_thread;
};

}  // namespace bm::sound
