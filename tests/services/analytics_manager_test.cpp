// The analytics manager against a local HTTPS server standing in for the
// sign-in service and the database, and offline against the per-user folder.
#include "services/analytics_manager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "analytics_test_fixture.h"
#include "framework/app_config.h"
#include "framework/event_manager.h"
#include "platform/game_analytics/game_analytics.h"
#include "platform/paths.h"
#include "support/case_names.h"
#include "support/https_test_server.h"
#include "support/temp_folder.h"

namespace bm {
namespace {

using test::AnalyticsManagerTest;
using test::HttpReply;
using test::HttpRequestRecord;
using test::WriteGate;
using test::acceptingService;
using test::eventually;
using test::isSignUp;
using test::isWrite;
using test::signUpReply;
using json = nlohmann::json;

TEST_F(AnalyticsManagerTest, SignsUpAnonymouslyAndSendsThe32QueuedEventsWithTheFixedKeys) {
  // Writes are answered by acceptingService, so this test covers the path where everything posted
  // is acknowledged and nothing is left for the offline file.
  test::HttpsTestServer server(certificates.path(), acceptingService);
  ASSERT_TRUE(server.running());
  configureOnline(server);
  AnalyticsManagerDesktop* manager = start();
  ASSERT_TRUE(manager->isOnline());
  // Sign-up finishes in the background. Five calls are the whole session start compared further
  // down, so waiting for them means a user id is known before the first event is posted. Without
  // the wait, the flush at the 32nd event could come before there is a user to write under.
  ASSERT_TRUE(eventually([&] { return game_analytics::recordedCalls().size() >= 5; }));

  manager->playthrough = 2;
  const json node = {{"node", "node_intro"}};
  // One event short of the flush threshold, so all 31 are still in the queue when its size is
  // read.
  for (int index = 0; index < 31; ++index) post("fv-activate-node", "enter-node", &node);
  EXPECT_EQ(manager->queue().size(), 31u);
  // The 32nd event flushes the queue without waiting.
  post("fv-status", "time");
  EXPECT_TRUE(manager->queue().empty());
  // An empty queue means that the events were handed over, not that they arrived. The server's
  // records can be counted once no write is outstanding.
  ASSERT_TRUE(eventually([&] { return !manager->hasWritesInFlight(); }));

  const std::vector<json> records = writtenRecords(server);
  ASSERT_EQ(records.size(), 32u);
  for (const json& record : records) {
    EXPECT_EQ(record["user-id"], "user-1");
    EXPECT_EQ(record["session-id"], manager->sessionId());
    EXPECT_EQ(record["playthrough"], 2);
    // Online records carry the members of the event's data at the top level, so "node" is found
    // directly in the record and no "data" member remains.
    EXPECT_FALSE(record.contains("data"));
  }
  EXPECT_EQ(records[0]["node"], "node_intro");
  EXPECT_EQ(records[31]["category"], "fv-status");
  // Each write goes to its own pushed child under the root, with the user's id token.
  const std::vector<HttpRequestRecord> requests = server.requests();
  // An ASSERT, because the key check below reads this same first request and makes sense only for
  // a sign-up.
  ASSERT_TRUE(isSignUp(requests[0]));
  EXPECT_NE(requests[0].target.find("key=test-key"), std::string::npos);
  std::vector<std::string> targets;
  for (const HttpRequestRecord& request : requests) {
    if (!isWrite(request)) continue;
    // A search with rfind from position 0 can match at the very start alone, so this is a "starts
    // with" test.
    EXPECT_EQ(request.target.rfind("/db/", 0), 0u) << request.target;
    EXPECT_NE(request.target.find(".json?auth=id-user-1"), std::string::npos) << request.target;
    targets.push_back(request.target);
  }
  // std::unique compares neighbours only, so the targets are sorted first. If it returns the end,
  // no two writes shared a child and none overwrote another.
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(std::unique(targets.begin(), targets.end()), targets.end());

  // The session-analytics stand-in saw the design's calls in order, started by the sign-in.
  const std::vector<std::string> expected = {"configureBuild ", "configureUserId user-1",
                                             "configureWritablePath gameanalytics/", "initialize", "startSession"};
  EXPECT_EQ(game_analytics::recordedCalls(), expected);
  manager->setEnabled(true);
  manager->shutdown();
  // All 32 writes were acknowledged before the shutdown, so there is nothing to keep for a later
  // run.
  EXPECT_FALSE(std::filesystem::exists(analyticsFile()));
  // The list is read again after the shutdown. The last three entries are the one call from
  // setEnabled and the two that shutdown adds, with the session ended before onQuit.
  const std::vector<std::string> calls = game_analytics::recordedCalls();
  const std::vector<std::string> ending(calls.end() - 3, calls.end());
  EXPECT_EQ(ending, (std::vector<std::string>{"setEnabledEventSubmission 1", "endSession", "onQuit"}));
}

TEST_F(AnalyticsManagerTest, EventsBeforeInitAreDroppedAndTheSessionIdIsStartTimeAndFirstRandomNumber) {
  AnalyticsManagerDesktop* manager = createAnalyticsManager();
  manager->logEvent("fv-test", "early", nullptr);
  EXPECT_TRUE(manager->queue().empty());
  // Taken before init, so the seconds in the session id can equal it but not be smaller.
  const long before = static_cast<long>(::time(nullptr));
  ASSERT_TRUE(manager->init());
  const std::string& sessionId = manager->sessionId();
  const size_t dash = sessionId.find('-');
  ASSERT_NE(dash, std::string::npos);
  const long seconds = std::stol(sessionId.substr(0, dash));
  EXPECT_GE(seconds, before);
  // The id has the form "seconds-number". Seeding with the seconds parsed from it and drawing once
  // must give the number after the dash, which holds only if init seeded with that same time and
  // used the first draw.
  std::srand(static_cast<unsigned>(seconds));
  EXPECT_EQ(sessionId.substr(dash + 1), std::to_string(std::rand()));
}

TEST_F(AnalyticsManagerTest, OfflineRunWritesTheFileAndALaterOfflineRunAddsToIt) {
  // No server is configured here, so the run is offline from the start and its events go to the
  // per-user file at shutdown.
  AnalyticsManagerDesktop* manager = start();
  EXPECT_FALSE(manager->isOnline());
  // The null member is deliberate: the offline file keeps data as it was logged, while an online
  // record leaves null members out.
  const json data = {{"node", "node_intro"}, {"gone", nullptr}};
  post("fv-activate-node", "enter-node", &data);
  // A system event posted without any data. The manager turns it into the "low-memory" record
  // checked below, which therefore has no "data" member.
  events->post(hashId("memoryWarning"));
  manager->shutdown();

  const json document = readAnalyticsFile();
  json saved = readAnalyticsEvents();
  ASSERT_TRUE(saved.is_array());
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(document[kOfflineDroppedKey], 0);
  EXPECT_EQ(saved[0]["data"], data);
  EXPECT_FALSE(saved[0].contains("user-id"));
  EXPECT_EQ(saved[1]["category"], "fv-system-notification");
  EXPECT_EQ(saved[1]["name"], "low-memory");
  EXPECT_FALSE(saved[1].contains("data"));
  std::ifstream file(analyticsFile());
  std::stringstream text;
  text << file.rdbuf();
  // Compares the raw text as well as the parsed values, so the four-space indentation and the
  // absence of trailing text are fixed too.
  EXPECT_EQ(text.str(), document.dump(4));

  // The first manager has to be gone before the second starts. The new run must pick up the two
  // saved events from the file itself and add its own after them, which makes three.
  endRun();
  manager = start();
  post("fv-status", "time");
  manager->shutdown();
  saved = readAnalyticsEvents();
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[0]["name"], "enter-node");
  EXPECT_EQ(saved[2]["name"], "time");
}

TEST_F(AnalyticsManagerTest, OnlineRunSendsTheOfflineFileFirstAndDeletesItOnlyOnceAcknowledged) {
  // The file holds a bare list of two events from session 9-1. The second has no data, so both
  // shapes of element pass through the upload.
  writeAnalyticsFile(json::array({{{"category", "fv-old"}, {"name", "first"}, {"playthrough", 1}, {"session-id", "9-1"},
                                   {"timestamp", "x"}, {"data", {{"node", "n"}}}},
                                  {{"category", "fv-old"}, {"name", "second"}, {"playthrough", 1}, {"session-id", "9-1"},
                                   {"timestamp", "y"}}}));
  // First run: the database refuses every write.
  {
    // Sign-up succeeds and every other request gets a 503, so the run has a user but no write is
    // ever acknowledged.
    test::HttpsTestServer server(certificates.path(), [](const HttpRequestRecord& request) {
      return isSignUp(request) ? signUpReply("user-1") : HttpReply{503, "{}"};
    });
    configureOnline(server);
    AnalyticsManagerDesktop* manager = start();
    // The first recorded call shows that the sign-in has completed, so the flush below has a user
    // to send under.
    ASSERT_TRUE(eventually([&] { return !game_analytics::recordedCalls().empty(); }));
    post("fv-new", "third");
    // A single event is far below the threshold, so the flush is asked for explicitly. It also
    // starts the upload of the two events in the file.
    manager->flush(false);
    ASSERT_TRUE(eventually([&] { return !manager->hasWritesInFlight(); }));
    // The server records refused requests as well: two elements from the file and the new event
    // make three attempts.
    EXPECT_EQ(writtenRecords(server).size(), 3u);
    manager->shutdown();
    endRun();
  }
  json kept = readAnalyticsEvents();
  ASSERT_TRUE(kept.is_array());
  // Refusal must lose nothing and duplicate nothing: the two old elements stay in front and the
  // unsent event of this run is added behind them.
  ASSERT_EQ(kept.size(), 3u) << "refused elements and events stay for a later run";
  EXPECT_EQ(kept[0]["name"], "first");
  EXPECT_EQ(kept[2]["name"], "third");

  // Second run: everything is acknowledged, in file order before the run's own events.
  test::HttpsTestServer server(certificates.path(), [](const HttpRequestRecord& request) {
    return isSignUp(request) ? signUpReply("user-2") : HttpReply{200, "{}"};
  });
  configureOnline(server);
  AnalyticsManagerDesktop* manager = start();
  // Recorded calls add up over both runs. The first run left five from its start and two from its
  // shutdown, so the tenth is the third call of the new session, made after the second sign-in.
  // Waiting for a non-empty list would return at once here.
  ASSERT_TRUE(eventually([&] { return game_analytics::recordedCalls().size() >= 10; }));
  post("fv-new", "fourth");
  manager->flush(false);
  // The file may still be there, but if it is already gone no write may be outstanding. Deleting
  // it before the acknowledgements would fail this check.
  EXPECT_TRUE(std::filesystem::exists(analyticsFile()) || !manager->hasWritesInFlight());
  ASSERT_TRUE(eventually([&] { return !manager->hasWritesInFlight(); }));
  manager->flush(false);  // looks at the finished upload
  EXPECT_FALSE(std::filesystem::exists(analyticsFile()));
  const std::vector<json> records = writtenRecords(server);
  ASSERT_EQ(records.size(), 4u);
  std::vector<std::string> names;
  for (const json& record : records) {
    // Records go out under the user who sends them, including "third", which the first run had
    // tried to send as user-1. The original session id is kept, as the check on "9-1" below shows.
    EXPECT_EQ(record["user-id"], "user-2");
    names.push_back(record["name"]);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"first", "second", "third", "fourth"}));
  EXPECT_EQ(records[0]["node"], "n");
  EXPECT_EQ(records[0]["session-id"], "9-1");
  manager->shutdown();
  EXPECT_FALSE(std::filesystem::exists(analyticsFile()));
}

