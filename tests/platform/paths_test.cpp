/*
 * Checks how a path and a root kind become one string, which relative names stay inside their
 * folder, and which folders the user-folder and executable lookups give. The roots are
 * process-wide, so the PathsTest fixture sets them before each of its tests, and a test may then
 * replace one. Those cases only compare strings, while the UserFolder cases create real folders
 * under a temporary one, steered there by environment variables.
 */
#include "platform/paths.h"
#include "platform/relative_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "support/scoped_variable.h"
#include "support/temp_folder.h"

namespace bm {
namespace {

using test::ScopedVariable;

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setDataFolder("/opt/tavro");
    setUserFolder("/home/u/.local/share/Brightmoor/Tavro");
    setProgramFilesFolder("/usr/share");
    setProgramFilesX86Folder("/usr/local/share");
  }
  void TearDown() override {
    // An empty root puts nothing before a path, so later tests in this process do not see the
    // folders set above.
    setDataFolder("");
    setUserFolder("");
  }
};

// A path that does not exist gives false, as stat fails on it; a link to a folder counts as a
// folder.
bool isFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

TEST_F(PathsTest, ResolvePathJoinsRootsByKind) {
  struct Case {
    std::string_view path;
    int kind;
    std::string expected;
  };
  // Separators are turned before the path is judged: "\x\y.json" becomes "/x/y.json", which is
  // absolute and takes no root. An empty path gives the root with its closing slash. Kind 7 is
  // expected to act like kPathUnchanged.
  const Case cases[] = {
      {"settings.json", kPathUser, "/home/u/.local/share/Brightmoor/Tavro/settings.json"},
      {"", kPathUser, "/home/u/.local/share/Brightmoor/Tavro/"},
      {"data/config/runtime_config.json", kPathData, "/opt/tavro/data/config/runtime_config.json"},
      {"data\\videos\\a.mp4", kPathData, "/opt/tavro/data/videos/a.mp4"},
      {"/x/y.json", kPathData, "/x/y.json"},
      {"\\x\\y.json", kPathData, "/x/y.json"},
      {"Tavro_save", kPathUnchanged, "Tavro_save"},
      {"a\\b", kPathUnchanged, "a/b"},
      {"a\\b", 7, "a/b"},
      {"fonts", kPathProgramFiles, "/usr/share/fonts"},
      {"fonts", kPathProgramFilesX86, "/usr/local/share/fonts"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolvePath(c.path, c.kind), c.expected) << c.path << " kind " << c.kind;
  }
}

TEST_F(PathsTest, RootWithTrailingSlashOrBackslashGetsNoSecondSeparator) {
  setDataFolder("/opt/tavro/");
  EXPECT_EQ(resolvePath("a.txt", kPathData), "/opt/tavro/a.txt");
  EXPECT_EQ(resolvePath("", kPathData), "/opt/tavro/");
  // The root is kept with forward slashes, so its last character is seen as a separator and
  // "a.txt" follows it directly.
  setDataFolder("C:\\games\\tavro\\");
  EXPECT_EQ(getDataFolder(), "C:/games/tavro/");
  EXPECT_EQ(resolvePath("a.txt", kPathData), "C:/games/tavro/a.txt");
}

TEST_F(PathsTest, EmptyRootGivesThePathItself) {
  setDataFolder("");
  // A slash added after an empty root would give "/a.txt", an absolute path.
  EXPECT_EQ(resolvePath("a.txt", kPathData), "a.txt");
}

TEST(PathStrings, ToForwardSlashesReplacesEveryBackslash) {
  // Each backslash is replaced one for one: the two in a row become "//" and are not merged.
  EXPECT_EQ(toForwardSlashes("a\\b\\\\c/d"), "a/b//c/d");
  EXPECT_EQ(toForwardSlashes(""), "");
}

TEST(PathStrings, StringContainsFindsSubstrings) {
  EXPECT_TRUE(stringContains("data/videos/a_alpha.mp4", "_alpha"));
  EXPECT_TRUE(stringContains("abc", ""));
  EXPECT_FALSE(stringContains("abc", "abcd"));
  EXPECT_FALSE(stringContains("", "a"));
}

TEST(PathStrings, NamesThatWouldLeaveTheirFolderAreRefused) {
  struct Case {
    const char* path;
    bool inside;
  };
  // "a/../../x.json" goes down one folder and up two, so it ends above its start. Only a whole
  // ".." part counts, which is why "a..b.json" passes.
  const Case cases[] = {{"scene.json", true},      {"sub/scene.json", true}, {"../x.json", false},
                        {"a/../../x.json", false}, {"/etc/passwd", false},   {"..\\x.json", false},
                        {"", false},               {"a..b.json", true}};
  for (const Case& c : cases) EXPECT_EQ(staysInsideFolder(c.path), c.inside) << c.path;
}

TEST(UserFolder, UsesXdgDataHomeAndCreatesEachLevel) {
  test::TempFolder temp;
  // The test does not make this folder itself, so the call has to create xdg, Brightmoor and Tavro
  // in turn.
  const std::string dataHome = temp / "xdg";
  ScopedVariable xdg("XDG_DATA_HOME", dataHome.c_str());
  const std::string folder = userFolderFor("Tavro");
  EXPECT_EQ(folder, dataHome + "/Brightmoor/Tavro");
  EXPECT_TRUE(isFolder(dataHome + "/Brightmoor"));
  EXPECT_TRUE(isFolder(folder));
  // A second call finds the folders there and gives the same answer.
  EXPECT_EQ(userFolderFor("Tavro"), folder);
}

TEST(UserFolder, FallsBackToLocalShareUnderHome) {
  test::TempFolder temp;
  // A value from the surrounding session would win over HOME, and the folders would be made in the
  // user's own tree.
  ScopedVariable xdg("XDG_DATA_HOME", nullptr);
  ScopedVariable home("HOME", temp.path().c_str());
  const std::string folder = userFolderFor("Tavro");
  EXPECT_EQ(folder, temp.path() + "/.local/share/Brightmoor/Tavro");
  EXPECT_TRUE(isFolder(folder));
}

TEST(ExecutableFolder, IsTheFolderOfTheRunningTest) {
  const std::string folder = executableFolder();
  // An assertion, because front() on an empty string is undefined.
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(isFolder(folder));
  EXPECT_EQ(folder.front(), '/');
}

}  // namespace
}  // namespace bm
