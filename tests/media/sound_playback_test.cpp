// The sound manager on our sound engine with the sample film's banks, mixed
// by the test itself (no audio device), so what is heard is deterministic.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/event_manager.h"
#include "media/sound_manager.h"
#include "platform/paths.h"
#include "platform/sound_engine/sound_engine.h"

namespace bm {
namespace {

constexpr int kRate = 48000;
// The sample bank gives the dialogue volume the id of its name.
constexpr uint32_t kDialogueVolumeId = bm::sound::soundId("dialogueVolume");

// What a block of output sounds like: its level and its pitch.
struct Heard {
  double rms = 0.0;
  double frequency = 0.0;  // from the zero crossings of the left channel
};

class SoundPlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* sourceDir = std::getenv("FW_SOURCE_DIR");
    ASSERT_NE(sourceDir, nullptr) << "run through ctest";
    previousDataFolder = getDataFolder();
    setDataFolder(sourceDir);
    events = createEventManager();
    auto kit = std::make_unique<sound::SoundEngine>();
    engine = kit.get();
    sound::InitSettings settings;
    settings.sampleRate = kRate;
    settings.openDevice = false;
    manager = std::make_unique<WwiseSoundManager>(std::move(kit), settings);
    ASSERT_TRUE(manager->init());
    ASSERT_TRUE(manager->loadGlobalBanks());
    manager->loadSceneAudio(1, "");
    ASSERT_TRUE(pumpUntil([&] { return manager->areSceneBanksLoaded({1}, {}); }));
    ASSERT_TRUE(pumpUntil([&] { return !manager->isRestorePending(); }));
  }

  void TearDown() override {
    manager.reset();
    destroyEventManager();
    setDataFolder(previousDataFolder);
  }

