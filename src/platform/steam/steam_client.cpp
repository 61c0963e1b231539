/*
 * Keeps one in-memory state, filled from a JSON file by init, and answers the achievement calls
 * from it. Changes to achievements stay in memory until storeStats writes the document back.
 * Outcomes are not delivered at once: requestCurrentStats and storeStats queue them, and
 * runCallbacks later hands them to the registered callbacks. Since init begins by clearing the
 * whole state, callbacks have to be registered after it. No lock guards the state, so callers must
 * keep their calls from overlapping.
 */
#include "platform/steam/steam_client.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "framework/json_reader.h"
#include "platform/replace_file.h"

namespace bm::steam {
namespace {

using json = nlohmann::json;

struct Achievement {
  std::string name;
  std::string displayName;
  std::string description;
  bool achieved = false;
};

struct State {
  bool initialized = false;
  std::string stateFile;
  uint32_t appId = 0;
  bool loggedOn = true;
  bool wrongGameId = false;
  std::vector<Achievement> achievements;
  // Only top-level members are carried over unchanged; storeStats rebuilds the achievements list
  // from the four fields of Achievement.
  json document;  // the whole file, so unknown members survive a store
  // Ordered by handle, and handles count upwards, so callbacks run in the order they were
  // registered.
  std::map<CallbackHandle, std::pair<int, Callback>> callbacks;
  CallbackHandle nextHandle = 1;
  std::vector<std::pair<int, CallbackData>> raised;
  std::vector<std::string> overlayRequests;
  std::vector<std::string> setAchievementCalls;
  int storeStatsCalls = 0;
};

State g_state;

// Gives nothing for an empty path, a file that cannot be opened or a document whose root is not an
// object, so callers may look up members without checking the root again.
std::optional<json> readJsonFile(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, count);
  std::fclose(file);
  json document = bm::readJson(text);
  if (!document.is_object()) return std::nullopt;
  return document;
}

std::string stringOf(const json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool boolOf(const json& object, const char* key, bool fallback) {
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

// The first entry wins when names repeat. The pointer goes into the vector, so it must not be kept
// across init or shutdown.
Achievement* findAchievement(const std::string& name) {
  for (Achievement& entry : g_state.achievements) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

void raise(int id, CallbackData data) { g_state.raised.emplace_back(id, std::move(data)); }

}  // namespace

// The template is tried only when the state file gives no object; a state file saying "available":
// false fails without it. On failure the state stays cleared, callbacks included.
bool init(const std::string& stateFile, const std::string& templateFile) {
  shutdown();
  std::optional<json> document = readJsonFile(stateFile);
  if (!document) document = readJsonFile(templateFile);
  if (!document || !boolOf(*document, "available", true)) return false;
  g_state.stateFile = stateFile;
  g_state.document = *document;
  const auto appIdNode = document->find("app_id");
  // A negative, fractional or non-numeric id counts as 0.
  g_state.appId = appIdNode != document->end() && appIdNode->is_number_unsigned() ? appIdNode->get<uint32_t>() : 0;
  g_state.loggedOn = boolOf(*document, "logged_on", true);
  g_state.wrongGameId = boolOf(*document, "wrong_game_id", false);
  if (const auto list = document->find("achievements"); list != document->end() && list->is_array()) {
    for (const json& entry : *list) {
      if (!entry.is_object() || stringOf(entry, "name").empty()) continue;
      g_state.achievements.push_back(
          {stringOf(entry, "name"), stringOf(entry, "display_name"), stringOf(entry, "description"),
           boolOf(entry, "achieved", false)});
    }
  }
  g_state.initialized = true;
  return true;
}

void shutdown() { g_state = State{}; }
bool isInitialized() { return g_state.initialized; }
uint32_t appId() { return g_state.appId; }
bool loggedOn() { return g_state.initialized && g_state.loggedOn; }

CallbackHandle registerCallback(int callbackId, Callback callback) {
  const CallbackHandle handle = g_state.nextHandle++;
  g_state.callbacks[handle] = {callbackId, std::move(callback)};
  return handle;
}

void unregisterCallback(CallbackHandle handle) { g_state.callbacks.erase(handle); }

void runCallbacks() {
  std::vector<std::pair<int, CallbackData>> raised;
  // The queue is emptied before delivery, so whatever a callback raises waits for the next call
  // and cannot keep this loop going.
  raised.swap(g_state.raised);
  for (const auto& [id, data] : raised) {
    // A callback may register or unregister others; walk a copy.
    const auto callbacks = g_state.callbacks;
    for (const auto& [handle, entry] : callbacks) {
      if (entry.first == id && entry.second) entry.second(data);
    }
  }
}

bool requestCurrentStats() {
  if (!g_state.initialized) return false;
  CallbackData data;
  // With the switch on, app 2024 answers as 2025, letting a caller exercise its check of the game
  // id.
  data.gameId = g_state.wrongGameId ? g_state.appId + 1 : g_state.appId;
  data.result = g_state.loggedOn ? kResultOk : kResultFail;
  raise(kUserStatsReceived, data);
  return true;
}

uint32_t numAchievements() { return static_cast<uint32_t>(g_state.achievements.size()); }

std::string achievementName(uint32_t index) {
  return index < g_state.achievements.size() ? g_state.achievements[index].name : std::string();
}

std::string achievementDisplayAttribute(const std::string& apiName, const std::string& attribute) {
  const Achievement* entry = findAchievement(apiName);
  if (!entry) return {};
  if (attribute == "name") return entry->displayName;
  if (attribute == "desc") return entry->description;
  return {};
}

// An unknown name returns false and leaves achieved as the caller set it.
bool achievement(const std::string& apiName, bool& achieved) {
  const Achievement* entry = findAchievement(apiName);
  if (!entry) return false;
  achieved = entry->achieved;
  return true;
}

bool setAchievement(const std::string& apiName) {
  // Recorded before the checks, so refused calls are listed too.
  g_state.setAchievementCalls.push_back(apiName);
  Achievement* entry = findAchievement(apiName);
  if (!entry || !g_state.loggedOn) return false;
  // Changes memory only; storeStats makes it last. Setting an achievement that is already unlocked
  // succeeds again.
  entry->achieved = true;
  return true;
}

bool storeStats() {
  if (!g_state.initialized) return false;
  ++g_state.storeStatsCalls;
  json list = json::array();
  for (const Achievement& entry : g_state.achievements) {
    list.push_back({{"name", entry.name},
                    {"display_name", entry.displayName},
                    {"description", entry.description},
                    {"achieved", entry.achieved}});
  }
  g_state.document["achievements"] = std::move(list);
  const bool stored = replaceFileAtomically(g_state.stateFile, g_state.document.dump(4));
  CallbackData data;
  data.gameId = g_state.appId;
  data.result = stored ? kResultOk : kResultFail;
  raise(kUserStatsStored, data);
  // The stats result is queued first, then one callback for each unlocked achievement, including
  // those unlocked before this store: with two of three unlocked, a store queues three callbacks.
  // A failed write queues only the stats result.
  if (stored) {
    for (const Achievement& entry : g_state.achievements) {
      if (!entry.achieved) continue;
      CallbackData unlocked = data;
      unlocked.achievementName = entry.name;
      raise(kUserAchievementStored, unlocked);
    }
  }
  return stored;
}

bool activateGameOverlay(const std::string& page) {
  if (!g_state.initialized) return false;
  g_state.overlayRequests.push_back(page);
  return true;
}

std::vector<std::string> overlayRequests() { return g_state.overlayRequests; }
std::vector<std::string> setAchievementCalls() { return g_state.setAchievementCalls; }
int storeStatsCalls() { return g_state.storeStatsCalls; }

}  // namespace bm::steam
