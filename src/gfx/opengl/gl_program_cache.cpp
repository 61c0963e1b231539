#include "gfx/opengl/gl_program_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/replace_file.h"
#include "platform/threads.h"

namespace bm::gfx {
namespace {

constexpr char kMagic[4] = {'F', 'W', 'P', 'B'};
constexpr uint32_t kEntryVersion = 1;

// The entry's fixed part; the binary follows it.
struct EntryHeader {
  char magic[4];
  uint32_t version;
  uint64_t key;
  uint32_t format;
  uint32_t size;
  uint64_t checksum;  // of the binary, so torn or damaged bytes never reach the driver
};

constexpr uint64_t kFnvOffset = 1469598103934665603ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

uint64_t fnv1a(uint64_t hash, const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t index = 0; index < size; ++index) {
    hash ^= bytes[index];
    hash *= kFnvPrime;
  }
  return hash;
}

// Each part is preceded by its length, so two different lists of parts
// never read as the same stream.
uint64_t addPart(uint64_t hash, std::string_view part) {
  const uint64_t length = part.size();
  hash = fnv1a(hash, &length, sizeof(length));
  return fnv1a(hash, part.data(), part.size());
}

std::string hexName(uint64_t value, const char* suffix) {
  char name[32];
  std::snprintf(name, sizeof(name), "%016llx%s", static_cast<unsigned long long>(value), suffix);
  return name;
}

// The whole entry when it is a regular file (not reached through a link) of
// at most kMaxProgramEntryBytes; nothing otherwise. Opened without waiting,
// so a FIFO in its place cannot hold the caller.
std::optional<std::string> readEntryFile(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return std::nullopt;
  std::optional<std::string> bytes;
  struct stat info {};
  if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
      static_cast<uint64_t>(info.st_size) <= kMaxProgramEntryBytes) {
    std::string read(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    while (done < read.size()) {
      const ssize_t count = ::read(descriptor, read.data() + done, read.size() - done);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      done += static_cast<size_t>(count);
    }
    if (done == read.size()) bytes = std::move(read);
  }
  close(descriptor);
  return bytes;
}

}  // namespace

GlProgramCache::GlProgramCache(std::string folder, std::string driverIdentity, bool driverHasBinaryFormats)
    : m_folder(std::move(folder)),
      m_driverIdentity(std::move(driverIdentity)),
      m_enabled(driverHasBinaryFormats && !m_folder.empty()) {
  if (!m_enabled) return;
  m_driverFolder = m_folder + "/" + hexName(addPart(kFnvOffset, m_driverIdentity), "");
  m_sweepPending = true;
  if (std::optional<std::thread> writer = tryStartThread([this] { writerMain(); })) {
    m_writer = std::move(*writer);
  } else {
    m_sweepPending = false;
    dropOtherDrivers();
  }
}

