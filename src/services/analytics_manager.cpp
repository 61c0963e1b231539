#include "services/analytics_manager.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <unordered_map>

#include "framework/app_config.h"
#include "framework/hash_id.h"
#include "framework/json_path.h"
#include "framework/json_reader.h"
#include "platform/files.h"
#include "platform/firebase/firebase_app.h"
#include "platform/game_analytics/game_analytics.h"
#include "platform/paths.h"

namespace bm {
namespace {

using json = nlohmann::json;

constexpr EventId kAnalyticsEvent = hashId("analyticsEvent");
constexpr EventId kLowDiskSpace = hashId("lowDiskSpace");
constexpr EventId kMemoryWarning = hashId("memoryWarning");
constexpr const char* kSystemNotification = "fv-system-notification";
constexpr const char* kDroppedCountKey = "count";

// Between two looks at the pending writes while waiting for them.
constexpr int kWritePollMs = 66;

AnalyticsKeys g_keys;

int64_t secondsSinceEpoch() { return static_cast<int64_t>(::time(nullptr)); }

// The record that tells how many events were dropped unsent.
AnalyticsEvent droppedEventsEvent(uint64_t count) {
  AnalyticsEvent event;
  event.time = secondsSinceEpoch();
  event.category = kSystemNotification;
  event.name = kOfflineDroppedKey;
  event.data = {{kDroppedCountKey, count}};
  event.hasData = true;
  return event;
}

std::string configString(const AppConfig* config, std::string_view path, std::string_view fallback = "") {
  return config ? config->getString(path, fallback) : std::string(fallback);
}

}  // namespace

AnalyticsConfig readAnalyticsConfig(const AppConfig* config) {
  AnalyticsConfig settings;
  settings.database.databaseUrl = configString(config, "analytics/database_url");
  settings.database.apiKey = configString(config, "analytics/api_key");
  settings.database.signUpAddress = configString(config, "analytics/sign_up_url", firebase::kDefaultSignUpAddress);
  settings.database.tokenAddress = configString(config, "analytics/token_url", firebase::kDefaultTokenAddress);
  settings.database.trustAnchorFile = configString(config, "analytics/trust_anchor");
  if (config) {
    const json* timeout = resolveJsonPath(config->document(), "analytics/timeout_ms");
    if (timeout && timeout->is_number_integer() && timeout->get<int64_t>() > 0 && timeout->get<int64_t>() <= 600000) {
      settings.database.timeoutMs = static_cast<long>(timeout->get<int64_t>());
    }
  }
  settings.gameKey = configString(config, "analytics/game_key");
  settings.secretKey = configString(config, "analytics/secret_key");
  return settings;
}

void configureAnalytics(const std::string& buildLabel, const std::string& gameKey, const std::string& secretKey) {
  g_keys = {buildLabel, gameKey, secretKey};
}
const AnalyticsKeys& analyticsKeys() { return g_keys; }

void startGameAnalyticsSession(const std::string& userId) {
  game_analytics::configureBuild(g_keys.buildLabel);
  game_analytics::configureUserId(userId);
  game_analytics::configureWritablePath(kGameAnalyticsFolder);
  game_analytics::initialize(g_keys.gameKey, g_keys.secretKey);
  game_analytics::startSession();
}

AnalyticsManagerDesktop::~AnalyticsManagerDesktop() { releaseDatabase(); }

bool AnalyticsManagerDesktop::init() {
  name = "Analytics Manager";
  phaseFlags |= kPhaseInitialised;
  if (EventManager* events = instanceOf<EventManager>(); events && !m_subscribed) {
    events->subscribe(kAnalyticsEvent, this);
    events->subscribe(kLowDiskSpace, this);
    events->subscribe(kMemoryWarning, this);
    m_subscribed = true;
  }

  // The keys are settings; none is built into the program.
  AnalyticsConfig settings = readAnalyticsConfig(instanceOf<AppConfig>());
  configureAnalytics(g_keys.buildLabel, settings.gameKey, settings.secretKey);
  // The refresh token is kept only in the per-user folder, never the working directory.
  if (!getUserFolder().empty()) settings.database.credentialFile = resolvePath(kAnalyticsCredentialFileName, kPathUser);
  m_networkTimeoutMs = settings.database.timeoutMs;

  m_app = firebase::App::create(settings.database);
  if (m_app) m_database = firebase::Database::getInstance(*m_app);
  if (m_database) m_auth = firebase::Auth::getAuth(*m_app);
  if (isOnline()) {
    if (std::optional<firebase::User> user = m_auth->currentUser()) {
      m_userId = user->uid;
      startGameAnalyticsSession(m_userId);
    } else {
      // Runs on the client's thread; it touches no field of the manager.
      m_auth->signInAnonymously([](const firebase::User* signedIn) {
        if (signedIn) startGameAnalyticsSession(signedIn->uid);
      });
    }
    m_offlineFilePresent = offlineEventsExist(resolvePath(kAnalyticsFileName, kPathUser));
  } else {
    releaseDatabase();
    // An offline run adds to what earlier offline runs, and other players
    // running now, keep in the file.
    m_offlineWriter = std::make_unique<OfflineEventWriter>(resolvePath(kAnalyticsFileName, kPathUser));
    m_offlineWriter->start();
  }

  const int64_t seconds = secondsSinceEpoch();
  std::srand(static_cast<unsigned>(seconds));
  m_sessionId = std::to_string(seconds) + "-" + std::to_string(std::rand());
  m_enabled = true;
  return true;
}

void AnalyticsManagerDesktop::setEnabled(bool on) {
  game_analytics::setEnabledEventSubmission(on ? 1.0 : 0.0);
  m_enabled = on;
}

void AnalyticsManagerDesktop::logEvent(const char* category, const char* name, const json* data) {
  if (!m_enabled) return;
  AnalyticsEvent event;
  event.time = secondsSinceEpoch();
  event.category = category ? category : "";
  event.name = name ? name : "";
  if (data) {
    event.data = *data;
    event.hasData = true;
  }
  m_queue.push_back(std::move(event));
  if (m_queue.size() >= kAnalyticsFlushCount) flush(false);
}

void AnalyticsManagerDesktop::onEvent(EventId id, const EventArgs& args) {
  if (id == kAnalyticsEvent) {
    logEvent(args.textAt(0), args.textAt(1), args.jsonAt(2));
  } else if (id == kLowDiskSpace) {
    logEvent(kSystemNotification, "low-disk-space", nullptr);
  } else if (id == kMemoryWarning) {
    logEvent(kSystemNotification, "low-memory", nullptr);
  }
}

void AnalyticsManagerDesktop::flush(bool wait) {
  if (!m_enabled) return;
  collectFinishedWrites();
  settleOfflineUpload(false);
  if (!isOnline()) {
    saveOfflineEvents();
    return;
  }
  if (m_userId.empty()) {
    std::optional<firebase::User> user = m_auth->currentUser();
    if (!user) {
      // Kept for a later flush; without a user the queue must not grow without end.
      if (m_queue.size() > kAnalyticsQueueLimit) {
        const size_t excess = m_queue.size() - kAnalyticsQueueLimit;
        m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(excess));
        m_droppedEvents += excess;
      }
      return;
    }
    m_userId = user->uid;
  }
  if (m_offlineFilePresent) uploadOfflineEvents();

