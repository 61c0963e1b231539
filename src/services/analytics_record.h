#pragma once
// The analytics records: an event as queued, the record sent to the database
// for it, and the element the offline file keeps for it.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace bm {

struct AnalyticsEvent {
  int64_t time = 0;  // seconds since 1970-01-01 UTC when logged
  std::string category;
  std::string name;
  nlohmann::json data;  // null when none was given
  bool hasData = false;
};

// Record keys; event data can never replace the first three.
inline constexpr const char* kRecordUserId = "user-id";
inline constexpr const char* kRecordSessionId = "session-id";
inline constexpr const char* kRecordTimestamp = "timestamp";
inline constexpr const char* kRecordPlaythrough = "playthrough";
inline constexpr const char* kRecordCategory = "category";
inline constexpr const char* kRecordName = "name";
inline constexpr const char* kRecordData = "data";

// The local time as "%d-%m-%Y %X %Z" in the C locale.
std::string formatAnalyticsTimestamp(int64_t time);

// Merges data into the record: an object's members under their names, an
// array's elements under "0", "1", ..., a plain value under "". Nested
// arrays lose their null elements and null members are skipped. Members
// named like a fixed identity key (user id, session id, timestamp) are
// ignored, so no event can pass itself off as another user or time.
void mergeAnalyticsData(nlohmann::json& record, const nlohmann::json& data);

// The database record of a queued event, with the playthrough at build time.
nlohmann::json buildOnlineRecord(const AnalyticsEvent& event, const std::string& userId,
                                 const std::string& sessionId, uint32_t playthrough);

// The offline file's element for a queued event (no user id; data as it is).
nlohmann::json buildOfflineElement(const AnalyticsEvent& event, const std::string& sessionId, uint32_t playthrough);

// The database record of an offline element, sent under this run's user id.
// Members of the wrong type are left out rather than failing the upload.
nlohmann::json onlineRecordFromOffline(const nlohmann::json& element, const std::string& userId);

}  // namespace bm
