#pragma once
// The analytics manager's tests' shared set-up: a per-user folder of their
// own, the event bus and the configuration, the local HTTPS server standing
// in for the sign-in service and the database, and the offline file.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app_config.h"
#include "framework/event_manager.h"
#include "platform/game_analytics/game_analytics.h"
#include "platform/paths.h"
#include "services/analytics_manager.h"
#include "support/https_test_server.h"
#include "support/temp_folder.h"

namespace bm::test {

using json = nlohmann::json;

// Waits for a condition the client's thread brings about; generous, since it
// checks that it happens, not how fast.
template <class Condition>
inline bool eventually(Condition condition) {
  for (int waited = 0; waited < 20000; waited += 10) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

inline bool isSignUp(const HttpRequestRecord& request) { return request.target.find("accounts:signUp") != std::string::npos; }
inline bool isWrite(const HttpRequestRecord& request) { return request.method == "PUT"; }

inline HttpReply signUpReply(const std::string& uid) {
  return {200, json{{"localId", uid}, {"idToken", "id-" + uid}, {"refreshToken", "refresh-" + uid}, {"expiresIn", "3600"}}.dump()};
}

// A database that signs up every caller as user-1 and accepts every write.
inline HttpReply acceptingService(const HttpRequestRecord& request) {
  if (isSignUp(request)) return signUpReply("user-1");
  return {200, "{}"};
}

class AnalyticsManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setUserFolder(userFolder.path());
    events = createEventManager();
    events->init();
    config = createManagerInstance<AppConfig>();
    game_analytics::clearRecordedCalls();
  }
  void TearDown() override {
    deleteAnalyticsManager();
    destroyManagerInstance<AppConfig>();
    destroyEventManager();
  }

  // Points the analytics settings at the test server.
  void configureOnline(const HttpsTestServer& server, int timeoutMs = 10000) {
    config->document()["analytics"] = {{"database_url", server.address() + "/db"},
                                       {"api_key", "test-key"},
                                       {"sign_up_url", server.address() + "/v1/accounts:signUp"},
                                       {"token_url", server.address() + "/v1/token"},
                                       {"trust_anchor", server.certificateFile()},
                                       {"timeout_ms", timeoutMs},
                                       {"game_key", "0123456789abcdef0123456789abcdef"},
                                       {"secret_key", "0123456789abcdef0123456789abcdef01234567"}};
  }

  // A second run in the same test: the event bus keeps its subscribers for
  // its whole life, so it goes with the manager, as at the player's exit.
  void endRun() {
    deleteAnalyticsManager();
    destroyEventManager();
    events = createEventManager();
    events->init();
  }

  AnalyticsManagerDesktop* start() {
    AnalyticsManagerDesktop* manager = createAnalyticsManager();
    EXPECT_TRUE(manager->init());
    return manager;
  }

  void post(const char* category, const char* name, const json* data = nullptr) {
    events->post(hashId("analyticsEvent"), {category, name, data});
  }

  std::string analyticsFile() const { return userFolder / kAnalyticsFileName; }
  json readAnalyticsFile() const {
    std::ifstream file(analyticsFile());
    std::stringstream text;
    text << file.rdbuf();
    return json::parse(text.str(), nullptr, false);
  }
  // The kept elements of the file; null when it holds none.
  json readAnalyticsEvents() const {
    const json document = readAnalyticsFile();
    return document.is_object() && document.contains(kOfflineEventsKey) ? document[kOfflineEventsKey] : json();
  }
  void writeAnalyticsFile(const json& elements) const { std::ofstream(analyticsFile()) << elements.dump(4); }

  static std::vector<json> writtenRecords(const HttpsTestServer& server) {
    std::vector<json> records;
    for (const HttpRequestRecord& request : server.requests()) {
      if (isWrite(request)) records.push_back(json::parse(request.body, nullptr, false));
    }
    return records;
  }

  TempFolder userFolder;
  TempFolder certificates;
  EventManager* events = nullptr;
  AppConfig* config = nullptr;
};

// Holds the database's answers to writes until opened.
class WriteGate {
 public:
  void open() {
    {
      const std::lock_guard lock(m_mutex);
      m_open = true;
    }
    m_opened.notify_all();
  }
  void waitOpen() {
    std::unique_lock lock(m_mutex);
    m_opened.wait(lock, [this] { return m_open; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_opened;
  bool m_open = false;
};

}  // namespace bm::test
