#pragma once
// The engine's view of the save game: one JSON document holding the story
// progress (the kept game variables, the node function to resume at, the
// scene), the playthrough count, the user's settings and the sound events to
// resume. It reaches the story script, the engine and the sound manager only
// through the two small interfaces below, which the engine supplies.
#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/audio_event_state.h"
#include "framework/save_manager.h"

namespace bm {

// The story script's and the engine's side of the save game.
class SaveGameStoryHooks {
 public:
  virtual ~SaveGameStoryHooks() = default;
  // The node function the script entered last; "notStarted" when none runs.
  virtual std::string getLastFunction() = 0;
  // The node id (hashId of its function name) is one of the engine's menu nodes.
  virtual bool isMenuNode(uint32_t nodeId) = 0;
  // The engine's state flags (kStoryHeldUnderMenusFlag among them).
  virtual uint64_t getEngineFlags() = 0;
  // json[name] = the script's integer value, for each listed name it holds.
  virtual void exportGameVars(const std::vector<std::string>& names, nlohmann::json& vars) = 0;
  // Puts every member back into the script's variables.
  virtual void importGameVars(const nlohmann::json& vars) = 0;
  // The story's scene number, which node entry saves with each node: the
  // script sets it only where a scene begins, so a continued game takes it
  // back from the save.
  virtual void restoreSceneNumber(int32_t scene) = 0;
  // Asks the engine to jump to the node function.
  virtual void requestGotoNode(std::string nodeFunction) = 0;
};

// Engine flag: the story is held under menus, so its node entries are not progress.
constexpr uint64_t kStoryHeldUnderMenusFlag = 0x100000;
// SaveGameState::flags bit: the story script has disabled saving.
constexpr uint32_t kSavingDisabledFlag = 0x2;
constexpr uint32_t kMaxSavedAudioEvents = 32;
constexpr const char* kNotStartedNode = "notStarted";

enum SaveLoadState : int32_t {
  kSaveLoadPending = 0,  // no answer yet (or a save is on its way to the cache)
  kSaveLoadLoaded = 1,   // a block waits in the save manager's cache
  kSaveLoadParsed = 2,   // the document holds the save
  kSaveLoadNone = 3,     // the load found nothing
};

// "data\<script folder>\lua\game_variables.json", resolved against the data folder.
std::string gameVariablesPath(std::string_view scriptFolder);

// Compact JSON, keys in byte order, non-ASCII as UTF-8 bytes; bytes that are
// not valid UTF-8 become U+FFFD instead of failing the save.
std::string serializeSaveDocument(const nlohmann::json& document);

class SaveGameState {
 public:
  SaveGameState();
  ~SaveGameState();
  // Moving hands the document over; a moved-from state may only be assigned
  // to or destroyed.
  SaveGameState(SaveGameState&&) noexcept;
  SaveGameState& operator=(SaveGameState&&) noexcept;

  // Copies the template and appends the string members of the variables
  // file's "variables" array to the saved names. A missing or invalid file,
  // and elements that are not strings, add nothing; false when the file
  // exists but is not a JSON object.
  bool init(const SaveGame& requestTemplate, std::string_view variablesPath);
  void setStoryHooks(SaveGameStoryHooks* hooks) { m_story = hooks; }
  void setAudioEventSource(AudioEventStateSource* source) { m_audio = source; }

  // Unless the save manager is busy, asks it to load the save.
  void requestLoad();
  // Once per engine update: notices that the load has placed a block in the cache.
  SaveManagerState pollLoad();
  // Parses the cached block on first use, falling back on the previous one.
  // While the start's load is out it waits for it, all readers together
  // within kSaveWaitMs, and past that not at all: the document then stays
  // unread (no progress, no settings) until the load answers.
  void ensureParsed();

