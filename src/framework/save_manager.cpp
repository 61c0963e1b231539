#include "framework/save_manager.h"

#include <cstring>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/timer.h"

namespace bm {
namespace {

constexpr uint32_t kSaveIdlePollMs = 1;

struct LoadJob {
  std::shared_ptr<SaveManager::Cache> cache;
  std::string fileName;
};

struct SaveJob {
  std::shared_ptr<SaveManager::Cache> cache;
  std::string name;
  std::string bytes;  // the caller's block, copied
};

int32_t nextIndex(int32_t index) { return (index + 1) % kSaveCacheSlots; }
int32_t previousIndex(int32_t index) { return (index + kSaveCacheSlots - 1) % kSaveCacheSlots; }

void loadJobMain(Job* job, uint32_t) {
  // The job owns its argument; it goes with the job whatever happens.
  std::unique_ptr<LoadJob> load(static_cast<LoadJob*>(job->userData));
  load->cache->runLoad(load->fileName);
}

// A job that will never run: its argument goes, and the manager is no longer
// busy with it.
void loadJobDropped(Job* job) {
  std::unique_ptr<LoadJob> load(static_cast<LoadJob*>(job->userData));
  load->cache->state.exchange(kSaveFailed);
}

void saveJobDropped(Job* job) {
  std::unique_ptr<SaveJob> save(static_cast<SaveJob*>(job->userData));
  save->cache->state.exchange(kSaveFailed);
}

void saveJobMain(Job* job, uint32_t) {
  std::unique_ptr<SaveJob> save(static_cast<SaveJob*>(job->userData));
  SaveGame record;
  record.name = std::move(save->name);
  record.data = save->bytes.data();
  record.size = save->bytes.size();
  save->cache->runSave(record);
}

}  // namespace

SaveManager::~SaveManager() { shutdown(); }

bool SaveManager::init() {
  phaseFlags |= kPhaseInitialised;
  name = "Save Manager";
  m_cache->current.store(0);
  for (Slot& slot : m_cache->slots) slot = Slot {};
  return true;
}

void SaveManager::shutdown() {
  // A save queued at quit still reaches the disk; its job writes the slots,
  // so they are freed only after it. A job that never finishes keeps them.
  if (waitUntilIdleAtExit() == kSaveBusy) return;
  for (Slot& slot : m_cache->slots) slot = Slot {};
}

bool SaveManager::queueJob(void (*run)(Job*, uint32_t), void (*dropped)(Job*), void* argument) {
  ThreadManager* threads = instanceOf<ThreadManager>();
  if (!threads) return false;
  // Busy before queuing, so the job can never finish before the caller sees busy.
  const int32_t previous = m_cache->state.exchange(kSaveBusy);
  Job job;
  job.run = run;
  job.dropped = dropped;
  job.queueSelector = 0;
  job.userData = argument;
  if (threads->addJob(job)) return true;
  m_cache->state.store(previous);
  return false;
}

bool SaveManager::requestLoad(const std::string& fileName) {
  if (getState() == kSaveBusy) return false;
  auto load = std::make_unique<LoadJob>();
  load->cache = m_cache;
  load->fileName = fileName;
  if (!queueJob(loadJobMain, loadJobDropped, load.get())) return false;
  load.release();  // the job owns it now
  return true;
}

bool SaveManager::requestSave(const SaveGame& record) {
  if (getState() == kSaveBusy) return false;
  auto save = std::make_unique<SaveJob>();
  save->cache = m_cache;
  save->name = record.name;
  if (record.data && record.size > 0) save->bytes.assign(record.data, record.size);
  if (!queueJob(saveJobMain, saveJobDropped, save.get())) return false;
  save.release();
  return true;
}

SaveManagerState SaveManager::getState() const { return static_cast<SaveManagerState>(m_cache->state.load()); }

SaveManagerState SaveManager::waitUntilIdle(uint32_t limitMs) const {
  const uint64_t deadline = getTimeMs() + limitMs;
  int32_t state = m_cache->state.load();
  while (state == kSaveBusy && getTimeMs() < deadline) {
    sleepMs(kSaveIdlePollMs);
    state = m_cache->state.load();
  }
  return static_cast<SaveManagerState>(state);
}

SaveManagerState SaveManager::waitUntilIdleAtExit() {
  ThreadManager* threads = instanceOf<ThreadManager>();
  const uint64_t deadline = threads ? threads->exitDeadlineMs() : 0;
  int32_t state = m_cache->state.load();
  while (state == kSaveBusy && getTimeMs() < deadline) {
    sleepMs(kSaveIdlePollMs);
    state = m_cache->state.load();
  }
  return static_cast<SaveManagerState>(state);
}

SaveGame SaveManager::viewOf(int32_t index) const {
  const Slot& slot = m_cache->slots[index];
  SaveGame view;
  view.data = slot.bytes.get();
  view.size = slot.size;
  view.name = slot.name;
  return view;
}

SaveGame SaveManager::getCurrent() const { return viewOf(m_cache->current.load()); }

SaveGame SaveManager::getPrevious() const {
  const int32_t current = m_cache->current.load();
  const int32_t previous = previousIndex(current);
  return viewOf(m_cache->slots[previous].bytes ? previous : current);
}

void SaveManager::Cache::storeInNextSlot(const std::string& fileName, const char* data, size_t size) {
  const int32_t next = nextIndex(current.load());
  Slot& slot = slots[next];
  auto bytes = std::make_unique<char[]>(size);
  if (size > 0) std::memcpy(bytes.get(), data, size);
  slot.bytes = std::move(bytes);  // frees the block the slot held
  slot.size = size;
  slot.name = fileName;
  current.exchange(next);
}

void SaveManager::Cache::runLoad(const std::string& fileName) {
  bool found = false;
  try {
    const std::string paths[] = {fileName + kBackupSuffix, fileName};
    for (const std::string& path : paths) {
      if (!fileExists(path, kPathUser)) continue;
      const std::optional<std::string> bytes = readFile(path, kPathUser);
      if (!bytes || bytes->empty()) continue;
      storeInNextSlot(fileName, bytes->data(), bytes->size());
      found = true;
    }
  } catch (...) {
    // Out of memory: whatever reached the cache stays; the waiters must not hang.
  }
  state.exchange(found ? kSaveDataReady : kSaveFoundNothing);
}

void SaveManager::Cache::runSave(const SaveGame& record) {
  bool written = false;
  bool mainWritten = false;
  try {
    // An existing folder is success; a file in its place is not.
    if (createFolder("", kPathUser)) {
      bool backupWritten = true;
      if (fileExists(record.name, kPathUser)) {
        if (const std::optional<std::string> previous = readFile(record.name, kPathUser)) {
          backupWritten =
              replaceFileAtomically(record.name + kBackupSuffix, previous->data(), previous->size(), kPathUser);
        }
      }
      mainWritten = replaceFileAtomically(record.name, record.data, record.size, kPathUser);
      written = backupWritten && mainWritten;
    }
    // The cache mirrors the main file, so it takes the bytes only once they are on disk.
    if (mainWritten) storeInNextSlot(record.name, record.data, record.size);
  } catch (...) {
    written = false;
  }
  state.exchange(written ? kSaveDataReady : kSaveFailed);
}

SaveManager* createSaveManager() { return createManagerInstance<SaveManager>(); }
void destroySaveManager() { destroyManagerInstance<SaveManager>(); }

}  // namespace bm