  const firebase::DatabaseReference root = m_database->getReference();
  for (const AnalyticsEvent& event : m_queue) {
    const firebase::DatabaseReference child = root.pushChild();
    Write write;
    write.future = child.setValue(buildOnlineRecord(event, m_userId, m_sessionId, playthrough));
    write.offlineElement = buildOfflineElement(event, m_sessionId, playthrough);
    m_writes.push_back(std::move(write));
  }
  m_queue.clear();
  if (wait) {
    waitForWrites(m_networkTimeoutMs);
    collectFinishedWrites();
  }
}

void AnalyticsManagerDesktop::saveOfflineEvents() {
  if (!m_enabled) return;
  std::vector<json> elements;
  elements.reserve(m_queue.size());
  for (const AnalyticsEvent& event : m_queue) elements.push_back(buildOfflineElement(event, m_sessionId, playthrough));
  m_queue.clear();
  if (m_offlineWriter) {
    m_offlineWriter->append(std::move(elements));
    return;
  }
  for (json& element : elements) m_offlineEvents.events.push_back(std::move(element));
  keepNewestEvents(m_offlineEvents);
}

void AnalyticsManagerDesktop::uploadOfflineEvents() {
  if (!m_enabled || !isOnline()) return;
  m_offlineFilePresent = false;
  // With the events earlier runs had to put aside beside the file.
  std::optional<OfflineEvents> kept = readOfflineEvents(resolvePath(kAnalyticsFileName, kPathUser));
  // A file that is not a list of events cannot be sent; it stays as it is.
  if (!kept) return;
  const firebase::DatabaseReference root = m_database->getReference();
  for (const json& element : kept->events) {
    if (!element.is_object()) continue;
    Write write;
    write.offlineElement = element;
    write.future = root.pushChild().setValue(onlineRecordFromOffline(element, m_userId));
    m_offlineUpload.push_back(std::move(write));
  }
  // The events the file had to drop are told as a count of their own.
  if (kept->dropped > 0) {
    Write write;
    write.droppedCount = kept->dropped;
    write.future = root.pushChild().setValue(
        buildOnlineRecord(droppedEventsEvent(kept->dropped), m_userId, m_sessionId, playthrough));
    m_offlineUpload.push_back(std::move(write));
  }
  m_uploadStarted = true;
  settleOfflineUpload(false);
}

