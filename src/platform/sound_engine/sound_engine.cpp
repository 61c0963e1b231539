/*
 * Plays events from loaded banks: a post copies the event's plan and turns each play action into a
 * voice record plus a mixer command. Commands gather in m_staged until renderAudio hands them to
 * the mixer as one numbered batch, collects finished voices and runs end callbacks. Banks are
 * loaded and removed on the bank thread and shared under m_bankMutex; the file hook and the
 * language sit under m_fileMutex. Voices, playing events and parameter values have no lock, so
 * calls that touch them must not overlap.
 */
#include "platform/sound_engine/sound_engine.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "platform/files.h"
#include "platform/paths.h"

namespace bm::sound {
namespace {

// The hook answers with a finished path, taken as it is.
bool readWholeFile(const std::string& path, std::string& text) {
  std::optional<std::string> contents = readFile(path, kPathUnchanged);
  if (!contents) return false;
  text = std::move(*contents);
  return true;
}

MixerCommand makeCommand(MixerCommand::Type type, VoiceId voice) {
  MixerCommand command;
  command.type = type;
  command.voice = voice;
  return command;
}

// Rounds down, so 22051 frames at 44100 Hz give 500 ms. A rate of 0 gives 0 instead of a division
// by zero.
int32_t framesToMs(double frames, int sampleRate) {
  return sampleRate > 0 ? static_cast<int32_t>(std::floor(frames * 1000.0 / sampleRate)) : 0;
}

}  // namespace

SoundEngine::SoundEngine() = default;

SoundEngine::~SoundEngine() { term(); }

Result SoundEngine::init(const InitSettings& settings) {
  if (m_mixer) return Result::Fail;
  if (settings.sampleRate <= 0 || settings.bufferFrames <= 0) return Result::InvalidParameter;
  m_settings = settings;
  auto mixer = std::make_unique<SoundMixer>(settings.sampleRate);
  // A machine without a sound output still plays the film: the engine then
  // runs silent, as if no device had been asked for, and banks still load.
  if (settings.openDevice && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    SDL_AudioSpec wanted{};
    wanted.freq = settings.sampleRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    // SDL's field has 16 bits, so the size is capped before the cast; 70000 would otherwise wrap
    // to 4464.
    wanted.samples = static_cast<Uint16>(std::min(settings.bufferFrames, 32768));
    wanted.callback = &SoundEngine::audioCallback;
    wanted.userdata = mixer.get();
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to whatever the device really takes.
    m_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    // Gives back the subsystem taken above, because term() only does so when a device is open.
    if (m_device == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  m_mixer = std::move(mixer);
  m_bankThread = std::make_unique<BankThread>();
  // SDL opens devices paused; sound starts only once the mixer and the bank thread are in place.
  if (m_device != 0) SDL_PauseAudioDevice(m_device, 0);
  return Result::Success;
}

// The order matters. Queued bank jobs still use the banks and the file hook, so the bank thread is
// joined first. The device is closed before the mixer is freed, because the audio callback holds a
// raw pointer to it. Events still playing are dropped without their end callbacks. A second call
// does nothing.
void SoundEngine::term() {
  if (!m_mixer) return;
  m_bankThread.reset();  // runs what is queued, each callback once
  if (m_device != 0) {
    SDL_CloseAudioDevice(m_device);
    m_device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  m_mixer.reset();
  {
    std::lock_guard lock(m_bankMutex);
    m_banks.clear();
  }
  m_gameObjects.clear();
  m_defaultListeners.clear();
  m_voices.clear();
  m_playing.clear();
  m_staged.clear();
  m_globalValues.clear();
  m_objectValues.clear();
  m_states.clear();
  m_postedEvents.clear();
}

void SoundEngine::audioCallback(void* userData, Uint8* stream, int length) {
  // length is in bytes and a stereo float frame takes 8, so 4096 bytes are 512 frames.
  static_cast<SoundMixer*>(userData)->mix(reinterpret_cast<float*>(stream),
                                          length / static_cast<int>(2 * sizeof(float)));
}

void SoundEngine::mix(float* out, int frames) {
  if (!m_mixer) {
    std::fill(out, out + static_cast<size_t>(std::max(frames, 0)) * 2, 0.0f);
    return;
  }
  m_mixer->mix(out, frames);
}

// --- Game objects -----------------------------------------------------------

Result SoundEngine::registerGameObject(GameObjectId gameObject, std::string_view name) {
  if (!m_mixer) return Result::NotInitialized;
  if (gameObject == kInvalidGameObject) return Result::InvalidParameter;
  m_gameObjects[gameObject] = std::string(name);
  return Result::Success;
}

Result SoundEngine::setDefaultListeners(std::span<const GameObjectId> listeners) {
  if (!m_mixer) return Result::NotInitialized;
  // All ids are checked before anything is assigned, so one unknown listener leaves the old list
  // in place.
  for (GameObjectId listener : listeners) {
    if (!m_gameObjects.contains(listener)) return Result::InvalidParameter;
  }
  m_defaultListeners.assign(listeners.begin(), listeners.end());
  return Result::Success;
}

// --- Events -----------------------------------------------------------------

bool SoundEngine::findEvent(SoundId eventId, EventPlan& plan) const {
  // What a post needs is copied while the lock is held: the actions, and a shared pointer to each
  // sound's decoded data. The plan therefore stays usable if the bank thread unloads the bank
  // right afterwards. When several banks hold the same event, the one loaded first wins.
  std::lock_guard lock(m_bankMutex);
  for (const auto& bank : m_banks) {
    const BankDefinition& definition = bank->definition;
    for (const BankEvent& event : definition.events) {
      if (event.id != eventId) continue;
      plan.actions = event.actions;
      for (const BankAction& action : event.actions) {
        if (action.type == ActionType::Play) {
          const BankSound& sound = definition.sounds[action.soundIndex];
          plan.sounds.emplace_back(sound.id, sound.data);
        } else {
          // An empty entry keeps plan.sounds in step with plan.actions: for a stop followed by a
          // play, the sound sits at index 1 like its action.
          plan.sounds.emplace_back(0, nullptr);
        }
      }
      return true;
    }
  }
  return false;
}

void SoundEngine::stage(MixerCommand command) { m_staged.push_back(std::move(command)); }

// Marks the voice ended at once, so positions and later actions skip it, while its record stays
// until renderAudio() removes the whole event. A second stop stages nothing.
void SoundEngine::stopVoice(VoiceId voiceId, VoiceRecord& voice) {
  if (voice.ended) return;
  voice.ended = true;
  stage(makeCommand(MixerCommand::Type::Stop, voiceId));
}

PlayingId SoundEngine::postEvent(std::string_view eventName, GameObjectId gameObject,
                                 uint32_t /*flags*/, EventEndCallback callback) {
  return post(eventName, soundId(eventName), gameObject, std::move(callback));
}

PlayingId SoundEngine::postEventById(SoundId eventId, GameObjectId gameObject, uint32_t /*flags*/,
                                     EventEndCallback callback) {
  return post({}, eventId, gameObject, std::move(callback));
}

void SoundEngine::recordPost(PostedEvent posted) {
  if (m_postedEvents.size() >= kPostedEventRecordSize) m_postedEvents.pop_front();
  m_postedEvents.push_back(std::move(posted));
}

// Runs the actions in order, updating the records at once and staging the mixer commands. A post
// with an unknown event or an unregistered object is recorded too, with kInvalidPlayingId, and its
// callback is never called.
PlayingId SoundEngine::post(std::string_view eventName, SoundId eventId, GameObjectId gameObject,
                            EventEndCallback callback) {
  if (!m_mixer) return kInvalidPlayingId;
  EventPlan plan;
  const bool found = findEvent(eventId, plan);
  PostedEvent posted{std::string(eventName), eventId, gameObject, kInvalidPlayingId, found};
  if (!found || !m_gameObjects.contains(gameObject)) {
    recordPost(std::move(posted));
    return kInvalidPlayingId;
  }

  // Steps over the reserved id when the counter wraps around, so a started event never looks like
  // a failed post.
  if (++m_lastPlayingId == kInvalidPlayingId) ++m_lastPlayingId;
  const PlayingId playingId = m_lastPlayingId;
  PlayingEvent playing{eventId, gameObject, std::move(callback), {}};

  for (size_t i = 0; i < plan.actions.size(); ++i) {
    const BankAction& action = plan.actions[i];
    switch (action.type) {
      case ActionType::Play: {
        const VoiceId voiceId = ++m_lastVoiceId;
        VoiceRecord voice;
        voice.playingId = playingId;
        voice.soundId = plan.sounds[i].first;
        voice.gameObject = gameObject;
        voice.sound = plan.sounds[i].second;
        voice.loop = action.loop;
        std::tie(voice.gain, voice.pitch) = levelsFor(voice.soundId, gameObject);
        // The number of the batch this start will go out in; voiceFrame() compares it with what
        // the mixer has applied.
        voice.positionSequence = m_nextSequence;
        MixerCommand start = makeCommand(MixerCommand::Type::Start, voiceId);
        start.sound = voice.sound;
        start.loop = voice.loop;
        start.gain = voice.gain;
        start.pitch = voice.pitch;
        stage(std::move(start));
        m_voices.emplace(voiceId, std::move(voice));
        playing.voices.push_back(voiceId);
        break;
      }
      case ActionType::Stop:
        // Matches on the event alone, whatever the game object. The event being posted is not in
        // m_playing yet, so its own voices need the separate check below. Play actions that follow
        // the stop are untouched, so an event that stops itself and then plays restarts its sound.
        for (auto& [otherId, other] : m_playing) {
          if (other.eventId != action.targetEventId) continue;
          for (VoiceId voiceId : other.voices) stopVoice(voiceId, m_voices.at(voiceId));
        }
        // An event may stop its own earlier play actions too.
        if (eventId == action.targetEventId) {
          for (VoiceId voiceId : playing.voices) stopVoice(voiceId, m_voices.at(voiceId));
        }
        break;
      case ActionType::PauseAll:
        for (auto& [voiceId, voice] : m_voices) {
          if (voice.ended || voice.paused) continue;
          voice.paused = true;
          stage(makeCommand(MixerCommand::Type::Pause, voiceId));
        }
        break;
      case ActionType::ResumeAll:
        for (auto& [voiceId, voice] : m_voices) {
          if (voice.ended || !voice.paused) continue;
          voice.paused = false;
          stage(makeCommand(MixerCommand::Type::Resume, voiceId));
        }
        break;
      case ActionType::SetState:
        m_states[action.stateGroup] = action.state;
        break;
    }
  }
  // An event without play actions is entered as well; having no live voice, it ends and gets its
  // callback at the next renderAudio().
  m_playing.emplace(playingId, std::move(playing));
  posted.playingId = playingId;
  recordPost(std::move(posted));
  return playingId;
}

// Converts milliseconds to frames at the sound's own rate: 1500 ms at 44100 Hz is frame 66150. A
// looping sound of 44100 frames wraps that to 22050, while one that does not loop is stopped.
// Negative positions count as 0.
void SoundEngine::seekPlayingEvent(PlayingEvent& event, int32_t positionMs) {
  for (VoiceId voiceId : event.voices) {
    VoiceRecord& voice = m_voices.at(voiceId);
    if (voice.ended || !voice.sound) continue;
    const double frame = std::max(positionMs, 0) * static_cast<double>(voice.sound->sampleRate) / 1000.0;
    const double length = static_cast<double>(voice.sound->frameCount);
    if (frame >= length && !voice.loop) {
      stopVoice(voiceId, voice);
      continue;
    }
    voice.pendingFrame = voice.loop && length > 0.0 ? std::fmod(frame, length) : frame;
    voice.positionSequence = m_nextSequence;
    MixerCommand seek = makeCommand(MixerCommand::Type::Seek, voiceId);
    seek.frame = voice.pendingFrame;
    stage(std::move(seek));
  }
}

Result SoundEngine::seekOnEvent(std::string_view eventName, GameObjectId gameObject,
                                int32_t positionMs, PlayingId playingId) {
  return seekOnEventById(soundId(eventName), gameObject, positionMs, playingId);
}

Result SoundEngine::seekOnEventById(SoundId eventId, GameObjectId gameObject, int32_t positionMs,
                                    PlayingId playingId) {
  if (!m_mixer) return Result::NotInitialized;
  bool matched = false;
  // kInvalidPlayingId seeks each playing instance of the event on this object; another id narrows
  // it to that one. An instance whose voices have all ended still counts as a match until
  // renderAudio() removes it.
  for (auto& [id, event] : m_playing) {
    if (event.eventId != eventId || event.gameObject != gameObject) continue;
    if (playingId != kInvalidPlayingId && id != playingId) continue;
    seekPlayingEvent(event, positionMs);
    matched = true;
  }
  return matched ? Result::Success : Result::IdNotFound;
}

// Unknown ids are ignored. The end callback comes from a later renderAudio(), not from here.
void SoundEngine::stopPlayingId(PlayingId playingId) {
  auto found = m_playing.find(playingId);
  if (found == m_playing.end()) return;
  for (VoiceId voiceId : found->second.voices) stopVoice(voiceId, m_voices.at(voiceId));
}

// --- Real-time parameters ---------------------------------------------------

Result SoundEngine::setRtpcValue(std::string_view name, float value, GameObjectId gameObject) {
  return setRtpcValueById(soundId(name), value, gameObject);
}

// Stores the value unclamped, because the range belongs to a bank that may be loaded later;
// levelsFor() clamps on use. NaN and infinity are refused. Playing voices change at the next
// renderAudio(), through m_valuesChanged.
Result SoundEngine::setRtpcValueById(SoundId parameterId, float value, GameObjectId gameObject) {
  if (!m_mixer) return Result::NotInitialized;
  if (!std::isfinite(value)) return Result::InvalidParameter;
  if (gameObject == kGlobalScope) {
    m_globalValues[parameterId] = value;
  } else {
    if (!m_gameObjects.contains(gameObject)) return Result::IdNotFound;
    m_objectValues[{gameObject, parameterId}] = value;
  }
  m_valuesChanged = true;
  return Result::Success;
}

// Multiplies the factors of the curves that apply to the sound, so two volume curves at 0.5 give a
// gain of 0.25. A value set on the game object goes before a global one, and that before the
// parameter's default.
std::pair<float, float> SoundEngine::levelsFor(SoundId sound, GameObjectId gameObject) const {
  float gain = 1.0f;
  float pitch = 1.0f;
  std::unordered_set<SoundId> seen;  // the first bank that defines a parameter wins
  std::lock_guard lock(m_bankMutex);
  for (const auto& bank : m_banks) {
    for (const ParameterDef& parameter : bank->definition.parameters) {
      if (!seen.insert(parameter.id).second) continue;
      float value = parameter.defaultValue;
      if (auto own = m_objectValues.find({gameObject, parameter.id}); own != m_objectValues.end()) {
        value = own->second;
      } else if (auto global = m_globalValues.find(parameter.id); global != m_globalValues.end()) {
        value = global->second;
      }
      value = parameter.clamp(value);
      for (const ParameterCurve& curve : parameter.curves) {
        if (!curve.appliesTo(sound)) continue;
        const float factor = curve.evaluate(value);
        if (curve.target == CurveTarget::Volume) {
          gain *= factor;
        } else {
          pitch *= factor;
        }
      }
    }
  }
  // A pitch of zero or less would stop or reverse the read position.
  return {std::max(gain, 0.0f), std::max(pitch, 1.0f / 64.0f)};
}

void SoundEngine::refreshLevels() {
  for (auto& [voiceId, voice] : m_voices) {
    if (voice.ended) continue;
    auto [gain, pitch] = levelsFor(voice.soundId, voice.gameObject);
    // Stages a command only on a real change, so setting the same value again costs the mixer
    // nothing.
    if (gain == voice.gain && pitch == voice.pitch) continue;
    voice.gain = gain;
    voice.pitch = pitch;
    MixerCommand levels = makeCommand(MixerCommand::Type::SetLevels, voiceId);
    levels.gain = gain;
    levels.pitch = pitch;
    stage(std::move(levels));
  }
}

// --- Positions --------------------------------------------------------------

double SoundEngine::voiceFrame(VoiceId voiceId, const VoiceRecord& voice, bool extrapolate) const {
  const double length = static_cast<double>(voice.sound->frameCount);
  // The order of the two checks below matters: a voice whose start is still waiting is not found
  // in the mixer either, and without the sequence check it would be reported as finished.
  SoundMixer::Snapshot snapshot = m_mixer->voiceSnapshot(voiceId);
  // The mixer has not yet taken the batch with the latest start or seek.
  if (snapshot.appliedSequence < voice.positionSequence) return voice.pendingFrame;
  if (!snapshot.found) return length;  // ended in the mixer, not yet collected
  double frame = snapshot.report.frame;
  // Adds the time since the last mixed block, so the position moves on between blocks. With 1024
  // frames at 48000 Hz the limit is about 21.3 ms, or some 941 source frames at 44100 a second.
  if (extrapolate && m_device != 0 && !m_mixer->suspended()) {
    // At most one device buffer ahead: the next block is being mixed then.
    const double limit = static_cast<double>(m_settings.bufferFrames) / m_settings.sampleRate;
    double elapsed = std::chrono::duration<double>(SoundMixer::Clock::now() - snapshot.blockEnd).count();
    elapsed = std::clamp(elapsed, 0.0, limit);
    frame += elapsed * snapshot.report.framesPerSecond;
    if (frame >= length) frame = voice.loop && length > 0.0 ? std::fmod(frame, length) : length;
  }
  return frame;
}

SourcePosition SoundEngine::sourcePosition(VoiceId voiceId, const VoiceRecord& voice,
                                           bool extrapolate) const {
  SourcePosition position;
  position.soundId = voice.soundId;
  position.positionMs = framesToMs(voiceFrame(voiceId, voice, extrapolate), voice.sound->sampleRate);
  position.durationMs = framesToMs(static_cast<double>(voice.sound->frameCount), voice.sound->sampleRate);
  return position;
}

// Answers for the first voice of the event that has not ended, in the order of its play actions.
// positionMs is left alone on failure.
Result SoundEngine::getSourcePlayPosition(PlayingId playingId, int32_t& positionMs,
                                          bool extrapolate) {
  if (!m_mixer) return Result::NotInitialized;
  auto found = m_playing.find(playingId);
  if (found == m_playing.end()) return Result::IdNotFound;
  for (VoiceId voiceId : found->second.voices) {
    const VoiceRecord& voice = m_voices.at(voiceId);
    if (voice.ended) continue;
    positionMs = sourcePosition(voiceId, voice, extrapolate).positionMs;
    return Result::Success;
  }
  return Result::IdNotFound;
}

// count is the room in positions on entry and the number written on return. With null positions
// the entry value is ignored and the number of live voices comes back, so a caller can size its
// buffer first. With three live voices and a count of 2, two are written.
Result SoundEngine::getSourcePlayPositions(PlayingId playingId, SourcePosition* positions,
                                           uint32_t& count, bool extrapolate) {
  if (!m_mixer) return Result::NotInitialized;
  auto found = m_playing.find(playingId);
  if (found == m_playing.end()) {
    count = 0;
    return Result::IdNotFound;
  }
  uint32_t written = 0;
  for (VoiceId voiceId : found->second.voices) {
    const VoiceRecord& voice = m_voices.at(voiceId);
    if (voice.ended) continue;
    if (positions != nullptr) {
      if (written >= count) break;
      positions[written] = sourcePosition(voiceId, voice, extrapolate);
    }
    ++written;
  }
  count = written;
  return written > 0 ? Result::Success : Result::IdNotFound;
}

// --- Rendering --------------------------------------------------------------

Result SoundEngine::renderAudio() {
  // Has to be called regularly: posted commands wait here for the mixer, and end callbacks run
  // only from here. New levels are worked out first so that they join the batch sent below.
  if (!m_mixer) return Result::NotInitialized;
  if (m_valuesChanged || m_banksChanged.exchange(false)) {
    m_valuesChanged = false;
    refreshLevels();
  }
  if (!m_staged.empty()) {
    m_mixer->submit(std::move(m_staged), m_nextSequence);
    // A moved-from vector has no promised contents, so it is emptied before reuse.
    m_staged.clear();
    // From here on, new starts and seeks carry a higher number than the batch just sent, which is
    // how voiceFrame() tells the ones still waiting.
    ++m_nextSequence;
  }
  for (VoiceId voiceId : m_mixer->takeFinished()) {
    // The record can be gone already, when the voice was stopped and its event removed in an
    // earlier call.
    if (auto voice = m_voices.find(voiceId); voice != m_voices.end()) voice->second.ended = true;
  }

  struct Ended {
    PlayingId playingId;
    PlayingEvent event;
  };
  // Ended events leave the maps before a callback runs, so a callback that posts can add to
  // m_playing without upsetting the loop over it.
  std::vector<Ended> ended;
  for (auto it = m_playing.begin(); it != m_playing.end();) {
    const bool allEnded = std::all_of(it->second.voices.begin(), it->second.voices.end(),
                                      [&](VoiceId voiceId) { return m_voices.at(voiceId).ended; });
    if (!allEnded) {
      ++it;
      continue;
    }
    for (VoiceId voiceId : it->second.voices) m_voices.erase(voiceId);
    ended.push_back({it->first, std::move(it->second)});
    it = m_playing.erase(it);
  }
  // Callbacks run last: they may post events of their own.
  for (Ended& end : ended) {
    if (end.event.callback) end.event.callback(end.playingId, end.event.eventId, end.event.gameObject);
  }
  return Result::Success;
}

Result SoundEngine::suspend() {
  if (!m_mixer) return Result::NotInitialized;
  // The flag also keeps voiceFrame() from extrapolating, so positions do not run ahead on clock
  // time.
  m_mixer->setSuspended(true);
  if (m_device != 0) SDL_PauseAudioDevice(m_device, 1);
  return Result::Success;
}

Result SoundEngine::wakeUpFromSuspend() {
  if (!m_mixer) return Result::NotInitialized;
  m_mixer->setSuspended(false);
  if (m_device != 0) SDL_PauseAudioDevice(m_device, 0);
  return Result::Success;
}

std::string SoundEngine::currentState(std::string_view group) const {
  auto found = m_states.find(group);
  return found == m_states.end() ? std::string() : found->second;
}

// --- Banks ------------------------------------------------------------------

bool SoundEngine::isBankLoaded(std::string_view fileName) const {
  const BankId id = bankIdFromFileName(fileName);
  std::lock_guard lock(m_bankMutex);
  return std::any_of(m_banks.begin(), m_banks.end(), [&](const auto& bank) { return bank->id == id; });
}

// bankId is filled in even when the load fails. The job captures result by reference, which works
// only because runAndWait() blocks until it has run.
Result SoundEngine::loadBank(std::string_view fileName, BankId& bankId) {
  bankId = bankIdFromFileName(fileName);
  if (!m_mixer) return Result::NotInitialized;
  if (fileName.empty()) return Result::InvalidParameter;
  if (m_bankThread->isBankThread()) return Result::Fail;  // would wait for itself
  Result result = Result::Fail;
  m_bankThread->runAndWait([&, name = std::string(fileName), language = currentLanguage()] {
    result = loadBankNow(name, language);
  });
  return result;
}

// Success means only that the load was queued; the outcome goes to the callback, on the bank
// thread. Name and language are copied now, so a later language change does not affect a queued
// load.
Result SoundEngine::loadBankAsync(std::string_view fileName, BankCallback callback, BankId& bankId) {
  bankId = bankIdFromFileName(fileName);
  if (!m_mixer) return Result::NotInitialized;
  m_bankThread->post([this, id = bankId, name = std::string(fileName), language = currentLanguage(),
                      callback = std::move(callback)] {
    const Result result = name.empty() ? Result::InvalidParameter : loadBankNow(name, language);
    if (callback) callback(id, result);
  });
  return Result::Success;
}

Result SoundEngine::unloadBank(std::string_view fileName) {
  if (!m_mixer) return Result::NotInitialized;
  if (m_bankThread->isBankThread()) return Result::Fail;
  Result result = Result::Fail;
  m_bankThread->runAndWait([&, name = std::string(fileName)] { result = unloadBankNow(name); });
  return result;
}

Result SoundEngine::unloadBankAsync(std::string_view fileName, BankCallback callback) {
  if (!m_mixer) return Result::NotInitialized;
  m_bankThread->post([this, name = std::string(fileName), callback = std::move(callback)] {
    const Result result = unloadBankNow(name);
    if (callback) callback(bankIdFromFileName(name), result);
  });
  return Result::Success;
}

// Holds the lock during the hook call, so once setFileHook() returns, no call made here on the old
// hook is still running.
bool SoundEngine::resolvePath(const FileRequest& request, std::string& path) {
  std::lock_guard lock(m_fileMutex);
  return m_fileHook != nullptr && m_fileHook->resolve(request, path);
}

// Tries the language folder first and falls back to the base folder, also when a path was found
// but could not be read. With no hook set, the result is FileNotFound.
Result SoundEngine::readBankText(const std::string& fileName, const std::string& language,
                                 std::string& text) {
  FileRequest request{.name = fileName, .kind = FileKind::Bank, .language = language};
  std::string path;
  // A language-specific bank lives in the language's sub-folder; the others
  // in the base folder.
  if (!language.empty()) {
    request.languageSpecific = true;
    if (resolvePath(request, path) && readWholeFile(path, text)) return Result::Success;
    request.languageSpecific = false;
  }
  if (resolvePath(request, path) && readWholeFile(path, text)) return Result::Success;
  return Result::FileNotFound;
}

Result SoundEngine::loadMedia(BankSound& sound, const std::string& language) {
  FileRequest request{.name = sound.file,
                      .id = sound.mediaId,
                      .kind = FileKind::Media,
                      .languageSpecific = sound.localized,
                      .language = language};
  std::string path;
  if (!resolvePath(request, path)) return Result::FileNotFound;
  sound.data = decodeSoundFile(path);
  if (sound.data) return Result::Success;
  // Decoding gives null for a missing file and a broken one alike, so the file is looked for
  // afterwards to tell them apart.
  return fileExists(path, kPathUnchanged) ? Result::InvalidFile : Result::FileNotFound;
}

// Runs on the bank thread. Reading, parsing and decoding happen without m_bankMutex, so posts are
// not held up; the lock is taken only to add the finished bank. One sound that fails to load fails
// the whole bank, and nothing of it is kept. The check for a loaded bank still holds at the add,
// because jobs that change m_banks run one at a time.
Result SoundEngine::loadBankNow(const std::string& fileName, const std::string& language) {
  const BankId id = bankIdFromFileName(fileName);
  if (isBankLoaded(fileName)) return Result::BankAlreadyLoaded;
  std::string text;
  if (Result read = readBankText(fileName, language, text); read != Result::Success) return read;
  auto bank = std::make_unique<LoadedBank>();
  bank->id = id;
  bank->fileName = fileName;
  if (!parseBankDefinition(text, bank->definition)) return Result::InvalidFile;
  // Decoded once here and kept with the bank.
  for (BankSound& sound : bank->definition.sounds) {
    if (Result media = loadMedia(sound, language); media != Result::Success) return media;
  }
  {
    std::lock_guard lock(m_bankMutex);
    m_banks.push_back(std::move(bank));
  }
  m_banksChanged = true;
  return Result::Success;
}

Result SoundEngine::unloadBankNow(const std::string& fileName) {
  const BankId id = bankIdFromFileName(fileName);
  {
    std::lock_guard lock(m_bankMutex);
    auto found = std::find_if(m_banks.begin(), m_banks.end(),
                              [&](const auto& bank) { return bank->id == id; });
    if (found == m_banks.end()) return Result::IdNotFound;
    // Sources already playing keep their decoded media until they end.
    m_banks.erase(found);
  }
  // The bank's curves no longer count, so renderAudio() has to work out the levels of running
  // voices again.
  m_banksChanged = true;
  return Result::Success;
}

// --- Language and files -----------------------------------------------------

Result SoundEngine::setCurrentLanguage(std::string_view language) {
  // Takes effect for loads requested afterwards; banks already loaded keep their media.
  std::lock_guard lock(m_fileMutex);
  m_language = std::string(language);
  return Result::Success;
}

std::string SoundEngine::currentLanguage() const {
  std::lock_guard lock(m_fileMutex);
  return m_language;
}

// The engine never deletes the hook, so the caller has to keep it alive until it is replaced or
// the engine is terminated.
void SoundEngine::setFileHook(FileHook* hook) {
  std::lock_guard lock(m_fileMutex);
  m_fileHook = hook;
}

FileHook* SoundEngine::fileHook() const {
  std::lock_guard lock(m_fileMutex);
  return m_fileHook;
}

}  // namespace bm::sound
