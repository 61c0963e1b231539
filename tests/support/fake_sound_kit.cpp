/*
 * Answers sound calls from bookkeeping alone. Calls go into one log, posted events get an entry in
 * a map keyed by playing id, and asynchronous bank calls join a queue. Posting, parameter and bank
 * calls are refused until init has succeeded, yet they are still logged. Nothing moves by itself:
 * positions change through seeks or setPosition, sounds end through stopPlayingId or endPlaying,
 * and bank callbacks run inside completeNextBankRequest, on the thread that calls it.
 */
#include "support/fake_sound_kit.h"

namespace bm::sound {

Result FakeSoundKit::init(const InitSettings&) {
  record({.operation = "init"});
  // A refused init is already in the log and leaves m_initialized as it was.
  if (initResult != Result::Success) return initResult;
  m_initialized = true;
  return Result::Success;
}

void FakeSoundKit::term() {
  // Only the flag is reset: playing sounds, waiting bank requests and the id counter outlive term.
  record({.operation = "term"});
  m_initialized = false;
}

Result FakeSoundKit::registerGameObject(GameObjectId gameObject, std::string_view name) {
  record({.operation = "registerGameObject", .name = std::string(name), .gameObject = gameObject});
  return m_initialized ? Result::Success : Result::NotInitialized;
}

Result FakeSoundKit::setDefaultListeners(std::span<const GameObjectId> listeners) {
  // One record for each listener, so an empty list leaves no trace in the log.
  for (GameObjectId listener : listeners) {
    record({.operation = "setDefaultListeners", .gameObject = listener});
  }
  return m_initialized ? Result::Success : Result::NotInitialized;
}

PlayingId FakeSoundKit::postEvent(std::string_view eventName, GameObjectId gameObject, uint32_t flags,
                                  EventEndCallback) {
  PlayingId playingId = kInvalidPlayingId;
  // A refused post does not use up an id: posting a known event, an unknown one and a known one on
  // a new kit gives 1, kInvalidPlayingId and 2.
  if (m_initialized && unknownEvents.count(std::string(eventName)) == 0 &&
      gameObject != kInvalidGameObject) {
    playingId = ++m_lastPlayingId;
    m_playing[playingId] = {std::string(eventName), 0, true};
  }
  // Recorded last, unlike the other calls, because the record carries the id just given out. The
  // flags travel in the float value field, which is exact for whole numbers up to 16777216.
  record({.operation = "postEvent",
          .name = std::string(eventName),
          .gameObject = gameObject,
          .id = playingId,
          .value = static_cast<float>(flags)});
  return playingId;
}

PlayingId FakeSoundKit::postEventById(SoundId eventId, GameObjectId gameObject, uint32_t flags,
                                      EventEndCallback callback) {
  // Logged as "postEvent" under the id in decimal, so event 42 is found by the name "42", and an
  // entry "42" in unknownEvents refuses it.
  return postEvent(std::to_string(eventId), gameObject, flags, std::move(callback));
}

Result FakeSoundKit::seekOnEvent(std::string_view eventName, GameObjectId gameObject,
                                 int32_t positionMs, PlayingId playingId) {
  record({.operation = "seekOnEvent",
          .name = std::string(eventName),
          .gameObject = gameObject,
          .id = playingId,
          .positionMs = positionMs});
  // The playing id alone picks the sound; event name and game object are only recorded. An ended
  // sound keeps its entry, so its flag has to be checked as well.
  auto found = m_playing.find(playingId);
  if (found == m_playing.end() || !found->second.playing) return Result::IdNotFound;
  found->second.positionMs = positionMs;
  return Result::Success;
}

Result FakeSoundKit::seekOnEventById(SoundId eventId, GameObjectId gameObject, int32_t positionMs,
                                     PlayingId playingId) {
  return seekOnEvent(std::to_string(eventId), gameObject, positionMs, playingId);
}

void FakeSoundKit::stopPlayingId(PlayingId playingId) {
  record({.operation = "stopPlayingId", .id = playingId});
  endPlaying(playingId);
}

Result FakeSoundKit::setRtpcValue(std::string_view name, float value, GameObjectId gameObject) {
  record({.operation = "setRtpcValue", .name = std::string(name), .gameObject = gameObject, .value = value});
  return m_initialized ? Result::Success : Result::NotInitialized;
}

Result FakeSoundKit::setRtpcValueById(SoundId parameterId, float value, GameObjectId gameObject) {
  record({.operation = "setRtpcValueById", .gameObject = gameObject, .id = parameterId, .value = value});
  return m_initialized ? Result::Success : Result::NotInitialized;
}

Result FakeSoundKit::getSourcePlayPosition(PlayingId playingId, int32_t& positionMs, bool) {
  record({.operation = "getSourcePlayPosition", .id = playingId});
  if (!isPlaying(playingId)) return Result::IdNotFound;
  positionMs = m_playing.at(playingId).positionMs;
  return Result::Success;
}

Result FakeSoundKit::getSourcePlayPositions(PlayingId playingId, SourcePosition* positions,
                                            uint32_t& count, bool) {
  record({.operation = "getSourcePlayPositions", .id = playingId});
  if (!isPlaying(playingId)) {
    count = 0;
    return Result::IdNotFound;
  }
  // On entry count is the room in positions, on return the number of sources, which is 1 for a
  // playing sound. A caller may therefore pass null or a count of 0 just to learn the number.
  if (positions != nullptr && count > 0) {
    positions[0].positionMs = m_playing.at(playingId).positionMs;
  }
  count = 1;
  return Result::Success;
}

Result FakeSoundKit::renderAudio() {
  record({.operation = "renderAudio"});
  return m_initialized ? Result::Success : Result::NotInitialized;
}

// Succeeds whether or not init has run, as do wakeUpFromSuspend and setCurrentLanguage.
Result FakeSoundKit::suspend() {
  record({.operation = "suspend"});
  return Result::Success;
}

Result FakeSoundKit::wakeUpFromSuspend() {
  record({.operation = "wakeUpFromSuspend"});
  return Result::Success;
}

Result FakeSoundKit::loadBank(std::string_view fileName, BankId& bankId) {
  record({.operation = "loadBank", .name = std::string(fileName)});
  // The id is filled in before any check, so the caller gets it even when the load is refused.
  bankId = bankIdFromFileName(fileName);
  if (!m_initialized) return Result::NotInitialized;
  auto found = bankResults.find(std::string(fileName));
  return found == bankResults.end() ? Result::Success : found->second;
}

Result FakeSoundKit::loadBankAsync(std::string_view fileName, BankCallback callback, BankId& bankId) {
  record({.operation = "loadBankAsync", .name = std::string(fileName)});
  bankId = bankIdFromFileName(fileName);
  if (!m_initialized) return Result::NotInitialized;
  // A call refused here queues nothing, so its callback never runs. A failure listed in
  // bankResults is different: the call succeeds and the failure arrives with the completion.
  if (asyncCallResult != Result::Success) return asyncCallResult;
  m_waiting.push_back({std::string(fileName), bankId, std::move(callback), false});
  return Result::Success;
}

Result FakeSoundKit::unloadBank(std::string_view fileName) {
  record({.operation = "unloadBank", .name = std::string(fileName)});
  return m_initialized ? Result::Success : Result::NotInitialized;
}

Result FakeSoundKit::unloadBankAsync(std::string_view fileName, BankCallback callback) {
  record({.operation = "unloadBankAsync", .name = std::string(fileName)});
  if (!m_initialized) return Result::NotInitialized;
  m_waiting.push_back({std::string(fileName), bankIdFromFileName(fileName), std::move(callback), true});
  return Result::Success;
}

Result FakeSoundKit::setCurrentLanguage(std::string_view language) {
  record({.operation = "setCurrentLanguage", .name = std::string(language)});
  m_language = std::string(language);
  return Result::Success;
}

bool FakeSoundKit::completeNextBankRequest() {
  if (m_waiting.empty()) return false;
  WaitingRequest request = std::move(m_waiting.front());
  // Taken off the queue before its callback runs, so the callback may itself ask for another bank
  // without disturbing this request.
  m_waiting.pop_front();
  Result result = Result::Success;
  // The result is looked up at delivery, so a test can still change bankResults while the load
  // waits. Unloads complete with Success whatever is listed.
  if (!request.unload) {
    auto found = bankResults.find(request.fileName);
    if (found != bankResults.end()) result = found->second;
  }
  if (request.callback) request.callback(request.bankId, result);
  return true;
}

// Requests queued by a callback are delivered in the same run: with two waiting, the first of
// which asks for a third, this returns 3. A callback that queues a new request each time would
// keep it from returning.
int FakeSoundKit::completeAllBankRequests() {
  int completed = 0;
  while (completeNextBankRequest()) ++completed;
  return completed;
}

void FakeSoundKit::setPosition(PlayingId playingId, int32_t positionMs) {
  auto found = m_playing.find(playingId);
  if (found != m_playing.end()) found->second.positionMs = positionMs;
}

void FakeSoundKit::endPlaying(PlayingId playingId) {
  auto found = m_playing.find(playingId);
  // The entry stays with its last position; only the flag changes. Unknown ids are ignored, and
  // ending a sound twice does no more than once.
  if (found != m_playing.end()) found->second.playing = false;
}

bool FakeSoundKit::isPlaying(PlayingId playingId) const {
  auto found = m_playing.find(playingId);
  return found != m_playing.end() && found->second.playing;
}

// Gives copies in call order, which stay valid after clearCalls, unlike references into the list
// that the overload without arguments returns.
std::vector<KitCall> FakeSoundKit::calls(std::string_view operation) const {
  std::vector<KitCall> result;
  for (const KitCall& call : m_calls) {
    if (call.operation == operation) result.push_back(call);
  }
  return result;
}

std::vector<std::string> FakeSoundKit::names(std::string_view operation) const {
  std::vector<std::string> result;
  for (const KitCall& call : m_calls) {
    if (call.operation == operation) result.push_back(call.name);
  }
  return result;
}

}  // namespace bm::sound