// Acknowledged writes are done with; refused ones go to the offline file at
// shutdown, so an event is never lost to a failed write.
void AnalyticsManagerDesktop::collectFinishedWrites() {
  std::vector<Write> pending;
  for (Write& write : m_writes) {
    if (write.future.status() == firebase::FutureStatus::Pending) {
      pending.push_back(std::move(write));
    } else if (write.future.status() == firebase::FutureStatus::Failed) {
      m_offlineEvents.events.push_back(std::move(write.offlineElement));
    }
  }
  m_writes = std::move(pending);
  keepNewestEvents(m_offlineEvents);
}

// The offline file loses the elements the database acknowledged, once it
// answered for every one of them; elements it refused stay in the file for a
// later run, as do events other players added meanwhile. A frame never waits
// for another player's lock on the file: the settling is tried again at the
// next flush. At the exit it waits a bounded time; past it the acknowledged
// elements stay in the file, to be sent again rather than lost.
void AnalyticsManagerDesktop::settleOfflineUpload(bool final) {
  if (!m_uploadStarted) return;
  for (const Write& write : m_offlineUpload) {
    if (!final && write.future.status() == firebase::FutureStatus::Pending) return;
  }
  // Each acknowledged element by its text, counted: a file of thousands of
  // elements is matched in one pass.
  std::unordered_map<std::string, size_t> sent;
  uint64_t droppedSent = 0;
  for (const Write& write : m_offlineUpload) {
    if (write.future.status() != firebase::FutureStatus::Complete) continue;
    if (write.droppedCount > 0) {
      droppedSent += write.droppedCount;
    } else {
      ++sent[write.offlineElement.dump()];
    }
  }
  const OfflineUpdate update = updateOfflineFile(
      resolvePath(kAnalyticsFileName, kPathUser),
      [&](OfflineEvents& onDisk) {
        std::deque<json> left;
        for (json& element : onDisk.events) {
          const auto found = sent.find(element.dump());
          if (found != sent.end() && found->second > 0) {
            --found->second;
          } else {
            left.push_back(std::move(element));
          }
        }
        onDisk.events = std::move(left);
        onDisk.dropped -= std::min(onDisk.dropped, droppedSent);
      },
      final ? kOfflineLockWaitAtExitMs : 0);
  if (update == OfflineUpdate::kLockBusy && !final) return;
  m_offlineUpload.clear();
  m_uploadStarted = false;
}

