// Another player holds the lock on "analytics.json" and does not let it go (it
// was stopped, or hangs, in the middle of its rewrite): a frame never waits
// for it, and the exit waits only so long and keeps the events for a later
// run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "analytics_test_fixture.h"
#include "support/case_names.h"
#include "support/returns_while_blocked.h"

namespace bm {
namespace {

using test::AnalyticsManagerTest;
using test::HttpReply;
using test::HttpRequestRecord;
using test::eventually;
using test::isSignUp;
using test::signUpReply;
using json = nlohmann::json;

// The lock another player takes around its rewrite of the file.
class PeerHoldingTheLock {
 public:
  explicit PeerHoldingTheLock(const std::string& analyticsFile)
      : m_descriptor(open((analyticsFile + kOfflineLockSuffix).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (m_descriptor >= 0 && flock(m_descriptor, LOCK_EX) != 0) release();
  }
  ~PeerHoldingTheLock() { release(); }
  bool holds() const { return m_descriptor >= 0; }
  void release() {
    if (m_descriptor >= 0) close(m_descriptor);
    m_descriptor = -1;
  }

 private:
  int m_descriptor;
};

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// An online run sends what the file kept and, once the database acknowledged
// it, takes it out of the file. That happens in a flush, in a frame: it is
// tried again at a later flush rather than waited for.
TEST_F(AnalyticsManagerTest, AFlushNeverWaitsForAnotherPlayersLockOnTheFile) {
  writeAnalyticsFile({{kOfflineDroppedKey, 0},
                      {kOfflineEventsKey, json::array({{{"category", "fv-old"}, {"name", "first"}, {"session-id", "9-1"}},
                                                       {{"category", "fv-old"}, {"name", "second"}, {"session-id", "9-1"}}})}});
  test::HttpsTestServer server(certificates.path(), test::acceptingService);
  configureOnline(server);
  AnalyticsManagerDesktop* manager = start();
  ASSERT_TRUE(eventually([&] { return !game_analytics::recordedCalls().empty(); }));
  manager->flush(false);  // the upload starts
  ASSERT_TRUE(eventually([&] { return !manager->hasWritesInFlight(); }));

  PeerHoldingTheLock peer(analyticsFile());
  ASSERT_TRUE(peer.holds());
  EXPECT_TRUE(test::returnsWhileBlocked([&] { manager->flush(false); }, [&] { peer.release(); }))
      << "the flush waited for the other player's lock";
  EXPECT_EQ(readAnalyticsEvents().size(), 2u) << "the file is left to its holder";
  peer.release();
  manager->flush(false);
  EXPECT_FALSE(std::filesystem::exists(analyticsFile())) << "sent, and taken out at the next flush";
  manager->shutdown();
}

struct HeldAtExitCase {
  const char* what;
  bool online;  // with a database that refuses every write
};

class AnalyticsFileHeldAtExit : public AnalyticsManagerTest, public ::testing::WithParamInterface<HeldAtExitCase> {};

TEST_P(AnalyticsFileHeldAtExit, TheExitWaitsOnlySoLongAndTheNextRunKeepsTheEvents) {
  test::HttpsTestServer server(certificates.path(), [](const HttpRequestRecord& request) {
    return isSignUp(request) ? signUpReply("user-1") : HttpReply {503, "{}"};
  });
  if (GetParam().online) configureOnline(server);
  AnalyticsManagerDesktop* manager = start();
  ASSERT_EQ(manager->isOnline(), GetParam().online);
  if (GetParam().online) {
    ASSERT_TRUE(eventually([&] { return !game_analytics::recordedCalls().empty(); }));
  }
  PeerHoldingTheLock peer(analyticsFile());
  ASSERT_TRUE(peer.holds());
  post("fv-a", "one");
  post("fv-a", "two");
  post("fv-a", "three");
  EXPECT_TRUE(test::returnsWhileBlocked([&] { manager->shutdown(); }, [&] { peer.release(); }))
      << "the exit waited for the other player's lock";
  EXPECT_FALSE(std::filesystem::exists(analyticsFile())) << "the file is left to its holder";
  peer.release();
  endRun();

  // The next run, offline, takes the kept events into the file, before its own.
  if (config->document().is_object()) config->document().erase("analytics");
  manager = start();
  post("fv-b", "later");
  manager->shutdown();
  const json kept = readAnalyticsEvents();
  ASSERT_TRUE(kept.is_array());
  std::vector<std::string> names;
  for (const json& element : kept) names.push_back(element["name"]);
  EXPECT_EQ(names, (std::vector<std::string> {"one", "two", "three", "later"}));
  for (const std::string& name : namesIn(userFolder.path())) {
    EXPECT_EQ(name.find(kOfflineAsideInfix), std::string::npos) << name << ": kept aside, and left";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AnalyticsFileHeldAtExit,
                         ::testing::Values(HeldAtExitCase {"offline", false},
                                           HeldAtExitCase {"online with every write refused", true}),
                         test::CaseNamedByWhat());

}  // namespace
}  // namespace bm
