#include "gfx/opengl/gl_program_cache.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/replace_file.h"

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

}  // namespace

GlProgramCache::GlProgramCache(std::string folder, std::string driverIdentity, bool driverHasBinaryFormats)
    : m_folder(std::move(folder)),
      m_driverIdentity(std::move(driverIdentity)),
      m_enabled(driverHasBinaryFormats && !m_folder.empty()) {}

uint64_t GlProgramCache::keyOf(const std::vector<ProgramStageSource>& stages) const {
  uint64_t hash = addPart(kFnvOffset, m_driverIdentity);
  for (const ProgramStageSource& stage : stages) {
    hash = fnv1a(hash, &stage.kind, sizeof(stage.kind));
    hash = addPart(hash, stage.source);
  }
  return hash;
}

std::string GlProgramCache::entryPath(uint64_t key) const {
  char name[32];
  std::snprintf(name, sizeof(name), "%016llx.bin", static_cast<unsigned long long>(key));
  return m_folder + "/" + name;
}

gl::GlProgram GlProgramCache::load(uint64_t key) const {
  if (!m_enabled) return {};
  std::ifstream file(entryPath(key), std::ios::binary);
  if (!file) return {};
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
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

void GlProgramCache::store(uint64_t key, GLuint program) const {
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
  std::error_code error;
  std::filesystem::create_directories(m_folder, error);
  // A failed write leaves the entry absent; the next start compiles again.
  replaceFileAtomically(entryPath(key), entry);
}

}  // namespace bm::gfx