  // Runs frames (without advancing frame time) until done or 10 s have passed:
  // bank loads complete on the engine's own thread.
  bool pumpUntil(const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      manager->update(0.0f);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  Heard listen(double seconds) {
    const int frames = static_cast<int>(seconds * kRate);
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    engine->mix(out.data(), frames);
    Heard heard;
    double sum = 0.0;
    int crossings = 0;
    for (int i = 0; i < frames; ++i) {
      sum += static_cast<double>(out[2 * i]) * out[2 * i];
      if (i > 0 && (out[2 * i - 2] < 0.0f) != (out[2 * i] < 0.0f)) ++crossings;
    }
    heard.rms = std::sqrt(sum / frames);
    heard.frequency = crossings / 2.0 / seconds;
    return heard;
  }

  void playClip(const char* clipName) {
    postEvent(hashId("clipPlayed"), {clipName, 0});
    manager->update(0.0f);  // hands the start to the mixer
  }

  sound::PlayingId trackedId(const std::string& eventName) const {
    auto found = manager->playingEvents().find(hashId(eventName));
    return found == manager->playingEvents().end() ? 0 : found->second.playingId;
  }

  std::string previousDataFolder;
  EventManager* events = nullptr;
  sound::SoundEngine* engine = nullptr;  // owned by the manager
  std::unique_ptr<WwiseSoundManager> manager;
};

// The film's clips are posted by their files' stems: the intro's own, and the
// shore's packed file's.
TEST_F(SoundPlaybackTest, ClipEventIsHeardForTheLengthOfItsSound) {
  EXPECT_LT(listen(0.1).rms, 1e-4);  // nothing plays before the clip
  struct Case {
    const char* clip;
    double frequency;
    double seconds;
  };
  const Case cases[] = {{"s001_0010_a", 440.0, 1.5}, {"s001_packed", 440.0, 1.5}};
  for (const Case& entry : cases) {
    playClip(entry.clip);
    ASSERT_NE(trackedId(std::string("PlayClip_") + entry.clip), 0u) << entry.clip;
    const Heard start = listen(0.25);
    EXPECT_GT(start.rms, 0.1) << entry.clip;
    EXPECT_NEAR(start.frequency, entry.frequency, entry.frequency * 0.03) << entry.clip;
    listen(entry.seconds - 0.25 - 0.05);
    EXPECT_GT(listen(0.02).rms, 0.01) << entry.clip;  // still there near its end
    listen(0.05);
    EXPECT_LT(listen(0.2).rms, 1e-4) << entry.clip;  // and gone after it
  }
}

// A node's own event plays on the listener, untracked: the shore chimes.
TEST_F(SoundPlaybackTest, NodeEventIsHeard) {
  postEvent(hashId("wwiseEvent"), {"Shore"});
  manager->update(0.0f);
  const Heard start = listen(0.25);
  EXPECT_GT(start.rms, 0.1);
  EXPECT_NEAR(start.frequency, 1000.0, 30.0);
  listen(0.3);
  EXPECT_LT(listen(0.2).rms, 1e-4);
}

TEST_F(SoundPlaybackTest, RestoredClipIsSoughtToItsSavedPosition) {
  AudioEventState records[6];
  const std::string name = "PlayClip_s001_0010_a";
  name.copy(records[5].name, kMaxAudioEventNameLength);
  records[5].positionMs = 1000;
  manager->restoreAudioEventStates(records, 6);
  manager->update(0.0f);
  const sound::PlayingId playingId = trackedId(name);
  ASSERT_NE(playingId, 0u);

  EXPECT_GT(listen(0.1).rms, 0.1);
  int32_t positionMs = 0;
  ASSERT_EQ(engine->getSourcePlayPosition(playingId, positionMs, false), sound::Result::Success);
  EXPECT_NEAR(positionMs, 1100, 25);
  // From 1.0 s on, the 1.5 s line ends half a second later.
  listen(0.45);
  EXPECT_LT(listen(0.2).rms, 1e-4);
}

TEST_F(SoundPlaybackTest, DialogueVolumeParameterByIdChangesTheLevel) {
  playClip("s001_0010_a");
  const double full = listen(0.2).rms;
  ASSERT_GT(full, 0.1);
  postEvent(hashId("setRTPCi"), {kDialogueVolumeId, 25.0});
  manager->update(0.0f);
  const double quarter = listen(0.2).rms;
  EXPECT_NEAR(quarter / full, 0.25, 0.02);
  postEvent(hashId("setRTPCi"), {kDialogueVolumeId, 0.0});
  manager->update(0.0f);
  EXPECT_LT(listen(0.2).rms, 1e-4);
}

TEST_F(SoundPlaybackTest, SwitchingTheAudioLanguagePlaysTheOtherLanguagesDialogue) {
  playClip("s001_0010_a");
  const Heard english = listen(0.2);
  EXPECT_NEAR(english.frequency, 440.0, 15.0);

  manager->setAudioLanguageIndex(13);
  EXPECT_EQ(manager->getAudioLanguage(), "French");
  ASSERT_TRUE(pumpUntil([&] { return !manager->isRestorePending(); }));
  manager->update(0.0f);
  const Heard french = listen(0.2);
  EXPECT_GT(french.rms, 0.1);
  EXPECT_NEAR(french.frequency, 660.0, 20.0);
  // The line goes on from about where the English one was.
  int32_t positionMs = 0;
  ASSERT_EQ(engine->getSourcePlayPosition(trackedId("PlayClip_s001_0010_a"), positionMs, false),
            sound::Result::Success);
  EXPECT_GE(positionMs, 380);
  EXPECT_LT(positionMs, 1500);
}

// Posted again, as a new game after the main menu does, the loops play on at
// the level of one copy, not two on top of each other.
TEST_F(SoundPlaybackTest, GlobalLoopsPostedAgainPlayAtTheLevelOfOneCopy) {
  manager->startGlobalLoops();
  manager->update(0.0f);
  const double once = listen(1.0).rms;
  ASSERT_GT(once, 0.01);
  manager->startGlobalLoops();
  manager->update(0.0f);
  EXPECT_NEAR(listen(1.0).rms / once, 1.0, 0.15);
}

TEST_F(SoundPlaybackTest, GlobalLoopsPlayAndPauseAllSilencesThem) {
  manager->startGlobalLoops();
  manager->update(0.0f);
  EXPECT_GT(listen(0.5).rms, 0.01);
  manager->pause();
  manager->update(0.0f);
  EXPECT_LT(listen(0.2).rms, 1e-4);
  manager->resume();
  manager->update(0.0f);
  EXPECT_GT(listen(0.5).rms, 0.01);
}

}  // namespace
}  // namespace bm
