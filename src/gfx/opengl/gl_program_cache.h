#pragma once
// Linked programs kept between runs in the user's folder, as the driver's own
// program binaries: a later start loads a program instead of compiling and
// linking its shaders again. An entry is found by a key made from the driver's
// identity and every stage's source, so a new driver or a changed shader
// never meets an old binary. An entry that cannot be read, fails its check or
// is refused by the driver counts as absent: the caller compiles, and the
// fresh binary replaces it.
// Entries live in a sub-folder named after the driver's identity; the
// sub-folders of other drivers (and entries of older layouts) are removed, so
// a driver update does not leave its predecessor's binaries behind for ever,
// and so are the stale temporaries of this driver's entries (replace_file.h).
// An entry is read only when it is a regular file of a bounded size, never
// through a link, so a FIFO, a device or a huge file in its place cannot hold
// up or exhaust the start. Entries are written, and the other drivers' ones
// removed, on a thread of the cache's own: the fsync of each new entry stays
// off the frames that link the programs.
#include <GL/glew.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "gfx/opengl/gl_objects.h"

namespace bm::gfx {

struct ProgramStageSource {
  int32_t kind = 0;
  std::string_view source;
};

// An entry larger than this is not a program binary.
inline constexpr size_t kMaxProgramEntryBytes = 16u << 20;

class GlProgramCache {
 public:
  // folder empty, or a driver without binary formats: nothing is kept.
  GlProgramCache(std::string folder, std::string driverIdentity, bool driverHasBinaryFormats);
  // Writes what is still waiting before it returns.
  ~GlProgramCache();
  GlProgramCache(const GlProgramCache&) = delete;
  GlProgramCache& operator=(const GlProgramCache&) = delete;

  bool enabled() const { return m_enabled; }
  uint64_t keyOf(const std::vector<ProgramStageSource>& stages) const;
  // This driver's sub-folder and an entry in it.
  const std::string& driverFolder() const { return m_driverFolder; }
  std::string entryPath(uint64_t key) const;

  // A linked program from the entry, or an empty one when there is none the
  // driver accepts.
  gl::GlProgram load(uint64_t key) const;
  // Takes the linked program's binary for the entry under the key; the file
  // is written on the cache's thread. Programs to be stored are linked after
  // prepareForStore.
  void store(uint64_t key, GLuint program);
  static void prepareForStore(GLuint program);
  // Returns once every entry handed over is written and the other drivers'
  // entries are gone.
  void waitForWrites();

 private:
  struct PendingEntry {
    std::string path;
    std::string bytes;
  };
  void hand(PendingEntry entry);
  void writerMain();
  void dropOtherDrivers() const;
  void writeEntry(const PendingEntry& entry) const;

  std::string m_folder;
  std::string m_driverIdentity;
  std::string m_driverFolder;
  bool m_enabled = false;

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<PendingEntry> m_pending;
  bool m_sweepPending = false;
  bool m_busy = false;
  bool m_stopping = false;
  std::thread m_writer;  // not joinable when it could not be started: the caller writes
};

}  // namespace bm::gfx
