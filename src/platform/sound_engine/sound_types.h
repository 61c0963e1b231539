#pragma once
// Ids, result codes and callback types shared by the sound kit interface, the
// engine behind it and the programs that drive it.
#include <cstdint>
#include <functional>
#include <string_view>

namespace bm::sound {

using GameObjectId = uint64_t;
using PlayingId = uint32_t;
using SoundId = uint32_t;  // id of an event, a parameter or a sound
using BankId = uint32_t;

// A game object id that is never registered; posting on it fails.
constexpr GameObjectId kInvalidGameObject = ~GameObjectId{0};
// Passed as the game object of a parameter value that applies to every object.
constexpr GameObjectId kGlobalScope = kInvalidGameObject;
// Returned by a post that started nothing.
constexpr PlayingId kInvalidPlayingId = 0;

// Posting flag asking for play positions of the event's sources. Positions
// are always kept here; the flag is accepted so callers can pass it as is.
constexpr uint32_t kEnablePlayPosition = 0x100000;

// Results of the kit's calls. 1 is success; 69 answers a load of a bank that
// is already loaded. No result is 0, so a zero test never mistakes a failure
// for success.
enum class Result : int32_t {
  Success = 1,
  Fail = 2,
  InvalidParameter = 3,
  NotInitialized = 4,
  FileNotFound = 5,
  InvalidFile = 6,
  IdNotFound = 7,
  BankAlreadyLoaded = 69,
};

// Ids of names: 32-bit FNV-1a of the name's bytes with ASCII letters taken in
// lower case, so "Play_Music" and "play_music" name the same event.
constexpr SoundId soundId(std::string_view name) {
  uint32_t hash = 2166136261u;
  for (char c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<unsigned char>(byte - 'A' + 'a');
    hash ^= byte;
    hash *= 16777619u;
  }
  return hash;
}

// The id of a bank is the id of its file name without folder and extension:
// "Init.bnk" and "init" give the same bank.
constexpr BankId bankIdFromFileName(std::string_view fileName) {
  size_t slash = fileName.find_last_of("/\\");
  if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  size_t dot = fileName.rfind('.');
  if (dot != std::string_view::npos && dot > 0) fileName = fileName.substr(0, dot);
  return soundId(fileName);
}

// Called once when every source of a posted event has ended, been stopped or
// the event started none. Runs inside renderAudio, on the thread that calls it.
using EventEndCallback =
    std::function<void(PlayingId playingId, SoundId eventId, GameObjectId gameObject)>;

// Called exactly once per accepted bank request, on the bank thread, never
// from inside the requesting call.
using BankCallback = std::function<void(BankId bankId, Result result)>;

}  // namespace bm::sound
