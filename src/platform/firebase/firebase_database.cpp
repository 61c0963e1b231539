/*
 * Builds references by path and writes JSON to them with PUT requests. pushChild makes its key
 * locally, without the network, and setValue posts a task that obtains an id token and then sends
 * the value. References hold a plain pointer to the App, which must outlive them.
 */
#include "platform/firebase/firebase_database.h"

#include <chrono>
#include <mutex>
#include <random>

#include "platform/firebase/firebase_auth.h"
#include "platform/https_request.h"

namespace bm::firebase {
namespace {

// In ASCII order, so keys compare like the times they hold.
constexpr char kKeyCharacters[] = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";

}  // namespace

// Eight characters hold the low 48 bits of the time, six bits each, highest first, so 64 gives
// "------0-". Twelve random characters follow; keys made in the same millisecond have no set order
// among themselves.
std::string makePushKey(int64_t timeMs) {
  static std::mutex mutex;
  static std::mt19937_64 random{std::random_device{}()};
  std::string key(20, '-');
  for (int index = 7; index >= 0; --index) {
    key[index] = kKeyCharacters[timeMs & 63];
    timeMs >>= 6;
  }
  // The generator is shared by all callers and is not thread-safe by itself.
  std::lock_guard lock(mutex);
  for (int index = 8; index < 20; ++index) key[index] = kKeyCharacters[random() & 63];
  return key;
}

std::unique_ptr<Database> Database::getInstance(App& app) { return std::unique_ptr<Database>(new Database(app)); }

DatabaseReference DatabaseReference::pushChild() const {
  const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  const std::string key = makePushKey(nowMs);
  // No leading slash at the root, as setValue adds its own.
  return DatabaseReference(*m_app, m_path.empty() ? key : m_path + "/" + key);
}

Future DatabaseReference::setValue(nlohmann::json value) const {
  Future future = Future::make();
  App* app = m_app;
  const std::string path = m_path;
  m_app->post([app, future, path, value = std::move(value)](bool cancelled) {
    if (cancelled) {
      future.complete(false);
      return;
    }
    // Fetched inside the task because a refresh may block on the network.
    const std::string idToken = validIdToken(*app, app->stopping());
    if (idToken.empty()) {
      future.complete(false);
      return;
    }
    HttpsRequest request;
    request.method = "PUT";
    request.url = app->options().databaseUrl + "/" + path + ".json?auth=" + encodeQueryValue(idToken);
    request.body = value.dump();
    request.trustAnchorFile = app->options().trustAnchorFile;
    request.totalTimeoutMs = app->options().timeoutMs;
    request.connectTimeoutMs = app->options().timeoutMs;
    future.complete(performHttpsRequest(request, &app->stopping()).ok());
  });
  return future;
}

}  // namespace bm::firebase
