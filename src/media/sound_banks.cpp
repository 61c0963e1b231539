/*
 * Keeps a table of requested banks in step with the kit and, above it, the scene sets that decide
 * which files to ask for. A queued set goes to loadBankSet once its scene is fetched, becomes four
 * asynchronous loads, and is unloaded when releaseUnusedSceneBanks has found it unneeded often
 * enough. Completions arrive on the bank thread, so m_mutex guards the table, the request serials
 * and the dialogue generation, while the set lists have no lock. The mutex is not recursive: a
 * method that takes it must not be called with it held.
 */
#include "media/sound_banks.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "framework/clip_scene_prefix.h"
#include "framework/hash_id.h"

namespace bm {
namespace {

using sound::Result;

// An already loaded bank counts as success because startReadingGlobalBanks may have brought it in
// before loadBank asks for it.
bool kitSucceeded(Result result) {
  return result == Result::Success || result == Result::BankAlreadyLoaded;
}

// reloadBanksOfKind tells these banks from the rest by their place at the front of the table, so
// they must be loaded before any other bank.
constexpr SoundBankRequest kGlobalBanks[] = {
    {"Init.bnk", kBankInit},
    {"global_ambience.bnk", kBankGlobalAmbience},
    {"global_music.bnk", kBankGlobalMusic},
    {"global_ui.bnk", kBankGlobalUi},
    {"global_menus.bnk", kBankGlobalMenus},
};

}  // namespace

// Indexed by SoundBankKind: loadBankSet passes the index on as the bank's kind, so the order must
// follow the enum values 0 to 3.
const char* const kBankSetSuffixes[kBankSetKinds] = {"_sfx.bnk", "_dialogue.bnk", "_objects.bnk",
                                                     "_foley.bnk"};

int sceneNumberFromBankName(std::string_view fileName) {
  // Scene banks are named like the scene's clips, so the clip rule finds the scene.
  int number = 0;
  for (char c : clipScenePrefix(fileName)) {
    if (c < '0' || c > '9') continue;
    const int digit = c - '0';
    // Tested before multiplying, since signed overflow is undefined: with number at 214748364 a
    // digit 7 still fits and gives exactly INT_MAX, while an 8 lowers the limit to 214748363 and
    // returns here.
    if (number > (INT_MAX - digit) / 10) return INT_MAX;  // no scene is numbered this high
    number = number * 10 + digit;
  }
  return number;
}

std::string bankSetName(int sceneNumber, const std::string& suffix) {
  if (suffix.empty()) return bankSetName(sceneNumber);
  char buffer[32];
  // The width pads with a space, not a zero: scene 5 with "a" gives "s 5a" and scene 12 gives
  // "s12a". The overload without a suffix gives "s005" and "s012".
  std::snprintf(buffer, sizeof buffer, "s%2i", sceneNumber);
  return buffer + suffix;
}

std::string bankSetName(int sceneNumber) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "s%03i", sceneNumber);
  return buffer;
}

// The caller must hold m_mutex and be done with the pointer before releasing it, because a later
// push_back or erase can move the entries.
LoadedBank* SoundBanks::findByName(std::string_view fileName) {
  auto found = std::find_if(m_table.begin(), m_table.end(),
                            [&](const LoadedBank& bank) { return bank.fileName == fileName; });
  return found == m_table.end() ? nullptr : &*found;
}

bool SoundBanks::loadBank(const SoundBankRequest& request) {
  sound::BankId bankId = 0;
  // Not under the table lock: the kit waits for its bank thread, whose
  // completions take that lock.
  const Result result = m_kit.loadBank(request.fileName, bankId);
  const bool loaded = kitSucceeded(result);
  std::lock_guard lock(m_mutex);
  m_table.push_back({.bankId = bankId,
                     .fileName = request.fileName,
                     .kind = request.kind,
                     .state = loaded ? kBankLoaded : kBankFailed,
                     .sceneNumber = sceneNumberFromBankName(request.fileName),
                     .requestSerial = ++m_lastRequestSerial});
  return loaded;
}