// A player who is never online keeps only the newest events: the oldest go,
// counted in the file, whether they came from an earlier run (here a file of
// the older form, a bare list) or from this one.
TEST_F(AnalyticsManagerTest, OfflineFileKeepsTheNewestEventsAndCountsTheDroppedOnes) {
  // The events are named by their position, so the name at the front of the file later tells how
  // many were dropped.
  json earlier = json::array();
  for (size_t index = 0; index < kOfflineEventLimit - 10; ++index) {
    earlier.push_back({{"category", "fv-old"}, {"name", std::to_string(index)}, {"session-id", "9-1"}});
  }
  writeAnalyticsFile(earlier);
  AnalyticsManagerDesktop* manager = start();
  // Ten places are free and 50 events arrive, so 40 must go. Those are the events named "0" to
  // "39", which leaves "40" at the front and the newest event, "49", at the back.
  for (int index = 0; index < 50; ++index) post("fv-new", std::to_string(index).c_str());
  manager->shutdown();
  json document = readAnalyticsFile();
  // The bare list has been rewritten as an object that holds the events next to the count of
  // dropped ones.
  ASSERT_TRUE(document.is_object());
  EXPECT_EQ(document[kOfflineDroppedKey], 40);
  json events = document[kOfflineEventsKey];
  ASSERT_EQ(events.size(), kOfflineEventLimit);
  EXPECT_EQ(events.front()["name"], "40");
  EXPECT_EQ(events.back()["category"], "fv-new");
  EXPECT_EQ(events.back()["name"], "49");

  endRun();
  manager = start();
  // The file is already full, so five more events push out five more old ones. The count carries
  // on from the earlier run, 40 + 5 = 45, and the front moves from "40" to "45".
  for (int index = 0; index < 5; ++index) post("fv-later", "x");
  manager->shutdown();
  document = readAnalyticsFile();
  EXPECT_EQ(document[kOfflineDroppedKey], 45);
  events = document[kOfflineEventsKey];
  ASSERT_EQ(events.size(), kOfflineEventLimit);
  EXPECT_EQ(events.front()["name"], "45");
  EXPECT_EQ(events.back()["category"], "fv-later");
}

