#include "framework/save_manager.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "save_test_fixture.h"
#include "support/returns_while_blocked.h"
#include "support/thread_limit.h"

namespace bm::test {
namespace {

using SaveManagerTest = SaveTest;

TEST_F(SaveManagerTest, Init_NamesTheManagerAndStartsEmpty) {
  EXPECT_STREQ(saves->name, "Save Manager");
  EXPECT_TRUE(saves->phaseFlags & kPhaseInitialised);
  EXPECT_EQ(saves->getState(), kSaveIdle);
  EXPECT_EQ(saves->currentIndex(), 0);
  for (int32_t index = 0; index < kSaveCacheSlots; ++index) {
    EXPECT_EQ(saves->getSlot(index).data, nullptr);
  }
}

TEST_F(SaveManagerTest, FirstSaveWritesOnlyTheMainFile_SecondMovesItToTheBackup) {
  EXPECT_EQ(saveAndWait("{\"first\":1}"), kSaveDataReady);
  EXPECT_EQ(readUserFile(kSaveName), "{\"first\":1}");
  EXPECT_FALSE(readUserFile(std::string(kSaveName) + kBackupSuffix));
  EXPECT_EQ(bytesOf(saves->getCurrent()), "{\"first\":1}");
  EXPECT_EQ(saves->getCurrent().name, kSaveName);

  EXPECT_EQ(saveAndWait("{\"second\":2}"), kSaveDataReady);
  EXPECT_EQ(readUserFile(kSaveName), "{\"second\":2}");
  EXPECT_EQ(readUserFile(std::string(kSaveName) + kBackupSuffix), "{\"first\":1}");
  EXPECT_EQ(bytesOf(saves->getCurrent()), "{\"second\":2}");
  EXPECT_EQ(bytesOf(saves->getPrevious()), "{\"first\":1}");

  // Only the two save files: the temporary file is gone once renamed.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(userFolder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string> {"Tavro", "Tavro_backup"}));
}

struct LoadCase {
  const char* label;
  std::optional<std::string> main;
  std::optional<std::string> backup;
  SaveManagerState state;
  std::string current;
  std::string previous;
};

TEST_F(SaveManagerTest, Load_ReadsBackupThenMainSoTheMainFileIsCurrent) {
  const LoadCase cases[] = {
      {"both files", "main", "backup", kSaveDataReady, "main", "backup"},
      {"backup only", std::nullopt, "backup", kSaveDataReady, "backup", "backup"},
      {"main only", "main", std::nullopt, kSaveDataReady, "main", "main"},
      {"empty main file", "", "backup", kSaveDataReady, "backup", "backup"},
      {"neither", std::nullopt, std::nullopt, kSaveFoundNothing, "", ""},
      {"both empty", "", "", kSaveFoundNothing, "", ""},
  };
  for (const LoadCase& entry : cases) {
    SCOPED_TRACE(entry.label);
    std::filesystem::remove_all(userFolder);
    if (entry.main) writeUserFile(kSaveName, *entry.main);
    if (entry.backup) writeUserFile(std::string(kSaveName) + kBackupSuffix, *entry.backup);
    // A fresh cache for each case, so that "previous" means this load's backup.
    destroySaveManager();
    saves = createSaveManager();
    ASSERT_TRUE(saves->init());

    EXPECT_EQ(loadAndWait(), entry.state);
    EXPECT_EQ(bytesOf(saves->getCurrent()), entry.current);
    EXPECT_EQ(bytesOf(saves->getPrevious()), entry.previous);
    if (entry.state == kSaveDataReady) {
      EXPECT_EQ(saves->getCurrent().name, kSaveName);
    }
  }
}

TEST_F(SaveManagerTest, LoadThatFindsNothing_LeavesTheCacheAlone) {
  EXPECT_EQ(saveAndWait("kept"), kSaveDataReady);
  std::filesystem::remove(userPath(kSaveName));
  EXPECT_EQ(loadAndWait(), kSaveFoundNothing);
  EXPECT_EQ(bytesOf(saves->getCurrent()), "kept");
  EXPECT_EQ(saves->currentIndex(), 1);
}

TEST_F(SaveManagerTest, FiveSavesRotateTheFourSlots) {
  for (int save = 1; save <= 5; ++save) {
    EXPECT_EQ(saveAndWait(std::to_string(save)), kSaveDataReady);
    EXPECT_EQ(saves->currentIndex(), save % kSaveCacheSlots);
    EXPECT_EQ(bytesOf(saves->getCurrent()), std::to_string(save));
  }
  // The fifth save took the first save's slot (1); the others hold saves 2 to 4.
  EXPECT_EQ(bytesOf(saves->getSlot(1)), "5");
  EXPECT_EQ(bytesOf(saves->getSlot(2)), "2");
  EXPECT_EQ(bytesOf(saves->getSlot(3)), "3");
  EXPECT_EQ(bytesOf(saves->getSlot(0)), "4");
  EXPECT_EQ(bytesOf(saves->getPrevious()), "4");
}

TEST_F(SaveManagerTest, RequestSave_CopiesTheBytesBeforeReturning) {
  std::string bytes = "original";
  SaveGame record;
  record.name = kSaveName;
  record.data = bytes.data();
  record.size = bytes.size();
  ASSERT_TRUE(saves->requestSave(record));
  bytes.assign(bytes.size(), 'x');
  EXPECT_EQ(saves->waitUntilIdle(kJobWaitLimitMs), kSaveDataReady);
  EXPECT_EQ(readUserFile(kSaveName), "original");
}

TEST_F(SaveManagerTest, Shutdown_LetsAQueuedSaveFinishBeforeFreeingTheSlots) {
  threads->setExitWaitForTests(600000);  // the exit's bound is not what this case is about
  const std::string bytes(1 << 20, 'q');
  SaveGame record;
  record.name = kSaveName;
  record.data = bytes.data();
  record.size = bytes.size();
  ASSERT_TRUE(saves->requestSave(record));
  saves->shutdown();
  EXPECT_NE(saves->getState(), kSaveBusy);
  EXPECT_EQ(readUserFile(kSaveName), bytes);
  EXPECT_EQ(saves->getCurrent().data, nullptr);
}

TEST_F(SaveManagerTest, NoThreadManager_RefusesInsteadOfStayingBusy) {
  destroySaveManager();
  destroyThreadManager();
  threads = nullptr;
  saves = createSaveManager();
  ASSERT_TRUE(saves->init());
  EXPECT_FALSE(saves->requestLoad(kSaveName));
  const std::string bytes = "lost";
  SaveGame record;
  record.name = kSaveName;
  record.data = bytes.data();
  record.size = bytes.size();
  EXPECT_FALSE(saves->requestSave(record));
  EXPECT_EQ(saves->getState(), kSaveIdle);
  EXPECT_FALSE(readUserFile(kSaveName));
}

class SaveManagerQueuedTest : public SaveTest {
 protected:
  void SetUp() override {
    startWorkers = false;
    SaveTest::SetUp();
  }
};

TEST_F(SaveManagerQueuedTest, RequestWhileBusy_IsRefusedAndWritesNothing) {
  writeUserFile(kSaveName, "on disk");
  ASSERT_TRUE(saves->requestLoad(kSaveName));
  EXPECT_EQ(saves->getState(), kSaveBusy);

  const std::string bytes = "refused";
  SaveGame record;
  record.name = kSaveName;
  record.data = bytes.data();
  record.size = bytes.size();
  EXPECT_FALSE(saves->requestSave(record));
  EXPECT_FALSE(saves->requestLoad(kSaveName));

  ASSERT_TRUE(threads->init());
  EXPECT_EQ(saves->waitUntilIdle(kJobWaitLimitMs), kSaveDataReady);
  EXPECT_EQ(readUserFile(kSaveName), "on disk");
  EXPECT_FALSE(readUserFile(std::string(kSaveName) + kBackupSuffix));
  EXPECT_EQ(bytesOf(saves->getCurrent()), "on disk");
}

// A process that may start no more threads has no job worker: its requests
// are refused at once instead of leaving the manager busy for ever.
TEST_F(SaveManagerQueuedTest, WithoutAJobWorkerRequestsAreRefusedNotLeftBusy) {
  // In a child whose workers were never started, as in the player's start.
  const int result = runWithoutNewThreads([this] {
    if (threads->init()) return 2;
    const std::string bytes = "lost";
    SaveGame record;
    record.name = kSaveName;
    record.data = bytes.data();
    record.size = bytes.size();
    if (saves->requestSave(record)) return 3;
    if (saves->requestLoad(kSaveName)) return 4;
    return saves->getState() == kSaveIdle ? 0 : 5;
  });
  if (result == kThreadLimitUnavailable) {
    GTEST_SKIP() << "no process limit can be set here";
  }
  EXPECT_EQ(result, 0) << "2: a worker started; 3: the save, 4: the load was queued; 5: left busy";
}

// The way out of the process (a quit, a lost display) waits for a job only
// within its bound: here the job never runs, for no worker has started.
// Should the job run after all, it writes into what it holds of its own,
// even with the manager gone.
TEST_F(SaveManagerQueuedTest, ExitWaitsForAJobThatNeverRunsOnlyWithinItsBound) {
  threads->setExitWaitForTests(50);
  const std::string bytes = "late";
  SaveGame record;
  record.name = kSaveName;
  record.data = bytes.data();
  record.size = bytes.size();
  ASSERT_TRUE(saves->requestSave(record));
  bool workersStarted = false;
  const bool returned = returnsWhileBlocked([this] { saves->shutdown(); },
                                            [this, &workersStarted] { workersStarted = threads->init(); });
  EXPECT_TRUE(returned) << "the shutdown waited for a job that never ran";
  EXPECT_EQ(saves->getState(), kSaveBusy);

  destroySaveManager();
  saves = nullptr;
  if (!workersStarted) {
    ASSERT_TRUE(threads->init());
  }
  for (int waited = 0; waited < 60000 && readUserFile(kSaveName) != bytes; waited += 5) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(readUserFile(kSaveName), bytes);
}

// A foreign job that holds the save's worker until the test opens it.
std::atomic<bool> s_holdingJobOpen {false};
std::atomic<bool> s_holdingJobReached {false};

void holdWorker(Job*, uint32_t) {
  s_holdingJobReached = true;
  while (!s_holdingJobOpen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A save queued behind a job that does not return is reported as not done
// once the way out gives that job up: the manager does not stay busy for
// ever, and no later run's worker writes it.
TEST_F(SaveManagerTest, ASaveQueuedBehindAJobThatDoesNotReturnIsReportedNotDone) {
  s_holdingJobOpen = false;
  s_holdingJobReached = false;
  threads->setExitWaitForTests(50);
  Job holding;
  holding.run = holdWorker;
  ASSERT_TRUE(threads->addJob(holding));
  for (int waited = 0; waited < 30000 && !s_holdingJobReached; waited += 1) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(s_holdingJobReached);
  const std::string bytes = "queued";
  SaveGame record;
  record.name = kSaveName;
  record.data = bytes.data();
  record.size = bytes.size();
  ASSERT_TRUE(saves->requestSave(record));  // behind the job on the first ring

  EXPECT_TRUE(returnsWhileBlocked(
      [this] {
        saves->shutdown();
        threads->shutdown();
      },
      [] { s_holdingJobOpen = true; }));
  EXPECT_EQ(saves->getState(), kSaveFailed);
  s_holdingJobOpen = true;
}

// Where a save cannot be written, the job reports it.
struct FailureCase {
  const char* label;
  void (*arrange)(SaveTest& test);
  std::optional<std::string> mainAfter;  // the main file's bytes after the failed save
  bool cached;                           // the new bytes reached the cache
};

TEST_F(SaveManagerTest, SaveThatCannotBeWritten_IsReportedFailed) {
  const FailureCase cases[] = {
      {"folder cannot be created",
       [](SaveTest& test) {
         // A file where the folder's parent should be.
         const std::string blocker = test.m_temp / "blocker";
         std::ofstream(blocker) << "x";
         test.userFolder = blocker + "/user";
         setUserFolder(test.userFolder);
       },
       std::nullopt, false},
      {"backup cannot be written",
       [](SaveTest& test) {
         test.writeUserFile(kSaveName, "old");
         std::filesystem::create_directories(test.userPath(std::string(kSaveName) + kBackupSuffix));
       },
       "new", true},
      {"main file cannot be replaced",
       [](SaveTest& test) { std::filesystem::create_directories(test.userPath(kSaveName) + "/inside"); },
       std::nullopt, false},
      {"temporary file cannot be written",
       [](SaveTest& test) {
         test.writeUserFile(kSaveName, "old");
         test.writeLimit.emplace(1);  // every temporary stops after its first byte
       },
       "old", false},
  };
  for (const FailureCase& entry : cases) {
    SCOPED_TRACE(entry.label);
    std::filesystem::remove_all(m_temp.path());
    std::filesystem::create_directories(m_temp.path());
    userFolder = m_temp / "user";
    setUserFolder(userFolder);
    entry.arrange(*this);
    const int32_t indexBefore = saves->currentIndex();

    EXPECT_EQ(saveAndWait("new"), kSaveFailed);
    writeLimit.reset();
    if (entry.mainAfter) {
      EXPECT_EQ(readUserFile(kSaveName), entry.mainAfter);
    }
    EXPECT_EQ(saves->currentIndex() != indexBefore, entry.cached);
    if (entry.cached) {
      EXPECT_EQ(bytesOf(saves->getCurrent()), "new");
    }
    // A failed save does not block the next request.
    EXPECT_TRUE(saves->requestLoad(kSaveName));
    saves->waitUntilIdle(kJobWaitLimitMs);
  }
}

}  // namespace
}  // namespace bm::test
