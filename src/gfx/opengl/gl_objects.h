/*
 * Wraps an OpenGL name in a move-only handle whose template argument picks the matching delete
 * call, so handles of different kinds cannot be mixed up. The make functions generate a name and
 * put it straight into such a handle. Name 0 means empty throughout. Deleting a held name calls
 * OpenGL, so a suitable context must still be current when a handle is reset or destroyed.
 */
#pragma once
// Owners of OpenGL object names: each deletes its name when it goes, so an
// object of the device frees everything it holds by being destroyed.
#include <GL/glew.h>

#include <utility>

namespace bm::gfx::gl {

template <typename Release>
class GlName {
 public:
  GlName() = default;
  // Takes ownership: the same name must not be wrapped twice or deleted elsewhere.
  explicit GlName(GLuint name) : m_name(name) {}
  ~GlName() { reset(); }
  GlName(const GlName&) = delete;
  GlName& operator=(const GlName&) = delete;
  GlName(GlName&& other) noexcept : m_name(std::exchange(other.m_name, 0)) {}
  GlName& operator=(GlName&& other) noexcept {
    if (this != &other) {
      // With 5 here and 7 in other, other becomes 0 first, then 5 is deleted and 7 kept.
      reset(std::exchange(other.m_name, 0));
    }
    return *this;
  }

  GLuint get() const { return m_name; }
  explicit operator bool() const { return m_name != 0; }

  // The held name is deleted before the new one is stored, so never pass the name already held.
  void reset(GLuint name = 0) {
    if (m_name != 0) {
      Release{}(m_name);
    }
    m_name = name;
  }

 private:
  GLuint m_name = 0;
};

struct ReleaseTexture {
  void operator()(GLuint name) const { glDeleteTextures(1, &name); }
};
struct ReleaseBuffer {
  void operator()(GLuint name) const { glDeleteBuffers(1, &name); }
};
struct ReleaseSampler {
  void operator()(GLuint name) const { glDeleteSamplers(1, &name); }
};
struct ReleaseFramebuffer {
  void operator()(GLuint name) const { glDeleteFramebuffers(1, &name); }
};
struct ReleaseVertexArray {
  void operator()(GLuint name) const { glDeleteVertexArrays(1, &name); }
};
// OpenGL delays deleting a shader that is still attached to a program until it is detached.
struct ReleaseShader {
  void operator()(GLuint name) const { glDeleteShader(name); }
};
struct ReleaseProgram {
  void operator()(GLuint name) const { glDeleteProgram(name); }
};

using GlTexture = GlName<ReleaseTexture>;
using GlBuffer = GlName<ReleaseBuffer>;
using GlSampler = GlName<ReleaseSampler>;
using GlFramebuffer = GlName<ReleaseFramebuffer>;
using GlVertexArray = GlName<ReleaseVertexArray>;
using GlShader = GlName<ReleaseShader>;
using GlProgram = GlName<ReleaseProgram>;

inline GlTexture makeTexture() {
  GLuint name = 0;
  glGenTextures(1, &name);
  return GlTexture(name);
}
inline GlBuffer makeBuffer() {
  GLuint name = 0;
  glGenBuffers(1, &name);
  return GlBuffer(name);
}
inline GlSampler makeSampler() {
  GLuint name = 0;
  glGenSamplers(1, &name);
  return GlSampler(name);
}
// An empty handle yields 0, which OpenGL binds as the default framebuffer.
inline GlFramebuffer makeFramebuffer() {
  GLuint name = 0;
  glGenFramebuffers(1, &name);
  return GlFramebuffer(name);
}
inline GlVertexArray makeVertexArray() {
  GLuint name = 0;
  glGenVertexArrays(1, &name);
  return GlVertexArray(name);
}

}  // namespace bm::gfx::gl