// The file is rewritten whole at every flush of the queue: that is done by
// the file's own thread, never by the thread that logs.
TEST_F(AnalyticsManagerTest, OfflineFlushesAreWrittenOffTheLoggingThread) {
  AnalyticsManagerDesktop* manager = start();
  ASSERT_NE(manager->offlineWriter(), nullptr);
  // Exactly the number that triggers a flush, so the queue empties inside the last post while the
  // file is written elsewhere.
  for (size_t index = 0; index < kAnalyticsFlushCount; ++index) post("fv-a", "one");
  EXPECT_TRUE(manager->queue().empty());
  // The write count is the signal that the file is complete. Reading the file straight after the
  // posts would race with the writing thread.
  ASSERT_TRUE(eventually([&] { return manager->offlineWriter()->writeCount() >= 1; }));
  EXPECT_TRUE(manager->offlineWriter()->lastWriteOffCaller());
  // Read before the shutdown, so the events must have come from the flush itself and not from a
  // final write at the exit.
  const json events = readAnalyticsEvents();
  ASSERT_TRUE(events.is_array());
  EXPECT_EQ(events.size(), kAnalyticsFlushCount);
  manager->shutdown();
}

// What an offline run kept, dropped count and all, is what the next online run
// sends: the count goes as a record of its own after the kept events.
TEST_F(AnalyticsManagerTest, OnlineRunSendsTheEventsOfAFileThatCountsDroppedOnes) {
  {
    AnalyticsManagerDesktop* manager = start();
    post("fv-kept", "first");
    post("fv-kept", "second");
    manager->shutdown();
    endRun();
  }
  json document = readAnalyticsFile();
  // The count is set by hand, which saves overflowing the file to get one. The stream in the next
  // statement is a temporary, so it is closed and the file complete before the online run reads
  // it.
  document[kOfflineDroppedKey] = 12;
  std::ofstream(analyticsFile()) << document.dump(4);
  // Calls left over from the offline run would satisfy the wait for a non-empty list before the
  // new run has signed in.
  game_analytics::clearRecordedCalls();
  test::HttpsTestServer server(certificates.path(), acceptingService);
  configureOnline(server);
  AnalyticsManagerDesktop* manager = start();
  ASSERT_TRUE(eventually([&] { return !game_analytics::recordedCalls().empty(); }));
  manager->flush(false);
  ASSERT_TRUE(eventually([&] { return !manager->hasWritesInFlight(); }));
  manager->flush(false);  // looks at the finished upload
  const std::vector<json> records = writtenRecords(server);
  // Two kept events and one record for the count.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["name"], "first");
  EXPECT_EQ(records[1]["name"], "second");
  EXPECT_EQ(records[2]["category"], "fv-system-notification");
  EXPECT_EQ(records[2]["name"], kOfflineDroppedKey);
  EXPECT_EQ(records[2]["count"], 12);
  EXPECT_EQ(records[2]["user-id"], "user-1");
  // The count belongs to no earlier session, so its record carries the id of the run that sends
  // it.
  EXPECT_EQ(records[2]["session-id"], manager->sessionId());
  EXPECT_FALSE(std::filesystem::exists(analyticsFile())) << "sent, the count goes with the events";
  manager->shutdown();
}

