#pragma once
// The sound manager: starts the sound kit, names the emitters, plays the
// sound events other parts ask for, keeps the sound of each playing clip so
// it can be stopped, sought, saved and restored, loads the banks the story
// needs and follows the audio language. Everything here runs on the main
// thread; only bank completions arrive on the kit's bank thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/event_manager.h"
#include "framework/manager.h"
#include "framework/audio_event_state.h"
#include "media/sound_banks.h"
#include "media/sound_file_resolver.h"
#include "platform/sound_engine/sound_kit.h"

namespace bm {

class SoundManager : public Manager, public EventResponder, public AudioEventStateSource {
 public:
  virtual void startGlobalLoops() = 0;
  virtual bool loadGlobalBanks() = 0;
  virtual bool loadBank(const SoundBankRequest& request) = 0;
  virtual bool loadBankAsync(const SoundBankRequest& request) = 0;
  virtual bool loadSceneAudio(int sceneNumber, const std::string& suffix) = 0;
  virtual bool unloadBank(const char* fileName) = 0;
  virtual void loadBankSet(const BankSetRequest& request) = 0;
  virtual void queueBankSet(const BankSetRequest& request) = 0;
  virtual void resetPlayingStates() = 0;
  virtual void setAudioLanguage(const std::string& languageName) = 0;
  virtual void setAudioLanguageIndex(int languageId) = 0;
  virtual std::string getAudioLanguage() = 0;
  virtual std::string getAudioLanguageName(int languageId) = 0;
  // Copies at most max of the captured records; the save game asks for 32.
  virtual void copyAudioEventStates(AudioEventState* out, size_t* outCount, uint32_t max) = 0;
  // The save game's form of the same copy.
  size_t copyAudioEventStates(AudioEventState* out, uint32_t maxCount) final {
    size_t count = 0;
    copyAudioEventStates(out, &count, maxCount);
    return count;
  }
  // Posts saved events again and seeks them. Records 0 to 4 are the global
  // loop slots; the rest are clip sounds.
  void restoreAudioEventStates(const AudioEventState* records, size_t count) override = 0;
  // Snapshots the global loops and the playing clip sounds (at most 16).
  virtual void captureAudioEventStates() = 0;
  virtual void stopAllSounds() = 0;
  virtual bool areSceneBanksLoaded(std::set<int> scenes,
                                   std::unordered_map<int, std::string> suffixes) = 0;
  virtual void releaseUnusedSceneBanks(std::set<int> scenes) = 0;
};

}  // namespace bm

class WwiseSoundManager : public bm::SoundManager {
 public:
  static constexpr int kCaptureLimit = 16;
  static constexpr int kGlobalLoopSlots = 5;
  static constexpr float kPruneInterval = 2.0f;  // seconds of frame time
  static constexpr uint32_t kClipParameterId = 1989570595u;
  static constexpr bm::sound::GameObjectId kFirstEmitterId = 100;

  // Without a kit the manager makes our sound engine, opening the audio device.
  explicit WwiseSoundManager(std::unique_ptr<bm::sound::SoundKit> kit = nullptr,
                             bm::sound::InitSettings kitSettings = {});
  ~WwiseSoundManager() override;
  WwiseSoundManager(const WwiseSoundManager&) = delete;
  WwiseSoundManager& operator=(const WwiseSoundManager&) = delete;

  // bm::Manager
  bool init() override;
  void shutdown() override;
  void update(float dt) override;
  void pause() override;
  void resume() override;
  void enterBackground() override;
  void leaveBackground() override;

  // bm::EventResponder
  void onEvent(bm::EventId id, const bm::EventArgs& args) override;

