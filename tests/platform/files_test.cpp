/*
 * Checks reading, writing, deleting, permission changes and atomic replacement against a real file
 * system. The fixture points the data folder and the user folder at one temporary folder, so files
 * written under either root lie side by side and one listing shows them together. Plain writes are
 * checked by reading them back. Atomic replacement is also checked by listing the folder, where a
 * leftover temporary would appear. The threaded tests run several writers on one file, once beside
 * a reader and once beside a sweep for stale temporaries.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "platform/replace_file.h"
#include "support/file_size_limit.h"
#include "support/require.h"
#include "support/temp_folder.h"

namespace bm {
namespace {

// GoogleTest builds a new fixture object for each test, so every test starts with a temporary
// folder of its own and sees no other test's files.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here leaves SetUp before the empty path reaches the folder settings, and
    // GoogleTest then skips the test body.
    ASSERT_FALSE(m_temp.path().empty());
    setDataFolder(m_temp.path());
    setUserFolder(m_temp.path());
  }
  void TearDown() override {
    // The folder settings outlive the fixture object. TearDown runs before m_temp is destroyed, so
    // they are reset while the folder they name still exists.
    setDataFolder("");
    setUserFolder("");
  }
  // The names in the folder, sorted: a temporary left behind shows here.
  std::vector<std::string> folderNames() const {
    std::vector<std::string> names;
    // The iterator gives entries in no fixed order and does not descend into subfolders; the sort
    // below makes the result comparable with a written-out list.
    for (const auto& entry : std::filesystem::directory_iterator(m_temp.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  test::TempFolder m_temp;
};

TEST_F(FilesTest, WriteThenReadGivesTheSameBytesWithoutLineEndTranslation) {
  // The array has no terminator, so sizeof is exactly 3 and the sizes checked below count file
  // bytes alone.
  const char bytes[] = {'a', '\n', 'b'};
  ASSERT_TRUE(writeFile("three.bin", bytes, sizeof(bytes), kPathUser));
  const std::optional<std::string> data = readFile("three.bin", kPathUser);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(*data, std::string("a\nb"));
  EXPECT_EQ(data->size(), 3u);
  EXPECT_EQ(data->c_str()[3], '\0');
}

TEST_F(FilesTest, BinaryDataWithNulBytesSurvivesRoundTrip) {
  // The explicit length is needed: without it the constructor would stop at the leading NUL and
  // the string would be empty.
  const std::string bytes("\0\x01\xff\r\n\0", 6);
  ASSERT_TRUE(writeFile("bin", bytes.data(), bytes.size(), kPathData));
  // An empty optional never equals a string, so this one comparison also catches a failed read.
  EXPECT_EQ(readFile("bin", kPathData), bytes);
}

TEST_F(FilesTest, ZeroSizeFileReadsAsEmptyBuffer) {
  // A null pointer is accepted when the size is 0. The file must still be created, since an empty
  // file and a missing one read differently: an empty string against no value.
  ASSERT_TRUE(writeFile("empty.txt", nullptr, 0, kPathUser));
  const std::optional<std::string> data = readFile("empty.txt", kPathUser);
  ASSERT_TRUE(data.has_value());
  EXPECT_TRUE(data->empty());
  EXPECT_EQ(data->c_str()[0], '\0');
}

TEST_F(FilesTest, WriteReplacesTheWholeFile) {
  ASSERT_TRUE(writeFile("f", "long content", 12, kPathUser));
  // The second text is shorter on purpose: 2 bytes over 12. Writing without truncating would leave
  // "abng content".
  ASSERT_TRUE(writeFile("f", "ab", 2, kPathUser));
  EXPECT_EQ(readFile("f", kPathUser), "ab");
}

TEST_F(FilesTest, ReadRefusesMissingFilesAndFolders) {
  EXPECT_FALSE(readFile("missing.json", kPathUser).has_value());
  // Linux lets a folder be opened for reading and fails only at the read, so a successful open
  // does not prove that the name is a file.
  ASSERT_TRUE(createFolder("folder", kPathUser));
  EXPECT_FALSE(readFile("folder", kPathUser).has_value());
}

TEST_F(FilesTest, WriteFailsWhenTheFolderIsMissing) {
  EXPECT_FALSE(writeFile("no/such/folder/x.txt", "x", 1, kPathUser));
}

TEST_F(FilesTest, WriteReportsBytesThatNeverReachedTheDisk) {
  // /dev/full opens fine but refuses every byte: a short write.
  struct stat info {};
  if (stat("/dev/full", &info) != 0) SKIP_UNLESS_REQUIRED() << "/dev/full missing";
  // The path is absolute and kPathUnchanged keeps it out of the temporary folder. With buffered
  // output the refusal may come only at the flush or close, so the result has to cover those too.
  EXPECT_FALSE(writeFile("/dev/full", "abc", 3, kPathUnchanged));
}

TEST_F(FilesTest, FileExistsForFilesAndFoldersOnly) {
  ASSERT_TRUE(writeFile("here.txt", "x", 1, kPathData));
  EXPECT_TRUE(fileExists("here.txt", kPathData));
  EXPECT_TRUE(fileExists("", kPathData));
  EXPECT_FALSE(fileExists("gone.txt", kPathData));
}

TEST_F(FilesTest, DeleteFileRemovesAFileAndReportsMissingOnes) {
  ASSERT_TRUE(writeFile("doomed.txt", "x", 1, kPathUser));
  EXPECT_TRUE(deleteFile("doomed.txt", kPathUser));
  EXPECT_FALSE(fileExists("doomed.txt", kPathUser));
  EXPECT_FALSE(deleteFile("doomed.txt", kPathUser));
}

TEST_F(FilesTest, CreateFolderAcceptsAnExistingFolder) {
  EXPECT_TRUE(createFolder("level", kPathUser));
  EXPECT_TRUE(createFolder("level", kPathUser));
  ASSERT_TRUE(writeFile("plain", "x", 1, kPathUser));
  // An existing folder counts as success, but a plain file of that name does not. mkdir reports
  // both as already existing, so that error alone cannot decide the result.
  EXPECT_FALSE(createFolder("plain", kPathUser));
}

TEST_F(FilesTest, SetFilePermissionsSetsTheOwnerBitsUnderTheDataFolder) {
  ASSERT_TRUE(writeFile("crash_handler", "#!", 2, kPathData));
  const std::string path = m_temp / "crash_handler";
  // Fixes the starting mode whatever the umask gave, so the group and other bits have the known
  // value 0044 for the checks below.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);

  struct Case {
    int flags;
    mode_t ownerBits;
  };
  // The low three bits of the flags become the owner's bits: 5 gives 0500, and 0xF gives 0700
  // because its fourth bit is dropped. The mode carries over between cases, so going from 7 to 6
  // also shows that a bit gets cleared.
  const Case cases[] = {{7, 0700}, {6, 0600}, {5, 0500}, {4, 0400}, {0xF, 0700}};
  for (const Case& c : cases) {
    ASSERT_TRUE(setFilePermissions("crash_handler", c.flags));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0700, c.ownerBits) << "flags " << c.flags;
    EXPECT_EQ(info.st_mode & 0077, 0044u) << "group and other bits stay";
  }
  EXPECT_FALSE(setFilePermissions("missing", 7));
}


// ---- replacing a file in one step

TEST_F(FilesTest, ReplaceAtomically_WritesTheWholeFileAndLeavesNoTemporary) {
  ASSERT_TRUE(writeFile("settings.json", "old and longer", 14, kPathUser));
  ASSERT_TRUE(replaceFileAtomically("settings.json", "new", 3, kPathUser));
  EXPECT_EQ(readFile("settings.json", kPathUser), "new");
  EXPECT_EQ(folderNames(), std::vector<std::string> {"settings.json"});
  ASSERT_TRUE(replaceFileAtomically("fresh.bin", nullptr, 0, kPathUser));
  EXPECT_EQ(readFile("fresh.bin", kPathUser), "");
  EXPECT_EQ(folderNames(), (std::vector<std::string> {"fresh.bin", "settings.json"}));
}

TEST_F(FilesTest, ReplaceAtomically_KeepsTheOldFileWhenTheWriteStopsPartWay) {
  const std::string old = "{\"kept\": true}";
  ASSERT_TRUE(writeFile("settings.json", old.data(), old.size(), kPathUser));
  // 4096 bytes cannot fit under the 1024-byte limit below. The limit has a block of its own, so it
  // has ended before the old file is read back and the folder listed.
  const std::string larger(4096, 'x');
  {
    test::FileSizeLimit limit(1024);  // the write stops a quarter of the way
    EXPECT_FALSE(replaceFileAtomically("settings.json", larger.data(), larger.size(), kPathUser));
  }
  EXPECT_EQ(readFile("settings.json", kPathUser), old);
  EXPECT_EQ(folderNames(), std::vector<std::string> {"settings.json"});
}

TEST_F(FilesTest, ReplaceAtomically_FailsWithoutItsFolderOrOverAFolder) {
  EXPECT_FALSE(replaceFileAtomically("no/such/folder/x.txt", "x", 1, kPathUser));
  ASSERT_TRUE(createFolder("occupied", kPathUser));
  // POSIX rename refuses to put a file over a folder, so the failure can come as late as the last
  // step. The listing then shows that the temporary was removed on that path too.
  EXPECT_FALSE(replaceFileAtomically("occupied", "x", 1, kPathUser));
  EXPECT_EQ(folderNames(), std::vector<std::string> {"occupied"});
}

// Another writer of the same file is part-way through its temporary: a second
// write neither removes nor reuses it, and each publishes only its own bytes.
TEST_F(FilesTest, ReplaceAtomically_LeavesAnotherWritersTemporaryAlone) {
  const std::string target = m_temp / "analytics.json";
  const std::string otherTemporary = target + ".tmp";
  const int other = open(otherTemporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(other, 0);
  ASSERT_EQ(write(other, "half", 4), 4);

  ASSERT_TRUE(replaceFileAtomically("analytics.json", "mine", 4, kPathUser));
  EXPECT_EQ(readFile("analytics.json", kPathUser), "mine");
  EXPECT_EQ(readFile("analytics.json.tmp", kPathUser), "half") << "the other writer's bytes are untouched";
  // The descriptor has stayed open across the replacement and writes on from offset 4. Reading
  // "half done" back by name shows that the file was neither renamed, removed nor truncated
  // meanwhile.
  ASSERT_EQ(write(other, " done", 5), 5);
  close(other);
  EXPECT_EQ(readFile("analytics.json.tmp", kPathUser), "half done");
}

// Writers on several threads at once: every write succeeds, and the file is
// always one writer's whole text, never a mixture or a part.
TEST_F(FilesTest, ReplaceAtomically_WritersAtOnceEachPublishAWholeFile) {
  constexpr int kWriters = 4;
  constexpr int kWritesEach = 200;
  std::vector<std::string> texts;
  // Each text is 8192 copies of one letter, 'a' to 'd', so a mixture of two writers or a shortened
  // text equals none of the four.
  for (int writer = 0; writer < kWriters; ++writer) texts.push_back(std::string(8192, static_cast<char>('a' + writer)));
  // The file must exist before the reader starts, because the reader counts a missing file as a
  // fault.
  ASSERT_TRUE(replaceFileAtomically("shared.bin", texts[0].data(), texts[0].size(), kPathUser));
  std::atomic<int> failures {0};
  std::atomic<bool> writing {true};
  std::vector<std::thread> writers;
  for (int writer = 0; writer < kWriters; ++writer) {
    // The index is copied because the loop changes it while the thread runs. The rest is shared by
    // reference and outlives the threads, which are joined below; texts is no longer modified, so
    // it needs no lock.
    writers.emplace_back([&, writer] {
      for (int count = 0; count < kWritesEach; ++count) {
        if (!replaceFileAtomically("shared.bin", texts[writer].data(), texts[writer].size(), kPathUser)) ++failures;
      }
    });
  }
  std::atomic<int> mixed {0};
  std::thread reader([&] {
    while (writing.load()) {
      const std::optional<std::string> seen = readFile("shared.bin", kPathUser);
      if (!seen || std::find(texts.begin(), texts.end(), *seen) == texts.end()) ++mixed;
    }
  });
  // The order matters: the reader keeps checking until the last writer is done, and joining it
  // before the flag is lowered would wait forever.
  for (std::thread& writer : writers) writer.join();
  writing = false;
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(mixed.load(), 0);
  EXPECT_EQ(folderNames(), std::vector<std::string> {"shared.bin"});
}

// ---- temporaries left behind

// A temporary that a writer holds, as the atomic writer holds its own from
// making it until the rename: in this process or another, alike.
class HeldTemporary {
 public:
  explicit HeldTemporary(const std::string& path)
      : m_descriptor(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {
    // flock belongs to the open file, not to the process, so a second open of the same path in
    // this process meets the lock as another process would. A file that opens but cannot be locked
    // counts as not held.
    if (m_descriptor >= 0 && flock(m_descriptor, LOCK_EX) != 0) {
      close(m_descriptor);
      m_descriptor = -1;
    }
  }
  ~HeldTemporary() {
    // Closing the descriptor gives up the lock; the file itself stays in the folder.
    if (m_descriptor >= 0) close(m_descriptor);
  }
  bool held() const { return m_descriptor >= 0; }

 private:
  int m_descriptor;
};

TEST_F(FilesTest, StaleTemporaries_GoAndEverythingElseStays) {
  struct Case {
    const char* name;
    bool removed;
  };
  const Case cases[] = {
      {"Tavro.tmp.Ab12Cd", true},           // a save's, its writer gone
      {"settings.json.tmp.zZ09yY", true},   // the settings'
      {"notes.tmp", false},                 // not the writer's form
      {"Tavro.tmp.Ab12", false},            // too short a random part
      {"Tavro.tmp.Ab-2C!", false},          // not letters and digits
      {"Tavro", false},
  };
  for (const Case& c : cases) std::ofstream(m_temp / c.name) << "bytes";
  // This name has the swept form, ".tmp." and six letters or digits, so only the lock protects it.
  // The object lives to the end of the test and holds the lock through both sweeps.
  const HeldTemporary running(m_temp / "analytics.json.tmp.Run1ng");
  ASSERT_TRUE(running.held());
  // The folder and the link below also have the swept form, so it is their kind that spares them.
  // The link points at an existing plain file, which a sweep that followed links would take for a
  // match.
  ASSERT_TRUE(createFolder("cache.tmp.F0lder", kPathUser));
  std::filesystem::create_symlink(m_temp / "Tavro", m_temp / "link.tmp.L1nked");

  EXPECT_EQ(removeStaleTemporaries(m_temp.path()), 2u);
  for (const Case& c : cases) EXPECT_EQ(std::filesystem::exists(m_temp / c.name), !c.removed) << c.name;
  EXPECT_TRUE(std::filesystem::exists(m_temp / "analytics.json.tmp.Run1ng")) << "a running writer's temporary";
  EXPECT_TRUE(std::filesystem::is_directory(m_temp / "cache.tmp.F0lder"));
  EXPECT_TRUE(std::filesystem::is_symlink(m_temp / "link.tmp.L1nked"));
  EXPECT_EQ(removeStaleTemporaries(m_temp / "no such folder"), 0u);
}

// Sweeps while writers are at work never take a temporary from under one:
// every write is published, and nothing is left once they are done.
TEST_F(FilesTest, StaleTemporaries_SweepsNeverTakeARunningWritersTemporary) {
  constexpr int kWriters = 3;
  constexpr int kWritesEach = 150;
  const std::string text(16384, 's');
  std::atomic<int> failures {0};
  std::atomic<bool> writing {true};
  std::vector<std::thread> writers;
  for (int writer = 0; writer < kWriters; ++writer) {
    writers.emplace_back([&] {
      for (int count = 0; count < kWritesEach; ++count) {
        if (!replaceFileAtomically("Tavro", text.data(), text.size(), kPathUser)) ++failures;
      }
    });
  }
  // Sweeps without pause to meet writers at every stage. A temporary taken too early would make
  // its writer's rename fail, which shows up in failures.
  std::thread sweeper([&] {
    while (writing.load()) removeStaleTemporaries(m_temp.path());
  });
  for (std::thread& writer : writers) writer.join();
  writing = false;
  sweeper.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(folderNames(), std::vector<std::string> {"Tavro"});
}

}  // namespace
}  // namespace bm
