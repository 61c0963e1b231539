// What "analytics.json" and the files put aside beside it keep through
// trouble: a file the player cannot read is never replaced nor removed, and a
// player killed in the middle of a change leaves every event in the files
// once, neither lost nor counted twice.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/analytics_manager.h"
#include "services/offline_event_file.h"
#include "support/case_names.h"
#include "support/require.h"
#include "support/system_call_trap.h"
#include "support/temp_folder.h"

namespace bm {
namespace {

using json = nlohmann::json;

json keptElement(const std::string& name) { return {{"category", "fv-kept"}, {"name", name}, {"session-id", "5-5"}}; }

std::string bytesOfFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void writeElements(const std::string& path, const std::vector<std::string>& names) {
  json events = json::array();
  for (const std::string& name : names) events.push_back(keptElement(name));
  std::ofstream(path) << json {{kOfflineDroppedKey, 0}, {kOfflineEventsKey, events}}.dump(4);
}

// The names of the events, in their order; none for no file.
std::vector<std::string> namesOfEvents(const std::optional<OfflineEvents>& kept) {
  std::vector<std::string> names;
  if (!kept) return names;
  for (const json& element : kept->events) names.push_back(element.value("name", ""));
  return names;
}

std::vector<std::string> asideFilesIn(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(kOfflineAsideInfix) != std::string::npos) found.push_back(name);
  }
  return found;
}

// Runs body in a child process, as a player whom the permission bits of a
// file hold back (a child of root becomes an ordinary user first), and gives
// its wait status; the child exits with what body returns.
int statusAsPlayer(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(100);
    }
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return status;
}

class OfflineFileTrouble : public ::testing::Test {
 protected:
  void SetUp() override {
    // The child that plays an ordinary user makes its files here too.
    ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
  }

  std::string eventsFile() const { return folder / kAnalyticsFileName; }
  std::string asideFile(const std::string& run) const { return eventsFile() + kOfflineAsideInfix + run; }

  // The change a run makes to the file: it takes every event out (as an
  // upload does), or it adds one event, "new".
  OfflineUpdate changeFile(bool takesEverything) const {
    return updateOfflineFile(
        eventsFile(),
        [&](OfflineEvents& onDisk) {
          if (takesEverything) {
            onDisk = OfflineEvents {};
          } else {
            onDisk.events.push_back(keptElement("new"));
          }
        },
        0);
  }

  test::TempFolder folder;
};

struct UnreadableCase {
  const char* what;
  bool eventsFileUnreadable;  // else the file put aside is
  bool changeTakesEverything;
};

class OfflineFileUnreadable : public OfflineFileTrouble, public ::testing::WithParamInterface<UnreadableCase> {};

