#pragma once
// Linked programs kept between runs in the user's folder, as the driver's own
// program binaries: a later start loads a program instead of compiling and
// linking its shaders again. An entry is found by a key made from the driver's
// identity and every stage's source, so a new driver or a changed shader
// never meets an old binary. An entry that cannot be read, fails its check or
// is refused by the driver counts as absent: the caller compiles, and the
// fresh binary replaces it.
#include <GL/glew.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/opengl/gl_objects.h"

namespace bm::gfx {

struct ProgramStageSource {
  int32_t kind = 0;
  std::string_view source;
};

class GlProgramCache {
 public:
  // folder empty, or a driver without binary formats: nothing is kept.
  GlProgramCache(std::string folder, std::string driverIdentity, bool driverHasBinaryFormats);

  bool enabled() const { return m_enabled; }
  uint64_t keyOf(const std::vector<ProgramStageSource>& stages) const;
  std::string entryPath(uint64_t key) const;

  // A linked program from the entry, or an empty one when there is none the
  // driver accepts.
  gl::GlProgram load(uint64_t key) const;
  // Writes the linked program's binary under the key. Programs to be stored
  // are linked after prepareForStore.
  void store(uint64_t key, GLuint program) const;
  static void prepareForStore(GLuint program);

 private:
  std::string m_folder;
  std::string m_driverIdentity;
  bool m_enabled = false;
};

}  // namespace bm::gfx
