#pragma once
// A sound manager on the recording fake kit, with the event bus published so
// tests can post the framework events it listens to.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fake_sound_kit.h"
#include "framework/event_manager.h"
#include "media/sound_manager.h"

namespace bm {

class SoundManagerFixture : public ::testing::Test {
 protected:
  static constexpr sound::GameObjectId kListener = 103;

  void SetUp() override {
    events = createEventManager();
    auto fake = std::make_unique<sound::FakeSoundKit>();
    kit = fake.get();
    manager = std::make_unique<WwiseSoundManager>(std::move(fake));
  }

  void TearDown() override {
    manager.reset();
    destroyEventManager();
  }

  void initManager() {
    ASSERT_TRUE(manager->init());
    // Start-up sets the first audio language, which asks for a restart of the
    // (still absent) clip sounds on the next frame; let that frame pass.
    manager->update(0.0f);
    kit->clearCalls();
  }

  // Starts a clip's sound as the video layers do and returns its playing id.
  sound::PlayingId playClip(const char* clipName, int32_t value = 0) {
    postEvent(hashId("clipPlayed"), {clipName, value});
    return kit->lastPlayingId();
  }

  const AudioEventState* tracked(const std::string& eventName) const {
    auto found = manager->playingEvents().find(hashId(eventName));
    return found == manager->playingEvents().end() ? nullptr : &found->second;
  }

  std::vector<AudioEventState> copyCaptured(uint32_t max = 32) {
    std::vector<AudioEventState> records(max);
    size_t count = 0;
    manager->copyAudioEventStates(records.data(), &count, max);
    records.resize(count);
    return records;
  }

  static AudioEventState record(const std::string& name, uint32_t playingId, int32_t positionMs) {
    AudioEventState state;
    name.copy(state.name, kMaxAudioEventNameLength);
    state.playingId = playingId;
    state.positionMs = positionMs;
    return state;
  }

  EventManager* events = nullptr;
  sound::FakeSoundKit* kit = nullptr;  // owned by the manager
  std::unique_ptr<WwiseSoundManager> manager;
};

}  // namespace bm
