#pragma once
// The sound banks the manager has asked the kit for: the table of loaded
// banks, the five global banks and the per-scene bank sets that follow the
// story from scene to scene.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/sound_engine/sound_kit.h"

namespace bm {

// Which family a bank belongs to; the first four are the banks of a scene set.
enum SoundBankKind : int {
  kBankSfx = 0,
  kBankDialogue = 1,  // reloaded when the audio language changes
  kBankObjects = 2,
  kBankFoley = 3,
  kBankGlobalAmbience = 4,
  kBankGlobalMusic = 5,
  kBankGlobalUi = 6,
  kBankGlobalMenus = 7,
  kBankInit = 8,
};

enum SoundBankState : int {
  kBankLoading = 0,
  kBankLoaded = 1,
  kBankFailed = 2,
};

struct SoundBankRequest {
  const char* fileName = "";
  int kind = kBankSfx;
};

// One entry of the bank table, in load order.
struct LoadedBank {
  uint32_t bankId = 0;
  std::string fileName;
  int kind = kBankSfx;
  int state = kBankLoading;
  int sceneNumber = 0;  // from the file name; 0 for the global banks
  // The request whose completion decides this entry's state; completions of
  // older requests for the same file leave the entry alone.
  uint64_t requestSerial = 0;
};

// One scene's bank set.
struct BankSetRequest {
  std::string name;     // s012, s12a, "s 5a"
  uint32_t nameId = 0;  // hashId of the name
  int sceneNumber = 0;
  int keepCount = 2;    // release calls the set survives without being needed
};

constexpr int kBankSetKinds = 4;
// Bank file suffixes of a set, by kind 0 to 3.
extern const char* const kBankSetSuffixes[kBankSetKinds];

// The scene a bank file belongs to: the digits of its name before the first
// "_" ("s012_sfx.bnk" and "s12a_dialogue.bnk" give 12; "Init.bnk" gives 0).
int sceneNumberFromBankName(std::string_view fileName);

// The set name of a scene: "s%2i%s" for the requested scene with a suffix,
// else "s%03i".
std::string bankSetName(int sceneNumber, const std::string& suffix);
std::string bankSetName(int sceneNumber);

class SoundBanks {
 public:
  // Scenes whose audio is loaded along with a scene's own (the registry's
  // "prefetch_additional_audio"); none unless set.
  using AdditionalScenes = std::function<std::vector<int>(int sceneNumber)>;
  // How far a scene's resources have been fetched (1.0: complete).
  using FetchProgress = std::function<float(int sceneNumber)>;

  // The kit is borrowed and must outlive every request made through it.
  explicit SoundBanks(sound::SoundKit& kit) : m_kit(kit) {}

  void setAdditionalScenes(AdditionalScenes provider) { m_additionalScenes = std::move(provider); }
  void setFetchProgress(FetchProgress provider) { m_fetchProgress = std::move(provider); }

  // Synchronous load, recorded as loaded or failed as the kit answers.
  bool loadBank(const SoundBankRequest& request);
  // Starts an asynchronous load unless the bank is loaded; the entry is
  // loading until the kit's completion, failed when the kit refused it.
  bool loadBankAsync(const SoundBankRequest& request);
  // Removes the first entry of the name and unloads it; true without effect
  // when the name is not in the table.
  bool unloadBank(const char* fileName);
  // Init and the four global banks, in order, all attempted.
  bool loadGlobalBanks();
  // Has the kit read the global banks on its bank thread meanwhile: the
  // loads of loadGlobalBanks then wait only for what is not in yet (a bank
  // in answers that it is loaded; one that failed is tried again).
  void startReadingGlobalBanks();

  bool loadSceneAudio(int sceneNumber, const std::string& suffix);
  void loadBankSet(const BankSetRequest& request);
  void queueBankSet(const BankSetRequest& request);
  // Loads the queued sets whose scene has been fetched.
  void serveQueuedBankSets();
  bool areSceneBanksLoaded(const std::set<int>& scenes,
                           const std::unordered_map<int, std::string>& suffixes) const;
  void releaseUnusedSceneBanks(const std::set<int>& scenes);

  // Unloads and reloads the banks of a kind (for a kind above 7: every bank
  // but the global ones), in table order. For the dialogue banks the pending
  // count starts again from zero and loads started before no longer count.
  void reloadBanksOfKind(int kind);

  std::vector<LoadedBank> tableCopy() const;
  int32_t pendingDialogueBanks() const { return m_pendingDialogueBanks.load(); }
  uint32_t globalBankCount() const { return m_globalBankCount; }
  const std::vector<BankSetRequest>& loadedSets() const { return m_loadedSets; }
  const std::vector<BankSetRequest>& queuedSets() const { return m_queuedSets; }

 private:
  // Runs on the kit's bank thread.
  void onSoundBankLoaded(uint64_t requestSerial, uint32_t dialogueGeneration, int kind,
                         sound::Result result);
  LoadedBank* findByName(std::string_view fileName);

  sound::SoundKit& m_kit;
  AdditionalScenes m_additionalScenes;
  FetchProgress m_fetchProgress;

  // The table, shared with the bank thread's completions.
  mutable std::mutex m_mutex;
  std::vector<LoadedBank> m_table;
  uint64_t m_lastRequestSerial = 0;
  // Dialogue loads started since the last language change and not completed.
  std::atomic<int32_t> m_pendingDialogueBanks{0};
  // Counts language changes; a dialogue completion only counts down when it
  // belongs to the current one. Guarded by m_mutex.
  uint32_t m_dialogueGeneration = 0;
  uint32_t m_globalBankCount = 0;

  // Main thread only.
  std::vector<BankSetRequest> m_loadedSets;
  std::vector<BankSetRequest> m_queuedSets;
};

}  // namespace bm
