#include "services/offline_event_file.h"

#include <unistd.h>

#include <cerrno>

#include "framework/json_reader.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/replace_file.h"

namespace bm {

using json = nlohmann::json;

std::optional<OfflineEvents> parseOfflineEvents(std::string_view text) {
  const json document = readJson(text);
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

std::string offlineEventsText(const OfflineEvents& kept) {
  json document = json::object();
  document[kOfflineDroppedKey] = kept.dropped;
  json& events = document[kOfflineEventsKey] = json::array();
  for (const json& element : kept.events) events.push_back(element);
  return document.dump(4);
}

void keepNewestEvents(OfflineEvents& kept, size_t limit) {
  while (kept.events.size() > limit) {
    kept.events.pop_front();
    ++kept.dropped;
  }
}

bool updateOfflineFile(const std::string& path, const std::function<void(OfflineEvents&)>& change) {
  const FileLock lock(path + kOfflineLockSuffix);
  const std::optional<std::string> text = readFile(path, kPathUnchanged);
  std::optional<OfflineEvents> onDisk = text ? parseOfflineEvents(*text) : std::nullopt;
  OfflineEvents kept = onDisk ? std::move(*onDisk) : OfflineEvents {};
  change(kept);
  if (kept.events.empty() && kept.dropped == 0) {
    return unlink(path.c_str()) == 0 || errno == ENOENT;
  }
  return replaceFileAtomically(path, offlineEventsText(kept));
}

bool OfflineEventWriter::start() {
  m_thread = createThread(0, &OfflineEventWriter::writerThread, this, "analytics-file");
  m_started = m_thread.valid();
  return m_started;
}

void OfflineEventWriter::append(std::vector<json> elements) {
  if (elements.empty()) return;
  if (!m_started) {
    writePending(std::move(elements), false);
    return;
  }
  {
    const std::lock_guard lock(m_mutex);
    for (json& element : elements) m_pending.push_back(std::move(element));
  }
  m_wake.notify_one();
}

void OfflineEventWriter::finish() {
  if (!m_started) return;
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

void OfflineEventWriter::writePending(std::vector<json> taken, bool onThread) {
  for (json& element : taken) m_unwritten.events.push_back(std::move(element));
  keepNewestEvents(m_unwritten);
  // A failed write leaves the previous file; the next hand-over tries again
  // with these events too.
  const bool written = updateOfflineFile(m_path, [this](OfflineEvents& onDisk) {
    for (const json& element : m_unwritten.events) onDisk.events.push_back(element);
    onDisk.dropped += m_unwritten.dropped;
    keepNewestEvents(onDisk);
  });
  if (written) m_unwritten = OfflineEvents {};
  const std::lock_guard lock(m_mutex);
  ++m_writeCount;
  m_lastWriteOnThread = onThread;
}

// The analytics file thread. It owns the kept events while it runs; it takes
// the main thread's hand-overs together, so a burst of them costs one write.
void OfflineEventWriter::writerThread(void* parameter) {
  auto* writer = static_cast<OfflineEventWriter*>(parameter);
  for (;;) {
    std::vector<json> taken;
    bool stopping = false;
    {
      std::unique_lock lock(writer->m_mutex);
      writer->m_wake.wait(lock, [writer] { return !writer->m_pending.empty() || writer->m_stopping; });
      taken.swap(writer->m_pending);
      stopping = writer->m_stopping;
    }
    if (!taken.empty()) writer->writePending(std::move(taken), true);
    if (stopping) return;
  }
}

}  // namespace bm
