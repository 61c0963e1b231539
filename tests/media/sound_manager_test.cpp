/*
 * Follows the sound manager from start-up to shutdown on a fake kit. Framework events start clip
 * sounds, and each one the kit accepts leaves an entry in playingEvents, keyed by the hash of its
 * event name. A capture writes the five global loop slots first and the clip entries after them,
 * and a restore reads records in that same layout. An entry outlives its sound until a prune in
 * update removes it, so the tests end sounds in the kit and pass frame time by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "media/sound_manager.h"
#include "sound_manager_fixture.h"

namespace bm {
namespace {

using sound::KitCall;
using sound::Result;
using Strings = std::vector<std::string>;

using SoundManagerTest = SoundManagerFixture;

TEST_F(SoundManagerTest, InitNamesTheManagerRegistersEmittersAndListensToItsEvents) {
  EXPECT_EQ(manager->phaseFlags, 0u);
  ASSERT_TRUE(manager->init());
  EXPECT_STREQ(manager->name, "Sound Manager");
  EXPECT_EQ(manager->phaseFlags, 0x5u);

  const std::vector<KitCall> registered = kit->calls("registerGameObject");
  ASSERT_EQ(registered.size(), 4u);
  const Strings emitterNames = {"scrubbing", "ui", "clipEvents", "defaultListener"};
  for (size_t i = 0; i < registered.size(); ++i) {
    EXPECT_EQ(registered[i].name, emitterNames[i]);
    // Ids are given out from 100 in the order of the names, which makes defaultListener 103, the
    // value of kListener. A new emitter put in the middle would shift the ids after it.
    EXPECT_EQ(registered[i].gameObject, 100 + i);
  }
  const std::vector<KitCall> listeners = kit->calls("setDefaultListeners");
  ASSERT_EQ(listeners.size(), 1u);
  EXPECT_EQ(listeners[0].gameObject, kListener);
  EXPECT_EQ(manager->getAudioLanguage(), "English(US)");
  EXPECT_NE(kit->fileHook(), nullptr);
  for (const char* event : {"wwiseEvent", "clipPlayed", "playAudioClip", "playAudioEvent", "clipEnded",
                            "changedDataDir", "setRTPCc", "setRTPCi"}) {
    EXPECT_TRUE(events->hasListeners(hashId(event))) << event;
  }
  EXPECT_EQ(manager->findSoundEmitter("nobody"), sound::kInvalidGameObject);
}

TEST_F(SoundManagerTest, GoesOnWithoutSoundWhenTheKitFailsToStart) {
  kit->initResult = Result::Fail;
  EXPECT_FALSE(manager->init());
  // The name is set even when init fails, so the manager can still be told apart by it.
  EXPECT_STREQ(manager->name, "Sound Manager");
  EXPECT_TRUE(kit->calls("registerGameObject").empty());

  // Every later operation meets a kit that was never started, and copes.
  EXPECT_FALSE(manager->loadGlobalBanks());
  manager->startGlobalLoops();
  playClip("intro_a");
  postEvent(hashId("wwiseEvent"), {"MainMenu"});
  manager->loadSceneAudio(1, "");
  manager->update(3.0f);
  manager->pause();
  manager->resume();
  manager->captureAudioEventStates();
  // The first five records are the global loop slots, left empty here, so the clip has to stand at
  // index 5 to be read as a clip.
  const AudioEventState saved[] = {record("", 0, 0), record("", 0, 0), record("", 0, 0), record("", 0, 0),
                                   record("", 0, 0), record("PlayClip_intro_a", 9, 100)};
  manager->restoreAudioEventStates(saved, 6);
  manager->stopAllSounds();
  manager->shutdown();
  // A restore makes an entry even when the kit starts nothing, and its playing id is then 0. A
  // clip event that starts nothing leaves no entry.
  EXPECT_EQ(tracked("PlayClip_intro_a")->playingId, 0u);  // restored, yet nothing plays
  EXPECT_FALSE(manager->areSceneBanksLoaded({1}, {}));
}

TEST_F(SoundManagerTest, ClipSoundsAreNamedDeniedAndTrackedByTheTable) {
  initManager();
  // For an event in this set the kit records the post but starts no sound.
  kit->unknownEvents.insert("PlayClip_not_in_any_bank");
  const std::string longClip(200, 'x');
  struct Case {
    std::string clipName;
    int32_t value;
    std::string eventName;
    bool posted;
    bool tracked;
  };
  // Blanks become underscores. The denied clip still sets the parameter but is never posted, while
  // the unknown one is posted and, as nothing starts, not tracked. The long name would have 9 +
  // 200 = 209 characters and is cut to 127, both in the post and in the entry.
  const Case cases[] = {
      {"intro_a", 0, "PlayClip_intro_a", true, true},
      {"a b", 250, "PlayClip_a_b", true, true},
      {"s070_0530_d_l0_lets_go", 3, "PlayClip_s070_0530_d_l0_lets_go", false, false},
      {"not in any bank", 0, "PlayClip_not_in_any_bank", true, false},
      {longClip, 0, ("PlayClip_" + longClip).substr(0, 127), true, true},
  };
  for (const Case& entry : cases) {
    kit->clearCalls();
    playClip(entry.clipName.c_str(), entry.value);
    // The clip parameter is set before anything is posted, denied or not.
    ASSERT_FALSE(kit->calls().empty()) << entry.clipName;
    const KitCall& parameter = kit->calls().front();
    EXPECT_EQ(parameter.operation, "setRtpcValueById");
    EXPECT_EQ(parameter.id, 1989570595u);
    EXPECT_EQ(parameter.value, static_cast<float>(entry.value));
    EXPECT_EQ(parameter.gameObject, kListener);

    const Strings posted = kit->names("postEvent");
    EXPECT_EQ(posted, entry.posted ? Strings{entry.eventName} : Strings{}) << entry.clipName;
    if (entry.posted) {
      EXPECT_EQ(kit->calls("postEvent")[0].gameObject, kListener);
      // Wwise reports the position of a sound only when it was posted with this flag, and a
      // capture needs that position to restart the clip where it was.
      EXPECT_EQ(kit->calls("postEvent")[0].value, static_cast<float>(sound::kEnablePlayPosition));
    }
    const AudioEventState* state = tracked(entry.eventName);
    ASSERT_EQ(state != nullptr, entry.tracked) << entry.clipName;
    if (state != nullptr) {
      EXPECT_EQ(std::string(state->name), entry.eventName);
      EXPECT_EQ(state->playingId, kit->lastPlayingId());
      // Until a capture reads the real position, the entry holds the value that came with the
      // event.
      EXPECT_EQ(state->positionMs, entry.value);
    }
  }
  // The cases share one manager, so the entries of the three tracked clips add up.
  EXPECT_EQ(manager->playingEvents().size(), 3u);
}

TEST_F(SoundManagerTest, StartingAClipAgainReplacesItsEntryWithoutStoppingTheFirstSound) {
  initManager();
  postEvent(hashId("playAudioClip"), {"intro_a", 0});
  const sound::PlayingId firstId = kit->lastPlayingId();
  const sound::PlayingId second = playClip("intro_a");
  ASSERT_NE(firstId, second);
  // There is one entry for each event name, so the second start overwrites the first playing id,
  // and the first sound plays on in the kit without an entry.
  ASSERT_EQ(manager->playingEvents().size(), 1u);
  EXPECT_EQ(tracked("PlayClip_intro_a")->playingId, second);
  EXPECT_TRUE(kit->isPlaying(firstId));
  EXPECT_TRUE(kit->calls("stopPlayingId").empty());
}

TEST_F(SoundManagerTest, ClipEndedMarksTheTrackedSoundWithTheNegatedClipTime) {
  initManager();
  playClip("intro_a");
  postEvent(hashId("clipEnded"), {"intro_a", uint32_t{4000}});
  // The sign marks the clip as ended and the size keeps the time, so 4000 is stored as -4000. The
  // sound itself is left to run out, which is why no stop is sent.
  EXPECT_EQ(tracked("PlayClip_intro_a")->positionMs, -4000);
  postEvent(hashId("clipEnded"), {"intro b", 1200});  // never tracked
  EXPECT_EQ(manager->playingEvents().size(), 1u);
  EXPECT_TRUE(kit->calls("stopPlayingId").empty());
}

TEST_F(SoundManagerTest, NamedEventsAndParametersGoToTheirGameObjectsUntracked) {
  initManager();
  postEvent(hashId("wwiseEvent"), {"MainMenu"});
  postEvent(hashId("playAudioEvent"), {"Play_Door", "clipEvents"});
  // An emitter name that is not registered does not suppress the post: it goes out with the
  // invalid object, and the kit answers with playing id 0.
  postEvent(hashId("playAudioEvent"), {"Play_Door", "nowhere"});
  postEvent(hashId("setRTPCc"), {"panning_x", 0.25, "defaultListener"});
  // This parameter is given by number and names no game object, so it goes to the default
  // listener.
  postEvent(hashId("setRTPCi"), {uint32_t{0x973f6006}, 7.0});

  const std::vector<KitCall> posts = kit->calls("postEvent");
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[0].name, "MainMenu");
  EXPECT_EQ(posts[0].gameObject, kListener);
  EXPECT_EQ(posts[1].gameObject, 102u);
  EXPECT_EQ(posts[2].gameObject, sound::kInvalidGameObject);
  EXPECT_EQ(posts[2].id, 0u);
  EXPECT_TRUE(manager->playingEvents().empty());

  const std::vector<KitCall> byName = kit->calls("setRtpcValue");
  ASSERT_EQ(byName.size(), 1u);
  EXPECT_EQ(byName[0].name, "panning_x");
  EXPECT_FLOAT_EQ(byName[0].value, 0.25f);
  EXPECT_EQ(byName[0].gameObject, kListener);
  const std::vector<KitCall> byId = kit->calls("setRtpcValueById");
  ASSERT_EQ(byId.size(), 1u);
  EXPECT_EQ(byId[0].id, 0x973f6006u);
  EXPECT_FLOAT_EQ(byId[0].value, 7.0f);
  EXPECT_EQ(byId[0].gameObject, kListener);
}

// Posted again (a new game after the main menu), each loop starts over
// alone: the copy playing until then stops, so the level stays the same.
TEST_F(SoundManagerTest, GlobalLoopsPostedAgainStopTheCopiesPlayingUntilThen) {
  initManager();
  manager->startGlobalLoops();
  EXPECT_TRUE(kit->calls("stopPlayingId").empty());
  manager->startGlobalLoops();
  EXPECT_EQ(kit->names("postEvent"),
            (Strings{"Play_Global_Ambience", "Play_Global_Music", "Play_Global_Ambience", "Play_Global_Music"}));
  std::vector<uint32_t> stopped;
  for (const KitCall& call : kit->calls("stopPlayingId")) stopped.push_back(call.id);
  // The kit numbers its sounds from 1, so the first start holds 1 and 2, and the second start
  // stops exactly these before its own sounds, 3 and 4, take over the slots.
  EXPECT_EQ(stopped, (std::vector<uint32_t>{1u, 2u}));
  EXPECT_FALSE(kit->isPlaying(1u));
  EXPECT_FALSE(kit->isPlaying(2u));
  EXPECT_TRUE(kit->isPlaying(3u));
  EXPECT_TRUE(kit->isPlaying(4u));
  const auto& loops = manager->globalLoopStates();
  EXPECT_STREQ(loops[0].name, "Play_Global_Ambience");
  EXPECT_EQ(loops[0].playingId, 3u);
  EXPECT_STREQ(loops[1].name, "Play_Global_Music");
  EXPECT_EQ(loops[1].playingId, 4u);
  // Two of the five slots are in use; the other three stay empty but keep their places in a
  // capture.
  for (int i = 2; i < 5; ++i) {
    EXPECT_STREQ(loops[i].name, "");
    EXPECT_EQ(loops[i].playingId, 0u);
  }
}

TEST_F(SoundManagerTest, CaptureOfTwentyPlayingClipsHoldsTheGlobalSlotsAndTheFirstElevenInMapOrder) {
  initManager();
  manager->startGlobalLoops();
  kit->setPosition(manager->globalLoopStates()[1].playingId, 900);
  for (int i = 0; i < 20; ++i) playClip(("clip_" + std::to_string(i)).c_str());
  ASSERT_EQ(manager->playingEvents().size(), 20u);

  manager->captureAudioEventStates();
  // The capture stops at 16 records: five global slots and the first 11 clips. The other nine
  // clips are left out.
  EXPECT_EQ(manager->capturedCount(), 16);
  const std::vector<AudioEventState> records = copyCaptured();
  ASSERT_EQ(records.size(), 16u);
  EXPECT_STREQ(records[0].name, "Play_Global_Ambience");
  EXPECT_NE(records[0].playingId, 0u);
  EXPECT_STREQ(records[1].name, "Play_Global_Music");
  // The position comes from the kit at the time of the capture, not from the start of the loop.
  EXPECT_EQ(records[1].positionMs, 900);
  for (int i = 2; i < 5; ++i) {
    EXPECT_STREQ(records[i].name, "") << i;
    EXPECT_EQ(records[i].playingId, 0u) << i;
  }
  // The clips are stored in the order of the map, which is not the order they were started in, so
  // the test walks the same map instead of counting from clip_0.
  auto entry = manager->playingEvents().begin();
  for (int i = 5; i < 16; ++i, ++entry) {
    EXPECT_STREQ(records[i].name, entry->second.name) << i;
    EXPECT_EQ(records[i].playingId, entry->second.playingId) << i;
  }
}

TEST_F(SoundManagerTest, CaptureSkipsSilentSoundsRefreshesPositionsAndKeepsEndedClipsNegative) {
  initManager();
  const sound::PlayingId running = playClip("running");
  const sound::PlayingId ended = playClip("ended");
  const sound::PlayingId finished = playClip("finished");
  kit->setPosition(running, 1234);
  kit->setPosition(ended, 5000);
  postEvent(hashId("clipEnded"), {"ended", 4000});
  kit->endPlaying(finished);

  manager->captureAudioEventStates();
  const std::vector<AudioEventState> records = copyCaptured();
  // Five global slots come first, empty or not, then the two clips that still play; the finished
  // one is skipped.
  ASSERT_EQ(records.size(), 7u);
  std::vector<std::pair<std::string, int32_t>> clips;
  for (size_t i = 5; i < records.size(); ++i) clips.emplace_back(records[i].name, records[i].positionMs);
  // The map is keyed by hashes, so the clips are sorted by name before they are compared.
  std::sort(clips.begin(), clips.end());
  // The ended clip keeps -4000 although the kit reports 5000 for it. Refreshing it would lose the
  // mark that it has ended.
  EXPECT_EQ(clips, (std::vector<std::pair<std::string, int32_t>>{{"PlayClip_ended", -4000},
                                                                 {"PlayClip_running", 1234}}));
}

TEST_F(SoundManagerTest, CopyGivesTheSmallerOfTheCaptureAndTheMaximum) {
  initManager();
  playClip("a");
  playClip("b");
  manager->captureAudioEventStates();
  struct Case {
    uint32_t max;
    size_t expected;
  };
  // The capture holds 5 + 2 = 7 records, so a maximum of 32 gives 7, one of 3 gives the first 3,
  // and one of 0 gives none.
  for (const Case& entry : {Case{32, 7}, Case{7, 7}, Case{3, 3}, Case{0, 0}}) {
    EXPECT_EQ(copyCaptured(entry.max).size(), entry.expected) << entry.max;
  }
}

TEST_F(SoundManagerTest, RestoreWithEmptyGlobalSlotsPostsOnlyTheClipsAndSeeksOnlyPlayingLoops) {
  initManager();
  manager->startGlobalLoops();
  const sound::PlayingId ambience = manager->globalLoopStates()[0].playingId;
  const sound::PlayingId music = manager->globalLoopStates()[1].playingId;
  kit->endPlaying(music);
  kit->clearCalls();

  const AudioEventState saved[] = {record("", 0, 0),        record("", 0, 0), record("", 0, 0),
                                   record("", 0, 0),        record("", 0, 0), record("PlayClip_intro_a", 3, 1500),
                                   record("PlayClip_intro_b", 4, 200)};
  manager->restoreAudioEventStates(saved, std::size(saved));

  // The empty global slots post nothing; only the two clips are started.
  EXPECT_EQ(kit->names("postEvent"), (Strings{"PlayClip_intro_a", "PlayClip_intro_b"}));
  const std::vector<KitCall> seeks = kit->calls("seekOnEvent");
  ASSERT_EQ(seeks.size(), 4u);  // both clips, then both loops with their ids
  EXPECT_EQ(seeks[0].name, "PlayClip_intro_a");
  EXPECT_EQ(seeks[0].positionMs, 1500);
  EXPECT_EQ(seeks[0].gameObject, kListener);
  EXPECT_EQ(seeks[0].id, tracked("PlayClip_intro_a")->playingId);
  EXPECT_EQ(seeks[1].positionMs, 200);
  EXPECT_EQ(seeks[2].id, ambience);
  // The loops are sought by the playing ids in their slots, so the music is sought as well,
  // although its sound has already ended in the kit.
  EXPECT_EQ(seeks[3].id, music);
  EXPECT_EQ(tracked("PlayClip_intro_a")->positionMs, 1500);
}

TEST_F(SoundManagerTest, RestoreMovesPlayingLoopsToTheirSavedPositions) {
  initManager();
  manager->startGlobalLoops();
  kit->clearCalls();
  const AudioEventState saved[] = {record("Play_Global_Ambience", 1, 3000), record("Play_Global_Music", 2, 700)};
  manager->restoreAudioEventStates(saved, std::size(saved));
  // The loops are running already, so they are only moved. Posting them as well would start a
  // second copy on top of the first.
  EXPECT_TRUE(kit->calls("postEvent").empty());
  const std::vector<KitCall> seeks = kit->calls("seekOnEvent");
  ASSERT_EQ(seeks.size(), 2u);
  EXPECT_EQ(seeks[0].name, "Play_Global_Ambience");
  EXPECT_EQ(seeks[0].positionMs, 3000);
  EXPECT_EQ(seeks[1].positionMs, 700);
}

TEST_F(SoundManagerTest, RestoreOfAnEndedClipSeeksToItsMagnitudeAndSkipsTrackedEvents) {
  initManager();
  playClip("intro_b");
  kit->clearCalls();
  // Records 0 to 4 keep their default values and stand for empty global slots. No loop was started
  // in this test, so they cause no seek either.
  AudioEventState saved[7];
  saved[5] = record("PlayClip_intro_a", 12, -4000);
  saved[6] = record("PlayClip_intro_b", 13, 800);  // already tracked
  manager->restoreAudioEventStates(saved, 7);

  EXPECT_EQ(kit->names("postEvent"), Strings{"PlayClip_intro_a"});
  // intro_b has an entry already, so its record is passed over: no second sound starts, and the
  // running one is not moved to 800.
  const std::vector<KitCall> seeks = kit->calls("seekOnEvent");
  ASSERT_EQ(seeks.size(), 1u);
  // A negative position cannot be sought, so the seek uses 4000, while the entry keeps -4000 and
  // with it the mark that the clip has ended.
  EXPECT_EQ(seeks[0].positionMs, 4000);
  EXPECT_EQ(tracked("PlayClip_intro_a")->positionMs, -4000);
  EXPECT_EQ(tracked("PlayClip_intro_a")->playingId, kit->lastPlayingId());
}

TEST_F(SoundManagerTest, PruneRunsOnlyAfterTwoSecondsOfFrameTime) {
  initManager();
  struct Case {
    std::vector<float> steps;
    std::vector<size_t> entriesAfterEachStep;
  };
  // The prune runs when the summed frame time is above two seconds. Steps of 1.5 and 1.5 keep the
  // entry at 1.5 and drop it at 3.0, and a step of 2.0 alone is not enough until 0.1 more is
  // added.
  const Case cases[] = {
      {{2.5f}, {0}},
      {{1.5f, 1.5f}, {1, 0}},
      {{2.0f, 0.1f}, {1, 0}},  // exactly 2 s is not yet above the interval
  };
  for (const Case& entry : cases) {
    const sound::PlayingId playingId = playClip("intro_a");
    kit->endPlaying(playingId);
    // The cases share one manager, so each relies on the prune of the case before it having set
    // the timer back to zero.
    ASSERT_EQ(manager->restoreTimer(), 0.0f);
    for (size_t i = 0; i < entry.steps.size(); ++i) {
      manager->update(entry.steps[i]);
      EXPECT_EQ(manager->playingEvents().size(), entry.entriesAfterEachStep[i]) << i;
    }
    EXPECT_EQ(manager->restoreTimer(), 0.0f);
  }
}

TEST_F(SoundManagerTest, PruneKeepsSoundsThatStillPlayAndCountsOnlyFrameTime) {
  initManager();
  const sound::PlayingId playing = playClip("intro_a");
  manager->update(1.0f);
  manager->update(1.5f);
  // The sum is 2.5 seconds, so the prune has run and reset the timer, but the clip still plays and
  // keeps its entry.
  EXPECT_NE(tracked("PlayClip_intro_a"), nullptr);
  EXPECT_EQ(manager->restoreTimer(), 0.0f);
  EXPECT_EQ(kit->calls("renderAudio").size(), 2u);
  kit->endPlaying(playing);
  manager->update(1.0f);
  // The sound has ended, but only one second has passed since the last prune, so its entry is
  // still there. An entry therefore does not prove that a sound is playing.
  EXPECT_NE(tracked("PlayClip_intro_a"), nullptr);
  EXPECT_FLOAT_EQ(manager->restoreTimer(), 1.0f);
}

TEST_F(SoundManagerTest, PauseTwiceThenResumePostsEachOnce) {
  initManager();
  manager->pause();
  manager->pause();
  EXPECT_TRUE(manager->isPaused());
  manager->resume();
  EXPECT_FALSE(manager->isPaused());
  // The second pause posts nothing, because the manager is already paused. Resume has no such
  // check and posts each time it is called.
  EXPECT_EQ(kit->names("postEvent"), (Strings{"Pause_All", "Resume_All"}));
  for (const KitCall& call : kit->calls("postEvent")) EXPECT_EQ(call.gameObject, kListener);
  manager->resume();  // resume without pause still posts
  EXPECT_EQ(kit->names("postEvent"), (Strings{"Pause_All", "Resume_All", "Resume_All"}));
}

TEST_F(SoundManagerTest, StopAllSoundsStopsClipsButNotLoopsAndKeepsTheEntriesUntilThePrune) {
  initManager();
  manager->startGlobalLoops();
  const sound::PlayingId first = playClip("intro_a");
  const sound::PlayingId second = playClip("intro_b");
  kit->clearCalls();
  manager->stopAllSounds();
  std::vector<uint32_t> stopped;
  for (const KitCall& call : kit->calls("stopPlayingId")) stopped.push_back(call.id);
  // The stops follow the order of the map, so the ids are sorted before they are compared with the
  // order of the starts.
  std::sort(stopped.begin(), stopped.end());
  EXPECT_EQ(stopped, (std::vector<uint32_t>{first, second}));
  // Stopping leaves the entries in place; the next prune finds them silent and drops them. The
  // loops are held in their own slots, outside this map, so neither the stop nor the prune touches
  // them.
  EXPECT_EQ(manager->playingEvents().size(), 2u);
  manager->update(2.5f);
  EXPECT_TRUE(manager->playingEvents().empty());
  EXPECT_TRUE(kit->isPlaying(manager->globalLoopStates()[0].playingId));
}

TEST_F(SoundManagerTest, BackgroundRendersThenSuspendsAndWakesThenRenders) {
  initManager();
  manager->enterBackground();
  manager->leaveBackground();
  Strings operations;
  for (const KitCall& call : kit->calls()) operations.push_back(call.operation);
  // The render before the suspend lets the kit carry out the commands still queued, since Wwise
  // handles them only when it renders. On the way back the kit has to wake before it can render.
  EXPECT_EQ(operations, (Strings{"renderAudio", "suspend", "wakeUpFromSuspend", "renderAudio"}));
}

TEST_F(SoundManagerTest, ShutdownUnloadsInitTermsTheKitAndReleasesTheFileHook) {
  initManager();
  ASSERT_NE(kit->fileHook(), nullptr);
  manager->shutdown();
  Strings operations;
  for (const KitCall& call : kit->calls()) operations.push_back(call.operation + " " + call.name);
  // The init bank has to go while the kit still runs, so it is unloaded before term. The term call
  // carries no name, which leaves the blank at the end of its text.
  EXPECT_EQ(operations, (Strings{"unloadBank Init.bnk", "term "}));
  // The manager owns the kit and is destroyed only in TearDown, so the kit can still be asked
  // after the shutdown.
  EXPECT_EQ(kit->fileHook(), nullptr);
}

TEST_F(SoundManagerTest, CreateSoundManagerPublishesTheOneInstance) {
  // This manager is separate from the fixture's own one. It has to be destroyed here, or it would
  // stay published for the tests that follow.
  WwiseSoundManager* created = createSoundManager();
  EXPECT_EQ(instanceOf<WwiseSoundManager>(), created);
  destroySoundManager();
  EXPECT_EQ(instanceOf<WwiseSoundManager>(), nullptr);
}

}  // namespace
}  // namespace bm