// An offline player adds to the file while an online run sends it: the sent
// elements leave the file, the one added meanwhile stays for a later run.
TEST_F(AnalyticsManagerTest, OnlineUploadKeepsWhatAnotherPlayerAddedWhileItWasSent) {
  // Complete elements are used, because the upload must recognise the ones it sent when it takes
  // them out of a file that has changed since.
  const json first = {{"category", "fv-old"}, {"name", "first"}, {"playthrough", 1}, {"session-id", "9-1"}, {"timestamp", "x"}};
  const json second = {{"category", "fv-old"}, {"name", "second"}, {"playthrough", 1}, {"session-id", "9-1"}, {"timestamp", "y"}};
  const json meanwhile = {{"category", "fv-other"}, {"name", "meanwhile"}, {"playthrough", 2}, {"session-id", "8-1"}, {"timestamp", "z"}};
  writeAnalyticsFile({{kOfflineDroppedKey, 0}, {kOfflineEventsKey, json::array({first, second})}});
  // Shared with the server's handler, which holds its own copy, so the gate exists for as long as
  // a request can be waiting on it.
  auto gate = std::make_shared<WriteGate>();
  test::HttpsTestServer server(certificates.path(), [gate](const HttpRequestRecord& request) {
    // Sign-up passes freely; otherwise the run would have no user and the upload could not start.
    if (!isSignUp(request)) gate->waitOpen();
    return acceptingService(request);
  });
  // Opened before the server goes, whatever the test's outcome.
  const std::unique_ptr<WriteGate, void (*)(WriteGate*)> openAtEnd(gate.get(), [](WriteGate* held) { held->open(); });
  configureOnline(server);
  AnalyticsManagerDesktop* manager = start();
  ASSERT_TRUE(eventually([&] { return !game_analytics::recordedCalls().empty(); }));
  manager->flush(false);  // the upload starts; the database holds its answers
  ASSERT_TRUE(manager->hasWritesInFlight());
  // Replaces the file while both writes are still unanswered. The manager has already read the
  // two-element version, so removing the whole file afterwards would lose the third element.
  writeAnalyticsFile({{kOfflineDroppedKey, 0}, {kOfflineEventsKey, json::array({first, second, meanwhile})}});
  gate->open();
  ASSERT_TRUE(eventually([&] { return !manager->hasWritesInFlight(); }));
  manager->flush(false);  // looks at the finished upload
  EXPECT_EQ(readAnalyticsEvents(), json::array({meanwhile}));
  // The element added later was not part of the running upload, so the server saw two writes and
  // not three.
  EXPECT_EQ(writtenRecords(server).size(), 2u);
  manager->shutdown();
}

