/*
 * Turns queued analytics events into JSON, either as a flat database record or as an offline
 * element that keeps the event's data nested under one key. An offline element becomes a database
 * record later, when a user id is supplied. Both ways to a database record write the fixed fields
 * first and merge the data last, through the same filter, so the data gets the same treatment
 * whichever way it took.
 */
#include "services/analytics_record.h"

#include <time.h>

#include <array>
#include <string_view>

namespace bm {
namespace {

using json = nlohmann::json;

bool isFixedIdentityKey(std::string_view key) {
  return key == kRecordUserId || key == kRecordSessionId || key == kRecordTimestamp;
}

// A value as the database stores it: null elements dropped from arrays, null
// members skipped in objects; null itself gives nothing.
json toStoredValue(const json& value) {
  // Recursion applies the rule at each depth. Dropping closes the gaps in an array: [1, null, 2]
  // becomes [1, 2]. Binary values are dropped like nulls.
  if (value.is_object()) {
    json map = json::object();
    for (const auto& [key, member] : value.items()) {
      if (!member.is_null() && !member.is_binary()) map[key] = toStoredValue(member);
    }
    return map;
  }
  if (value.is_array()) {
    json vector = json::array();
    for (const json& element : value) {
      if (!element.is_null() && !element.is_binary()) vector.push_back(toStoredValue(element));
    }
    return vector;
  }
  return value;
}

// Only the identity keys are guarded. Data with a member "category", "name" or "playthrough"
// replaces the value already in the record.
void storeItem(json& record, const std::string& key, const json& value) {
  if (value.is_null() || value.is_binary() || isFixedIdentityKey(key)) return;
  record[key] = toStoredValue(value);
}

}  // namespace

// At time 0 with UTC as the local zone this gives "01-01-1970 00:00:00 UTC". A time that cannot be
// converted gives an empty string.
std::string formatAnalyticsTimestamp(int64_t time) {
  const time_t seconds = static_cast<time_t>(time);
  tm local{};
  if (!localtime_r(&seconds, &local)) return {};
  // %X and %Z in the C locale, whatever the process's locale is.
  locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  std::array<char, 128> text{};
  const size_t length = cLocale ? strftime_l(text.data(), text.size(), "%d-%m-%Y %X %Z", &local, cLocale)
                                : strftime(text.data(), text.size(), "%d-%m-%Y %X %Z", &local);
  if (cLocale) freelocale(cLocale);
  return std::string(text.data(), length);
}

void mergeAnalyticsData(json& record, const json& data) {
  if (data.is_object()) {
    for (const auto& [key, value] : data.items()) storeItem(record, key, value);
  } else if (data.is_array()) {
    // Unlike nested arrays, a skipped element leaves its number unused here: [5, null, 7] is
    // stored as "0": 5 and "2": 7.
    for (size_t index = 0; index < data.size(); ++index) storeItem(record, std::to_string(index), data[index]);
  } else {
    storeItem(record, "", data);
  }
}

json buildOnlineRecord(const AnalyticsEvent& event, const std::string& userId, const std::string& sessionId,
                       uint32_t playthrough) {
  json record = json::object();
  record[kRecordUserId] = userId;
  record[kRecordSessionId] = sessionId;
  record[kRecordPlaythrough] = static_cast<int64_t>(playthrough);
  record[kRecordTimestamp] = formatAnalyticsTimestamp(event.time);
  record[kRecordCategory] = event.category;
  record[kRecordName] = event.name;
  if (event.hasData) mergeAnalyticsData(record, event.data);
  return record;
}

json buildOfflineElement(const AnalyticsEvent& event, const std::string& sessionId, uint32_t playthrough) {
  json element = json::object();
  element[kRecordSessionId] = sessionId;
  element[kRecordPlaythrough] = playthrough;
  element[kRecordTimestamp] = formatAnalyticsTimestamp(event.time);
  element[kRecordCategory] = event.category;
  element[kRecordName] = event.name;
  // Stored unfiltered; the merge filters it when the element is turned into a database record.
  if (event.hasData) element[kRecordData] = event.data;
  return element;
}

json onlineRecordFromOffline(const json& element, const std::string& userId) {
  json record = json::object();
  record[kRecordUserId] = userId;
  if (!element.is_object()) return record;
  // A missing or mistyped field is simply absent from the record. A session id or timestamp absent
  // here cannot be filled in by the data either, as the merge ignores those keys.
  const auto copyString = [&](const char* key) {
    const auto found = element.find(key);
    if (found != element.end() && found->is_string()) record[key] = *found;
  };
  copyString(kRecordSessionId);
  // The check accepts signed and unsigned integers alike, but not a fraction such as 2.0.
  if (const auto found = element.find(kRecordPlaythrough); found != element.end() && found->is_number_integer()) {
    record[kRecordPlaythrough] = found->get<int64_t>();
  }
  copyString(kRecordTimestamp);
  copyString(kRecordCategory);
  copyString(kRecordName);
  if (const auto found = element.find(kRecordData); found != element.end()) mergeAnalyticsData(record, *found);
  return record;
}

}  // namespace bm
