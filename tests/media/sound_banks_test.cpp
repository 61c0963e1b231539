/*
 * Drives a sound manager on a fake kit to check how banks are named, loaded, retried and released.
 * A synchronous load is settled when the call returns, while an asynchronous one stays in the
 * loading state until the test completes the kit's request. Each test then compares the calls the
 * kit recorded with the bank table and the list of loaded sets. The kit answers from bankResults,
 * keyed by file name and read when a request completes, so a result has to be set before that
 * point.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/sound_banks.h"
#include "sound_manager_fixture.h"

namespace bm {
namespace {

using sound::Result;
using Strings = std::vector<std::string>;

// Keeps a copy of the bank table next to the manager, so a test can take one snapshot and look up
// several banks in it.
class SoundBanksTest : public SoundManagerFixture {
 protected:
  void SetUp() override {
    SoundManagerFixture::SetUp();
    initManager();
  }

  // Searches the snapshot in table, not the manager's live table, so refresh table first. The
  // pointer points into that vector and is good only until table is assigned again; a name without
  // an entry gives null.
  const LoadedBank* entry(const std::string& fileName) const {
    for (const LoadedBank& bank : table) {
      if (bank.fileName == fileName) return &bank;
    }
    return nullptr;
  }

  // Takes a new snapshot before looking, which ends the life of pointers got earlier from entry().
  // The result -1 means that the bank has no entry, and the unload tests rely on it.
  int stateOf(const std::string& fileName) {
    table = manager->banks().tableCopy();
    const LoadedBank* bank = entry(fileName);
    return bank ? bank->state : -1;
  }

  std::vector<LoadedBank> table;
};

TEST(SoundBankNames, SceneNumberComesFromTheDigitsBeforeTheFirstUnderscore) {
  struct Case {
    const char* fileName;
    int scene;
  };
  // The digits end at a letter, so s12a gives 12, and the blank in "s 5a" is skipped. Folders are
  // dropped first: in a/b_7/s3.bnk the 7 does not count and the result is 3. A name without scene
  // digits gives 0, and a number too large for an int stops at 2147483647 instead of wrapping
  // round.
  const Case cases[] = {
      {"s012_sfx.bnk", 12},
      {"s12a_dialogue.bnk", 12},
      {"s 5a_foley.bnk", 5},
      {"global_music.bnk", 0},
      {"Init.bnk", 0},
      {"English(US)\\s120_dialogue.bnk", 120},
      {"a/b_7/s3.bnk", 3},
      {"s9999999999999_sfx.bnk", 2147483647},
  };
  for (const Case& entry : cases) EXPECT_EQ(sceneNumberFromBankName(entry.fileName), entry.scene) << entry.fileName;
}

TEST(SoundBankNames, SetNamesArePaddedWithZerosOrWithSpacesBeforeASuffix) {
  struct Case {
    int scene;
    std::string suffix;
    std::string name;
  };
  // Without a suffix the number is filled with zeros to three places, so 7 gives s007. With a
  // suffix it is filled with blanks to two places, so 7 and b give "s 7b". A longer number is
  // never cut: 120 and c give s120c.
  const Case cases[] = {
      {12, "a", "s12a"}, {5, "a", "s 5a"}, {7, "", "s007"},  {7, "b", "s 7b"},
      {12, "", "s012"},  {120, "", "s120"}, {120, "c", "s120c"}, {1, "", "s001"},
  };
  for (const Case& entry : cases) {
    EXPECT_EQ(bankSetName(entry.scene, entry.suffix), entry.name) << entry.scene << entry.suffix;
  }
}

TEST_F(SoundBanksTest, GlobalBanksLoadInOrderAllAttemptedAndFailuresRecordedAsFailed) {
  // The failing bank sits in the middle of the list, so the two banks after it show that a failure
  // does not end the loop, although the call as a whole returns false.
  kit->bankResults["global_music.bnk"] = Result::FileNotFound;
  EXPECT_FALSE(manager->loadGlobalBanks());
  // Init.bnk has to come first, because Wwise needs its settings before it can use another bank.
  EXPECT_EQ(kit->names("loadBank"),
            (Strings{"Init.bnk", "global_ambience.bnk", "global_music.bnk", "global_ui.bnk", "global_menus.bnk"}));
  EXPECT_EQ(manager->banks().globalBankCount(), 5u);
  table = manager->banks().tableCopy();
  ASSERT_EQ(table.size(), 5u);
  // The table keeps load order, not kind order: Init.bnk stands first with kind 8, and the other
  // four follow with 4 to 7.
  const int kinds[] = {8, 4, 5, 6, 7};
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].kind, kinds[i]);
    EXPECT_EQ(table[i].sceneNumber, 0);
    EXPECT_EQ(table[i].bankId, sound::bankIdFromFileName(table[i].fileName));
  }
  EXPECT_EQ(entry("global_music.bnk")->state, kBankFailed);
  EXPECT_EQ(entry("global_ui.bnk")->state, kBankLoaded);
}

TEST_F(SoundBanksTest, SynchronousLoadRecordsLoadedOnlyForSuccessOrAlreadyLoaded) {
  struct Case {
    Result kitResult;
    bool returned;
    int state;
  };
  // BankAlreadyLoaded counts as success, because the bank is in the kit either way.
  const Case cases[] = {
      {Result::Success, true, kBankLoaded},
      {Result::BankAlreadyLoaded, true, kBankLoaded},
      {Result::Fail, false, kBankFailed},
      {Result::FileNotFound, false, kBankFailed},
      {Result::InvalidFile, false, kBankFailed},
  };
  int index = 0;
  for (const Case& entry : cases) {
    // Each case gets its own file name, since a bank recorded as loaded by an earlier case would
    // not be requested again.
    const std::string fileName = "bank" + std::to_string(index++) + ".bnk";
    kit->bankResults[fileName] = entry.kitResult;
    EXPECT_EQ(manager->loadBank({fileName.c_str(), kBankSfx}), entry.returned) << fileName;
    EXPECT_EQ(stateOf(fileName), entry.state) << fileName;
  }
}

TEST_F(SoundBanksTest, AsynchronousLoadIsLoadingUntilItsCompletionDecides) {
  struct Case {
    Result completion;
    int state;
  };
  const Case cases[] = {
      {Result::Success, kBankLoaded},
      {Result::BankAlreadyLoaded, kBankLoaded},
      {Result::FileNotFound, kBankFailed},
      {Result::InvalidFile, kBankFailed},
  };
  int index = 0;
  for (const Case& entry : cases) {
    // The index goes up before it is used, so the first name is s001_sfx.bnk and its scene number,
    // 1, can be compared with the index itself.
    const std::string fileName = "s00" + std::to_string(++index) + "_sfx.bnk";
    kit->bankResults[fileName] = entry.completion;
    // True here says only that the kit took the request; whether the bank loads is known at its
    // completion.
    EXPECT_TRUE(manager->loadBankAsync({fileName.c_str(), kBankSfx}));
    EXPECT_EQ(stateOf(fileName), kBankLoading) << fileName;
    // The loop variable hides the method of the same name, hence this->.
    EXPECT_EQ(this->entry(fileName)->sceneNumber, index);
    ASSERT_TRUE(kit->completeNextBankRequest());
    EXPECT_EQ(stateOf(fileName), entry.state) << fileName;
  }
}

TEST_F(SoundBanksTest, AsynchronousLoadRefusedByTheKitIsRecordedAsFailed) {
  kit->asyncCallResult = Result::Fail;
  EXPECT_FALSE(manager->loadBankAsync({"s001_dialogue.bnk", kBankDialogue}));
  EXPECT_EQ(stateOf("s001_dialogue.bnk"), kBankFailed);
  // A refused request gets no completion, so it must not stay in the count. A language change
  // waits for that count to reach zero before it restarts sounds.
  EXPECT_EQ(manager->banks().pendingDialogueBanks(), 0);
  EXPECT_EQ(kit->waitingBankRequests(), 0u);
}

TEST_F(SoundBanksTest, LoadedBankIsNotRequestedAgainAndUnknownUnloadDoesNothing) {
  ASSERT_TRUE(manager->loadBankAsync({"s001_sfx.bnk", kBankSfx}));
  kit->completeAllBankRequests();
  kit->clearCalls();
  EXPECT_TRUE(manager->loadBankAsync({"s001_sfx.bnk", kBankSfx}));
  EXPECT_TRUE(manager->unloadBank("never_loaded.bnk"));
  EXPECT_TRUE(kit->calls().empty());
  EXPECT_TRUE(manager->unloadBank("s001_sfx.bnk"));
  EXPECT_EQ(kit->names("unloadBankAsync"), Strings{"s001_sfx.bnk"});
  // The entry leaves the table as soon as the unload is requested, without waiting for the kit to
  // complete it.
  EXPECT_EQ(stateOf("s001_sfx.bnk"), -1);
}

TEST_F(SoundBanksTest, SceneAudioRequestsTheFourBanksOfTheSetByKind) {
  struct Case {
    int scene;
    std::string suffix;
    std::string setName;
  };
  const Case cases[] = {{12, "a", "s12a"}, {7, "", "s007"}, {7, "b", "s 7b"}};
  for (const Case& entry : cases) {
    kit->clearCalls();
    EXPECT_TRUE(manager->loadSceneAudio(entry.scene, entry.suffix));
    EXPECT_EQ(kit->names("loadBankAsync"),
              (Strings{entry.setName + "_sfx.bnk", entry.setName + "_dialogue.bnk",
                       entry.setName + "_objects.bnk", entry.setName + "_foley.bnk"}));
    // A new set goes to the end of the list, so back() is the one just requested.
    const BankSetRequest& set = manager->banks().loadedSets().back();
    EXPECT_EQ(set.name, entry.setName);
    EXPECT_EQ(set.nameId, hashId(entry.setName));
    EXPECT_EQ(set.sceneNumber, entry.scene);
    EXPECT_EQ(set.keepCount, 2);
  }
  table = manager->banks().tableCopy();
  // A scene bank's kind is the index of its suffix in kBankSetSuffixes, so the two orders have to
  // change together.
  for (int kind = 0; kind < 4; ++kind) EXPECT_EQ(entry(std::string("s12a") + kBankSetSuffixes[kind])->kind, kind);
}

TEST_F(SoundBanksTest, AdditionalAudioScenesAreRequestedBeforeTheSceneItself) {
  manager->setAdditionalAudioScenes([](int scene) { return scene == 12 ? std::vector<int>{13, 14} : std::vector<int>{}; });
  manager->loadSceneAudio(12, "");
  Strings sets;
  for (const BankSetRequest& set : manager->banks().loadedSets()) sets.push_back(set.name);
  EXPECT_EQ(sets, (Strings{"s013", "s014", "s012"}));
  // Three sets of four banks each make 12 requests.
  EXPECT_EQ(kit->names("loadBankAsync").size(), 12u);
}

TEST_F(SoundBanksTest, RequestingASetAgainRetriesOnlyItsFailedBanks) {
  kit->bankResults["s012_objects.bnk"] = Result::FileNotFound;
  manager->loadSceneAudio(12, "");
  manager->loadSceneAudio(12, "");  // still loading: nothing new starts
  EXPECT_EQ(kit->names("loadBankAsync").size(), 4u);
  kit->completeAllBankRequests();
  EXPECT_FALSE(manager->areSceneBanksLoaded({12}, {}));

  kit->clearCalls();
  // With its entry erased, the kit loads the file normally again.
  kit->bankResults.erase("s012_objects.bnk");
  manager->loadSceneAudio(12, "");
  // The failed bank is unloaded before it is requested again, while the three loaded banks are
  // left alone.
  EXPECT_EQ(kit->names("unloadBankAsync"), Strings{"s012_objects.bnk"});
  EXPECT_EQ(kit->names("loadBankAsync"), Strings{"s012_objects.bnk"});
  kit->completeAllBankRequests();
  EXPECT_TRUE(manager->areSceneBanksLoaded({12}, {}));
  EXPECT_EQ(manager->banks().loadedSets().size(), 1u);
}

TEST_F(SoundBanksTest, SceneZeroRequestsNothing) {
  // Scene number 0 is the one global banks carry, so a set with that number is dropped even when
  // it has a name and an id.
  manager->loadBankSet({"s000", hashId("s000"), 0, 2});
  EXPECT_TRUE(kit->calls().empty());
  EXPECT_TRUE(manager->banks().loadedSets().empty());
}

TEST_F(SoundBanksTest, SceneBanksAreLoadedOnlyWhenEveryBankOfEverySceneHasLoaded) {
  EXPECT_FALSE(manager->areSceneBanksLoaded({12}, {}));  // no bank in the table
  manager->loadSceneAudio(12, "");
  EXPECT_FALSE(manager->areSceneBanksLoaded({12}, {}));  // loading
  kit->completeNextBankRequest();
  EXPECT_FALSE(manager->areSceneBanksLoaded({12}, {}));
  kit->completeAllBankRequests();
  EXPECT_TRUE(manager->areSceneBanksLoaded({12}, {}));
  EXPECT_FALSE(manager->areSceneBanksLoaded({12, 13}, {}));
  // With no scene to wait for, the answer is true.
  EXPECT_TRUE(manager->areSceneBanksLoaded({}, {}));
}

TEST_F(SoundBanksTest, SuffixSelectsWhichBanksOfASceneCount) {
  manager->loadSceneAudio(12, "a");
  kit->completeAllBankRequests();
  manager->loadSceneAudio(12, "");  // s012, still loading
  // The sets s12a and s012 share scene number 12, so the number alone cannot tell them apart. The
  // suffix a picks the loaded set, and b finds no bank, which counts as not loaded.
  EXPECT_TRUE(manager->areSceneBanksLoaded({12}, {{12, "a"}}));
  EXPECT_FALSE(manager->areSceneBanksLoaded({12}, {}));
  EXPECT_FALSE(manager->areSceneBanksLoaded({12}, {{12, "b"}}));
}

// A set starts with a keep count of 2. A release that does not need it lowers the count to 1, a
// release that needs it puts it back to 2, and only the second unneeded release in a row unloads
// it. Here s012 goes 2, 1, 2, 1 and is then unloaded.
TEST_F(SoundBanksTest, ReleaseKeepsAnUnneededSetOnceAndUnloadsItOnTheSecondCall) {
  manager->loadSceneAudio(12, "");
  manager->loadSceneAudio(13, "");
  kit->completeAllBankRequests();
  kit->clearCalls();

  manager->releaseUnusedSceneBanks({13});
  ASSERT_EQ(manager->banks().loadedSets().size(), 2u);
  EXPECT_EQ(manager->banks().loadedSets()[0].keepCount, 1);
  EXPECT_TRUE(kit->calls().empty());

  manager->releaseUnusedSceneBanks({12, 13});  // needed again: back to 2
  EXPECT_EQ(manager->banks().loadedSets()[0].keepCount, 2);
  manager->releaseUnusedSceneBanks({13});
  manager->releaseUnusedSceneBanks({13});
  EXPECT_EQ(kit->names("unloadBankAsync"),
            (Strings{"s012_sfx.bnk", "s012_dialogue.bnk", "s012_objects.bnk", "s012_foley.bnk"}));
  ASSERT_EQ(manager->banks().loadedSets().size(), 1u);
  EXPECT_EQ(manager->banks().loadedSets()[0].name, "s013");
  EXPECT_EQ(manager->banks().loadedSets()[0].keepCount, 2);
  EXPECT_EQ(stateOf("s012_sfx.bnk"), -1);
  EXPECT_EQ(stateOf("s013_sfx.bnk"), kBankLoaded);
}

TEST_F(SoundBanksTest, QueuedSetsLoadOnceTheirSceneIsFetched) {
  float progress = 0.5f;
  // The callback captures progress by reference, so the assignment further down changes what the
  // manager sees at its next update.
  manager->setFetchProgress([&](int) { return progress; });
  manager->loadSceneAudio(12, "");
  manager->queueBankSet({"s012", hashId("s012"), 12, 2});  // already loaded
  manager->queueBankSet({"s000", hashId("s000"), 0, 2});
  manager->queueBankSet({"s-01", hashId("s-01"), -1, 2});
  manager->queueBankSet({"s020", hashId("s020"), 20, 2});
  manager->queueBankSet({"s020", hashId("s020"), 20, 2});
  // Five calls leave one set in the queue: s012 is already loaded, scenes 0 and -1 are not above
  // zero, and the second s020 repeats the first.
  ASSERT_EQ(manager->banks().queuedSets().size(), 1u);
  kit->clearCalls();
  // At a progress of 0.5 the set stays queued; at 1.0 the next update requests its four banks and
  // moves it to the loaded sets.
  manager->update(0.016f);
  EXPECT_TRUE(kit->calls("loadBankAsync").empty());
  progress = 1.0f;
  manager->update(0.016f);
  EXPECT_EQ(kit->names("loadBankAsync").size(), 4u);
  EXPECT_TRUE(manager->banks().queuedSets().empty());
  EXPECT_EQ(manager->banks().loadedSets().back().name, "s020");
}

}  // namespace
}  // namespace bm