// Another player running at the same time adds to the file between this
// run's start and its flush: its events stay, before this run's.
TEST_F(AnalyticsManagerTest, OfflineRunKeepsTheEventsAnotherPlayerWroteMeanwhile) {
  AnalyticsManagerDesktop* manager = start();
  ASSERT_NE(manager->offlineWriter(), nullptr);
  const json other = {{"category", "fv-other"}, {"name", "meanwhile"}, {"session-id", "7-7"}};
  // Written after start, so whatever the manager read from the file at init is out of date. The
  // writer has to read the file again when it writes, or the other player's event is lost.
  writeAnalyticsFile({{kOfflineDroppedKey, 3}, {kOfflineEventsKey, json::array({other})}});
  for (size_t index = 0; index < kAnalyticsFlushCount; ++index) post("fv-mine", "one");
  ASSERT_TRUE(eventually([&] { return manager->offlineWriter()->writeCount() >= 1; }));
  const json document = readAnalyticsFile();
  ASSERT_TRUE(document.is_object());
  // The other player's dropped count is kept as well. Nothing is dropped in this run, so it stays
  // at 3.
  EXPECT_EQ(document[kOfflineDroppedKey], 3);
  const json saved = document[kOfflineEventsKey];
  // The other player's single event plus one full flush from this run.
  ASSERT_EQ(saved.size(), kAnalyticsFlushCount + 1);
  EXPECT_EQ(saved[0], other);
  EXPECT_EQ(saved[1]["category"], "fv-mine");
  manager->shutdown();
}