bool AnalyticsManagerDesktop::hasWritesInFlight() const {
  for (const Write& write : m_writes) {
    if (write.future.status() == firebase::FutureStatus::Pending) return true;
  }
  for (const Write& write : m_offlineUpload) {
    if (write.future.status() == firebase::FutureStatus::Pending) return true;
  }
  return false;
}

void AnalyticsManagerDesktop::waitForWrites(int64_t limitMs) {
  const auto now = [this] { return m_waitClock.now ? m_waitClock.now() : firebase::monotonicMs(); };
  const int64_t deadline = now() + limitMs;
  while (hasWritesInFlight() && now() < deadline) {
    if (m_waitClock.sleep) {
      m_waitClock.sleep(kWritePollMs);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(kWritePollMs));
    }
  }
}

void AnalyticsManagerDesktop::shutdown() {
  if (m_enabled) {
    // The queue's writes, earlier ones and the upload share one bounded wait:
    // a silent server costs the exit the network bound once.
    if (!m_queue.empty()) flush(false);
    waitForWrites(m_networkTimeoutMs);
    collectFinishedWrites();
    settleOfflineUpload(true);
    if (isOnline()) {
      // Whatever the database did not acknowledge, or could not be sent for
      // want of a user, is kept for the next run instead of being lost.
      for (Write& write : m_writes) m_offlineEvents.events.push_back(std::move(write.offlineElement));
      m_writes.clear();
      for (const AnalyticsEvent& event : m_queue)
        m_offlineEvents.events.push_back(buildOfflineElement(event, m_sessionId, playthrough));
      m_queue.clear();
      // Events the queue dropped for want of a user are counted for the next run to send.
      m_offlineEvents.dropped += m_droppedEvents;
      m_droppedEvents = 0;
      keepNewestEvents(m_offlineEvents);
      if (!m_offlineEvents.events.empty() || m_offlineEvents.dropped > 0) {
        // Elements already in the file (not yet uploaded, or another
        // player's) come first. Where the file cannot take them (another
        // player holds its lock past the exit's wait, or the write fails)
        // they are put aside for the next run; there is nobody to tell.
        const std::string path = resolvePath(kAnalyticsFileName, kPathUser);
        const OfflineUpdate update = updateOfflineFile(
            path,
            [this](OfflineEvents& onDisk) {
              addOfflineEvents(onDisk, m_offlineEvents);
              keepNewestEvents(onDisk);
            },
            kOfflineLockWaitAtExitMs);
        if (update != OfflineUpdate::kWritten) putOfflineEventsAside(path, m_offlineEvents);
        m_offlineEvents = OfflineEvents {};
      }
    } else if (!m_queue.empty()) {
      saveOfflineEvents();
    }
    // The run's last hand-over is in the file before the player goes on.
    if (m_offlineWriter) m_offlineWriter->finish();
  }
  game_analytics::endSession();
  game_analytics::onQuit();
  if (m_auth) m_auth->signOut();
  releaseDatabase();
  m_enabled = false;
}

void AnalyticsManagerDesktop::releaseDatabase() {
  m_auth.reset();
  m_database.reset();
  // Stops the client's thread; a request in flight is abandoned.
  m_app.reset();
}

AnalyticsManagerDesktop* createAnalyticsManager() { return createManagerInstance<AnalyticsManagerDesktop>(); }
void deleteAnalyticsManager() { destroyManagerInstance<AnalyticsManagerDesktop>(); }
AnalyticsManager* analyticsManager() { return instanceOf<AnalyticsManagerDesktop>(); }

}  // namespace bm