// Nobody may read the file (a run with other rights left it, say): the change
// cannot know what it holds, so it leaves it as it is, and the events it
// brought stay with their owner. Once the file can be read again, the next
// change takes in every event of it.
TEST_P(OfflineFileUnreadable, AFileThatCannotBeReadIsNeitherReplacedNorRemoved) {
  const UnreadableCase& testCase = GetParam();
  writeElements(eventsFile(), {"in-file"});
  writeElements(asideFile("1-1"), {"aside"});
  const std::string unreadable = testCase.eventsFileUnreadable ? eventsFile() : asideFile("1-1");
  const std::string before = bytesOfFile(unreadable);
  ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);

  const int status = statusAsPlayer([&] {
    return changeFile(testCase.changeTakesEverything) == OfflineUpdate::kWritten ? 0 : 1;
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), testCase.eventsFileUnreadable ? 1 : 0) << "0: the change was written";
  ASSERT_TRUE(std::filesystem::exists(unreadable)) << "the file that could not be read was removed";
  EXPECT_EQ(bytesOfFile(unreadable), before) << "the file that could not be read was replaced";

  ASSERT_EQ(chmod(unreadable.c_str(), 0644), 0);
  ASSERT_EQ(updateOfflineFile(eventsFile(), [](OfflineEvents& onDisk) { onDisk.events.push_back(keptElement("later")); }, 0),
            OfflineUpdate::kWritten);
  std::vector<std::string> expected {"in-file", "aside", "later"};
  if (!testCase.eventsFileUnreadable) {
    // The change went on without the file put aside, which joined later.
    expected = testCase.changeTakesEverything ? std::vector<std::string> {"aside", "later"}
                                              : std::vector<std::string> {"in-file", "new", "aside", "later"};
  }
  EXPECT_EQ(namesOfEvents(readOfflineEvents(eventsFile())), expected);
  EXPECT_TRUE(asideFilesIn(folder.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OfflineFileUnreadable,
    ::testing::Values(UnreadableCase {"the events file, given an event", true, false},
                      UnreadableCase {"the events file, emptied", true, true},
                      UnreadableCase {"a file put aside, the events file given an event", false, false},
                      UnreadableCase {"a file put aside, the events file emptied", false, true}),
    test::CaseNamedByWhat());

// A file that cannot be read gives nothing to send: what it holds is sent
// once it can be read, and taken out of it then.
TEST_F(OfflineFileTrouble, AnEventsFileThatCannotBeReadGivesNothingToSend) {
  writeElements(eventsFile(), {"in-file"});
  writeElements(asideFile("1-1"), {"aside"});
  ASSERT_EQ(chmod(eventsFile().c_str(), 0), 0);
  const int status = statusAsPlayer([&] { return readOfflineEvents(eventsFile()).has_value() ? 1 : 0; });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "events were given to send, without those of the file";
}

// A file that can be read but is no list of events (broken, or empty) holds
// nothing to keep: it counts as empty and the change replaces it; a file put
// aside of that kind has nothing to give and goes.
TEST_F(OfflineFileTrouble, FilesThatAreNoListOfEventsCountAsEmpty) {
  for (const char* text : {"{ not json", "", "{\"events\": 5}"}) {
    std::ofstream(eventsFile()) << text;
    std::ofstream(asideFile("1-1")) << text;
    writeElements(asideFile("2-2"), {"aside"});
    ASSERT_EQ(updateOfflineFile(eventsFile(), [](OfflineEvents& onDisk) { onDisk.events.push_back(keptElement("new")); }, 0),
              OfflineUpdate::kWritten)
        << text;
    EXPECT_EQ(namesOfEvents(readOfflineEvents(eventsFile())), (std::vector<std::string> {"aside", "new"})) << text;
    EXPECT_TRUE(asideFilesIn(folder.path()).empty()) << text;
  }
}

// A run whose events the file cannot take, for it cannot be read, keeps them
// in a file of their own beside it.
TEST_F(OfflineFileTrouble, TheRunsEventsArePutAsideWhenTheFileCannotBeRead) {
  writeElements(eventsFile(), {"in-file"});
  const std::string before = bytesOfFile(eventsFile());
  ASSERT_EQ(chmod(eventsFile().c_str(), 0), 0);
  const int status = statusAsPlayer([&] {
    OfflineEventWriter writer(eventsFile());
    writer.append({keptElement("first"), keptElement("second")});
    writer.finish();
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(bytesOfFile(eventsFile()), before);
  EXPECT_EQ(asideFilesIn(folder.path()).size(), 1u);
  ASSERT_EQ(chmod(eventsFile().c_str(), 0644), 0);
  EXPECT_EQ(namesOfEvents(readOfflineEvents(eventsFile())), (std::vector<std::string> {"in-file", "first", "second"}));
}

struct KilledCase {
  const char* what;
  bool changeTakesEverything;  // as an upload the database acknowledged whole
  std::vector<std::string> afterKill;
};

class OfflineFileKilledMidChange : public OfflineFileTrouble, public ::testing::WithParamInterface<KilledCase> {};

// A player is killed after its change put the new file in place, before it
// removed the file put aside that the change took in. Readers then find each
// event once, and the next change, by any player, keeps each once.
TEST_P(OfflineFileKilledMidChange, NoEventIsLostOrCountedTwice) {
  const KilledCase& testCase = GetParam();
  writeElements(eventsFile(), {"in-file"});
  writeElements(asideFile("1-1"), {"aside-1", "aside-2"});

  const test::TrappedRun run = test::runUntilTrapped(test::TrappedCalls::kFileRemovals, [&] {
    changeFile(testCase.changeTakesEverything);
    return 0;
  });
  if (run.unavailable) SKIP_UNLESS_REQUIRED() << "the kernel takes no filter to stop a process at a removal";
  ASSERT_TRUE(run.trapped) << "the change removed no file";

  EXPECT_EQ(namesOfEvents(readOfflineEvents(eventsFile())), testCase.afterKill) << "read after the kill";
  ASSERT_EQ(updateOfflineFile(eventsFile(), [](OfflineEvents& onDisk) { onDisk.events.push_back(keptElement("later")); }, 0),
            OfflineUpdate::kWritten);
  std::vector<std::string> expected = testCase.afterKill;
  expected.push_back("later");
  EXPECT_EQ(namesOfEvents(readOfflineEvents(eventsFile())), expected) << "after the next change";
  EXPECT_TRUE(asideFilesIn(folder.path()).empty()) << "the file put aside is left";
  // What other versions read, the events and the count, is there as before.
  const std::optional<OfflineEvents> parsed = parseOfflineEvents(bytesOfFile(eventsFile()));
  EXPECT_EQ(namesOfEvents(parsed), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OfflineFileKilledMidChange,
    ::testing::Values(KilledCase {"events left", false, {"in-file", "aside-1", "aside-2", "new"}},
                      KilledCase {"nothing left", true, {}}),
    test::CaseNamedByWhat());

}  // namespace
}  // namespace bm
