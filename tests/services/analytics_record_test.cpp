// How an event's data becomes members of its database record, and what the
// offline file keeps of it.
#include "services/analytics_record.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/case_names.h"

namespace bm {
namespace {

using json = nlohmann::json;

// One row of the merge table: the data of an event and the members it should add to the record.
struct MergeCase {
  const char* what;
  json data;
  json expectedMembers;  // members the record holds besides the fixed keys
};

class AnalyticsMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(AnalyticsMerge, MergesDataMembersIntoTheRecord) {
  AnalyticsEvent event{1700000000, "fv-test", "merge", GetParam().data, true};
  json record = buildOnlineRecord(event, "user-1", "100-7", 3);
  EXPECT_EQ(record["user-id"], "user-1");
  EXPECT_EQ(record["session-id"], "100-7");
  EXPECT_EQ(record["timestamp"], formatAnalyticsTimestamp(1700000000));
  EXPECT_EQ(record["playthrough"], 3);
  // The four keys are removed once their values have been checked, so the comparison below covers
  // exactly what the data contributed.
  for (const char* fixed : {"user-id", "session-id", "timestamp", "playthrough"}) record.erase(fixed);
  // Data may replace category and name. They stay in the record when the case expects them and are
  // removed as ordinary fixed keys otherwise.
  if (!GetParam().expectedMembers.contains("category")) record.erase("category");
  if (!GetParam().expectedMembers.contains("name")) record.erase("name");
  // Whole objects are compared, so a member too many fails just as a missing one does.
  EXPECT_EQ(record, GetParam().expectedMembers) << GetParam().what;
  EXPECT_FALSE(record.contains("data"));
}

// Nulls are treated differently by depth. At the top level an array's positions become keys, so
// "a", null, "c" gives "0" and "2" with a gap. A nested array stays an array and closes up: 1,
// null, 2.5 becomes 1, 2.5.
INSTANTIATE_TEST_SUITE_P(
    Table, AnalyticsMerge,
    ::testing::Values(
        MergeCase{"object", json{{"node", "node_intro"}}, json{{"node", "node_intro"}}},
        MergeCase{"array of two strings", json{"first", "second"}, json{{"0", "first"}, {"1", "second"}}},
        MergeCase{"plain value", json(42), json{{"", 42}}},
        MergeCase{"null member skipped", json{{"kept", true}, {"gone", nullptr}}, json{{"kept", true}}},
        MergeCase{"null element of a top-level array skipped", json{"a", nullptr, "c"}, json{{"0", "a"}, {"2", "c"}}},
        MergeCase{"nested array loses its nulls", json{{"list", {1, nullptr, 2.5}}}, json{{"list", {1, 2.5}}}},
        MergeCase{"nested object loses null members", json{{"inner", {{"a", nullptr}, {"b", "x"}}}},
                  json{{"inner", {{"b", "x"}}}}},
        MergeCase{"identity keys cannot be replaced",
                  json{{"user-id", "someone-else"}, {"session-id", "forged"}, {"timestamp", "1-1-1970"}, {"extra", 1}},
                  json{{"extra", 1}}},
        MergeCase{"other fixed keys may be replaced by data", json{{"name", "renamed"}, {"category", "other"}},
                  json{{"name", "renamed"}, {"category", "other"}}},
        MergeCase{"null data adds nothing", json(nullptr), json::object()}),
    test::CaseNamedByWhat());

TEST(AnalyticsRecord, OfflineElementKeepsDataWholeAndHasNoUserId) {
  AnalyticsEvent event{1700000000, "fv-activate-node", "enter-node", json{{"node", "n"}, {"gone", nullptr}}, true};
  // Null members are left out later, when the element is turned into a record, so the file keeps
  // "gone" here.
  const json element = buildOfflineElement(event, "100-7", 2);
  EXPECT_FALSE(element.contains("user-id"));
  EXPECT_EQ(element["data"], (json{{"node", "n"}, {"gone", nullptr}}));
  EXPECT_EQ(element["playthrough"], 2u);
  // Members in sorted key order, as the file shows them.
  EXPECT_EQ(element.dump(), R"({"category":"fv-activate-node","data":{"gone":null,"node":"n"},"name":"enter-node",)"
                            R"("playthrough":2,"session-id":"100-7","timestamp":")" +
                                formatAnalyticsTimestamp(1700000000) + R"("})");
  AnalyticsEvent bare{1700000000, "fv-system-notification", "low-memory", nullptr, false};
  EXPECT_FALSE(buildOfflineElement(bare, "100-7", 0).contains("data"));
}

TEST(AnalyticsRecord, OfflineElementBecomesARecordUnderTheSendingUser) {
  // The data tries to set "user-id" to "x". Both ways of building the record must ignore that and
  // use the sending user.
  AnalyticsEvent event{1700000000, "fv-choice-made", "goto-node", json{{"target", "n2"}, {"user-id", "x"}}, true};
  const json record = onlineRecordFromOffline(buildOfflineElement(event, "100-7", 4), "user-2");
  // Going through the offline file must give the same record as sending directly, so a late upload
  // cannot be told apart by its shape.
  EXPECT_EQ(record, buildOnlineRecord(event, "user-2", "100-7", 4));
}

TEST(AnalyticsRecord, MalformedOfflineElementsGiveWhatTheyHave) {
  // An element that is not an object still gives a record, with nothing but the user id in it.
  EXPECT_EQ(onlineRecordFromOffline(json("text"), "u"), (json{{"user-id", "u"}}));
  // Members of the wrong type are left out one by one: the number as name and the text as
  // playthrough go, the valid category stays.
  EXPECT_EQ(onlineRecordFromOffline(json{{"name", 5}, {"category", "c"}, {"playthrough", "x"}}, "u"),
            (json{{"user-id", "u"}, {"category", "c"}}));
}

TEST(AnalyticsRecord, TimestampIsDayMonthYearTimeAndZone) {
  const std::string stamp = formatAnalyticsTimestamp(1700000000);
  // "dd-mm-yyyy hh:mm:ss ZONE"
  ASSERT_GE(stamp.size(), 20u);
  // The length check above makes these positions valid. Day and month take two digits each, which
  // puts the dashes at 2 and 5, the year at 6 to 9 and the space at 10.
  EXPECT_EQ(stamp[2], '-');
  EXPECT_EQ(stamp[5], '-');
  EXPECT_EQ(stamp[10], ' ');
  EXPECT_EQ(stamp[13], ':');
  // The moment lies in mid-November 2023, so the year is the same in every time zone, while the
  // day and hour may differ and are not compared.
  EXPECT_EQ(stamp.substr(6, 4), "2023");
}

}  // namespace
}  // namespace bm
