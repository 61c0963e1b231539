#include "platform/crash/crash_context.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace bm::crash {
namespace {

// The last frame noted; read by the crash signal's handler.
std::atomic<uint64_t> g_noteFrame{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "read in a signal handler");

// Two copies of the start-work note: the main thread writes the one not
// published, then publishes it by flipping the index. A crash handler copying
// the published one meanwhile is not written under, unless the main thread
// notes twice more during its copy: the report then reads a torn note, which
// it bounds and shows all the same.
char g_startWorkNotes[2][kStartWorkNoteSize] = {};
std::atomic<int> g_publishedStartWorkNote{0};

}  // namespace

void noteFrame(uint64_t frame) { g_noteFrame.store(frame, std::memory_order_relaxed); }

void noteStartWork(std::string_view note) {
  const int idle = 1 - g_publishedStartWorkNote.load(std::memory_order_relaxed);
  const size_t length = std::min(note.size(), static_cast<size_t>(kStartWorkNoteSize - 1));
  std::memcpy(g_startWorkNotes[idle], note.data(), length);
  g_startWorkNotes[idle][length] = '\0';
  g_publishedStartWorkNote.store(idle, std::memory_order_release);
}

void copyCrashContext(CrashMessage& message) {
  message.frame = g_noteFrame.load(std::memory_order_relaxed);
  // The index is read from memory the crash may have written over: masked, it
  // always names one of the two notes, so the copy cannot fault here.
  const int published = g_publishedStartWorkNote.load(std::memory_order_acquire) & 1;
  std::memcpy(message.startWork, g_startWorkNotes[published], kStartWorkNoteSize);
}

}  // namespace bm::crash
