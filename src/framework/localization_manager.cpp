/*
 * Serves texts and subtitles in the current language while a background thread fills the tables.
 * load starts that thread, and getText blocks until it has finished, after which lookups go by key
 * hash and language id. Clip events start and end subtitle tracks, and updateSubtitles advances
 * them and collects the lines to show. One mutex guards the tables shared with the load thread;
 * the languages, names and tracks are outside it. The language setters need the allowed lists that
 * init fills.
 */
#include "framework/localization_manager.h"

#include <algorithm>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/app_config.h"
#include "framework/hash_id.h"
#include "framework/json_path.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/timer.h"

namespace bm {
namespace {

constexpr const char* kManagerName = "Localization Manager";
constexpr const char* kLoadThreadName = "loc_loader";

constexpr EventId kClipPlayed = hashId("clipPlayed");
constexpr EventId kClipEnded = hashId("clipEnded");
constexpr EventId kTextLanguageChanged = hashId("textLanguageChanged");
constexpr EventId kAudioLanguageChanged = hashId("audioLanguageChanged");

constexpr std::string_view kTextLanguageSetting = "settings/text_language";
constexpr std::string_view kAudioLanguageSetting = "settings/audio_language";
constexpr std::string_view kSubtitlesSetting = "settings/subtitles";

// Without an AppConfig instance the value is not stored and the caller is not told; the manager's
// own state changes all the same.
void writeSetting(std::string_view key, std::string_view value) {
  if (AppConfig* config = instanceOf<AppConfig>()) config->setSettingString(key, value);
}

void writeSubtitlesSetting(bool enabled) { writeSetting(kSubtitlesSetting, enabled ? "on" : "off"); }

bool contains(const std::vector<LanguageId>& languages, LanguageId id) {
  return std::find(languages.begin(), languages.end(), id) != languages.end();
}

// A film lists the languages it carries as the options of its language
// settings. One it leaves out (a system language it has no strings or voices
// for) would show missing-text marks, so it is not taken. A setting without
// options offers every language.
bool filmOffers(std::string_view settingKey, LanguageId id) {
  const AppConfig* config = instanceOf<AppConfig>();
  if (config == nullptr) return true;
  const nlohmann::json* options = resolveJsonPath(config->document(), std::string(settingKey) + "/options");
  if (options == nullptr || !options->is_array()) return true;
  // The options are compared as settings values, so an entry has to be the display key with
  // "-capitalised" appended, not a language code.
  const std::string value = settingValueOfLanguage(id);
  return std::find(options->begin(), options->end(), value) != options->end();
}

}  // namespace

LocalizationManagerImplementation::LocalizationManagerImplementation() {
  phaseFlags = kPhaseInitialised;
  name = kManagerName;
  // Subscribing happens only here, so the event manager must exist before this object does, or no
  // clip will start a track.
  if (EventManager* events = instanceOf<EventManager>()) {
    events->subscribe(kClipPlayed, this);
    // A track's clock runs on the capped frame time, so on a slow machine it
    // lags its clip; without this a line would outlive its clip and show
    // over the nodes that follow.
    events->subscribe(kClipEnded, this);
  }
}

LocalizationManagerImplementation::~LocalizationManagerImplementation() { joinLoadThread(); }

bool LocalizationManagerImplementation::init() {
  const auto text = allowedTextLanguages();
  const auto audio = allowedAudioLanguages();
  // The lists must be filled before the setters below run: they check against them, and an empty
  // list would turn every system language into kDefaultLanguage.
  m_allowedTextLanguages.assign(text.begin(), text.end());
  m_allowedAudioLanguages.assign(audio.begin(), audio.end());
  const LanguageId systemLanguage = getSystemLanguage();
  setTextLanguage(systemLanguage);
  setAudioLanguage(systemLanguage);
  // Subtitles start on exactly when the system language has no voice track;
  // the viewer's own choice comes back later with the saved settings.
  setSubtitlesEnabled(!contains(m_allowedAudioLanguages, systemLanguage));
  return true;
}

void LocalizationManagerImplementation::shutdown() { joinLoadThread(); }

void LocalizationManagerImplementation::reset() {
  {
    std::lock_guard lock(m_tablesLock);
    m_tables.keyTexts.clear();
    m_tables.keyOrder.clear();
    m_tables.stringTables.clear();
    m_tables.subtitleTables.clear();
  }
  // Assigned directly, so no setting is written and no event posted. With the allowed lists
  // emptied below, the setters accept only kDefaultLanguage until init runs again.
  m_textLanguage = kDefaultLanguage;
  m_audioLanguage = kDefaultLanguage;
  m_uniqueName.clear();
  m_subsectionName.clear();
  m_uniqueNameId = 0;
  m_subsectionId = 0;
  m_uniqueNameTimeMs = 0;
  m_allowedAudioLanguages.clear();
  m_allowedTextLanguages.clear();
  m_shownSubtitles.clear();
}

void LocalizationManagerImplementation::onEvent(EventId id, const EventArgs& args) {
  if (id == kClipEnded) {
    endClipTracks(m_subtitleTracks, hashId(args.textAt(0)));
    return;
  }
  if (id != kClipPlayed) return;
  const uint32_t keyId = hashId(args.textAt(0));
  {
    std::lock_guard lock(m_tablesLock);
    // This does not wait for a running load: a clip that starts before its subtitles are stored
    // gets no track.
    if (!hasSubtitles(keyId)) return;
  }
  startClipTrack(m_subtitleTracks, keyId, args.intAt(1));
}

void LocalizationManagerImplementation::load(const std::string& basePath) {
  if (basePath.empty()) return;
  // One load at a time: the previous one decides whether this path is loaded.
  joinLoadThread();
  {
    // The loaded path names the JSON file, so the same base path given again
    // loads again (its files may have changed); only that file's own name is
    // skipped.
    std::lock_guard lock(m_tablesLock);
    if (m_tables.loadedPath == basePath) return;
    // Readers wait for this load, not the tables of the one before.
    m_loaded.store(false);
  }
  auto request = std::make_unique<LoadRequest>(LoadRequest{this, basePath});
  // The request is only lent here, so it is still owned if no thread could be created. release
  // does not touch the object, so it does not matter if the thread has already freed it.
  m_loadThread = createThread(0, &loadThread, request.get(), kLoadThreadName);
  if (m_loadThread.valid()) {
    request.release();  // the thread owns it now
  } else {
    // Readers wait for the files; without a thread they are read here.
    loadThread(request.release());
  }
}

// Takes ownership of the request and frees it on return. The loaded flag is set even when neither
// file could be read, so waiting readers always wake and then get empty strings.
void LocalizationManagerImplementation::loadThread(void* parameter) {
  std::unique_ptr<LoadRequest> request(static_cast<LoadRequest*>(parameter));
  LocalizationManagerImplementation& manager = *request->manager;
  loadLocalizationFiles(request->basePath, manager.m_tables, manager.m_tablesLock);
  {
    // The flag changes under the lock because a reader could otherwise test it, find it false and
    // miss the notification just before going to sleep.
    std::lock_guard lock(manager.m_tablesLock);
    manager.m_loaded.exchange(true);
  }
  manager.m_loadedChanged.notify_all();
}

// Can be called repeatedly, as shutdown and the destructor do, because the handle is cleared
// afterwards. Never call it while holding m_tablesLock: the load thread needs that lock to finish,
// and both would wait forever.
void LocalizationManagerImplementation::joinLoadThread() {
  if (m_loadThread.valid()) m_loadThread.join();
  m_loadThread = ThreadHandle();
}

// Call it without m_tablesLock, which is not recursive. The flag starts false, so a thread that is
// to call load must do so before its first getText, or it waits for a load that cannot begin.
void LocalizationManagerImplementation::waitUntilLoaded() {
  if (m_loaded.load()) return;
  std::unique_lock lock(m_tablesLock);
  m_loadedChanged.wait(lock, [this] { return m_loaded.load(); });
}

bool LocalizationManagerImplementation::writeStrings(const std::string& path) {
  if (!m_modified) return true;
  std::string text;
  {
    std::lock_guard lock(m_tablesLock);
    text = writeLocalizationJson(m_tables, m_fileVersion);
  }
  // The lock is already released here, so slow disk work does not hold up readers. On failure
  // m_modified stays set and the next call tries again.
  if (!replaceFileAtomically(path, text.data(), text.size(), kPathData)) return false;
  m_modified = false;
  return true;
}

LanguageId LocalizationManagerImplementation::languageFromCode(const char* code) const {
  return languageIdFromCode(code);
}

LanguageId LocalizationManagerImplementation::languageFromName(const char* name) const {
  return languageIdFromName(name);
}

LanguageId LocalizationManagerImplementation::languageFromSettingKey(uint32_t keyId) const {
  return languageIdFromSettingKey(keyId, m_textLanguage);
}

// With prefix "line", unique name "intro" and index 2 the key is "line_intro_2"; a null prefix
// gives "_intro_2".
std::string LocalizationManagerImplementation::makeUniqueKey(const char* prefix, int index) const {
  return std::string(prefix ? prefix : "") + "_" + m_uniqueName + "_" + std::to_string(index);
}

// A language that is not allowed or not offered is replaced by kDefaultLanguage, which is itself
// not checked. The member and the setting change before the event is posted, so its handlers read
// the new language. The event is posted even if the language stays the same.
void LocalizationManagerImplementation::setTextLanguage(LanguageId languageId) {
  if (!contains(m_allowedTextLanguages, languageId) || !filmOffers(kTextLanguageSetting, languageId))
    languageId = kDefaultLanguage;
  m_textLanguage = languageId;
  writeSetting(kTextLanguageSetting, settingValueOfLanguage(languageId));
  postEvent(kTextLanguageChanged);
}

void LocalizationManagerImplementation::setAudioLanguage(LanguageId languageId) {
  if (!contains(m_allowedAudioLanguages, languageId) || !filmOffers(kAudioLanguageSetting, languageId))
    languageId = kDefaultLanguage;
  m_audioLanguage = languageId;
  writeSetting(kAudioLanguageSetting, settingValueOfLanguage(languageId));
  postEvent(kAudioLanguageChanged);
}

// Returns a copy, since the table may change once the lock is released. An unknown key or language
// gives an empty string, with no fallback to another language.
std::string LocalizationManagerImplementation::getText(uint32_t keyId, LanguageId languageId) {
  waitUntilLoaded();
  std::lock_guard lock(m_tablesLock);
  auto table = m_tables.stringTables.find(languageId);
  if (table == m_tables.stringTables.end()) return {};
  auto text = table->second.find(keyId);
  return text == table->second.end() ? std::string() : text->second;
}

std::string LocalizationManagerImplementation::getText(uint32_t keyId) { return getText(keyId, m_textLanguage); }

std::string LocalizationManagerImplementation::getText(const std::string& key, LanguageId languageId) {
  return getText(hashId(key), languageId);
}

std::string LocalizationManagerImplementation::getText(const std::string& key) {
  return getText(hashId(key), m_textLanguage);
}

void LocalizationManagerImplementation::setText(const std::string& key, std::string text, LanguageId languageId) {
  const uint32_t keyId = hashId(key);
  {
    std::lock_guard lock(m_tablesLock);
    StringTable& table = m_tables.stringTables[languageId];
    if (!table.contains(keyId)) {
      m_tables.keyTexts.push_back(key);
      m_tables.keyOrder.push_back(keyId);
    }
    // Keeps the source text equal to English, the reverse of the copy made when JSON is stored. It
    // must precede the move below, and the table reference survives because adding to a std::map
    // does not move its entries.
    if (languageId == kDefaultLanguage) m_tables.stringTables[kSourceLanguage][keyId] = text;
    table[keyId] = std::move(text);
  }
  m_modified = true;
}

void LocalizationManagerImplementation::setText(const std::string& key, std::string text) {
  setText(key, std::move(text), m_textLanguage);
}

// Key 0 stands for the current subsection. An entry with no lines counts as no subtitles, which
// lets getFirstSubtitleStart call front() without a test of its own.
bool LocalizationManagerImplementation::hasSubtitles(uint32_t keyId) const {
  const uint32_t key = keyId == 0 ? m_subsectionId : keyId;
  auto table = m_tables.subtitleTables.find(m_textLanguage);
  if (table == m_tables.subtitleTables.end()) return false;
  auto lines = table->second.find(key);
  return lines != table->second.end() && !lines->second.empty();
}

int64_t LocalizationManagerImplementation::getFirstSubtitleStart(uint32_t keyId) {
  std::lock_guard lock(m_tablesLock);
  // The check and the read share one lock, so the at() calls below cannot fail. -1 keeps "no
  // subtitles" apart from a first line that starts at 0.
  if (!hasSubtitles(keyId)) return -1;
  // Key 0 stands for the current subsection, as in hasSubtitles.
  const uint32_t key = keyId == 0 ? m_subsectionId : keyId;
  return m_tables.subtitleTables.at(m_textLanguage).at(key).front().startMs;
}

uint64_t LocalizationManagerImplementation::setUniqueName(const std::string& name) {
  m_uniqueName = name;
  m_uniqueNameId = hashId(name);
  m_uniqueNameTimeMs = getTimeMs();
  return m_uniqueNameTimeMs;
}

uint32_t LocalizationManagerImplementation::setSubsectionName(const std::string& name) {
  m_subsectionName = name;
  m_subsectionId = hashId(name);
  return m_subsectionId;
}

std::vector<std::string> LocalizationManagerImplementation::getKeyTexts() const {
  std::lock_guard lock(m_tablesLock);
  return m_tables.keyTexts;
}

int LocalizationManagerImplementation::getKeyIndex(uint32_t keyId) const {
  std::lock_guard lock(m_tablesLock);
  const auto& order = m_tables.keyOrder;
  auto found = std::find(order.begin(), order.end(), keyId);
  return found == order.end() ? -1 : static_cast<int>(found - order.begin());
}

std::string LocalizationManagerImplementation::getLoadedPath() const {
  std::lock_guard lock(m_tablesLock);
  return m_tables.loadedPath;
}

void LocalizationManagerImplementation::updateSubtitles(float dt) {
  m_shownSubtitles.clear();
  {
    std::lock_guard lock(m_tablesLock);
    const SubtitleTable* table = nullptr;
    auto found = m_tables.subtitleTables.find(m_textLanguage);
    if (found != m_tables.subtitleTables.end()) table = &found->second;
    advanceSubtitleTracks(m_subtitleTracks, table, dt, m_shownSubtitles);
  }
  // The first call only adopts the current state, so it writes nothing. If it saw false and the
  // state is true on a later call, "on" is written once and true is remembered.
  if (!m_subtitlesEnabledSeen) m_subtitlesEnabledSeen = m_subtitlesEnabled;
  if (*m_subtitlesEnabledSeen != m_subtitlesEnabled) {
    writeSubtitlesSetting(m_subtitlesEnabled);
    m_subtitlesEnabledSeen = m_subtitlesEnabled;
  }
}

void LocalizationManagerImplementation::setSubtitlesEnabled(bool enabled) {
  m_subtitlesEnabled = enabled;
  writeSubtitlesSetting(enabled);
}

void LocalizationManagerImplementation::setSubtitleSyncTimer(uint32_t keyId, std::string timerName) {
  syncTrackToTimer(m_subtitleTracks, keyId, timerName);
}

LocalizationManagerImplementation* createLocalizationManager() {
  return createManagerInstance<LocalizationManagerImplementation>();
}

void destroyLocalizationManager() { destroyManagerInstance<LocalizationManagerImplementation>(); }

}  // namespace bm
