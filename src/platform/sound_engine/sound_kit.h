#pragma once
// The sound kit as the sound manager sees it: game objects, events posted by
// name, real-time parameters, play positions, banks and the file hook. The
// engine in sound_engine.h implements it; tests of the manager put a
// recording fake in its place.
//
// Every operation is called from one thread (the main thread). Bank
// completions arrive on the kit's bank thread; event-end callbacks arrive
// inside renderAudio.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/sound_engine/file_hook.h"
#include "platform/sound_engine/sound_types.h"

namespace bm::sound {

struct InitSettings {
  int sampleRate = 48000;   // output: float32 stereo at this rate
  int bufferFrames = 1024;  // frames per audio-device callback
  // False: no audio device is opened and nothing mixes unless the program
  // calls the engine's mix (tests do, for results that do not depend on time).
  bool openDevice = true;
};

// One source (a sound started by a play action) of a playing event.
struct SourcePosition {
  SoundId soundId = 0;
  int32_t positionMs = 0;
  int32_t durationMs = 0;
};

class SoundKit {
 public:
  virtual ~SoundKit() = default;

  // Opens the output and starts the bank thread. Fail when already started or
  // the audio device cannot be opened.
  virtual Result init(const InitSettings& settings = {}) = 0;
  // Finishes the queued bank requests (their callbacks still run), closes the
  // output and forgets banks, game objects, parameter values and playing events.
  virtual void term() = 0;
  virtual bool isInitialized() const = 0;

  // A game object must be registered before events are posted on it.
  // Registering a known id renames it. kInvalidGameObject is refused.
  virtual Result registerGameObject(GameObjectId gameObject, std::string_view name) = 0;
  virtual Result setDefaultListeners(std::span<const GameObjectId> listeners) = 0;

  // Runs the event's actions on the game object. Returns a new playing id, or
  // kInvalidPlayingId when the kit is not started, the event is in no loaded
  // bank or the game object is not registered. Sounds start at the next
  // renderAudio. flags is accepted for kEnablePlayPosition; positions are
  // always available. callback (may be empty) runs once when the event ends.
  virtual PlayingId postEvent(std::string_view eventName, GameObjectId gameObject,
                              uint32_t flags = 0, EventEndCallback callback = {}) = 0;
  virtual PlayingId postEventById(SoundId eventId, GameObjectId gameObject,
                                  uint32_t flags = 0, EventEndCallback callback = {}) = 0;

  // Moves the sources of the event to positionMs (a looping sound wraps, a
  // one-shot sought past its end ends). With playingId 0, every playing
  // instance of the event on the game object; otherwise only that one (and it
  // must belong to the event). IdNotFound when nothing matched.
  virtual Result seekOnEvent(std::string_view eventName, GameObjectId gameObject,
                             int32_t positionMs, PlayingId playingId = kInvalidPlayingId) = 0;
  virtual Result seekOnEventById(SoundId eventId, GameObjectId gameObject, int32_t positionMs,
                                 PlayingId playingId = kInvalidPlayingId) = 0;

  // Stops every source of the playing id at once; the event-end callback runs
  // at the next renderAudio. Unknown ids are ignored.
  virtual void stopPlayingId(PlayingId playingId) = 0;

  // Sets a real-time parameter, for one game object or, with kGlobalScope, for
  // every object that has no value of its own. Values are clamped to the
  // parameter's range when a bank defines it; values of parameters no bank
  // defines yet are kept and apply once one does. Applied at renderAudio.
  virtual Result setRtpcValue(std::string_view name, float value,
                              GameObjectId gameObject = kGlobalScope) = 0;
  virtual Result setRtpcValueById(SoundId parameterId, float value,
                                  GameObjectId gameObject = kGlobalScope) = 0;

  // Position of the first source still playing, in ms of its media.
  // extrapolate adds the time since the mixer last reported. IdNotFound when
  // the playing id has no source playing.
  virtual Result getSourcePlayPosition(PlayingId playingId, int32_t& positionMs,
                                       bool extrapolate = true) = 0;
  // count in: room in positions (positions may be null with count 0);
  // count out: with positions, the entries written; without, the number of
  // sources playing. IdNotFound when the playing id is not playing.
  virtual Result getSourcePlayPositions(PlayingId playingId, SourcePosition* positions,
                                        uint32_t& count, bool extrapolate = true) = 0;

  // Once per frame: hands the commands gathered since the last call to the
  // mixer, applies parameter changes and runs the callbacks of ended events.
  virtual Result renderAudio() = 0;
  // Suspended, nothing is rendered: the output is silent and positions hold.
  virtual Result suspend() = 0;
  virtual Result wakeUpFromSuspend() = 0;

  // Banks, by file name; bankId is bankIdFromFileName(fileName) whatever the
  // result. All bank work runs on the one bank thread, first in first out; a
  // synchronous call waits for its turn. A bank already loaded answers
  // BankAlreadyLoaded. An asynchronous call that returns Success calls its
  // callback exactly once, later, on the bank thread; one that fails at once
  // (kit not started) never calls it. Synchronous calls made from a bank
  // callback fail.
  virtual Result loadBank(std::string_view fileName, BankId& bankId) = 0;
  virtual Result loadBankAsync(std::string_view fileName, BankCallback callback,
                               BankId& bankId) = 0;
  virtual Result unloadBank(std::string_view fileName) = 0;
  virtual Result unloadBankAsync(std::string_view fileName, BankCallback callback) = 0;

  // The language whose sub-folder holds language-specific banks and media.
  // Banks are looked for there first, then in the base folder. Allowed before
  // init; bank requests use the language current when they are made.
  virtual Result setCurrentLanguage(std::string_view language) = 0;
  virtual std::string currentLanguage() const = 0;
  // The hook every file is resolved through (borrowed; null removes it).
  virtual void setFileHook(FileHook* hook) = 0;
  virtual FileHook* fileHook() const = 0;
};

}  // namespace bm::sound
