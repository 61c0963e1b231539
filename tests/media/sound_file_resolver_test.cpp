/*
 * Checks which path the sound kit is given for a bank or media file. The path joins the sound bank
 * folder, a language folder when the request asks for one, and the file's name or number. The
 * manager takes the folder at init and again on changedDataDir, so a test sets the data folder
 * before one or the other.
 */
#include <gtest/gtest.h>

#include <string>

#include "media/sound_file_resolver.h"
#include "platform/paths.h"
#include "sound_manager_fixture.h"

namespace bm {
namespace {

using SoundFileResolverTest = SoundManagerFixture;

// Restores the data folder the other tests of this program see.
class DataFolderScope {
 public:
  // The old folder is saved in the initialiser, before the body replaces it. The destructor puts
  // it back even when an ASSERT leaves the test early.
  explicit DataFolderScope(const std::string& folder) : m_previous(getDataFolder()) { setDataFolder(folder); }
  ~DataFolderScope() { setDataFolder(m_previous); }

 private:
  std::string m_previous;
};

TEST_F(SoundFileResolverTest, BanksResolveUnderTheDataFoldersSoundbanksAndTheLanguageFolder) {
  DataFolderScope scope("/films/sample");
  initManager();
  EXPECT_EQ(manager->soundBankBasePath(), "/films/sample/data/soundbanks/");
  ASSERT_NE(kit->fileHook(), nullptr);

  struct Case {
    sound::FileRequest request;
    std::string path;
  };
  // A request without a name uses its id in decimal, with .bnk for a bank and .wem for media. The
  // id 4000000000 does not fit a signed 32-bit number, so it has to stay unsigned all the way into
  // the path.
  const Case cases[] = {
      {{.name = "Init.bnk"}, "/films/sample/data/soundbanks/Init.bnk"},
      {{.name = "s012_dialogue.bnk", .languageSpecific = true, .language = "English(US)"},
       "/films/sample/data/soundbanks/English(US)/s012_dialogue.bnk"},
      {{.id = 77, .kind = sound::FileKind::Bank}, "/films/sample/data/soundbanks/77.bnk"},
      {{.id = 4000000000u, .kind = sound::FileKind::Media, .languageSpecific = true, .language = "French"},
       "/films/sample/data/soundbanks/French/4000000000.wem"},
  };
  for (const Case& entry : cases) {
    std::string path;
    ASSERT_TRUE(kit->fileHook()->resolve(entry.request, path)) << entry.path;
    EXPECT_EQ(path, entry.path);
  }
  std::string path;
  // An overlong name makes resolve fail rather than return a shortened path.
  EXPECT_FALSE(kit->fileHook()->resolve({.name = std::string(300, 'n')}, path));
}

TEST_F(SoundFileResolverTest, ChangedDataDirSetsTheFolderAgain) {
  DataFolderScope scope("/films/first");
  initManager();
  setDataFolder("/films/second");
  postEvent(hashId("changedDataDir"));
  EXPECT_EQ(manager->soundBankBasePath(), "/films/second/data/soundbanks/");
}

TEST_F(SoundFileResolverTest, AnOverlongFolderIsRefusedAndTheOldOneKept) {
  DataFolderScope scope("/films/sample");
  initManager();
  // With /data/soundbanks/ added this path would have 268 characters.
  setDataFolder("/" + std::string(250, 'x'));
  postEvent(hashId("changedDataDir"));
  EXPECT_EQ(manager->soundBankBasePath(), "/films/sample/data/soundbanks/");
}

// The hook belongs to whoever attached first. A second attach changes nothing, and a detach clears
// the hook only when it comes from the resolver that is installed.
TEST(SoundFileResolver, AttachesOnlyWhereNoHookIsInstalled) {
  sound::FakeSoundKit kit;
  SoundFileResolver first;
  SoundFileResolver second;
  first.attach(kit);
  second.attach(kit);
  EXPECT_EQ(kit.fileHook(), &first);
  second.detach(kit);
  EXPECT_EQ(kit.fileHook(), &first);
  first.detach(kit);
  EXPECT_EQ(kit.fileHook(), nullptr);
}

}  // namespace
}  // namespace bm