bool SoundBanks::loadBankAsync(const SoundBankRequest& request) {
  std::lock_guard lock(m_mutex);
  LoadedBank* existing = findByName(request.fileName);
  // Only a loaded entry ends the call. One still loading is requested again, and its new serial
  // makes the older completion leave the entry's state alone.
  if (existing != nullptr && existing->state == kBankLoaded) return true;

  const uint64_t serial = ++m_lastRequestSerial;
  const uint32_t generation = m_dialogueGeneration;
  const int kind = request.kind;
  sound::BankId bankId = 0;
  // The completion runs on the bank thread and waits for this lock, so the
  // entry and the pending count below are in place before it looks.
  const Result result = m_kit.loadBankAsync(
      request.fileName,
      [this, serial, generation, kind](sound::BankId, Result loadResult) {
        onSoundBankLoaded(serial, generation, kind, loadResult);
      },
      bankId);
  // A request the kit refuses at once never completes: it failed now.
  const bool started = result == Result::Success;
  if (started && kind == kBankDialogue) ++m_pendingDialogueBanks;

  const int state = started ? kBankLoading : kBankFailed;
  if (existing == nullptr) {
    m_table.push_back({.bankId = bankId,
                       .fileName = request.fileName,
                       .kind = kind,
                       .state = state,
                       .sceneNumber = sceneNumberFromBankName(request.fileName),
                       .requestSerial = serial});
  } else {
    existing->bankId = bankId;
    existing->state = state;
    existing->requestSerial = serial;
  }
  return started;
}

void SoundBanks::onSoundBankLoaded(uint64_t requestSerial, uint32_t dialogueGeneration, int kind,
                                   Result result) {
  std::lock_guard lock(m_mutex);
  // A request whose entry was unloaded or requested again finds no match here, but its share of
  // the dialogue count is still settled below.
  auto found = std::find_if(m_table.begin(), m_table.end(), [&](const LoadedBank& bank) {
    return bank.requestSerial == requestSerial;
  });
  if (found != m_table.end()) found->state = kitSucceeded(result) ? kBankLoaded : kBankFailed;
  // Loads started before the last language change were already written off.
  if (kind == kBankDialogue && dialogueGeneration == m_dialogueGeneration &&
      m_pendingDialogueBanks.load() > 0) {
    // Failed loads count down too, or the sound manager would wait for ever to restart its sounds.
    --m_pendingDialogueBanks;
  }
}

bool SoundBanks::unloadBank(const char* fileName) {
  std::lock_guard lock(m_mutex);
  auto found = std::find_if(m_table.begin(), m_table.end(),
                            [&](const LoadedBank& bank) { return bank.fileName == fileName; });
  if (found == m_table.end()) return true;
  m_table.erase(found);
  // The completion only has to wait its turn behind the table's users.
  const Result result = m_kit.unloadBankAsync(fileName, [this](sound::BankId, Result) {
    std::lock_guard completionLock(m_mutex);
  });
  return result == Result::Success;
}

bool SoundBanks::loadGlobalBanks() {
  bool allLoaded = true;
  for (const SoundBankRequest& request : kGlobalBanks) {
    // The call stands left of && so that an earlier failure does not keep the remaining banks from
    // being tried.
    allLoaded = loadBank(request) && allLoaded;
  }
  m_globalBankCount = static_cast<uint32_t>(std::size(kGlobalBanks));
  return allLoaded;
}

void SoundBanks::startReadingGlobalBanks() {
  for (const SoundBankRequest& request : kGlobalBanks) {
    sound::BankId bankId = 0;
    // No table entry is made here: loadGlobalBanks asks for the same files again and records them.
    m_kit.loadBankAsync(request.fileName, {}, bankId);
  }
}

bool SoundBanks::loadSceneAudio(int sceneNumber, const std::string& suffix) {
  std::vector<int> scenes;
  if (m_additionalScenes) scenes = m_additionalScenes(sceneNumber);
  scenes.push_back(sceneNumber);
  for (int scene : scenes) {
    BankSetRequest request;
    // Only the requested scene takes the suffix: scene 12 with "a" and an additional scene 13 ask
    // for "s013" and then "s12a".
    request.name = scene == sceneNumber ? bankSetName(scene, suffix) : bankSetName(scene);
    request.nameId = hashId(request.name);
    request.sceneNumber = scene;
    request.keepCount = 2;
    loadBankSet(request);
  }
  return true;
}

