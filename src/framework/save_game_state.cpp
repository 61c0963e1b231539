#include "framework/save_game_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "framework/app_config.h"
#include "framework/hash_id.h"
#include "framework/json_path.h"
#include "framework/json_reader.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/timer.h"

namespace bm {
namespace {

using nlohmann::json;

constexpr const char* kVarsKey = "vars";
constexpr const char* kLuaFunctionKey = "luaFunction";
constexpr const char* kSceneKey = "scene";
constexpr const char* kPlaythroughKey = "playthrough";
constexpr const char* kSettingsKey = "settings";
constexpr const char* kAudioEventsKey = "audioEvents";
constexpr const char* kEventNameKey = "name";
constexpr const char* kPlayingIdKey = "playingID";
constexpr const char* kSourcePositionKey = "sourcePosition";
constexpr const char* kVariablesKey = "variables";

constexpr uint32_t kDefaultScene = 1;

// A value read from a save is clamped into T; anything but a number gives the
// fallback, so a hand-edited or damaged save never throws.
template <class T>
T numberOr(const json& value, T fallback) {
  constexpr auto kLowest = std::numeric_limits<T>::lowest();
  constexpr auto kHighest = std::numeric_limits<T>::max();
  if (value.is_number_unsigned()) {
    const uint64_t number = value.get<uint64_t>();
    return number > static_cast<uint64_t>(kHighest) ? kHighest : static_cast<T>(number);
  }
  if (value.is_number_integer()) {
    const int64_t number = value.get<int64_t>();
    if (number < static_cast<int64_t>(kLowest)) return kLowest;
    if (number >= 0 && static_cast<uint64_t>(number) > static_cast<uint64_t>(kHighest)) return kHighest;
    return static_cast<T>(number);
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (std::isnan(number)) return fallback;
    if (number <= static_cast<double>(kLowest)) return kLowest;
    if (number >= static_cast<double>(kHighest)) return kHighest;
    return static_cast<T>(number);
  }
  return fallback;
}

// A block holds progress when it names the variables and the node to resume at.
bool holdsProgress(const json& document) {
  const json* vars = resolveJsonPath(document, kVarsKey);
  const json* function = resolveJsonPath(document, kLuaFunctionKey);
  return vars && vars->is_object() && function && function->is_string();
}

// The block as a document; nullopt when it is empty, not JSON or not an object.
std::optional<json> parseBlock(const SaveGame& block) {
  if (!block.data || block.size == 0) return std::nullopt;
  return readJsonObject(std::string_view(block.data, block.size));
}

// The document's member as an object, replacing a value of any other kind.
json& objectMember(json& document, const char* key) {
  json& value = document[key];
  if (!value.is_object()) value = json::object();
  return value;
}

}  // namespace

std::string gameVariablesPath(std::string_view scriptFolder) {
  std::string path = "data\\";
  path += scriptFolder;
  path += "\\lua\\game_variables.json";
  return path;
}

std::string serializeSaveDocument(const json& document) {
  return document.dump(-1, ' ', /*ensure_ascii=*/false, json::error_handler_t::replace);
}

SaveGameState::SaveGameState() : m_document(std::make_unique<nlohmann::json>()) {}

SaveGameState::~SaveGameState() = default;
SaveGameState::SaveGameState(SaveGameState&&) noexcept = default;
SaveGameState& SaveGameState::operator=(SaveGameState&&) noexcept = default;

bool SaveGameState::init(const SaveGame& requestTemplate, std::string_view variablesPath) {
  // The template names the save; its bytes are filled in per request.
  m_template = SaveGame {};
  m_template.name = requestTemplate.name;

  const std::optional<std::string> text = readFile(variablesPath, kPathData);
  if (!text) return true;  // the file is optional
  const std::optional<json> variables = readJsonObject(*text);
  if (!variables) return false;
  if (const json* names = resolveJsonPath(*variables, kVariablesKey); names && names->is_array()) {
    for (const json& name : *names) {
      if (name.is_string()) m_variableNames.push_back(name.get<std::string>());
    }
  }
  return true;
}

void SaveGameState::requestLoad() {
  SaveManager* manager = instanceOf<SaveManager>();
  if (!manager || manager->getState() == kSaveBusy) return;
  if (manager->requestLoad(m_template.name)) {
    m_jobOutSavesDocument = false;
    m_loadWaitDeadlineMs = 0;
    // The settings the configuration holds before the save's own reach it.
    const AppConfig* config = instanceOf<AppConfig>();
    m_settingsBeforeLoad = std::make_unique<json>(config ? config->getSettingsSnapshot() : json::object());
    m_settingsChangedBeforeLoad.clear();
  }
}

SaveManagerState SaveGameState::pollLoad() {
  SaveManager* manager = instanceOf<SaveManager>();
  if (!manager) return kSaveIdle;
  const SaveManagerState state = manager->getState();
  if (m_loadState == kSaveLoadPending && state == kSaveDataReady) m_loadState = kSaveLoadLoaded;
  return state;
}

void SaveGameState::ensureParsed() { parseLoaded(true); }

bool SaveGameState::parseLoaded(bool mayWait) {
  if (m_loadState == kSaveLoadParsed || m_loadState == kSaveLoadNone) return true;
  SaveManager* manager = instanceOf<SaveManager>();
  if (!manager) {
    m_loadState = kSaveLoadNone;
    m_settingsBeforeLoad.reset();
    m_settingsChangedBeforeLoad.clear();
    return true;
  }
  if (m_loadState == kSaveLoadPending) {
    SaveManagerState state = manager->getState();
    if (state == kSaveBusy && m_jobOutSavesDocument) {
      // The job out is this document's own save: what it writes is the document.
      m_loadState = kSaveLoadParsed;
      return true;
    }
    if (state == kSaveBusy) {
      // The load: readers wait for it within one bound, and after that not at
      // all; a disk that does not answer must not hold the frames.
      if (!mayWait) return false;
      if (m_loadWaitDeadlineMs == 0) m_loadWaitDeadlineMs = getTimeMs() + kSaveWaitMs;
      const uint64_t now = getTimeMs();
      state = manager->waitUntilIdle(now < m_loadWaitDeadlineMs ? static_cast<uint32_t>(m_loadWaitDeadlineMs - now) : 0);
      if (state == kSaveBusy) return false;
    }
    if (state == kSaveFailed && m_document->is_object()) {
      // The save did not reach the disk, so the document in memory is the latest.
      m_loadState = kSaveLoadParsed;
      return true;
    }
    if (state != kSaveDataReady) {
      // No settings to restore: the configuration's are the viewer's.
      m_loadState = kSaveLoadNone;
      m_settingsBeforeLoad.reset();
      m_settingsChangedBeforeLoad.clear();
      return true;
    }
    m_loadState = kSaveLoadLoaded;
  }

  std::optional<json> current = parseBlock(manager->getCurrent());
  if (current && holdsProgress(*current)) {
    *m_document = std::move(*current);
    m_loadState = kSaveLoadParsed;
    return true;
  }
  // After a fresh load the previous block is the backup, or the same block when there is none.
  if (std::optional<json> previous = parseBlock(manager->getPrevious())) {
    *m_document = std::move(*previous);
    m_loadState = kSaveLoadParsed;
    return true;
  }
  // A damaged backup must not hide a readable main file (a settings-only save).
  if (current) {
    *m_document = std::move(*current);
    m_loadState = kSaveLoadParsed;
  }
  return true;
}

bool SaveGameState::isParsed() {
  ensureParsed();
  return m_loadState == kSaveLoadParsed;
}

bool SaveGameState::hasSaveData() const {
  return m_loadState == kSaveLoadLoaded || m_loadState == kSaveLoadParsed;
}

bool SaveGameState::isLoadComplete() const { return m_loadState != kSaveLoadPending; }

bool SaveGameState::hasSavedProgress() { return isParsed() && holdsProgress(*m_document); }

uint32_t SaveGameState::getSavedScene() {
  if (!isParsed()) return kDefaultScene;
  const json* scene = resolveJsonPath(*m_document, kSceneKey);
  return scene ? numberOr<uint32_t>(*scene, kDefaultScene) : kDefaultScene;
}

uint32_t SaveGameState::getPlaythrough() {
  ensureParsed();
  const json* playthrough = resolveJsonPath(*m_document, kPlaythroughKey);
  return playthrough ? numberOr<uint32_t>(*playthrough, 0) : 0;
}

void SaveGameState::incrementPlaythrough() {
  const uint32_t playthrough = getPlaythrough();
  if (!m_document->is_object()) *m_document = json::object();
  (*m_document)[kPlaythroughKey] = playthrough + 1;
}

bool SaveGameState::restoreSettings() {
  if (!isParsed()) return false;
  const json* settings = resolveJsonPath(*m_document, kSettingsKey);
  AppConfig* config = instanceOf<AppConfig>();
  if (!settings || !config) return false;
  if (settings->is_object()) {
    json restored = *settings;
    for (const std::string& key : m_settingsChangedBeforeLoad) restored.erase(key);
    config->applySettings(restored);
  } else {
    config->applySettings(*settings);
  }
  // The loaded settings are the configuration's now: later saves write it whole.
  m_settingsBeforeLoad.reset();
  m_settingsChangedBeforeLoad.clear();
  return true;
}

void SaveGameState::restoreAudioEvents() {
  if (!isParsed()) return;
  const json* events = resolveJsonPath(*m_document, kAudioEventsKey);
  if (!events || !m_audio) return;
  std::vector<AudioEventState> records;
  if (events->is_array()) {
    const size_t count = std::min<size_t>(events->size(), kMaxSavedAudioEvents);
    for (size_t index = 0; index < count; ++index) {
      const json& event = (*events)[index];
      if (!event.is_object()) continue;
      AudioEventState record;
      // Saves written here always hold all three; a missing one reads as "nothing".
      if (const json* playingId = resolveJsonPath(event, kPlayingIdKey)) record.playingId = numberOr<uint32_t>(*playingId, 0);
      if (const json* position = resolveJsonPath(event, kSourcePositionKey)) record.positionMs = numberOr<int32_t>(*position, 0);
      if (const json* name = resolveJsonPath(event, kEventNameKey); name && name->is_string()) {
        const std::string& text = name->get_ref<const std::string&>();
        const size_t length = std::min(text.size(), sizeof(record.name) - 1);
        std::memcpy(record.name, text.data(), length);
        record.name[length] = '\0';
      }
      records.push_back(record);
    }
  }
  m_audio->restoreAudioEventStates(records.data(), records.size());
}

bool SaveGameState::continueGame() {
  if (!hasSavedProgress() || !m_story) return false;
  // Only numbers (and true/false) become script variables; other kinds are dropped.
  json vars = json::object();
  for (const auto& [name, value] : (*m_document)[kVarsKey].items()) {
    if (value.is_number() || value.is_boolean()) vars[name] = value;
  }
  m_story->importGameVars(vars);
  m_story->restoreSceneNumber(static_cast<int32_t>(getSavedScene()));
  m_story->requestGotoNode((*m_document)[kLuaFunctionKey].get<std::string>());
  return true;
}

void SaveGameState::saveProgress(uint32_t sceneNumber) {
  SaveManager* manager = instanceOf<SaveManager>();
  if (!manager || !m_story) return;
  const std::string function = m_story->getLastFunction();
  if (m_story->isMenuNode(hashId(function))) return;
  if ((m_story->getEngineFlags() & kStoryHeldUnderMenusFlag) != 0) return;
  if ((flags & kSavingDisabledFlag) != 0) return;

  // What the save holds is taken now, as the node is entered: a save that
  // waits for a busy manager must not pick up what the node did meanwhile.
  json progress = json::object();
  m_story->exportGameVars(m_variableNames, objectMember(progress, kVarsKey));
  progress[kLuaFunctionKey] = function;
  progress[kSceneKey] = sceneNumber;
  json events = json::array();
  if (m_audio) {
    AudioEventState records[kMaxSavedAudioEvents];
    const size_t count = std::min<size_t>(m_audio->copyAudioEventStates(records, kMaxSavedAudioEvents),
                                          kMaxSavedAudioEvents);
    for (size_t index = 0; index < count; ++index) {
      const AudioEventState& record = records[index];
      events.push_back({{kEventNameKey, std::string(record.name, strnlen(record.name, sizeof(record.name)))},
                        {kPlayingIdKey, record.playingId},
                        {kSourcePositionKey, record.positionMs}});
    }
  }
  progress[kAudioEventsKey] = std::move(events);

  // While the manager is busy the save waits for saveWaitingProgress.
  m_held.nodeProgress = std::make_unique<json>(std::move(progress));
  saveWaitingProgress();
}

bool SaveGameState::layProgress(const json& progress) {
  // The loaded save comes first, so that what this save does not write
  // ("playthrough", for one) is carried over rather than lost.
  if (!m_document->is_object()) *m_document = json::object();
  const json& function = progress[kLuaFunctionKey];
  if (const json* saved = resolveJsonPath(*m_document, kLuaFunctionKey); saved && *saved == function) return false;

  // Variables without a value in the script keep their saved entries.
  json& vars = objectMember(*m_document, kVarsKey);
  for (const auto& [name, value] : progress[kVarsKey].items()) vars[name] = value;
  for (const char* key : {kLuaFunctionKey, kSceneKey, kAudioEventsKey}) {
    if (progress.contains(key)) (*m_document)[key] = progress[key];
  }
  laySettings();
  return true;
}

void SaveGameState::layReset(const json& vars) {
  if (!m_document->is_object()) *m_document = json::object();
  json& saved = objectMember(*m_document, kVarsKey);
  for (const auto& [name, value] : vars.items()) saved[name] = value;
  (*m_document)[kLuaFunctionKey] = kNotStartedNode;
  (*m_document)[kSceneKey] = 0;
}

void SaveGameState::laySettings() {
  const AppConfig* config = instanceOf<AppConfig>();
  if (!config) return;
  if (!m_document->is_object()) *m_document = json::object();
  json current = config->getSettingsSnapshot();
  if (!m_settingsBeforeLoad) {
    (*m_document)[kSettingsKey] = std::move(current);
    return;
  }
  // The loaded settings are not in the configuration yet: its other values
  // are not the viewer's, and must not undo the saved ones.
  json& saved = objectMember(*m_document, kSettingsKey);
  for (auto& [key, entry] : current.items()) {
    if (m_settingsChangedBeforeLoad.count(key) != 0 || !saved.contains(key)) saved[key] = std::move(entry);
  }
}

void SaveGameState::saveWaitingProgress() {
  if (!m_held.any()) return;
  SaveManager* manager = instanceOf<SaveManager>();
  if (!manager || manager->getState() == kSaveBusy) return;
  // The manager is free, so the load (if any) has answered and parsing waits for nothing.
  if (!parseLoaded(false)) return;

  // In the order they were asked for: a reset clears the node saves before it.
  bool documentChanged = false;
  if (m_held.storyEndVars) {
    const std::unique_ptr<json> vars = std::move(m_held.storyEndVars);
    layReset(*vars);
    documentChanged = true;
  }
  bool progressLaid = false;
  if (m_held.nodeProgress) {
    const std::unique_ptr<json> progress = std::move(m_held.nodeProgress);
    progressLaid = layProgress(*progress);
  }
  if (m_held.settings) {
    laySettings();
    m_held.settings = false;
    documentChanged = true;
  }
  if (!progressLaid && !documentChanged) return;
  // A refused request (no job worker) is not retried: nothing would take it.
  // Once a progress save has finished, the next reader parses the saved
  // bytes from the cache.
  if (requestSave() && progressLaid) m_loadState = kSaveLoadPending;
}

void SaveGameState::finishWaitingProgress() {
  if (!m_held.any()) return;
  SaveManager* manager = instanceOf<SaveManager>();
  if (!manager) return;
  // Requests come from the main thread only, so once idle the manager stays
  // so. The wait shares the exit's one bound: a job that never finishes
  // leaves what is held unwritten rather than hold the exit.
  if (manager->waitUntilIdleAtExit() == kSaveBusy) return;
  saveWaitingProgress();
}

void SaveGameState::saveSettings() {
  if (m_settingsBeforeLoad) {
    // Before the loaded settings are in: what this change made differ is the viewer's.
    if (const AppConfig* config = instanceOf<AppConfig>()) {
      json current = config->getSettingsSnapshot();
      for (const auto& [key, entry] : current.items()) {
        const auto seen = m_settingsBeforeLoad->find(key);
        if (seen == m_settingsBeforeLoad->end() || *seen != entry) m_settingsChangedBeforeLoad.insert(key);
      }
      *m_settingsBeforeLoad = std::move(current);
    }
  }
  m_held.settings = true;
  saveWaitingProgress();
}

void SaveGameState::resetProgress() {
  m_held.nodeProgress.reset();  // the story's end supersedes a node save still waiting
  json vars = json::object();
  if (m_story) m_story->exportGameVars(m_variableNames, vars);
  // The document in memory shows the reset at once when it can be read; the
  // save may wait, and lays it again over whatever the document is then.
  if (parseLoaded(false)) layReset(vars);
  m_held.storyEndVars = std::make_unique<json>(std::move(vars));
  saveWaitingProgress();
}

void SaveGameState::clear() {
  m_held = HeldWrites {};
  m_settingsBeforeLoad.reset();
  m_settingsChangedBeforeLoad.clear();
  m_variableNames.clear();
  *m_document = nullptr;
  flags = 0;
}

bool SaveGameState::requestSave() {
  SaveManager* manager = instanceOf<SaveManager>();
  if (!manager) return false;
  const std::string text = serializeSaveDocument(*m_document);
  SaveGame request = m_template;
  request.data = text.data();
  request.size = text.size();
  if (!manager->requestSave(request)) return false;
  m_jobOutSavesDocument = true;
  return true;
}

}  // namespace bm
