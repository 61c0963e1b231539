// A process killed while it saves leaves a save that still loads: the main
// file is replaced by a rename, so it is always some complete save.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "framework/save_manager.h"
#include "framework/thread_manager.h"
#include "platform/paths.h"
#include "support/temp_folder.h"

namespace bm::test {
namespace {

constexpr const char* kCrashSaveName = "Tavro";

// "SAVE <number> <body length>|<body>END", the body one repeated letter, a
// few megabytes so that a write takes long enough to be caught halfway.
std::string makeSave(uint32_t number) {
  const size_t bodyLength = (2u << 20) + (number % 7) * 300000u;
  const std::string body(bodyLength, static_cast<char>('a' + number % 26));
  return "SAVE " + std::to_string(number) + " " + std::to_string(bodyLength) + "|" + body + "END";
}

// True when the bytes are one whole save as makeSave wrote it.
bool isCompleteSave(const std::string& bytes) {
  unsigned number = 0;
  size_t bodyLength = 0;
  if (std::sscanf(bytes.c_str(), "SAVE %u %zu|", &number, &bodyLength) != 2) return false;
  return bytes == makeSave(number) && bodyLength > 0;
}

std::optional<std::string> readWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The number of the save whose header the file starts with, read without
// reading the megabytes behind it.
std::optional<uint32_t> savedNumber(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char header[32] = {};
  file.read(header, sizeof(header) - 1);
  unsigned number = 0;
  if (std::sscanf(header, "SAVE %u ", &number) != 1) return std::nullopt;
  return number;
}

struct FileStamp {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type written;
  bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stampOf(const std::string& path) {
  std::error_code error;
  FileStamp stamp;
  stamp.size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  stamp.written = std::filesystem::last_write_time(path, error);
  if (error) return std::nullopt;
  return stamp;
}

// The child: saves one block after another until it is killed.
[[noreturn]] void saveForever(uint32_t firstNumber) {
  ThreadManager* threads = createThreadManager();
  SaveManager* saves = createSaveManager();
  if (!threads->init() || !saves->init()) _exit(2);
  for (uint32_t number = firstNumber;; ++number) {
    const std::string bytes = makeSave(number);
    SaveGame record;
    record.name = kCrashSaveName;
    record.data = bytes.data();
    record.size = bytes.size();
    if (!saves->requestSave(record)) _exit(3);
    if (saves->waitUntilIdle(60000) != kSaveDataReady) _exit(4);
  }
}

TEST(SaveCrashTest, KillDuringSave_LeavesALoadableMainFile) {
  TempFolder temp;
  ASSERT_FALSE(temp.path().empty());
  const std::string userFolder = temp / "user";
  setUserFolder(userFolder);
  const std::string mainPath = userFolder + "/" + kCrashSaveName;
  const std::string backupPath = mainPath + "_backup";

  constexpr int kRounds = 12;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) saveForever(static_cast<uint32_t>(round) * 1000u);

    // Once any save of this round has landed (a slow build may have written
    // several before the first look), the next rewrite of the backup means
    // the main file is about to be written: kill the child then, a little
    // later in each round.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const uint32_t roundFirst = static_cast<uint32_t>(round) * 1000u;
    bool landed = false;
    std::optional<FileStamp> backupSeen;
    for (;;) {
      if (std::chrono::steady_clock::now() > giveUp || waitpid(child, nullptr, WNOHANG) == child) break;
      if (!landed) {
        const std::optional<uint32_t> number = savedNumber(mainPath);
        landed = number && *number >= roundFirst && *number < roundFirst + 1000u;
        backupSeen = stampOf(backupPath);
      } else if (stampOf(backupPath) != backupSeen) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(700 * (round % 6)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped on its own: " << status;
    EXPECT_TRUE(landed) << "no save of the round was seen before the give-up";

    const std::optional<std::string> main = readWhole(mainPath);
    ASSERT_TRUE(main.has_value());
    EXPECT_TRUE(isCompleteSave(*main)) << "main file of " << main->size() << " bytes is not a whole save";
  }

  // A fresh run loads what the killed process left behind.
  ThreadManager* threads = createThreadManager();
  ASSERT_TRUE(threads->init());
  SaveManager* saves = createSaveManager();
  ASSERT_TRUE(saves->init());
  ASSERT_TRUE(saves->requestLoad(kCrashSaveName));
  EXPECT_EQ(saves->waitUntilIdle(60000), kSaveDataReady);
  const SaveGame current = saves->getCurrent();
  EXPECT_TRUE(isCompleteSave(std::string(current.data, current.size)));
  destroySaveManager();
  destroyThreadManager();
  setUserFolder("");
}

}  // namespace
}  // namespace bm::test
