#pragma once
// Our sound engine: banks of JSON events, sounds decoded with libsndfile and
// mixed into an SDL2 audio device.
#include <SDL2/SDL_audio.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/sound_engine/bank_thread.h"
#include "platform/sound_engine/sound_bank.h"
#include "platform/sound_engine/sound_kit.h"
#include "platform/sound_engine/sound_mixer.h"

namespace bm::sound {

class SoundEngine final : public SoundKit {
 public:
  SoundEngine();
  ~SoundEngine() override;
  SoundEngine(const SoundEngine&) = delete;
  SoundEngine& operator=(const SoundEngine&) = delete;

  Result init(const InitSettings& settings = {}) override;
  void term() override;
  bool isInitialized() const override { return m_mixer != nullptr; }
  // False when running silent: no device asked for, or none could be opened.
  bool hasOutputDevice() const { return m_device != 0; }

  Result registerGameObject(GameObjectId gameObject, std::string_view name) override;
  Result setDefaultListeners(std::span<const GameObjectId> listeners) override;

  PlayingId postEvent(std::string_view eventName, GameObjectId gameObject, uint32_t flags = 0,
                      EventEndCallback callback = {}) override;
  PlayingId postEventById(SoundId eventId, GameObjectId gameObject, uint32_t flags = 0,
                          EventEndCallback callback = {}) override;
  Result seekOnEvent(std::string_view eventName, GameObjectId gameObject, int32_t positionMs,
                     PlayingId playingId = kInvalidPlayingId) override;
  Result seekOnEventById(SoundId eventId, GameObjectId gameObject, int32_t positionMs,
                         PlayingId playingId = kInvalidPlayingId) override;
  void stopPlayingId(PlayingId playingId) override;

  Result setRtpcValue(std::string_view name, float value,
                      GameObjectId gameObject = kGlobalScope) override;
  Result setRtpcValueById(SoundId parameterId, float value,
                          GameObjectId gameObject = kGlobalScope) override;

  Result getSourcePlayPosition(PlayingId playingId, int32_t& positionMs,
                               bool extrapolate = true) override;
  Result getSourcePlayPositions(PlayingId playingId, SourcePosition* positions, uint32_t& count,
                                bool extrapolate = true) override;

  Result renderAudio() override;
  Result suspend() override;
  Result wakeUpFromSuspend() override;

  Result loadBank(std::string_view fileName, BankId& bankId) override;
  Result loadBankAsync(std::string_view fileName, BankCallback callback, BankId& bankId) override;
  Result unloadBank(std::string_view fileName) override;
  Result unloadBankAsync(std::string_view fileName, BankCallback callback) override;

  Result setCurrentLanguage(std::string_view language) override;
  std::string currentLanguage() const override;
  void setFileHook(FileHook* hook) override;
  FileHook* fileHook() const override;

  // Mixes frames of output into out (2 floats a frame) on the calling thread.
  // For tests started without a device; silence when the kit is not started.
  void mix(float* out, int frames);

  // The state a set-state action last chose for a group; empty when none.
  std::string currentState(std::string_view group) const;

  // One post of an event, as the engine took it: a film's sound is judged by
  // whether the events it posts are held by a bank loaded at that moment.
  struct PostedEvent {
    std::string name;  // empty for a post by id
    SoundId eventId = 0;
    GameObjectId gameObject = 0;
    PlayingId playingId = kInvalidPlayingId;  // 0: nothing started
    bool inLoadedBank = false;  // a loaded bank held the event
  };
  static constexpr size_t kPostedEventRecordSize = 1024;
  // The latest posts, oldest first (at most kPostedEventRecordSize); kept
  // from init to term, for tests and diagnostics.
  const std::deque<PostedEvent>& postedEvents() const { return m_postedEvents; }
  const std::vector<GameObjectId>& defaultListeners() const { return m_defaultListeners; }
  bool isBankLoaded(std::string_view fileName) const;

 private:
  struct LoadedBank {
    BankId id = 0;
    std::string fileName;
    BankDefinition definition;
  };

  // A sound started by a play action; main thread only.
  struct VoiceRecord {
    PlayingId playingId = 0;
    SoundId soundId = 0;
    GameObjectId gameObject = 0;
    std::shared_ptr<const DecodedSound> sound;
    bool loop = false;
    bool paused = false;
    bool ended = false;
    float gain = 1.0f;
    float pitch = 1.0f;
    double pendingFrame = 0.0;       // where the last start or seek put it
    uint64_t positionSequence = 0;   // batch that carries that start or seek
  };

  struct PlayingEvent {
    SoundId eventId = 0;
    GameObjectId gameObject = 0;
    EventEndCallback callback;
    std::vector<VoiceId> voices;
  };

  // What a post needs of an event, copied out of the bank table.
  struct EventPlan {
    std::vector<BankAction> actions;
    std::vector<std::pair<SoundId, std::shared_ptr<const DecodedSound>>> sounds;  // per action
  };

  bool findEvent(SoundId eventId, EventPlan& plan) const;
  PlayingId post(std::string_view eventName, SoundId eventId, GameObjectId gameObject,
                 EventEndCallback callback);
  void recordPost(PostedEvent post);
  void stage(MixerCommand command);
  void stopVoice(VoiceId voiceId, VoiceRecord& voice);
  std::pair<float, float> levelsFor(SoundId sound, GameObjectId gameObject) const;
  void refreshLevels();
  double voiceFrame(VoiceId voiceId, const VoiceRecord& voice, bool extrapolate) const;
  SourcePosition sourcePosition(VoiceId voiceId, const VoiceRecord& voice, bool extrapolate) const;
  void seekPlayingEvent(PlayingEvent& event, int32_t positionMs);

  // Bank thread.
  Result loadBankNow(const std::string& fileName, const std::string& language);
  Result unloadBankNow(const std::string& fileName);
  Result readBankText(const std::string& fileName, const std::string& language, std::string& text);
  Result loadMedia(BankSound& sound, const std::string& language);
  bool resolvePath(const FileRequest& request, std::string& path);

  static void audioCallback(void* userData, Uint8* stream, int length);

  InitSettings m_settings;
  std::unique_ptr<SoundMixer> m_mixer;  // non-null while started
  SDL_AudioDeviceID m_device = 0;
  std::unique_ptr<BankThread> m_bankThread;

  // Bank table: written on the bank thread, read on the main thread.
  mutable std::mutex m_bankMutex;
  std::vector<std::unique_ptr<LoadedBank>> m_banks;
  std::atomic<bool> m_banksChanged{false};

  // File access: the hook and the language, read on the bank thread.
  mutable std::mutex m_fileMutex;
  FileHook* m_fileHook = nullptr;
  std::string m_language;

  // Main thread.
  std::map<GameObjectId, std::string> m_gameObjects;
  std::vector<GameObjectId> m_defaultListeners;
  std::unordered_map<VoiceId, VoiceRecord> m_voices;
  std::map<PlayingId, PlayingEvent> m_playing;
  std::vector<MixerCommand> m_staged;
  uint64_t m_nextSequence = 1;
  PlayingId m_lastPlayingId = 0;
  VoiceId m_lastVoiceId = 0;
  std::unordered_map<SoundId, float> m_globalValues;
  std::map<std::pair<GameObjectId, SoundId>, float> m_objectValues;
  bool m_valuesChanged = false;
  std::map<std::string, std::string, std::less<>> m_states;
  std::deque<PostedEvent> m_postedEvents;
};

}  // namespace bm::sound
