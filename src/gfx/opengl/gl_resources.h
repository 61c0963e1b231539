#pragma once
// What the OpenGL back-end keeps behind each opaque handle of the device.
// Only the back-end's own sources include this.
#include <GL/glew.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/context.h"
#include "gfx/opengl/gl_objects.h"

namespace bm::gfx {

struct Shader_t {
  gl::GlShader shader;  // empty until compiled, and when compilation failed
  int32_t kind = kShaderVertex;
  std::vector<ShaderBinding> bindings;
  // GLSL text is compiled only when a program needs it and the program cache
  // does not hold that program; binaries are loaded at once.
  std::string source;
  bool compileTried = false;
};

struct Buffer_t {
  // Names used round-robin within a frame, so a change never overwrites data
  // the GPU may still be reading. Storage buffers have exactly one name.
  std::vector<gl::GlBuffer> names;
  std::vector<uint8_t> contents;  // the CPU copy uploaded at the first bind after a change
  uint64_t size = 0;
  uint32_t flags = 0;  // BufferFlags of its creation
  GLenum usage = GL_STATIC_DRAW;
  uint32_t nextName = 0;
  int32_t currentName = -1;
  bool dirty = true;
  // Compute shaders may write it, so its one GL buffer is the true contents:
  // it is updated in place and never refilled from the CPU copy.
  bool gpuResident = false;
  bool mapped = false;
};

struct Texture_t {
  gl::GlTexture texture;
  GLenum target = GL_TEXTURE_2D;
  GLenum internalFormat = GL_RGBA8;
  uint32_t levels = 1;
  uint32_t layers = 1;
  TextureDesc desc;  // what it was created with; data pointers are not kept
  // A render target made without contents gets its storage (zeroed) at its
  // first use: a start makes every target of the render configuration, and
  // on a software rasterizer allocating them is most of the start's cost,
  // while the first frames draw into only some of them.
  bool storagePending = false;
};

struct Sampler_t {
  gl::GlSampler sampler;
};

struct RenderTargetSet_t {
  RenderTargetSetDesc desc;
  gl::GlFramebuffer framebuffer;  // empty for the window's back buffer
  bool isBackBuffer = false;
  bool anySrgbTarget = false;
  uint64_t height = 0;  // of the texture targets; the back buffer's comes from the device
  // The texture names attached, so a texture rebuilt in place is attached anew.
  std::array<GLuint, 4> attachedColour = {};
  GLuint attachedDepth = 0;
};

struct GlAttribute {
  GLuint location = 0;
  GLint components = 0;
  GLenum type = GL_FLOAT;
  uint32_t slot = 0;
  uint32_t byteOffset = 0;
};

struct GlVertexSlot {
  uint32_t stride = 0;
  uint32_t divisor = 0;  // instances per element for per-instance slots, else 0
};

struct VertexLayout_t {
  std::array<GlAttribute, 16> attributes;
  std::array<GlVertexSlot, 4> slots;
  uint32_t attributeCount = 0;
  uint32_t slotCount = 0;
};

struct GlBlendEntry {
  std::array<GLboolean, 4> writeMask = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  bool enabled = false;
  GLenum src = GL_ONE, dst = GL_ZERO, op = GL_FUNC_ADD;
  GLenum srcAlpha = GL_ONE, dstAlpha = GL_ZERO, opAlpha = GL_FUNC_ADD;
};

struct GlStencilFace {
  GLenum failOp = GL_KEEP, depthFailOp = GL_KEEP, passOp = GL_KEEP, func = GL_ALWAYS;
};

// Kept with the pipeline but never applied: depth testing is not used on
// this back-end.
struct GlDepthStencil {
  bool depthEnable = false;
  bool depthWrite = false;
  GLenum depthFunc = GL_LESS;
  bool stencilEnable = false;
  uint8_t stencilReadMask = 0xFF;
  uint8_t stencilWriteMask = 0xFF;
  GlStencilFace frontFace;
  GlStencilFace backFace;
};

struct GlProgramBinding {
  GLint location = -1;  // uniform location or block index
  uint32_t slot = 0;
  uint32_t kind = kBindingTextureUniform;
};

struct Pipeline_t {
  gl::GlProgram program;
  GLint flipLocation = -1;  // "v_flip"
  GLenum primitiveMode = GL_TRIANGLES;
  VertexLayout_t layout;
  bool hasLayout = false;
  std::array<GlBlendEntry, 4> blend;
  uint32_t blendCount = 0;
  GLenum cullFace = 0;  // 0: culling off
  GLenum frontFace = GL_CW;
  bool depthClip = false;
  bool scissorEnable = false;
  GlDepthStencil depthStencil;
  std::vector<GlProgramBinding> bindings;
};

struct ComputePipeline_t {
  gl::GlProgram program;
  std::vector<GlProgramBinding> bindings;
};

}  // namespace bm::gfx