GlProgramCache::~GlProgramCache() {
  if (!m_writer.joinable()) return;
  {
    const std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
  m_writer.join();
}

uint64_t GlProgramCache::keyOf(const std::vector<ProgramStageSource>& stages) const {
  uint64_t hash = addPart(kFnvOffset, m_driverIdentity);
  for (const ProgramStageSource& stage : stages) {
    hash = fnv1a(hash, &stage.kind, sizeof(stage.kind));
    hash = addPart(hash, stage.source);
  }
  return hash;
}

std::string GlProgramCache::entryPath(uint64_t key) const { return m_driverFolder + "/" + hexName(key, ".bin"); }

gl::GlProgram GlProgramCache::load(uint64_t key) const {
  if (!m_enabled) return {};
  const std::optional<std::string> read = readEntryFile(entryPath(key));
  if (!read) return {};
  const std::string& bytes = *read;
  EntryHeader header {};
  if (bytes.size() < sizeof(header)) return {};
  std::memcpy(&header, bytes.data(), sizeof(header));
  const size_t binarySize = bytes.size() - sizeof(header);
  const char* binary = bytes.data() + sizeof(header);
  if (std::memcmp(header.magic, kMagic, sizeof(kMagic)) != 0 || header.version != kEntryVersion ||
      header.key != key || header.size != binarySize || header.size == 0 ||
      header.checksum != fnv1a(kFnvOffset, binary, binarySize)) {
    return {};
  }
  gl::GlProgram program(glCreateProgram());
  glProgramBinary(program.get(), header.format, binary, static_cast<GLsizei>(binarySize));
  GLint linked = GL_FALSE;
  glGetProgramiv(program.get(), GL_LINK_STATUS, &linked);
  // A driver update the identity did not show refuses the old binary.
  if (linked != GL_TRUE) program.reset();
  return program;
}

void GlProgramCache::prepareForStore(GLuint program) {
  glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
}

void GlProgramCache::store(uint64_t key, GLuint program) {
  if (!m_enabled) return;
  GLint length = 0;
  glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
  if (length <= 0) return;
  std::string entry(sizeof(EntryHeader) + static_cast<size_t>(length), '\0');
  GLenum format = 0;
  GLsizei written = 0;
  glGetProgramBinary(program, length, &written, &format, entry.data() + sizeof(EntryHeader));
  if (written <= 0) return;
  entry.resize(sizeof(EntryHeader) + static_cast<size_t>(written));
  EntryHeader header {};
  std::memcpy(header.magic, kMagic, sizeof(kMagic));
  header.version = kEntryVersion;
  header.key = key;
  header.format = format;
  header.size = static_cast<uint32_t>(written);
  header.checksum = fnv1a(kFnvOffset, entry.data() + sizeof(EntryHeader), static_cast<size_t>(written));
  std::memcpy(entry.data(), &header, sizeof(header));
  hand({entryPath(key), std::move(entry)});
}

void GlProgramCache::hand(PendingEntry entry) {
  if (!m_writer.joinable()) {
    writeEntry(entry);
    return;
  }
  {
    const std::lock_guard lock(m_mutex);
    m_pending.push_back(std::move(entry));
  }
  m_changed.notify_all();
}

void GlProgramCache::waitForWrites() {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [this] { return !m_sweepPending && m_pending.empty() && !m_busy; });
}

// The cache's thread: removes the other drivers' entries once, then writes
// each entry handed over, in order; at the end it writes what is left.
void GlProgramCache::writerMain() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_stopping || m_sweepPending || !m_pending.empty(); });
    if (!m_sweepPending && m_pending.empty()) return;  // stopping with nothing left
    const bool sweep = std::exchange(m_sweepPending, false);
    std::optional<PendingEntry> entry;
    if (!sweep) {
      entry = std::move(m_pending.front());
      m_pending.pop_front();
    }
    m_busy = true;
    lock.unlock();
    if (sweep) {
      dropOtherDrivers();
    } else {
      writeEntry(*entry);
    }
    lock.lock();
    m_busy = false;
    m_changed.notify_all();
  }
}

// Everything in the cache folder but this driver's sub-folder: other drivers'
// entries and those of older layouts. In this driver's sub-folder, the
// temporaries of entries whose writer ended before it could put them in place.
// A temporary that a writer still holds stays wherever it lies: another
// player on another driver may be writing its entry now (its folder goes at
// a later start).
void GlProgramCache::dropOtherDrivers() const {
  removeStaleTemporaries(m_driverFolder);
  removeStaleTemporaries(m_folder);
  std::error_code error;
  const std::filesystem::path own = std::filesystem::path(m_driverFolder).filename();
  std::vector<std::filesystem::path> others;
  for (const auto& item : std::filesystem::directory_iterator(m_folder, error)) {
    if (item.path().filename() != own) others.push_back(item.path());
  }
  for (const std::filesystem::path& other : others) {
    if (isTemporaryName(other.filename().string())) continue;  // held, or it would be gone
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(other, error))) {
      std::filesystem::remove(other, error);
      continue;
    }
    removeStaleTemporaries(other.string());
    std::vector<std::filesystem::path> inside;
    for (const auto& item : std::filesystem::directory_iterator(other, error)) inside.push_back(item.path());
    for (const std::filesystem::path& item : inside) {
      if (!isTemporaryName(item.filename().string())) std::filesystem::remove_all(item, error);
    }
    std::filesystem::remove(other, error);  // stays while a held temporary is in it
  }
}

void GlProgramCache::writeEntry(const PendingEntry& entry) const {
  std::error_code error;
  std::filesystem::create_directories(m_driverFolder, error);
  // A failed write leaves the entry absent; the next start compiles again.
  replaceFileAtomically(entry.path, entry.bytes);
}

}  // namespace bm::gfx
