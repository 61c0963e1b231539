#pragma once
// Analytics: events posted as "analyticsEvent" anywhere in the player are
// queued, stamped and sent to the database under an anonymous user, or kept
// in "analytics.json" in the per-user folder while the database is not
// configured, and sent by the next run that has it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/event_manager.h"
#include "framework/manager.h"
#include "platform/firebase/firebase_app.h"
#include "platform/firebase/firebase_auth.h"
#include "platform/firebase/firebase_database.h"
#include "services/analytics_record.h"
#include "services/offline_event_file.h"

namespace bm {

class AppConfig;

inline constexpr const char* kAnalyticsFileName = "analytics.json";
// Keeps the signed-in user's id and refresh token between runs (mode 0600).
inline constexpr const char* kAnalyticsCredentialFileName = "analytics_user.json";
inline constexpr const char* kGameAnalyticsFolder = "gameanalytics/";
// The queue flushes when it holds this many events.
inline constexpr size_t kAnalyticsFlushCount = 32;
// While no user exists the queue keeps at most this many events, dropping the oldest.
inline constexpr size_t kAnalyticsQueueLimit = 1024;

class AnalyticsManager : public Manager {
 public:
  virtual void setEnabled(bool on) = 0;
  virtual void setScreen(const char* name) = 0;
  virtual void logEvent(const char* category, const char* name, const nlohmann::json* data) = 0;

  // Written by the engine when a game starts or a save is applied; every
  // record carries the value it has when the record is built.
  uint32_t playthrough = 0;
};

// The settings of "runtime_config.json" under "analytics"; empty database
// address or API key mean the run stays offline.
struct AnalyticsConfig {
  firebase::AppOptions database;
  std::string gameKey;
  std::string secretKey;
};
AnalyticsConfig readAnalyticsConfig(const AppConfig* config);

class AnalyticsManagerDesktop : public AnalyticsManager, public EventResponder {
 public:
  ~AnalyticsManagerDesktop() override;

  bool init() override;
  void shutdown() override;

  void setEnabled(bool on) override;
  // The records carry no screen on the desktop: the name is only kept.
  void setScreen(const char* name) override { m_screen = name != nullptr ? name : ""; }
  void logEvent(const char* category, const char* name, const nlohmann::json* data) override;
  void onEvent(EventId id, const EventArgs& args) override;

  // Sends the queue (online) or saves it (offline). With wait, waits, within
  // the network bound, until the database acknowledged every write.
  void flush(bool wait);
  void saveOfflineEvents();
  void uploadOfflineEvents();

  // For tests.
  bool isOnline() const { return m_app && m_database && m_auth; }
  const std::vector<AnalyticsEvent>& queue() const { return m_queue; }
  const std::string& sessionId() const { return m_sessionId; }
  const std::string& userId() const { return m_userId; }
  size_t droppedEventCount() const { return m_droppedEvents; }
  const std::string& screen() const { return m_screen; }
  // True while writes or the offline upload still wait for the database.
  bool hasWritesInFlight() const;
  // The clock the waits on the database read and sleep on (milliseconds).
  struct WaitClock {
    std::function<int64_t()> now;
    std::function<void(int64_t)> sleep;
  };
  void setWaitClockForTests(WaitClock clock) { m_waitClock = std::move(clock); }
  // The offline run's file writer; null while online.
  const OfflineEventWriter* offlineWriter() const { return m_offlineWriter.get(); }

 private:
  struct Write {
    nlohmann::json offlineElement;  // what the offline file keeps if the write is not acknowledged
    uint64_t droppedCount = 0;      // above 0: the record of the offline file's dropped count
    firebase::Future future;
  };

  void collectFinishedWrites();
  void settleOfflineUpload(bool final);
  void waitForWrites(int64_t limitMs);
  void releaseDatabase();

  std::vector<AnalyticsEvent> m_queue;
  std::unique_ptr<firebase::App> m_app;
  std::unique_ptr<firebase::Database> m_database;
  std::unique_ptr<firebase::Auth> m_auth;
  std::string m_userId;
  std::string m_sessionId;
  std::string m_screen;
  // Online: elements whose writes failed, for the file at shutdown.
  OfflineEvents m_offlineEvents;
  // Offline: keeps the file, off the main thread.
  std::unique_ptr<OfflineEventWriter> m_offlineWriter;
  bool m_offlineFilePresent = false;
  bool m_enabled = false;
  bool m_subscribed = false;
  long m_networkTimeoutMs = 10000;
  std::vector<Write> m_writes;           // queued events sent and not yet acknowledged
  std::vector<Write> m_offlineUpload;    // elements of the offline file being sent
  bool m_uploadStarted = false;
  size_t m_droppedEvents = 0;
  WaitClock m_waitClock;
};

// The build label and the session-analytics keys, stored for the manager.
struct AnalyticsKeys {
  std::string buildLabel;
  std::string gameKey;
  std::string secretKey;
};
void configureAnalytics(const std::string& buildLabel, const std::string& gameKey, const std::string& secretKey);
const AnalyticsKeys& analyticsKeys();

// Configures the session-analytics library for the user and starts its session.
void startGameAnalyticsSession(const std::string& userId);

AnalyticsManagerDesktop* createAnalyticsManager();
void deleteAnalyticsManager();
// The published analytics manager through its interface (null when none exists).
AnalyticsManager* analyticsManager();

}  // namespace bm
