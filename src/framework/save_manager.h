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
  kSaveFailed = 4,      // the last save could not write its folder, backup or main file, or the
                        // last job was dropped unrun (see Job::dropped)
};

constexpr int32_t kSaveCacheSlots = 4;
constexpr const char* kBackupSuffix = "_backup";
// How long the main thread waits for the outstanding job where it has to
// during play (the main menu asking whether the start's load found a game to
// continue; the save before the player goes to the background): far beyond
// what a job takes on any working disk. Past it the caller goes on without
// the job, which still ends whenever the disk answers.
constexpr uint32_t kSaveWaitMs = 5000;

class SaveManager : public Manager {
 public:
  ~SaveManager() override;

  bool init() override;
  // Lets an outstanding job finish, within the exit's deadline, then frees
  // every cached block; the blocks of a job still going stay with that job.
  void shutdown() override;

  // False while busy, or when the job cannot be queued; otherwise queues a
  // load of fileName (backup first, then the main file).
  bool requestLoad(const std::string& fileName);
  // False while busy, or when the job cannot be queued; otherwise queues a
  // save of a copy of the record's bytes.
  bool requestSave(const SaveGame& record);

  SaveManagerState getState() const;
  // Sleeps 1 ms at a time while busy, for at most limitMs, then returns the
  // state: busy when the job was still going at the bound.
  SaveManagerState waitUntilIdle(uint32_t limitMs) const;
  // The same on the way out of the process: every wait of one exit, the job
  // threads' own among them, ends by the exit's one deadline, which the job
  // threads' manager keeps (ThreadManager::exitDeadlineMs), so a job that
  // never finishes costs the exit its bound once. With that manager gone the
  // deadline has passed (its shutdown waited to it), and nothing is waited for.
  SaveManagerState waitUntilIdleAtExit();

  // The current slot. Read it only when the state is not busy.
  SaveGame getCurrent() const;
  // The slot before the current one when it holds data, else the current one.
  SaveGame getPrevious() const;
  // The cache as it stands, for inspection; read only when not busy.
  int32_t currentIndex() const { return m_cache->current.load(); }
  SaveGame getSlot(int32_t index) const { return viewOf(index & (kSaveCacheSlots - 1)); }

  struct Slot {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    std::string name;
  };
  // What the jobs write. Each job holds it as well as the manager, so a job
  // that an exit stopped waiting for still writes into memory of its own
  // should it ever go on, after the manager is gone.
  struct Cache {
    // Written only by the one outstanding job; read by the main thread only
    // when the state shows that no job is outstanding.
    Slot slots[kSaveCacheSlots];
    std::atomic<int32_t> current{0};
    std::atomic<int32_t> state{kSaveIdle};

    // Job bodies, run on a job thread.
    void runLoad(const std::string& fileName);
    void runSave(const SaveGame& record);
    // Fills the slot after the current one and makes it current.
    void storeInNextSlot(const std::string& name, const char* data, size_t size);
  };

 private:
  SaveGame viewOf(int32_t index) const;
  bool queueJob(void (*run)(Job*, uint32_t), void (*dropped)(Job*), void* argument);

  std::shared_ptr<Cache> m_cache = std::make_shared<Cache>();
};

SaveManager* createSaveManager();
void destroySaveManager();

}  // namespace bm