void SoundBanks::loadBankSet(const BankSetRequest& request) {
  if (request.sceneNumber == 0) return;
  const bool known = std::any_of(m_loadedSets.begin(), m_loadedSets.end(),
                                 [&](const BankSetRequest& set) { return set.nameId == request.nameId; });
  if (known) {
    // Retry only what failed.
    std::vector<LoadedBank> failed;
    {
      std::lock_guard lock(m_mutex);
      for (const LoadedBank& bank : m_table) {
        // Copies are taken because unloadBank and loadBankAsync lock the mutex themselves and
        // change the table. The match is by scene number, so failed banks from another set of that
        // scene are retried as well.
        if (bank.sceneNumber == request.sceneNumber && bank.state == kBankFailed) failed.push_back(bank);
      }
    }
    for (const LoadedBank& bank : failed) {
      unloadBank(bank.fileName.c_str());
      loadBankAsync({bank.fileName.c_str(), bank.kind});
    }
    return;
  }
  m_loadedSets.push_back(request);
  for (int kind = 0; kind < kBankSetKinds; ++kind) {
    const std::string fileName = request.name + kBankSetSuffixes[kind];
    loadBankAsync({fileName.c_str(), kind});
  }
}

void SoundBanks::queueBankSet(const BankSetRequest& request) {
  if (request.sceneNumber == 0 || request.sceneNumber == -1) return;
  auto sameName = [&](const BankSetRequest& set) { return set.nameId == request.nameId; };
  if (std::any_of(m_loadedSets.begin(), m_loadedSets.end(), sameName)) return;
  if (std::any_of(m_queuedSets.begin(), m_queuedSets.end(), sameName)) return;
  m_queuedSets.push_back(request);
}

void SoundBanks::serveQueuedBankSets() {
  // Goes backwards so that an erase leaves the indexes still to visit unchanged. Of several ready
  // sets the last queued is therefore loaded first.
  for (size_t i = m_queuedSets.size(); i-- > 0;) {
    const float progress = m_fetchProgress ? m_fetchProgress(m_queuedSets[i].sceneNumber) : 1.0f;
    if (progress < 1.0f) continue;
    const BankSetRequest request = m_queuedSets[i];
    m_queuedSets.erase(m_queuedSets.begin() + static_cast<ptrdiff_t>(i));
    loadBankSet(request);
  }
}

bool SoundBanks::areSceneBanksLoaded(const std::set<int>& scenes,
                                     const std::unordered_map<int, std::string>& suffixes) const {
  std::set<int> found;
  std::lock_guard lock(m_mutex);
  for (const LoadedBank& bank : m_table) {
    if (scenes.count(bank.sceneNumber) == 0) continue;
    auto suffix = suffixes.find(bank.sceneNumber);
    // With suffix "a" for scene 12, only files whose name contains "s12a" count; the banks of
    // "s012" are passed over and cannot hold up the answer.
    if (suffix != suffixes.end() && !suffix->second.empty() &&
        bank.fileName.find(bankSetName(bank.sceneNumber, suffix->second)) == std::string::npos) {
      continue;
    }
    if (bank.state != kBankLoaded) return false;
    found.insert(bank.sceneNumber);
  }
  // A scene without a matching entry is missing from found, which makes the answer false; an empty
  // request gives true.
  return found.size() >= scenes.size();
}

void SoundBanks::releaseUnusedSceneBanks(const std::set<int>& scenes) {
  for (size_t i = m_loadedSets.size(); i-- > 0;) {
    BankSetRequest& set = m_loadedSets[i];
    if (scenes.count(set.sceneNumber) != 0) {
      set.keepCount = 2;
      continue;
    }
    // A set at 2 drops to 1 on the first call that does not need it and stays; a second such call
    // in a row brings it to 0 and unloads it.
    if (--set.keepCount > 0) continue;
    for (const char* suffix : kBankSetSuffixes) unloadBank((set.name + suffix).c_str());
    m_loadedSets.erase(m_loadedSets.begin() + static_cast<ptrdiff_t>(i));
  }
}

void SoundBanks::reloadBanksOfKind(int kind) {
  std::vector<LoadedBank> selected;
  {
    std::lock_guard lock(m_mutex);
    for (size_t i = 0; i < m_table.size(); ++i) {
      const bool chosen = kind <= kBankGlobalMenus ? m_table[i].kind == kind : i >= m_globalBankCount;
      if (chosen) selected.push_back(m_table[i]);
    }
  }
  for (const LoadedBank& bank : selected) unloadBank(bank.fileName.c_str());
  if (kind == kBankDialogue) {
    std::lock_guard lock(m_mutex);
    // Done between the unloads and the new loads: completions of older loads no longer match the
    // generation, and the new loads count up from zero.
    ++m_dialogueGeneration;
    m_pendingDialogueBanks.store(0);
  }
  for (const LoadedBank& bank : selected) loadBankAsync({bank.fileName.c_str(), bank.kind});
}

std::vector<LoadedBank> SoundBanks::tableCopy() const {
  std::lock_guard lock(m_mutex);
  return m_table;
}

}  // namespace bm
