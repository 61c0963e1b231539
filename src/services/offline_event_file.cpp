#include "services/offline_event_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>

#include "framework/json_reader.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/replace_file.h"

namespace bm {

using json = nlohmann::json;

namespace {

std::optional<OfflineEvents> eventsOfDocument(const json& document) {
  OfflineEvents kept;
  const json* elements = nullptr;
  if (document.is_array()) {
    elements = &document;
  } else if (document.is_object()) {
    const auto events = document.find(kOfflineEventsKey);
    if (events == document.end() || !events->is_array()) return std::nullopt;
    elements = &*events;
    const auto dropped = document.find(kOfflineDroppedKey);
    if (dropped != document.end() && dropped->is_number_unsigned()) kept.dropped = dropped->get<uint64_t>();
  } else {
    return std::nullopt;
  }
  for (const json& element : *elements) kept.events.push_back(element);
  return kept;
}

json documentOf(const OfflineEvents& kept) {
  json document = json::object();
  document[kOfflineDroppedKey] = kept.dropped;
  json& events = document[kOfflineEventsKey] = json::array();
  for (const json& element : kept.events) events.push_back(element);
  return document;
}

}  // namespace

std::optional<OfflineEvents> parseOfflineEvents(std::string_view text) { return eventsOfDocument(readJson(text)); }

std::string offlineEventsText(const OfflineEvents& kept) { return documentOf(kept).dump(4); }

void addOfflineEvents(OfflineEvents& into, OfflineEvents from) {
  for (json& element : from.events) into.events.push_back(std::move(element));
  into.dropped += from.dropped;
}

void keepNewestEvents(OfflineEvents& kept, size_t limit) {
  while (kept.events.size() > limit) {
    kept.events.pop_front();
    ++kept.dropped;
  }
}

namespace {

// Between two tries of a write the lock kept back, while the writer runs.
constexpr auto kOfflineRetryPeriod = std::chrono::seconds(1);

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The files put aside beside path, in name order; never a temporary that a
// writer of one is still filling.
std::vector<std::string> asideFiles(const std::string& path) {
  const std::string folder = folderOf(path);
  const std::string prefix = fileNameOf(path) + kOfflineAsideInfix;
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && !isTemporaryName(name)) found.push_back(folder + "/" + name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// One of the files as read: absent, there but unreadable (its rights, a
// failing drive), not a list of events (malformed, or empty), or events.
// The events file also names the files put aside whose events it has taken
// in already.
struct EventsFileRead {
  bool unreadable = false;
  std::optional<OfflineEvents> kept;  // empty when absent, unreadable or malformed
  std::set<std::string> taken;        // file names, no folder
};

EventsFileRead readEventsFile(const std::string& path) {
  EventsFileRead read;
  const std::optional<std::string> text = readFile(path, kPathUnchanged);
  if (!text) {
    struct stat info {};
    read.unreadable = lstat(path.c_str(), &info) == 0 || errno != ENOENT;
    return read;
  }
  if (text->empty()) return read;
  const json document = readJson(*text);
  read.kept = eventsOfDocument(document);
  if (!read.kept || !document.is_object()) return read;
  const auto taken = document.find(kOfflineTakenKey);
  if (taken == document.end() || !taken->is_array()) return read;
  for (const json& name : *taken) {
    if (name.is_string()) read.taken.insert(name.get<std::string>());
  }
  return read;
}

std::string eventsFileText(const OfflineEvents& kept, const std::vector<std::string>& taken) {
  json document = documentOf(kept);
  if (!taken.empty()) document[kOfflineTakenKey] = taken;
  return document.dump(4);
}

}  // namespace

OfflineUpdate updateOfflineFile(const std::string& path, const std::function<void(OfflineEvents&)>& change,
                                uint32_t lockWaitMs) {
  const FileLock lock(path + kOfflineLockSuffix, lockWaitMs);
  if (!lock.held()) return OfflineUpdate::kLockBusy;
  EventsFileRead file = readEventsFile(path);
  // Nothing is known of what it holds: replaced or removed, it would lose it.
  if (file.unreadable) return OfflineUpdate::kUnreadable;
  OfflineEvents kept = file.kept.value_or(OfflineEvents {});
  // What was put aside joins the file now; a file put aside that is not a
  // list of events has nothing to give and goes as well. One that cannot be
  // read stays for a later change. One the file names as taken in already
  // (its remover was stopped before it got to it) gives nothing again.
  std::vector<std::string> takenPaths;
  std::vector<std::string> takenNames;
  for (const std::string& aside : asideFiles(path)) {
    const std::string name = fileNameOf(aside);
    if (!file.taken.contains(name)) {
      EventsFileRead events = readEventsFile(aside);
      if (events.unreadable) continue;
      if (events.kept) addOfflineEvents(kept, std::move(*events.kept));
    }
    takenPaths.push_back(aside);
    takenNames.push_back(name);
  }
  change(kept);
  // The new file names what it took in until those files are gone; even a
  // file left with nothing is written first when it took any in.
  const bool emptied = kept.events.empty() && kept.dropped == 0;
  bool written = false;
  if (!takenPaths.empty() || !emptied) {
    written = replaceFileAtomically(path, eventsFileText(kept, takenNames));
  } else {
    written = unlink(path.c_str()) == 0 || errno == ENOENT;
  }
  if (!written) return OfflineUpdate::kWriteFailed;
  bool takenGone = true;
  for (const std::string& aside : takenPaths) takenGone = (unlink(aside.c_str()) == 0 || errno == ENOENT) && takenGone;
  // Left with nothing, the file goes once it no longer needs to name them.
  if (emptied && !takenPaths.empty() && takenGone) unlink(path.c_str());
  return OfflineUpdate::kWritten;
}

bool putOfflineEventsAside(const std::string& path, const OfflineEvents& kept) {
  // The process and the moment name the run's file: no two runs share one.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const std::string aside = path + kOfflineAsideInfix + std::to_string(getpid()) + "-" +
                            std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  return replaceFileAtomically(aside, offlineEventsText(kept));
}

std::optional<OfflineEvents> readOfflineEvents(const std::string& path) {
  EventsFileRead file = readEventsFile(path);
  // Its events cannot be taken out of it once sent: none are sent.
  if (file.unreadable) return std::nullopt;
  std::optional<OfflineEvents> kept = std::move(file.kept);
  for (const std::string& aside : asideFiles(path)) {
    if (file.taken.contains(fileNameOf(aside))) continue;
    std::optional<OfflineEvents> events = readEventsFile(aside).kept;
    if (!events) continue;
    if (!kept) kept.emplace();
    addOfflineEvents(*kept, std::move(*events));
  }
  return kept;
}

bool offlineEventsExist(const std::string& path) {
  return access(path.c_str(), F_OK) == 0 || !asideFiles(path).empty();
}

bool OfflineEventWriter::start() {
  m_thread = createThread(0, &OfflineEventWriter::writerThread, this, "analytics-file");
  m_started = m_thread.valid();
  return m_started;
}

void OfflineEventWriter::append(std::vector<json> elements) {
  if (elements.empty()) return;
  if (!m_started) {
    // On the caller's thread, which must not wait for another player.
    writePending(std::move(elements), false, 0);
    return;
  }
  {
    const std::lock_guard lock(m_mutex);
    for (json& element : elements) m_pending.push_back(std::move(element));
  }
  m_wake.notify_one();
}

void OfflineEventWriter::finish() {
  if (!m_started) {
    writeAtExit(false);
    return;
  }
  {
    const std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_one();
  m_thread.join();
  m_started = false;
}

uint64_t OfflineEventWriter::writeCount() const {
  const std::lock_guard lock(m_mutex);
  return m_writeCount;
}

bool OfflineEventWriter::lastWriteOffCaller() const {
  const std::lock_guard lock(m_mutex);
  return m_lastWriteOnThread;
}

void OfflineEventWriter::writePending(std::vector<json> taken, bool onThread, uint32_t lockWaitMs) {
  for (json& element : taken) m_unwritten.events.push_back(std::move(element));
  if (m_unwritten.events.empty() && m_unwritten.dropped == 0) return;
  keepNewestEvents(m_unwritten);
  // A write that fails, or finds the lock held, leaves the file as it was;
  // the next try writes these events too.
  const OfflineUpdate update = updateOfflineFile(
      m_path,
      [this](OfflineEvents& onDisk) {
        addOfflineEvents(onDisk, m_unwritten);
        keepNewestEvents(onDisk);
      },
      lockWaitMs);
  if (update == OfflineUpdate::kWritten) m_unwritten = OfflineEvents {};
  const std::lock_guard lock(m_mutex);
  ++m_writeCount;
  m_lastWriteOnThread = onThread;
}

void OfflineEventWriter::writeAtExit(bool onThread) {
  writePending({}, onThread, kOfflineLockWaitAtExitMs);
  if (m_unwritten.events.empty() && m_unwritten.dropped == 0) return;
  if (putOfflineEventsAside(m_path, m_unwritten)) m_unwritten = OfflineEvents {};
}

// The analytics file thread. It owns the kept events while it runs; it takes
// the main thread's hand-overs together, so a burst of them costs one write.
// Events another player's lock kept out of the file are tried again a while
// later, hand-over or not.
void OfflineEventWriter::writerThread(void* parameter) {
  auto* writer = static_cast<OfflineEventWriter*>(parameter);
  for (;;) {
    std::vector<json> taken;
    bool stopping = false;
    const bool retrying = !writer->m_unwritten.events.empty() || writer->m_unwritten.dropped > 0;
    {
      std::unique_lock lock(writer->m_mutex);
      const auto due = [writer] { return !writer->m_pending.empty() || writer->m_stopping; };
      if (retrying) {
        writer->m_wake.wait_for(lock, kOfflineRetryPeriod, due);
      } else {
        writer->m_wake.wait(lock, due);
      }
      taken.swap(writer->m_pending);
      stopping = writer->m_stopping;
    }
    if (!stopping) {
      writer->writePending(std::move(taken), true, 0);
      continue;
    }
    for (json& element : taken) writer->m_unwritten.events.push_back(std::move(element));
    writer->writeAtExit(true);
    return;
  }
}

}  // namespace bm