// Two players writing the file at the same time, one event a write: every
// event of both is in the file at the end.
TEST(OfflineEventFileTest, WritersAtOnceKeepEveryEventOfBoth) {
  test::TempFolder folder;
  const std::string path = folder / kAnalyticsFileName;
  constexpr int kEventsEach = 60;
  // Each player has a writer of its own on the same path, so the two share nothing but the files
  // on disk. A write reads the file, adds to it and replaces it. If two writes overlapped, the
  // later one would erase the event of the earlier one.
  auto play = [&path](const std::string& player) {
    OfflineEventWriter writer(path);
    writer.start();
    for (int index = 0; index < kEventsEach; ++index) {
      writer.append({json {{"category", player}, {"name", std::to_string(index)}}});
      // One write per event: wait for this one before handing over the next.
      while (writer.writeCount() < static_cast<uint64_t>(index + 1)) std::this_thread::yield();
    }
    // Called before the writer goes out of scope, after the last event has been counted as
    // written.
    writer.finish();
  };
  std::thread first(play, "fv-first");
  std::thread second(play, "fv-second");
  first.join();
  second.join();

  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  const std::optional<OfflineEvents> kept = parseOfflineEvents(text.str());
  // Text that does not parse would mean a torn or mixed write, so the test stops here before it
  // looks at the contents.
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->dropped, 0u);
  ASSERT_EQ(kept->events.size(), 2u * kEventsEach);
  for (const char* player : {"fv-first", "fv-second"}) {
    // The two players' events may be interleaved in any way, but those of one player must appear
    // as "0", "1" and so on up to "59". A lost, doubled or swapped event breaks the sequence, and
    // the final check that next is 60 catches events missing at the end.
    int next = 0;
    for (const json& element : kept->events) {
      if (element["category"] != player) continue;
      EXPECT_EQ(element["name"], std::to_string(next)) << player << ": in the order handed over";
      ++next;
    }
    EXPECT_EQ(next, kEventsEach) << player;
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename().string());
  }
  // Directory entries come in no fixed order. Sorted, the data file stands before the lock file,
  // whose name is the same with a suffix. The lock file is expected to remain.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string> {kAnalyticsFileName, std::string(kAnalyticsFileName) + kOfflineLockSuffix}))
      << "no temporary left behind";
}

// One way for the network to fail. The text names the case in the test's name and in failure
// messages; the flag decides whether the run gets a user before the silence begins.
struct UnreachableCase {
  const char* what;
  bool signUpAnswers;
};

// AnalyticsManagerTest is already a gtest fixture, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second ::testing::Test base.
class AnalyticsUnreachable : public AnalyticsManagerTest, public ::testing::WithParamInterface<UnreachableCase> {};

TEST_P(AnalyticsUnreachable, ShutdownEndsWithinTheBoundAndKeepsTheEvents) {
  const bool signUpAnswers = GetParam().signUpAnswers;
  test::HttpsTestServer server(certificates.path(), [signUpAnswers](const HttpRequestRecord& request) {
    if (isSignUp(request) && signUpAnswers) return signUpReply("user-1");
    // The request is taken but not answered, so the client gets neither a reply nor a refusal and
    // has to give up by its own time limit.
    HttpReply silent;
    silent.hang = true;
    return silent;
  });
  // A short network bound of 300 ms, so that a shutdown which waits it out still ends quickly.
  configureOnline(server, 300);
  AnalyticsManagerDesktop* manager = start();
  // With no sign-up answer no session starts and nothing would be recorded, so waiting in that
  // case would fail the test.
  if (signUpAnswers) {
    ASSERT_TRUE(eventually([&] { return !game_analytics::recordedCalls().empty(); }));
  }
  post("fv-a", "one");
  post("fv-a", "two");
  post("fv-a", "three");
  manager->shutdown();  // returns: the waits on the network are bounded
  const json kept = readAnalyticsEvents();
  ASSERT_TRUE(kept.is_array()) << GetParam().what;
  // The same result is required by both routes: events written but not acknowledged, and events
  // that stayed queued for want of a user.
  ASSERT_EQ(kept.size(), 3u) << GetParam().what;
  EXPECT_EQ(kept[0]["name"], "one");
  EXPECT_EQ(kept[2]["name"], "three");
}

