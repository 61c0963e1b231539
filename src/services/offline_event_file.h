#pragma once
// "analytics.json" in the per-user folder: the events a run could not send,
// kept for a later run that can. It holds the newest kOfflineEventLimit of
// them and counts the older ones it dropped to stay within that, so a player
// who is never online does not grow the file, and its rewrites, without end.
// The file is an object {"dropped-events": count, "events": [elements]},
// indented by 4 spaces; files of earlier versions, a bare array of elements,
// are read as events with nothing dropped. A file that has taken in files
// put aside beside it (below) names them as well, "taken-files": [file
// names], until a later change finds them gone.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/threads.h"

namespace bm {

inline constexpr size_t kOfflineEventLimit = 10000;
inline constexpr const char* kOfflineDroppedKey = "dropped-events";
inline constexpr const char* kOfflineEventsKey = "events";
inline constexpr const char* kOfflineTakenKey = "taken-files";

struct OfflineEvents {
  std::deque<nlohmann::json> events;  // oldest first
  uint64_t dropped = 0;
};

// The file's text as events; empty when it is neither form.
std::optional<OfflineEvents> parseOfflineEvents(std::string_view text);
std::string offlineEventsText(const OfflineEvents& kept);
// Appends from's events after into's and adds its count of dropped ones.
void addOfflineEvents(OfflineEvents& into, OfflineEvents from);
// Drops the oldest events beyond limit, counting them.
void keepNewestEvents(OfflineEvents& kept, size_t limit = kOfflineEventLimit);

// Players running at the same time share the file: each change reads what is
// on disk at that moment (another player's events included), changes it and
// puts it back, all under an flock on "<path>.lock", so no player's events
// are lost to another's rewrite. A file that is neither form counts as
// empty. A file that is there but cannot be read is left as it is, never
// replaced nor removed: its events are not known. When nothing is left (no
// events, nothing dropped) the file goes.
//
// The lock's holder is another process, which may be stopped or hang while
// it holds the lock, so the lock is waited for lockWaitMs at most: a frame
// never waits (0), the exit waits kOfflineLockWaitAtExitMs. Events that
// cannot wait longer are put aside in a file of their own,
// "<path>.kept.<run>", which the next change made under the lock, by any
// player, takes into the file and then removes. The new file names the files
// it took in, so a player stopped between putting it in place and removing
// them leaves no event to be taken in twice: the next change removes them.
inline constexpr const char* kOfflineLockSuffix = ".lock";
inline constexpr const char* kOfflineAsideInfix = ".kept.";
inline constexpr uint32_t kOfflineLockWaitAtExitMs = 1000;

enum class OfflineUpdate {
  kWritten,
  kLockBusy,     // another player held the lock: nothing changed
  kWriteFailed,  // the new file could not be written: the old one stays
  kUnreadable,   // the file is there but could not be read: it stays
};
OfflineUpdate updateOfflineFile(const std::string& path, const std::function<void(OfflineEvents&)>& change,
                                uint32_t lockWaitMs);
// Writes the events into a file of their own beside path, to be taken into
// it by a later change. False when it could not be written.
bool putOfflineEventsAside(const std::string& path, const OfflineEvents& kept);
// The events of the file and of those put aside beside it, the file's first;
// empty when there is neither. A file that is neither form counts as absent;
// a file put aside that cannot be read is left out, and an events file that
// cannot be read gives nothing at all (what is sent must be taken out of it).
std::optional<OfflineEvents> readOfflineEvents(const std::string& path);
// Whether the file or any put aside beside it exists.
bool offlineEventsExist(const std::string& path);

// Keeps the file up to date from a thread of its own: the main thread hands
// over new elements and goes on, and the thread adds everything handed over
// since its last write to the file.
class OfflineEventWriter {
 public:
  explicit OfflineEventWriter(std::string path) : m_path(std::move(path)) {}
  ~OfflineEventWriter() { finish(); }
  OfflineEventWriter(const OfflineEventWriter&) = delete;
  OfflineEventWriter& operator=(const OfflineEventWriter&) = delete;

  // Starts the thread. Nothing is written before the first hand-over. False
  // when the thread could not start: the writer then writes on the caller's
  // thread.
  bool start();
  void append(std::vector<nlohmann::json> elements);
  // Returns once everything handed over is in the file, or put aside when
  // the lock could not be had within the exit's wait; the thread ends.
  void finish();

  // For tests: files written, and whether the last was written by the thread.
  uint64_t writeCount() const;
  bool lastWriteOffCaller() const;

 private:
  static void writerThread(void* parameter);
  // Adds the hand-overs to the file; the caller holds no lock. What cannot
  // be written stays in m_unwritten for the next try.
  void writePending(std::vector<nlohmann::json> taken, bool onThread, uint32_t lockWaitMs);
  // The last try, at the end: what still cannot be written is put aside.
  void writeAtExit(bool onThread);

  const std::string m_path;
  ThreadHandle m_thread;
  bool m_started = false;

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::vector<nlohmann::json> m_pending;  // handed over, not yet written
  bool m_stopping = false;
  uint64_t m_writeCount = 0;
  bool m_lastWriteOnThread = false;

  // Taken from the hand-overs and not yet in the file (a write failed, or
  // another player held the lock); owned by the writer thread once it runs
  // (by the caller before and after).
  OfflineEvents m_unwritten;
};

}  // namespace bm
