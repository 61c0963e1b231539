#include "platform/game_analytics/game_analytics.h"

#include <mutex>

namespace bm::game_analytics {
namespace {

// The session may start on the database client's thread.
std::mutex g_mutex;
std::vector<std::string> g_calls;

void record(std::string call) {
  std::lock_guard lock(g_mutex);
  g_calls.push_back(std::move(call));
}

}  // namespace

void configureBuild(const std::string& build) { record("configureBuild " + build); }
void configureUserId(const std::string& userId) { record("configureUserId " + userId); }
void configureWritablePath(const std::string& path) { record("configureWritablePath " + path); }
// The keys are secrets: whether they were given is all that is kept.
void initialize(const std::string& gameKey, const std::string& secretKey) {
  record(gameKey.empty() || secretKey.empty() ? "initialize without keys" : "initialize");
}
void startSession() { record("startSession"); }
void endSession() { record("endSession"); }
void onQuit() { record("onQuit"); }
void setEnabledEventSubmission(double flag) { record(flag != 0.0 ? "setEnabledEventSubmission 1" : "setEnabledEventSubmission 0"); }

std::vector<std::string> recordedCalls() {
  std::lock_guard lock(g_mutex);
  return g_calls;
}

void clearRecordedCalls() {
  std::lock_guard lock(g_mutex);
  g_calls.clear();
}

}  // namespace bm::game_analytics