INSTANTIATE_TEST_SUITE_P(Cases, AnalyticsUnreachable,
                         ::testing::Values(UnreachableCase{"writes never acknowledged", true},
                                           UnreachableCase{"no user ever signed in", false}),
                         test::CaseNamedByWhat());

// A write already in flight and one still queued at the exit, to a server
// that never answers: the exit waits the network bound once for both. The
// wait runs on a clock that only its sleeps move.
TEST_F(AnalyticsManagerTest, ShutdownWaitsTheNetworkBoundOnceForQueuedAndEarlierWrites) {
  test::HttpsTestServer server(certificates.path(), [](const HttpRequestRecord& request) {
    if (isSignUp(request)) return signUpReply("user-1");
    HttpReply silent;
    silent.hang = true;
    return silent;
  });
  constexpr int kBoundMs = 5000;
  configureOnline(server, kBoundMs);
  AnalyticsManagerDesktop* manager = start();
  ASSERT_TRUE(eventually([&] { return !game_analytics::recordedCalls().empty(); }));
  post("fv-a", "one");
  // Puts the first event into a write that stays unanswered. The second is posted afterwards
  // without a flush, so at the shutdown one is in flight and one is queued.
  manager->flush(false);
  ASSERT_TRUE(manager->hasWritesInFlight());
  post("fv-a", "two");
  int64_t now = 0;
  // The first function reads the time and the second sleeps by moving it forward, so the five
  // seconds cost no real time. The clock is installed just before the shutdown, and now therefore
  // holds the shutdown's waiting alone.
  manager->setWaitClockForTests({[&now] { return now; }, [&now](int64_t ms) { now += ms; }});
  manager->shutdown();
  // One wait ends at 5000 or slightly above, depending on the size of the last sleep. A separate
  // wait for each of the two writes would reach at least 10000 and fail the upper limit.
  EXPECT_GE(now, kBoundMs);
  EXPECT_LT(now, 2 * kBoundMs);
  const json kept = readAnalyticsEvents();
  ASSERT_TRUE(kept.is_array());
  EXPECT_EQ(kept.size(), 2u);
}

TEST_F(AnalyticsManagerTest, QueueWithoutAUserDropsTheOldestBeyondItsLimitAndCountsThem) {
  // Every request is refused, sign-up included, so the run counts as online but never gets a user
  // and its events can only pile up.
  test::HttpsTestServer server(certificates.path(), [](const HttpRequestRecord&) { return HttpReply{400, "{}"}; });
  configureOnline(server);
  AnalyticsManagerDesktop* manager = start();
  ASSERT_TRUE(eventually([&] { return !server.requests().empty(); }));
  const size_t logged = kAnalyticsQueueLimit + 40;
  for (size_t index = 0; index < logged; ++index) {
    // The data is the event's position, which shows which events survived. With 40 too many,
    // positions 0 to 39 go and the front of the queue is 40.
    const json number = static_cast<int>(index);
    post("fv-count", "n", &number);
  }
  EXPECT_EQ(manager->queue().size(), kAnalyticsQueueLimit);
  EXPECT_EQ(manager->droppedEventCount(), 40u);
  EXPECT_EQ(manager->queue().front().data, 40);

  // The file keeps the queue and counts the dropped ones, for a later run to send.
  manager->shutdown();
  const json document = readAnalyticsFile();
  ASSERT_TRUE(document.is_object());
  // The dropped count moves from the queue into the file, and the full queue fits into the file
  // without further losses.
  EXPECT_EQ(document[kOfflineDroppedKey], 40);
  EXPECT_EQ(document[kOfflineEventsKey].size(), kAnalyticsQueueLimit);
}

TEST_F(AnalyticsManagerTest, AddressesThatAreNotHttpsKeepTheRunOffline) {
  config->document()["analytics"] = {{"database_url", "http://127.0.0.1:9/db"}, {"api_key", "k"}};
  // Checked straight after start, without waiting: the decision comes from the configuration and
  // not from a failed connection.
  EXPECT_FALSE(start()->isOnline());
  endRun();
  config->document()["analytics"] = {{"database_url", "https://127.0.0.1:9/db"}, {"api_key", ""}};
  EXPECT_FALSE(start()->isOnline());
}

