#pragma once
// The database client's application object: its settings, the signed-in
// user's tokens and the one thread on which every network exchange runs and
// every completion is delivered. The main thread never waits on the network.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/threads.h"

namespace bm::firebase {

// The public sign-in service's addresses; settings may name others.
inline constexpr const char* kDefaultSignUpAddress = "https://identitytoolkit.googleapis.com/v1/accounts:signUp";
inline constexpr const char* kDefaultTokenAddress = "https://securetoken.googleapis.com/v1/token";

struct AppOptions {
  std::string databaseUrl;  // the database root, https:// only
  std::string apiKey;
  std::string signUpAddress = kDefaultSignUpAddress;
  std::string tokenAddress = kDefaultTokenAddress;
  std::string trustAnchorFile;  // PEM certificates to trust instead of the system's
  std::string credentialFile;   // where the user's refresh token is kept (mode 0600); empty: not kept
  long timeoutMs = 10000;       // bound of one network exchange
};

// The signed-in user's identity and tokens. Read and written under the App's lock.
struct Credentials {
  std::string uid;
  std::string idToken;
  std::string refreshToken;
  int64_t idTokenExpiresAtMs = 0;  // CLOCK_MONOTONIC milliseconds
};

class App {
 public:
  // A task runs on the client's thread; cancelled is true when the App is
  // going away before the task could run, and the task must then only
  // complete its future as failed.
  using Task = std::function<void(bool cancelled)>;

  // Null when the database address or the API key is missing, or an address
  // is not https://, or the client's thread cannot start.
  static std::unique_ptr<App> create(const AppOptions& options);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppOptions& options() const { return m_options; }

  void post(Task task);
  // Set while the App is being destroyed; requests in flight abort on it.
  const std::atomic<bool>& stopping() const { return m_stopping; }

  Credentials credentials() const;
  void setCredentials(const Credentials& credentials);
  // Replaces the credentials only while they still belong to uid, so a token
  // refreshed after a sign-out does not bring the user back. False otherwise.
  bool updateCredentials(const std::string& uid, const Credentials& credentials);

 private:
  explicit App(const AppOptions& options) : m_options(options) {}
  static void threadMain(void* self);
  void runTasks();

  AppOptions m_options;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Task> m_tasks;
  Credentials m_credentials;
  std::atomic<bool> m_stopping{false};
  ThreadHandle m_thread;
};

// Milliseconds on CLOCK_MONOTONIC, for token expiry.
int64_t monotonicMs();

// Percent-encodes everything but unreserved characters, for query values.
std::string encodeQueryValue(const std::string& value);

}  // namespace bm::firebase
