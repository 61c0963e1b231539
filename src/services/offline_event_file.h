#pragma once
// "analytics.json" in the per-user folder: the events a run could not send,
// kept for a later run that can. It holds the newest kOfflineEventLimit of
// them and counts the older ones it dropped to stay within that, so a player
// who is never online does not grow the file, and its rewrites, without end.
// The file is an object {"dropped-events": count, "events": [elements]},
// indented by 4 spaces; files of earlier versions, a bare array of elements,
// are read as events with nothing dropped.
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

struct OfflineEvents {
  std::deque<nlohmann::json> events;  // oldest first
  uint64_t dropped = 0;
};

// The file's text as events; empty when it is neither form.
std::optional<OfflineEvents> parseOfflineEvents(std::string_view text);
std::string offlineEventsText(const OfflineEvents& kept);
// Drops the oldest events beyond limit, counting them.
void keepNewestEvents(OfflineEvents& kept, size_t limit = kOfflineEventLimit);

// Players running at the same time share the file: each change reads what is
// on disk at that moment (another player's events included), changes it and
// puts it back, all under an flock on "<path>.lock", so no player's events
// are lost to another's rewrite. A file that is neither form counts as
// empty. When nothing is left (no events, nothing dropped) the file goes.
// False when the new file could not be written; the old one then stays.
inline constexpr const char* kOfflineLockSuffix = ".lock";
bool updateOfflineFile(const std::string& path, const std::function<void(OfflineEvents&)>& change);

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
  // Returns once everything handed over is in the file; the thread ends.
  void finish();

  // For tests: files written, and whether the last was written by the thread.
  uint64_t writeCount() const;
  bool lastWriteOffCaller() const;

 private:
  static void writerThread(void* parameter);
  // Adds the hand-overs to the file; the caller holds no lock.
  void writePending(std::vector<nlohmann::json> taken, bool onThread);

  const std::string m_path;
  ThreadHandle m_thread;
  bool m_started = false;

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::vector<nlohmann::json> m_pending;  // handed over, not yet written
  bool m_stopping = false;
  uint64_t m_writeCount = 0;
  bool m_lastWriteOnThread = false;

  // Taken from the hand-overs and not yet in the file (a write failed);
  // owned by the writer thread once it runs (by the caller before and after).
  OfflineEvents m_unwritten;
};

}  // namespace bm