  // bm::SoundManager
  void startGlobalLoops() override;
  bool loadGlobalBanks() override;
  bool loadBank(const bm::SoundBankRequest& request) override;
  bool loadBankAsync(const bm::SoundBankRequest& request) override;
  bool loadSceneAudio(int sceneNumber, const std::string& suffix) override;
  bool unloadBank(const char* fileName) override;
  void loadBankSet(const bm::BankSetRequest& request) override;
  void queueBankSet(const bm::BankSetRequest& request) override;
  void resetPlayingStates() override;
  void setAudioLanguage(const std::string& languageName) override;
  void setAudioLanguageIndex(int languageId) override;
  std::string getAudioLanguage() override;
  std::string getAudioLanguageName(int languageId) override;
  using bm::SoundManager::copyAudioEventStates;
  void copyAudioEventStates(bm::AudioEventState* out, size_t* outCount, uint32_t max) override;
  void restoreAudioEventStates(const bm::AudioEventState* records, size_t count) override;
  void captureAudioEventStates() override;
  void stopAllSounds() override;
  bool areSceneBanksLoaded(std::set<int> scenes,
                           std::unordered_map<int, std::string> suffixes) override;
  void releaseUnusedSceneBanks(std::set<int> scenes) override;

  // The global banks are read on the kit's bank thread from now on, so that
  // loadGlobalBanks, in its place in the engine's start, finds them in.
  void startReadingGlobalBanks() { m_banks.startReadingGlobalBanks(); }

  // Where the resource registry's answers come from (wired by the engine).
  void setAdditionalAudioScenes(bm::SoundBanks::AdditionalScenes provider);
  void setFetchProgress(bm::SoundBanks::FetchProgress provider);

  // The emitter names by index: 0 "scrubbing", 1 "ui", 2 "clipEvents".
  static const char* soundEmitterName(int index);
  // The game object of a registered emitter, else the kit's invalid id.
  bm::sound::GameObjectId findSoundEmitter(std::string_view name) const;

  // State the tests and the debug views read.
  bm::sound::SoundKit& kit() { return *m_kit; }
  const bm::SoundBanks& banks() const { return m_banks; }
  const std::map<uint32_t, bm::AudioEventState>& playingEvents() const { return m_playingEvents; }
  const std::array<bm::AudioEventState, kGlobalLoopSlots>& globalLoopStates() const {
    return m_globalLoopStates;
  }
  int capturedCount() const { return m_capturedCount; }
  bool isPaused() const { return m_paused; }
  bool isRestorePending() const { return m_restorePending; }
  float restoreTimer() const { return m_restoreTimer; }
  const std::string& soundBankBasePath() const { return m_fileResolver.basePath(); }

 private:
  bm::sound::GameObjectId registerSoundEmitter(const std::string& name);
  bm::sound::PlayingId postSoundEvent(std::string_view eventName, std::string_view emitterName);
  void setSoundBankBasePath(const std::string& path);
  void startClipSound(const char* clipName, int32_t value);
  void endClipSound(const char* clipName, int32_t clipTimeMs);
  void restartPlayingEvents();
  void prunePlayingEvents();
  // Refreshes positions and stops the clip sounds before the dialogue reload.
  void reloadDialogueBanks();

  // The kit's bank thread resolves files and completes into the bank table
  // until the kit is gone: the destructor ends the kit before any member goes.
  bm::SoundFileResolver m_fileResolver;
  std::unique_ptr<bm::sound::SoundKit> m_kit;
  bm::sound::InitSettings m_kitSettings;
  bm::SoundBanks m_banks;

  // Written by resetPlayingStates only; nothing reads them.
  std::array<int32_t, 12> m_playingStateSlots{};
  bool m_paused = false;
  std::array<bm::AudioEventState, kCaptureLimit> m_capturedEvents{};
  int m_capturedCount = 0;
  float m_restoreTimer = 0.0f;
  bool m_restorePending = false;

  std::map<std::string, bm::sound::GameObjectId, std::less<>> m_soundEmitters;
  bm::sound::GameObjectId m_nextEmitterId = kFirstEmitterId;
  // Tracked clip sounds by hashId of the event name, in ascending id order.
  std::map<uint32_t, bm::AudioEventState> m_playingEvents;
  std::array<bm::AudioEventState, kGlobalLoopSlots> m_globalLoopStates{};
};

WwiseSoundManager* createSoundManager();
void destroySoundManager();

// The resource registry's "prefetch_additional_audio" list of a scene (empty
// without a resource manager or a list): the engine start gives it to the
// sound manager as its additional audio scenes.
std::vector<int> registryAdditionalAudioScenes(int sceneNumber);