TEST_F(AnalyticsManagerTest, KeptRefreshTokenIsTheOwnersAloneAndSignOutRemovesIt) {
  test::HttpsTestServer server(certificates.path(), acceptingService);
  configureOnline(server);
  AnalyticsManagerDesktop* manager = start();
  const std::string credentials = userFolder / kAnalyticsCredentialFileName;
  // The file appears once the background sign-up has been answered, so its mode cannot be checked
  // directly after start.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(credentials); }));
  struct stat info {};
  ASSERT_EQ(stat(credentials.c_str(), &info), 0);
  // The mask leaves the permission bits and drops the file type. What remains must be read and
  // write for the owner and nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  manager->shutdown();
  EXPECT_FALSE(std::filesystem::exists(credentials));
}

TEST_F(AnalyticsManagerTest, UserKeptByAnEarlierRunIsUsedAtOnceAndItsTokenRefreshedBeforeWriting) {
  const std::string credentials = userFolder / kAnalyticsCredentialFileName;
  // Written before start, because the kept user is looked up during init.
  std::ofstream(credentials) << json{{"uid", "user-7"}, {"refresh_token", "refresh-7"}}.dump();
  test::HttpsTestServer server(certificates.path(), [](const HttpRequestRecord& request) {
    // Only the token refresh gets a meaningful body. A sign-up would receive an empty object, and
    // the request count below would expose it.
    if (request.target.find("/v1/token") != std::string::npos) {
      return HttpReply{200, json{{"id_token", "fresh-7"}, {"refresh_token", "refresh-8"}, {"user_id", "user-7"},
                                 {"expires_in", "3600"}}.dump()};
    }
    return HttpReply{200, "{}"};
  });
  configureOnline(server);
  AnalyticsManagerDesktop* manager = start();
  // Read without any wait: the user id comes from the file and not from the network.
  EXPECT_EQ(manager->userId(), "user-7");
  // The session starts at init for a known user, without a sign-up.
  EXPECT_EQ(game_analytics::recordedCalls().at(1), "configureUserId user-7");
  post("fv-a", "one");
  manager->flush(false);
  ASSERT_TRUE(eventually([&] { return !manager->hasWritesInFlight(); }));
  const std::vector<HttpRequestRecord> requests = server.requests();
  // One refresh and one write. The kept file holds no id token, so the refresh must be complete
  // before the write can be addressed with "fresh-7".
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].target.find("/v1/token?key=test-key"), std::string::npos);
  EXPECT_EQ(requests[0].body, "grant_type=refresh_token&refresh_token=refresh-7");
  EXPECT_NE(requests[1].target.find("auth=fresh-7"), std::string::npos);
  EXPECT_EQ(json::parse(requests[1].body)["user-id"], "user-7");
  // The renewed refresh token replaced the kept one, still for the owner alone.
  std::ifstream file(credentials);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(json::parse(text.str())["refresh_token"], "refresh-8");
  struct stat info {};
  // The test created this file through a plain stream that asks for no particular mode, so the
  // mode is checked again after the manager has replaced the contents.
  ASSERT_EQ(stat(credentials.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(AnalyticsManagerTest, ServerWithAnUntrustedCertificateIsNeverSentAnEvent) {
  test::HttpsTestServer server(certificates.path(), acceptingService);
  configureOnline(server, 2000);
  // Set after configureOnline, so that its settings do not replace this one, and before start,
  // which uses it.
  config->document()["analytics"]["trust_anchor"] = "";  // the system's anchors do not know the test certificate
  AnalyticsManagerDesktop* manager = start();
  post("fv-a", "one");
  manager->shutdown();
  // The handler would accept anything, so an empty request list means the connection ended before
  // any request was sent. Any entry is reported with its target.
  for (const HttpRequestRecord& request : server.requests()) ADD_FAILURE() << "reached: " << request.target;
  const json kept = readAnalyticsEvents();
  ASSERT_TRUE(kept.is_array());
  // The unsent event falls back to the offline file like any other that was not acknowledged.
  EXPECT_EQ(kept.size(), 1u);
}

}  // namespace
}  // namespace bm
