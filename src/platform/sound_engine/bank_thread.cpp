/*
 * Runs queued jobs one at a time on a single worker thread. The mutex covers the queue and the
 * stop flag but is released before a job runs, so a job can itself post more.
 */
#include "platform/sound_engine/bank_thread.h"

#include <future>


namespace bm::sound {

// m_thread is the last member, so the mutex, condition and queue exist before run() touches them.
BankThread::BankThread() : m_thread([this] { run(); }) {}

BankThread::~BankThread() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_one();
  m_thread.join();
}

void BankThread::post(Job job) {
  {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
  }
  m_wake.notify_one();
}

void BankThread::runAndWait(Job job) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  post([&] {
    job();
    done.set_value();
  });
  finished.wait();
}

void BankThread::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
      if (m_jobs.empty()) return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    job();
  }
}

}  // namespace bm::sound
