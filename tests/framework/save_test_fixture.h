#pragma once
// Shared set-up of the save tests: a fresh per-user folder under a temporary
// folder (never the real home), the job workers and the save manager.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "framework/save_manager.h"
#include "framework/thread_manager.h"
#include "platform/paths.h"
#include "support/file_size_limit.h"
#include "support/temp_folder.h"

namespace bm::test {

inline constexpr const char* kSaveName = "Tavro";
// How long a test waits for a save job: only keeps a broken build from
// hanging the suite, far beyond what any job takes.
inline constexpr uint32_t kJobWaitLimitMs = 60000;

inline std::string bytesOf(const SaveGame& record) {
  return record.data ? std::string(record.data, record.size) : std::string();
}

class SaveTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_FALSE(m_temp.path().empty());
    // The user folder does not exist yet: the first save creates it.
    userFolder = m_temp / "user";
    setUserFolder(userFolder);
    threads = createThreadManager();
    if (startWorkers) {
      ASSERT_TRUE(threads->init());
    }
    saves = createSaveManager();
    ASSERT_TRUE(saves->init());
  }

  void TearDown() override {
    // Workers that were never started must drain the ring before it is left behind.
    if (threads && threads->threads().empty()) threads->init();
    destroySaveManager();
    destroyThreadManager();
    setUserFolder("");
  }

  std::string userPath(const std::string& name) const { return userFolder + "/" + name; }

  void writeUserFile(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(userFolder);
    std::ofstream(userPath(name), std::ios::binary) << bytes;
  }

  std::optional<std::string> readUserFile(const std::string& name) const {
    // A stalled file (see stallFile) holds nothing to read; opening it would wait.
    if (std::filesystem::is_fifo(userPath(name))) return std::nullopt;
    std::ifstream file(userPath(name), std::ios::binary);
    if (!file) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  // Saves the bytes and waits for the job.
  SaveManagerState saveAndWait(const std::string& bytes) {
    SaveGame record;
    record.name = kSaveName;
    record.data = bytes.data();
    record.size = bytes.size();
    EXPECT_TRUE(saves->requestSave(record));
    return saves->waitUntilIdle(kJobWaitLimitMs);
  }

  // Puts a FIFO in the place of the user file: a job that reads it waits in
  // the read until letStalledFileGo opens the other end, as a job on a disk
  // that does not answer.
  void stallFile(const std::string& name) const {
    std::filesystem::create_directories(userFolder);
    std::filesystem::remove(userPath(name));
    ASSERT_EQ(mkfifo(userPath(name).c_str(), 0600), 0);
  }
  // Ends the wait of the job that reads the stalled file (it then reads
  // nothing from it); false when no job came to it. The FIFO stays until a
  // save replaces it: removing it here could remove that save instead.
  bool letStalledFileGo(const std::string& name) const {
    int writer = -1;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (writer < 0 && std::filesystem::is_fifo(userPath(name)) && std::chrono::steady_clock::now() < giveUp) {
      // Opening without blocking succeeds only once a reader waits.
      writer = open(userPath(name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (writer < 0) return false;
    close(writer);
    return true;
  }

  SaveManagerState loadAndWait() {
    EXPECT_TRUE(saves->requestLoad(kSaveName));
    return saves->waitUntilIdle(kJobWaitLimitMs);
  }

  bool startWorkers = true;  // false: jobs queue up until the test starts them
  TempFolder m_temp;
  std::string userFolder;
  ThreadManager* threads = nullptr;
  SaveManager* saves = nullptr;
  // Set by a case that makes every write stop part-way; lifted after it.
  std::optional<FileSizeLimit> writeLimit;
};

}  // namespace bm::test
