#pragma once
// Save files: the save game is an opaque block of bytes kept in the per-user
// folder. Loads and saves run as jobs on job queue 0; the blocks most recently
// read or written sit in a four-slot cache that the main thread reads once a
// job has finished. Every save keeps the file it replaces as "<name>_backup",
// and every load reads the backup before the main file so that the main file
// ends up current and the backup one slot before it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/manager.h"
#include "framework/thread_manager.h"
#include "platform/files.h"

namespace bm {

// One block. The bytes are borrowed: a request's bytes are copied before
// requestSave returns, and a cache slot's stay valid until a later job
// replaces that slot.
struct SaveGame {
  const char* data = nullptr;  // null when the record holds nothing
  size_t size = 0;
  std::string name;  // file name inside the user folder, no extension
};

enum SaveManagerState : int32_t {
  kSaveIdle = 0,        // nothing requested yet
  kSaveBusy = 1,        // a load or save job is queued or running
  kSaveDataReady = 2,   // the last job placed a block in the cache
  kSaveFoundNothing = 3,  // the last load found no usable file
  kSaveFailed = 4,      // the last save could not write its folder, backup or main file
};

constexpr int32_t kSaveCacheSlots = 4;
constexpr const char* kBackupSuffix = "_backup";

class SaveManager : public Manager {
 public:
  ~SaveManager() override;

  bool init() override;
  // Lets an outstanding job finish, then frees every cached block.
  void shutdown() override;

  // False while busy, or when the job cannot be queued; otherwise queues a
  // load of fileName (backup first, then the main file).
  bool requestLoad(const std::string& fileName);
  // False while busy, or when the job cannot be queued; otherwise queues a
  // save of a copy of the record's bytes.
  bool requestSave(const SaveGame& record);

  SaveManagerState getState() const;
  // Sleeps 1 ms at a time while busy, then returns the state.
  SaveManagerState waitUntilIdle() const;

  // The current slot. Read it only when the state is not busy.
  SaveGame getCurrent() const;
  // The slot before the current one when it holds data, else the current one.
  SaveGame getPrevious() const;
  // The cache as it stands, for inspection; read only when not busy.
  int32_t currentIndex() const { return m_current.load(); }
  SaveGame getSlot(int32_t index) const { return viewOf(index & (kSaveCacheSlots - 1)); }

  // Job bodies, run on a job thread.
  void runLoad(const std::string& fileName);
  void runSave(const SaveGame& record);

 private:
  struct Slot {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    std::string name;
  };

  // Fills the slot after the current one and makes it current.
  void storeInNextSlot(const std::string& name, const char* data, size_t size);
  SaveGame viewOf(int32_t index) const;
  bool queueJob(void (*run)(Job*, uint32_t), void* argument);

  // Written only by the one outstanding job; read by the main thread only
  // when the state shows that no job is outstanding.
  Slot m_slots[kSaveCacheSlots];
  std::atomic<int32_t> m_current{0};
  std::atomic<int32_t> m_state{kSaveIdle};
};

SaveManager* createSaveManager();
void destroySaveManager();

}  // namespace bm
