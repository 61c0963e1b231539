/*
 * Turns game events into posts to the sound kit and remembers what is playing, so that sounds can
 * be saved, restored and restarted. onEvent routes the events; clip sounds are tracked by the hash
 * of their event name in m_playingEvents and the global loops in m_globalLoopStates, and the
 * capture and restore methods carry both to and from save records. A language change notes
 * positions, stops the tracked sounds and reloads the dialogue banks; update restarts them once no
 * dialogue load is pending. init has to come first, since it registers the object that clip sounds
 * and loops are posted to.
 */
#include "media/sound_manager.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "framework/hash_id.h"
#include "framework/resource_manager.h"
#include "media/audio_language.h"
#include "platform/sound_engine/sound_engine.h"

using bm::AudioEventState;
using bm::EventId;
using bm::hashId;
namespace sound = bm::sound;

namespace {

// One game object serves both as the kit's default listener and as the emitter of clip sounds and
// global loops.
constexpr const char* kDefaultListener = "defaultListener";
constexpr const char* kClipEventPrefix = "PlayClip_";

constexpr const char* kPlayGlobalAmbience = "Play_Global_Ambience";
constexpr const char* kPlayGlobalMusic = "Play_Global_Music";
constexpr const char* kPauseAll = "Pause_All";
constexpr const char* kResumeAll = "Resume_All";
constexpr const char* kInitBank = "Init.bnk";

// Clip sounds the clip handler never posts.
constexpr std::string_view kClipEventDenyList[] = {"PlayClip_s070_0530_d_l0_lets_go"};

constexpr const char* kEmitterNames[] = {"scrubbing", "ui", "clipEvents"};

// These hashes are compile-time constants, which lets onEvent use them as case labels. An id added
// to kSubscribedEvents needs a case there, or its event is dropped.
constexpr EventId kWwiseEvent = hashId("wwiseEvent");
constexpr EventId kClipPlayed = hashId("clipPlayed");
constexpr EventId kPlayAudioClip = hashId("playAudioClip");
constexpr EventId kPlayAudioEvent = hashId("playAudioEvent");
constexpr EventId kClipEnded = hashId("clipEnded");
constexpr EventId kChangedDataDir = hashId("changedDataDir");
constexpr EventId kSetRtpcByName = hashId("setRTPCc");
constexpr EventId kSetRtpcById = hashId("setRTPCi");

// In the order the manager subscribes to them.
constexpr EventId kSubscribedEvents[] = {kWwiseEvent,  kClipPlayed,      kPlayAudioClip, kPlayAudioEvent,
                                         kClipEnded,   kChangedDataDir,  kSetRtpcByName, kSetRtpcById};

std::string_view cutEventName(std::string_view name) {
  return name.substr(0, std::min<size_t>(name.size(), bm::kMaxAudioEventNameLength));
}

// The cut name must leave room for the NUL: with at most 127 characters the terminator lands at
// index 127, the last of the array's 128 bytes.
void setStateName(AudioEventState& state, std::string_view name) {
  name = cutEventName(name);
  std::memcpy(state.name, name.data(), name.size());
  state.name[name.size()] = '\0';
}

// The bounded length keeps the read inside the array even when a record has no NUL. The view
// points into state and is valid only as long as it is.
std::string_view stateName(const AudioEventState& state) {
  return std::string_view(state.name, strnlen(state.name, sizeof state.name));
}

// "PlayClip_" and the clip name with its spaces as "_", at most 127 characters.
std::string clipEventName(const char* clipName) {
  std::string name = std::string(kClipEventPrefix) + clipName;
  std::replace(name.begin(), name.end(), ' ', '_');
  // Cut here and not only when posting, so that the hash used as the key equals the hash of the
  // stored name, by which restoreAudioEventStates looks an entry up.
  name.resize(cutEventName(name).size());
  return name;
}

bool isDeniedClipEvent(std::string_view eventName) {
  return std::find(std::begin(kClipEventDenyList), std::end(kClipEventDenyList), eventName) !=
         std::end(kClipEventDenyList);
}

// Sought positions are magnitudes; the most negative position has none.
int32_t magnitude(int32_t positionMs) {
  // Negating the lowest int32_t would overflow, so it maps to the highest value; -1500 simply
  // gives 1500.
  if (positionMs == std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::max();
  return positionMs < 0 ? -positionMs : positionMs;
}

bool isPlaying(sound::SoundKit& kit, sound::PlayingId playingId) {
  // With no buffer and a count of 0, the call is used only to learn how many sources the playing
  // id has. A failed call counts as not playing.
  uint32_t count = 0;
  return kit.getSourcePlayPositions(playingId, nullptr, count, true) == sound::Result::Success &&
         count > 0;
}

}  // namespace

// A null kit is replaced by a new SoundEngine. m_banks is built from *m_kit, so m_kit has to be
// declared, and thereby initialised, before m_banks.
WwiseSoundManager::WwiseSoundManager(std::unique_ptr<sound::SoundKit> kit,
                                     sound::InitSettings kitSettings)
    : m_kit(kit ? std::move(kit) : std::make_unique<sound::SoundEngine>()),
      m_kitSettings(kitSettings),
      m_banks(*m_kit) {}

WwiseSoundManager::~WwiseSoundManager() {
  // Ends the kit (its bank thread completes what is queued) while the bank
  // table and the file resolver still exist.
  m_kit.reset();
}

// --- bm::Manager ---------------------------------------------------------------

bool WwiseSoundManager::init() {
  name = "Sound Manager";
  phaseFlags = bm::kPhaseInitialised | bm::kPhaseUpdate;
  if (bm::EventManager* events = bm::instanceOf<bm::EventManager>()) {
    for (EventId id : kSubscribedEvents) events->subscribe(id, this);
  }
  m_fileResolver.attach(*m_kit);
  // Without a kit the film goes on silent: every later call fails in the kit.
  if (m_kit->init(m_kitSettings) != sound::Result::Success) return false;
  // The language is set before the folder: while no base folder is known, hasLanguageFolder
  // answers true and the default is accepted. setSoundBankBasePath then passes on the language
  // already in force.
  setAudioLanguage(bm::kDefaultAudioLanguage);
  setSoundBankBasePath(bm::soundBankFolderPath());
  for (const char* emitter : kEmitterNames) registerSoundEmitter(emitter);
  const sound::GameObjectId listener = registerSoundEmitter(kDefaultListener);
  m_kit->setDefaultListeners(std::span<const sound::GameObjectId>(&listener, 1));
  resetPlayingStates();
  return true;
}

void WwiseSoundManager::shutdown() {
  m_kit->unloadBank(kInitBank);
  m_kit->term();
  // The resolver stays attached until the kit has ended, as the kit may ask for files until then.
  m_fileResolver.detach(*m_kit);
}

void WwiseSoundManager::update(float dt) {
  // The restart waits until the new dialogue is in and the game is not paused. It comes before
  // renderAudio, so that the new posts and seeks are processed in this same step.
  if (m_restorePending && !m_paused && m_banks.pendingDialogueBanks() == 0) {
    m_restorePending = false;
    restartPlayingEvents();
  }
  m_kit->renderAudio();
  m_restoreTimer += dt;
  if (m_restoreTimer > kPruneInterval) {
    // Stopped sounds awaiting their restart look finished to prunePlayingEvents, which would erase
    // them. Holding the timer at zero meanwhile gives them a full interval after the restart.
    if (!m_restorePending) prunePlayingEvents();
    m_restoreTimer = 0.0f;
  } else if (m_restorePending) {
    m_restoreTimer = 0.0f;
  }
  m_banks.serveQueuedBankSets();
}

void WwiseSoundManager::pause() {
  // Pausing twice posts Pause_All once; resume has no such test and posts at each call.
  if (m_paused) return;
  m_paused = true;
  postSoundEvent(kPauseAll, kDefaultListener);
}

void WwiseSoundManager::resume() {
  m_paused = false;
  postSoundEvent(kResumeAll, kDefaultListener);
}

void WwiseSoundManager::enterBackground() {
  // Lets the kit process what is queued, such as a pause just posted, before it is suspended.
  m_kit->renderAudio();
  m_kit->suspend();
}

void WwiseSoundManager::leaveBackground() {
  m_kit->wakeUpFromSuspend();
  m_kit->renderAudio();
}

// --- Events --------------------------------------------------------------------

void WwiseSoundManager::onEvent(EventId id, const bm::EventArgs& args) {
  const sound::GameObjectId listener = findSoundEmitter(kDefaultListener);
  switch (id) {
    case kWwiseEvent:
      postSoundEvent(args.textAt(0), kDefaultListener);
      break;
    case kClipPlayed:
    case kPlayAudioClip:
      startClipSound(args.textAt(0), args.intAt(1));
      break;
    case kPlayAudioEvent:
      postSoundEvent(args.textAt(0), args.textAt(1));
      break;
    case kClipEnded:
      endClipSound(args.textAt(0), args.intAt(1));
      break;
    case kChangedDataDir:
      // Changes only where later requests look; no bank is reloaded here.
      setSoundBankBasePath(bm::soundBankFolderPath());
      break;
    case kSetRtpcByName:
      m_kit->setRtpcValue(args.textAt(0), static_cast<float>(args.doubleAt(1)), listener);
      break;
    case kSetRtpcById:
      m_kit->setRtpcValueById(args.uintAt(0), static_cast<float>(args.doubleAt(1)), listener);
      break;
    default:
      break;
  }
}

void WwiseSoundManager::startClipSound(const char* clipName, int32_t value) {
  const std::string eventName = clipEventName(clipName);
  // Set before the post so that the sound starts with the clip's value, and set even for a clip on
  // the deny list.
  m_kit->setRtpcValueById(kClipParameterId, static_cast<float>(value),
                          findSoundEmitter(kDefaultListener));
  if (isDeniedClipEvent(eventName)) return;
  const sound::PlayingId playingId = postSoundEvent(eventName, kDefaultListener);
  // When the post fails, an entry from an earlier run of the clip stays as it was.
  if (playingId == sound::kInvalidPlayingId) return;
  // A previous sound of the same clip plays on untracked until it ends.
  AudioEventState& state = m_playingEvents[hashId(eventName)];
  setStateName(state, eventName);
  state.playingId = playingId;
  state.positionMs = value;
  // Gives the new sound a full prune interval before it is first checked.
  m_restoreTimer = 0.0f;
}

// Does not stop the sound. It stores the time negated, 4200 as -4200; captureAudioEventStates then
// keeps that value and restartPlayingEvents passes the entry by.
void WwiseSoundManager::endClipSound(const char* clipName, int32_t clipTimeMs) {
  auto found = m_playingEvents.find(hashId(clipEventName(clipName)));
  if (found != m_playingEvents.end()) found->second.positionMs = -clipTimeMs;
}

// --- Emitters and posting ---------------------------------------------------------

const char* WwiseSoundManager::soundEmitterName(int index) {
  if (index < 0 || index >= static_cast<int>(std::size(kEmitterNames))) return "";
  return kEmitterNames[index];
}

sound::GameObjectId WwiseSoundManager::registerSoundEmitter(const std::string& emitterName) {
  auto found = m_soundEmitters.find(emitterName);
  if (found != m_soundEmitters.end()) return found->second;
  const sound::GameObjectId id = m_nextEmitterId++;
  m_soundEmitters.emplace(emitterName, id);
  m_kit->registerGameObject(id, emitterName);
  return id;
}

sound::GameObjectId WwiseSoundManager::findSoundEmitter(std::string_view emitterName) const {
  auto found = m_soundEmitters.find(emitterName);
  return found == m_soundEmitters.end() ? sound::kInvalidGameObject : found->second;
}

sound::PlayingId WwiseSoundManager::postSoundEvent(std::string_view eventName,
                                                   std::string_view emitterName) {
  // The flag makes the kit track play positions, which the getSourcePlayPosition calls for saves
  // and language changes rely on.
  return m_kit->postEvent(cutEventName(eventName), findSoundEmitter(emitterName),
                          sound::kEnablePlayPosition);
}

// --- Global loops and saved states ---------------------------------------------------

void WwiseSoundManager::startGlobalLoops() {
  // The order fixes the slots: ambience 0, music 1. restoreAudioEventStates matches the first
  // records to slots by index, so another order would give each loop the other's saved position.
  const char* loops[] = {kPlayGlobalAmbience, kPlayGlobalMusic};
  for (size_t i = 0; i < std::size(loops); ++i) {
    AudioEventState& state = m_globalLoopStates[i];
    // A loop posted again starts over: the copy playing until now stops, or
    // the two would play on together at twice the level.
    if (state.playingId != sound::kInvalidPlayingId) m_kit->stopPlayingId(state.playingId);
    state.playingId = postSoundEvent(loops[i], kDefaultListener);
    setStateName(state, loops[i]);
    state.positionMs = 0;
  }
}

void WwiseSoundManager::resetPlayingStates() { m_playingStateSlots.fill(-1); }

// Hands out the records of the last captureAudioEventStates call, not the present state. out must
// have room for the smaller of that count and max.
void WwiseSoundManager::copyAudioEventStates(AudioEventState* out, size_t* outCount, uint32_t max) {
  const uint32_t count = std::min(static_cast<uint32_t>(m_capturedCount), max);
  *outCount = count;
  std::copy_n(m_capturedEvents.begin(), count, out);
}

void WwiseSoundManager::captureAudioEventStates() {
  m_capturedCount = 0;
  // The five global slots are always the first records, empty or not.
  for (AudioEventState& loop : m_globalLoopStates) {
    const bool playing =
        m_kit->getSourcePlayPosition(loop.playingId, loop.positionMs, true) == sound::Result::Success;
    AudioEventState& record = m_capturedEvents[m_capturedCount++];
    record = loop;
    // The record keeps its place and its name and only loses the id, so the records after it do
    // not shift.
    if (!playing) record.playingId = 0;
  }
  for (const auto& [id, event] : m_playingEvents) {
    if (m_capturedCount >= kCaptureLimit) break;
    if (event.playingId == sound::kInvalidPlayingId || !isPlaying(*m_kit, event.playingId)) continue;
    AudioEventState& record = m_capturedEvents[m_capturedCount++];
    record = event;
    // An ended clip keeps its negative position.
    if (record.positionMs >= 0) m_kit->getSourcePlayPosition(record.playingId, record.positionMs, true);
  }
}

void WwiseSoundManager::restoreAudioEventStates(const AudioEventState* records, size_t count) {
  const sound::GameObjectId listener = findSoundEmitter(kDefaultListener);
  for (size_t i = 0; i < count; ++i) {
    const AudioEventState& record = records[i];
    const std::string_view eventName = stateName(record);
    if (eventName.empty()) continue;
    // Empty records are skipped but still count in i, so the index alone tells a loop from a
    // tracked sound. A loop takes its saved position only while it has a playing id, so
    // startGlobalLoops has to run first.
    if (i < kGlobalLoopSlots) {
      AudioEventState& loop = m_globalLoopStates[i];
      if (loop.playingId != sound::kInvalidPlayingId) loop.positionMs = record.positionMs;
      continue;
    }
    const uint32_t key = hashId(eventName);
    // An event that is already tracked goes on undisturbed instead of being played twice.
    if (m_playingEvents.count(key) != 0) continue;
    const sound::PlayingId playingId = postSoundEvent(eventName, kDefaultListener);
    AudioEventState& state = m_playingEvents[key];
    setStateName(state, eventName);
    state.playingId = playingId;
    state.positionMs = record.positionMs;
    // A record at -4200, whose clip had ended, is sought to 4200, while its entry keeps the
    // negative mark.
    m_kit->seekOnEvent(eventName, listener, magnitude(record.positionMs), playingId);
  }
  for (const AudioEventState& loop : m_globalLoopStates) {
    if (loop.playingId == sound::kInvalidPlayingId) continue;
    m_kit->seekOnEvent(stateName(loop), listener, loop.positionMs, loop.playingId);
  }
}

// The global loops are not in this map and are left playing.
void WwiseSoundManager::stopAllSounds() {
  // The entries stay until the next prune finds nothing playing.
  for (const auto& [id, event] : m_playingEvents) m_kit->stopPlayingId(event.playingId);
}

void WwiseSoundManager::restartPlayingEvents() {
  const sound::GameObjectId listener = findSoundEmitter(kDefaultListener);
  for (auto& [id, event] : m_playingEvents) {
    // The clip is over, so its sound is not started again; the entry stays until a prune removes
    // it.
    if (event.positionMs < 0) continue;
    event.playingId = postSoundEvent(stateName(event), kDefaultListener);
    m_kit->seekOnEvent(stateName(event), listener, event.positionMs, event.playingId);
  }
}

void WwiseSoundManager::prunePlayingEvents() {
  std::erase_if(m_playingEvents, [&](const auto& entry) { return !isPlaying(*m_kit, entry.second.playingId); });
}

// --- Banks -------------------------------------------------------------------------

bool WwiseSoundManager::loadGlobalBanks() { return m_banks.loadGlobalBanks(); }
bool WwiseSoundManager::loadBank(const bm::SoundBankRequest& request) { return m_banks.loadBank(request); }
bool WwiseSoundManager::loadBankAsync(const bm::SoundBankRequest& request) {
  return m_banks.loadBankAsync(request);
}
bool WwiseSoundManager::loadSceneAudio(int sceneNumber, const std::string& suffix) {
  return m_banks.loadSceneAudio(sceneNumber, suffix);
}
bool WwiseSoundManager::unloadBank(const char* fileName) { return m_banks.unloadBank(fileName); }
void WwiseSoundManager::loadBankSet(const bm::BankSetRequest& request) { m_banks.loadBankSet(request); }
void WwiseSoundManager::queueBankSet(const bm::BankSetRequest& request) { m_banks.queueBankSet(request); }
bool WwiseSoundManager::areSceneBanksLoaded(std::set<int> scenes,
                                            std::unordered_map<int, std::string> suffixes) {
  return m_banks.areSceneBanksLoaded(scenes, suffixes);
}
void WwiseSoundManager::releaseUnusedSceneBanks(std::set<int> scenes) {
  m_banks.releaseUnusedSceneBanks(scenes);
}

void WwiseSoundManager::setAdditionalAudioScenes(bm::SoundBanks::AdditionalScenes provider) {
  m_banks.setAdditionalScenes(std::move(provider));
}

std::vector<int> registryAdditionalAudioScenes(int sceneNumber) {
  std::vector<int32_t> scenes;
  const bm::ResourceManager* resources = bm::ResourceManager::instance();
  // A negative scene number would become a huge unsigned one in the cast, so it gets an empty list
  // instead.
  if (resources != nullptr && sceneNumber >= 0) {
    resources->getAdditionalAudioScenes(static_cast<uint32_t>(sceneNumber), scenes);
  }
  return {scenes.begin(), scenes.end()};
}

void WwiseSoundManager::setFetchProgress(bm::SoundBanks::FetchProgress provider) {
  m_banks.setFetchProgress(std::move(provider));
}

void WwiseSoundManager::setSoundBankBasePath(const std::string& path) {
  // A missing folder is kept all the same; banks then fail to load one by one.
  m_fileResolver.setSoundBankBasePath(path, m_kit->currentLanguage());
}

// --- Audio language ------------------------------------------------------------------

void WwiseSoundManager::setAudioLanguage(const std::string& languageName) {
  if (languageName == getAudioLanguage()) return;
  // A language the film has no voices for keeps the voices that play now;
  // switching would leave every scene waiting for dialogue banks that never
  // load, and the story would stand still under its menu.
  if (!m_fileResolver.hasLanguageFolder(languageName)) return;
  m_kit->setCurrentLanguage(languageName);
  reloadDialogueBanks();
}

void WwiseSoundManager::setAudioLanguageIndex(int languageId) {
  if (const char* languageName = bm::findAudioLanguageName(languageId)) setAudioLanguage(languageName);
}

std::string WwiseSoundManager::getAudioLanguage() { return m_kit->currentLanguage(); }

std::string WwiseSoundManager::getAudioLanguageName(int languageId) {
  const char* languageName = bm::findAudioLanguageName(languageId);
  return languageName ? languageName : bm::kDefaultAudioLanguage;
}

void WwiseSoundManager::reloadDialogueBanks() {
  // Remember where everything was, so the sounds restart there once the new
  // language's dialogue is in.
  for (auto& [id, event] : m_playingEvents) {
    // Positions have to be read before stopAllSounds ends the playing ids. Entries with a negative
    // position are left out so that the mark of an ended clip is not overwritten.
    if (event.positionMs >= 0) m_kit->getSourcePlayPosition(event.playingId, event.positionMs, true);
  }
  for (AudioEventState& loop : m_globalLoopStates) {
    if (loop.playingId != sound::kInvalidPlayingId) {
      m_kit->getSourcePlayPosition(loop.playingId, loop.positionMs, true);
    }
  }
  stopAllSounds();
  // From here on update keeps the entries from being pruned and restarts them once the pending
  // count is zero. If no dialogue load was started, that is the next update outside a pause.
  m_restorePending = true;
  m_banks.reloadBanksOfKind(bm::kBankDialogue);
}

// --- Creation ------------------------------------------------------------------------

WwiseSoundManager* createSoundManager() { return bm::createManagerInstance<WwiseSoundManager>(); }
void destroySoundManager() { bm::destroyManagerInstance<WwiseSoundManager>(); }