  bool hasSaveData() const;
  bool isLoadComplete() const;
  bool hasSavedProgress();
  uint32_t getSavedScene();
  uint32_t getPlaythrough();
  void incrementPlaythrough();
  // Puts the document's settings into the configuration. A setting the
  // viewer changed while the start's load was out keeps the viewer's value.
  bool restoreSettings();
  void restoreAudioEvents();
  bool continueGame();

  // On every story node entry; saves when the node is new progress. While
  // the save manager is busy (a load, or the previous node's save still being
  // written) the save waits for saveWaitingProgress instead of being dropped.
  void saveProgress(uint32_t sceneNumber);
  // Once per engine update: once the manager is free, writes in one save
  // what a busy manager held back (the story's end, a node's progress,
  // settings), with the settings as they are then.
  void saveWaitingProgress();
  // At quit: waits out the running job, within the exit's one bound, and
  // writes what it held back, so that the next run continues at the node
  // the viewer entered last.
  void finishWaitingProgress();
  // After the viewer changed a setting: saves the settings as they are;
  // never waits: a busy manager holds the save for saveWaitingProgress.
  // Before the loaded settings have reached the configuration (a load that
  // answers after the main menu stopped waiting for it) the save lays only
  // what the viewer changed over the loaded settings.
  void saveSettings();
  // At the story's end: the kept variables, "notStarted" and scene 0, in the
  // document at once (unless the load has not answered yet); the save waits
  // for a busy manager like saveSettings.
  void resetProgress();
  void clear();

  uint32_t flags = 0;

  const nlohmann::json& document() const { return *m_document; }
  const std::vector<std::string>& savedVariableNames() const { return m_variableNames; }
  SaveLoadState loadState() const { return m_loadState; }

 private:
  // Parses what the load brought; false while the load is still out (after
  // waiting for it when mayWait, within the readers' bound).
  bool parseLoaded(bool mayWait);
  // Lays a progress record from saveProgress over the document, with the
  // settings as they are now; false when the document already holds that node.
  bool layProgress(const nlohmann::json& progress);
  // The story's end over the document: the variables, "notStarted", scene 0.
  void layReset(const nlohmann::json& vars);
  // The configuration's settings over the document's: all of them once the
  // loaded settings are in the configuration; before, only those the viewer
  // changed and those the document lacks.
  void laySettings();
  // Serialises the document and hands it to the save manager; true when accepted.
  bool requestSave();
  bool isParsed();

  // Writes that met a busy save manager (or came before the start's load
  // answered); the first update that finds the manager free lays them over
  // the document, in this order, and saves it once.
  struct HeldWrites {
    // The story's end: the variables it exported. Laid at once over a
    // document that can be read, and again over what the load brings.
    std::unique_ptr<nlohmann::json> storyEndVars;
    // A node's progress, as taken when the node was entered.
    std::unique_ptr<nlohmann::json> nodeProgress;
    // The viewer changed a setting: the settings go as they are at the save.
    bool settings = false;
    bool any() const { return storyEndVars || nodeProgress || settings; }
  };

  SaveGame m_template;
  std::vector<std::string> m_variableNames;
  // Held apart so that the many files that include this header need not
  // compile the JSON library; never null but in a moved-from state.
  std::unique_ptr<nlohmann::json> m_document;
  SaveLoadState m_loadState = kSaveLoadPending;
  HeldWrites m_held;
  // The job the save manager has out (or ran last) is this document's own
  // save, so while it runs the document is what it writes.
  bool m_jobOutSavesDocument = false;
  // From the start's load request until the loaded settings are in the
  // configuration: the configuration's settings as last seen (at the request,
  // then at each change of the viewer's), null after; and the keys the
  // viewer changed meanwhile, which the loaded settings must not undo.
  std::unique_ptr<nlohmann::json> m_settingsBeforeLoad;
  std::set<std::string> m_settingsChangedBeforeLoad;
  uint64_t m_loadWaitDeadlineMs = 0;  // the readers' bound for the load; 0 until one waits
  SaveGameStoryHooks* m_story = nullptr;
  AudioEventStateSource* m_audio = nullptr;
};

}  // namespace bm
