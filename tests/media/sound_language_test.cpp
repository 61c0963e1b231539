/*
 * Checks how a change of voice language swaps the dialogue banks and restarts the sounds that were
 * playing. The change stops the clips, requests the dialogue banks again and marks a restore as
 * pending. The restart comes from update, once the count of pending dialogue banks is zero and the
 * manager is not paused. The tests therefore complete the kit's requests step by step, oldest
 * first, and call update between them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "media/audio_language.h"
#include "sound_manager_fixture.h"
#include "platform/paths.h"
#include "support/temp_folder.h"

namespace bm {
namespace {

using sound::KitCall;
using sound::Result;
using Strings = std::vector<std::string>;

class SoundLanguageTest : public SoundManagerFixture {
 protected:
  void SetUp() override {
    SoundManagerFixture::SetUp();
    initManager();
    // A restore left over from start-up would hold back the prune and mix with the one under test.
    ASSERT_FALSE(manager->isRestorePending());
  }

  // Loads the sets of the scenes and completes every request.
  void loadScenes(std::initializer_list<int> scenes) {
    for (int scene : scenes) manager->loadSceneAudio(scene, "");
    kit->completeAllBankRequests();
  }

  int stateOf(const std::string& fileName) const {
    // The loop runs over a temporary copy of the table, so the state is returned by value and no
    // pointer into the copy gets out.
    for (const LoadedBank& bank : manager->banks().tableCopy()) {
      if (bank.fileName == fileName) return bank.state;
    }
    return -1;
  }
};

// A film that carries voices in English and French only.
class SoundLanguageFolderTest : public SoundManagerFixture {
 protected:
  // The folders and the data folder have to be in place before init, where the manager takes its
  // sound bank folder. Empty language folders are enough here, because the fake kit loads no real
  // file.
  void SetUp() override {
    m_previousDataFolder = getDataFolder();
    std::filesystem::create_directories(m_film / "data/soundbanks/English(US)");
    std::filesystem::create_directories(m_film / "data/soundbanks/French");
    setDataFolder(m_film.path());
    SoundManagerFixture::SetUp();
    initManager();
  }
  // The manager goes first, while the data folder it was started with is still set.
  void TearDown() override {
    SoundManagerFixture::TearDown();
    setDataFolder(m_previousDataFolder);
  }

 private:
  test::TempFolder m_film;
  std::string m_previousDataFolder;
};

// A viewer whose system language the film has no voices for hears the voices
// already playing, and the scenes' dialogue banks keep loading from there.
TEST_F(SoundLanguageFolderTest, ALanguageTheFilmHasNoVoicesForKeepsTheCurrentOne) {
  manager->loadSceneAudio(1, "");
  kit->completeAllBankRequests();
  kit->clearCalls();

  for (LanguageId withoutVoices : {5, 15}) {  // Arabic, German
    // The change is refused as a whole: no clip stops, no bank is unloaded and no restore is left
    // pending, so scene 1 stays loaded.
    manager->setAudioLanguageIndex(withoutVoices);
    EXPECT_EQ(manager->getAudioLanguage(), "English(US)") << withoutVoices;
    EXPECT_TRUE(kit->calls().empty()) << withoutVoices;
    EXPECT_FALSE(manager->isRestorePending()) << withoutVoices;
    EXPECT_TRUE(manager->areSceneBanksLoaded({1}, {})) << withoutVoices;
  }
  // French has a folder, so this change goes through and shows that the check does not simply
  // refuse each language.
  manager->setAudioLanguageIndex(13);
  EXPECT_EQ(manager->getAudioLanguage(), "French");
}

TEST(AudioLanguageTable, NamesTheSoundLanguagesAndLeavesTheTextOnlyOnesOut) {
  struct Case {
    LanguageId id;
    const char* name;
  };
  const Case cases[] = {
      {0, "English(US)"},   {1, "English(US)"},  {2, "English(US)"},       {5, "Arabic"},
      {6, "Portuguese(Brazil)"}, {7, "Bulgarian"}, {11, "Dutch"},            {13, "French"},
      {15, "German"},       {16, "Greek"},       {18, "Hungarian"},        {19, "Italian"},
      {21, "Spanish(Latin America)"}, {23, "Polish"}, {24, "Portuguese(Portugal)"}, {26, "Russian"},
      {29, "Spanish(Spain)"},
  };
  for (const Case& entry : cases) {
    ASSERT_NE(findAudioLanguageName(entry.id), nullptr) << entry.id;
    EXPECT_STREQ(findAudioLanguageName(entry.id), entry.name) << entry.id;
  }
  // An id without voices or outside the table gives null, so a caller has to test the result
  // before using it as a string.
  for (LanguageId id : {3, 4, 30, 31, -1, 99}) EXPECT_EQ(findAudioLanguageName(id), nullptr) << id;
}

TEST_F(SoundLanguageTest, LanguageNameFallsBackToEnglish) {
  EXPECT_EQ(manager->getAudioLanguageName(13), "French");
  // Id 30 has no entry in the table, and here the manager turns that null into the English name.
  EXPECT_EQ(manager->getAudioLanguageName(30), "English(US)");
}

TEST_F(SoundLanguageTest, SettingTheSameLanguageOrALanguageWithoutSoundDoesNothing) {
  manager->setAudioLanguage("French");
  manager->setAudioLanguage("French");
  EXPECT_EQ(kit->names("setCurrentLanguage"), Strings{"French"});
  kit->clearCalls();
  manager->setAudioLanguageIndex(30);
  manager->setAudioLanguageIndex(31);
  EXPECT_TRUE(kit->calls().empty());
  EXPECT_EQ(manager->getAudioLanguage(), "French");
  manager->setAudioLanguageIndex(1);
  EXPECT_EQ(manager->getAudioLanguage(), "English(US)");
  kit->clearCalls();
  // Ids 0 and 1 differ but name the same voices, so the comparison has to be by name; by id, the
  // dialogue would be reloaded for nothing.
  manager->setAudioLanguageIndex(0);  // also English(US)
  EXPECT_TRUE(kit->calls().empty());
}

TEST_F(SoundLanguageTest, LanguageChangeStopsClipsAndReloadsOnlyTheDialogueBanksInTableOrder) {
  // The global banks are loaded too, so that the lists below show they take no part in the reload.
  manager->loadGlobalBanks();
  loadScenes({1, 2});
  const sound::PlayingId clip = playClip("intro_a");
  kit->clearCalls();

  manager->setAudioLanguageIndex(13);
  EXPECT_EQ(kit->names("setCurrentLanguage"), Strings{"French"});
  EXPECT_EQ(kit->calls("stopPlayingId").size(), 1u);
  EXPECT_EQ(kit->calls("stopPlayingId")[0].id, clip);
  EXPECT_EQ(kit->names("unloadBankAsync"), (Strings{"s001_dialogue.bnk", "s002_dialogue.bnk"}));
  EXPECT_EQ(kit->names("loadBankAsync"), (Strings{"s001_dialogue.bnk", "s002_dialogue.bnk"}));
  EXPECT_TRUE(manager->isRestorePending());
  EXPECT_EQ(manager->banks().pendingDialogueBanks(), 2);
  // One bank of the set is loading again, which is enough to make the whole scene count as not
  // loaded, although its sfx bank never left.
  EXPECT_FALSE(manager->areSceneBanksLoaded({1}, {}));
  EXPECT_EQ(stateOf("s001_sfx.bnk"), kBankLoaded);
}

TEST_F(SoundLanguageTest, SoundsRestartOnlyAfterEveryDialogueCompletion) {
  loadScenes({1, 2});
  const sound::PlayingId running = playClip("intro_a");
  playClip("intro_b");
  // The position has to be set before the language change, because that change stops the clip and
  // the restart uses where it was.
  kit->setPosition(running, 1500);
  postEvent(hashId("clipEnded"), {"intro_b", 3000});
  manager->setAudioLanguage("French");
  kit->clearCalls();

  // Both dialogue banks are still loading, so this update must not start a clip: its voice might
  // not be there yet.
  manager->update(0.016f);
  EXPECT_TRUE(kit->calls("postEvent").empty());
  kit->completeNextBankRequest();  // the unloads complete first
  kit->completeNextBankRequest();
  kit->completeNextBankRequest();  // first dialogue bank
  // Two unloads and one load are done, so one of the two dialogue banks is still missing and the
  // next update must wait as well.
  EXPECT_EQ(manager->banks().pendingDialogueBanks(), 1);
  manager->update(0.016f);
  EXPECT_TRUE(kit->calls("postEvent").empty());
  EXPECT_TRUE(manager->isRestorePending());

  kit->completeAllBankRequests();
  EXPECT_EQ(manager->banks().pendingDialogueBanks(), 0);
  manager->update(0.016f);
  EXPECT_FALSE(manager->isRestorePending());
  // Only the clip still playing restarts, where it was; the ended one stays.
  EXPECT_EQ(kit->names("postEvent"), Strings{"PlayClip_intro_a"});
  const std::vector<KitCall> seeks = kit->calls("seekOnEvent");
  ASSERT_EQ(seeks.size(), 1u);
  EXPECT_EQ(seeks[0].positionMs, 1500);
  // The seek names the new playing id, so it moves the restarted sound and no other one of that
  // event.
  EXPECT_EQ(seeks[0].id, kit->lastPlayingId());
  EXPECT_EQ(seeks[0].gameObject, kListener);
}

TEST_F(SoundLanguageTest, PausedManagerWaitsForResumeBeforeRestarting) {
  loadScenes({1});
  playClip("intro_a");
  manager->pause();
  manager->setAudioLanguage("French");
  kit->completeAllBankRequests();
  kit->clearCalls();
  // The banks are ready, but a paused manager starts nothing; the restore stays pending until the
  // first update after resume.
  manager->update(0.016f);
  EXPECT_TRUE(kit->calls("postEvent").empty());
  manager->resume();
  manager->update(0.016f);
  EXPECT_EQ(kit->names("postEvent"), (Strings{"Resume_All", "PlayClip_intro_a"}));
}

TEST_F(SoundLanguageTest, NoPruneWhileRestoreIsPending) {
  loadScenes({1});
  const sound::PlayingId clip = playClip("intro_a");
  manager->setAudioLanguage("French");
  kit->endPlaying(clip);
  // Together the two updates make 4 seconds, well over the two that trigger a prune, yet the timer
  // stays at 0. The change has stopped the clips, so a prune now would take their entries for
  // finished sounds.
  manager->update(1.5f);
  EXPECT_EQ(manager->restoreTimer(), 0.0f);
  manager->update(2.5f);
  EXPECT_EQ(manager->restoreTimer(), 0.0f);
  EXPECT_EQ(manager->playingEvents().size(), 1u);
}

TEST_F(SoundLanguageTest, OlderDialogueCompletionNeverMarksTheNewerRequestLoaded) {
  manager->loadSceneAudio(1, "");  // the English dialogue is still loading
  ASSERT_EQ(manager->banks().pendingDialogueBanks(), 1);
  manager->setAudioLanguage("French");
  // The French request takes the place of the English one in the count, so it stays at 1 instead
  // of rising to 2.
  EXPECT_EQ(manager->banks().pendingDialogueBanks(), 1);

  // Oldest first: the four English loads, the unload, then the French load.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(kit->completeNextBankRequest());
  // The English load of the same file has completed by now. Matching completions by file name
  // alone would mark the bank loaded and start the clips before the French voices are there.
  EXPECT_EQ(stateOf("s001_dialogue.bnk"), kBankLoading);
  EXPECT_EQ(manager->banks().pendingDialogueBanks(), 1);
  manager->update(0.016f);
  EXPECT_TRUE(manager->isRestorePending());

  ASSERT_TRUE(kit->completeNextBankRequest());
  EXPECT_EQ(stateOf("s001_dialogue.bnk"), kBankLoaded);
  EXPECT_EQ(manager->banks().pendingDialogueBanks(), 0);
  manager->update(0.016f);
  EXPECT_FALSE(manager->isRestorePending());
}

// Each dialogue bank is requested three times, in English, French and German, and only the last
// request may lower the count. Taking off one for each completion would bring it from 2 down to
// -4.
TEST_F(SoundLanguageTest, PendingCountNeverGoesBelowZeroAcrossQuickLanguageChanges) {
  manager->loadSceneAudio(1, "");
  manager->loadSceneAudio(2, "");
  manager->setAudioLanguage("French");
  manager->setAudioLanguage("German");
  // The result is set after the requests but before they complete, so the completions for this
  // bank report a failure. A failure still counts down, or the restore would wait for ever.
  kit->bankResults["s002_dialogue.bnk"] = Result::FileNotFound;  // failures complete too
  while (kit->completeNextBankRequest()) {
    EXPECT_GE(manager->banks().pendingDialogueBanks(), 0);
  }
  EXPECT_EQ(manager->banks().pendingDialogueBanks(), 0);
  EXPECT_EQ(stateOf("s001_dialogue.bnk"), kBankLoaded);
  EXPECT_EQ(stateOf("s002_dialogue.bnk"), kBankFailed);
  manager->update(0.016f);
  EXPECT_FALSE(manager->isRestorePending());
}

TEST_F(SoundLanguageTest, DialogueUnloadedWhileLoadingStillCountsDown) {
  manager->setAudioLanguage("French");
  manager->loadSceneAudio(1, "");
  // The first call lowers the keep count from 2 to 1, and the second unloads the set before its
  // requests have completed.
  manager->releaseUnusedSceneBanks({});
  manager->releaseUnusedSceneBanks({});  // unloads s001 while its loads are in flight
  kit->completeAllBankRequests();
  // If the unloaded bank stayed in the count, the restore would never end.
  EXPECT_EQ(manager->banks().pendingDialogueBanks(), 0);
  manager->update(0.016f);
  EXPECT_FALSE(manager->isRestorePending());
}

}  // namespace
}  // namespace bm
