#pragma once
// A sound kit that records every call and plays nothing. Posted events are
// "playing" until a test ends them or the manager stops them; bank requests
// answer as the test says, and asynchronous completions wait until the test
// delivers them.
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/sound_engine/sound_kit.h"

namespace bm::sound {

struct KitCall {
  std::string operation;  // the kit operation's name, e.g. "postEvent"
  std::string name = {};  // event, parameter, bank or language name
  GameObjectId gameObject = 0;
  uint32_t id = 0;        // parameter id or playing id
  float value = 0.0f;
  int32_t positionMs = 0;
};

class FakeSoundKit final : public SoundKit {
 public:
  Result init(const InitSettings& settings = {}) override;
  void term() override;
  bool isInitialized() const override { return m_initialized; }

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

  Result setRtpcValue(std::string_view name, float value, GameObjectId gameObject = kGlobalScope) override;
  Result setRtpcValueById(SoundId parameterId, float value,
                          GameObjectId gameObject = kGlobalScope) override;

  Result getSourcePlayPosition(PlayingId playingId, int32_t& positionMs, bool extrapolate = true) override;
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
  std::string currentLanguage() const override { return m_language; }
  void setFileHook(FileHook* hook) override { m_fileHook = hook; }
  FileHook* fileHook() const override { return m_fileHook; }

  // --- What the test controls ---
  Result initResult = Result::Success;
  // Events no bank defines: posting them starts nothing (playing id 0).
  std::set<std::string> unknownEvents;
  // What a load of a bank answers (synchronously, or in its completion);
  // Success for banks not listed.
  std::map<std::string, Result> bankResults;
  // What an asynchronous bank call itself answers (Success: a completion follows).
  Result asyncCallResult = Result::Success;

  // Delivers the oldest waiting bank completion; false when none waits.
  bool completeNextBankRequest();
  // Delivers every waiting completion, oldest first; returns how many.
  int completeAllBankRequests();
  size_t waitingBankRequests() const { return m_waiting.size(); }

  // Playing ids: a posted event plays at position 0 until ended or stopped.
  void setPosition(PlayingId playingId, int32_t positionMs);
  void endPlaying(PlayingId playingId);
  bool isPlaying(PlayingId playingId) const;
  PlayingId lastPlayingId() const { return m_lastPlayingId; }

  // --- What the test reads ---
  const std::vector<KitCall>& calls() const { return m_calls; }
  std::vector<KitCall> calls(std::string_view operation) const;
  // Names of the calls of one operation, in call order.
  std::vector<std::string> names(std::string_view operation) const;
  void clearCalls() { m_calls.clear(); }

 private:
  struct PlayingSound {
    std::string eventName;
    int32_t positionMs = 0;
    bool playing = true;
  };
  struct WaitingRequest {
    std::string fileName;
    BankId bankId = 0;
    BankCallback callback;
    bool unload = false;
  };

  void record(KitCall call) { m_calls.push_back(std::move(call)); }

  bool m_initialized = false;
  std::string m_language;
  FileHook* m_fileHook = nullptr;
  PlayingId m_lastPlayingId = 0;
  std::map<PlayingId, PlayingSound> m_playing;
  std::deque<WaitingRequest> m_waiting;
  std::vector<KitCall> m_calls;
};

}  // namespace bm::sound
