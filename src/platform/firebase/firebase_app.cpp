/*
 * Runs posted tasks in order on one thread and guards the credentials those tasks share with other
 * threads. One mutex covers the queue, the stop flag's change and the credentials, and it is
 * released before a task runs. Destruction sets the flag, wakes the thread and joins it, so queued
 * tasks are first run as cancelled.
 */
#include "platform/firebase/firebase_app.h"

#include <time.h>

#include <cctype>

#include "platform/https_request.h"

namespace bm::firebase {

std::unique_ptr<App> App::create(const AppOptions& options) {
  if (options.apiKey.empty() || !isHttpsAddress(options.databaseUrl) || !isHttpsAddress(options.signUpAddress) ||
      !isHttpsAddress(options.tokenAddress)) {
    return nullptr;
  }
  initHttps();
  std::unique_ptr<App> app(new App(options));
  while (!app->m_options.databaseUrl.empty() && app->m_options.databaseUrl.back() == '/') {
    app->m_options.databaseUrl.pop_back();
  }
  app->m_thread = createThread(0, &App::threadMain, app.get(), "firebase");
  if (!app->m_thread) return nullptr;
  return app;
}

App::~App() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  m_thread.join();
}

void App::post(Task task) {
  {
    std::lock_guard lock(m_mutex);
    if (!m_stopping) {
      m_tasks.push_back(std::move(task));
      task = nullptr;
    }
  }
  // A task posted after stopping runs as cancelled on the caller's thread, outside the lock, since
  // it may call back into methods that take the same non-recursive mutex.
  if (task) task(true);
  m_wake.notify_one();
}

Credentials App::credentials() const {
  std::lock_guard lock(m_mutex);
  return m_credentials;
}

void App::setCredentials(const Credentials& credentials) {
  std::lock_guard lock(m_mutex);
  m_credentials = credentials;
}

bool App::updateCredentials(const std::string& uid, const Credentials& credentials) {
  std::lock_guard lock(m_mutex);
  // The check and the replacement share one lock, so no sign-out can fall between them.
  if (uid.empty() || m_credentials.uid != uid) return false;
  m_credentials = credentials;
  return true;
}

void App::threadMain(void* self) { static_cast<App*>(self)->runTasks(); }

// The client's thread: owns every network exchange, one at a time, in the
// order posted. When the App goes away the remaining tasks are cancelled.
void App::runTasks() {
  for (;;) {
    Task task;
    bool cancelled = false;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
      // The wait ends with an empty queue only when stopping, so the thread leaves after the queue
      // is drained.
      if (m_tasks.empty()) return;
      task = std::move(m_tasks.front());
      m_tasks.pop_front();
      cancelled = m_stopping;
    }
    task(cancelled);
  }
}

int64_t monotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string encodeQueryValue(const std::string& value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const unsigned char character : value) {
    if (std::isalnum(character) || character == '-' || character == '_' || character == '.' || character == '~') {
      encoded += static_cast<char>(character);
    } else {
      encoded += '%';
      // The high four bits come first: '/' (0x2F) becomes "%2F".
      encoded += kHex[character >> 4];
      encoded += kHex[character & 15];
    }
  }
  return encoded;
}

}  // namespace bm::firebase
