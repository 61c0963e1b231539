#include "gfx/opengl/opengl_context.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "gfx/opengl/gl_resources.h"
#include "gfx/opengl/gl_tables.h"
#include "platform/paths.h"

namespace bm::gfx {
namespace {

std::string glString(GLenum name) {
  const auto* text = reinterpret_cast<const char*>(glGetString(name));
  return text != nullptr ? std::string(text) : std::string();
}

bool isSrgbTexture(const Texture_t* texture) {
  return texture != nullptr && !isBackBufferTarget(texture) &&
         texture->internalFormat == GL_SRGB8_ALPHA8;
}

// Attaches level 0 (layer 0 of an array) of a texture, or detaches with null.
void attachTexture(GLenum attachment, const Texture_t* texture) {
  if (texture == nullptr) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
  } else if (texture->target == GL_TEXTURE_2D_ARRAY) {
    glFramebufferTextureLayer(GL_FRAMEBUFFER, attachment, texture->texture.get(), 0, 0);
  } else {
    glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, texture->texture.get(), 0);
  }
}

// The back-buffer marker is only meaningful as the single target of a set;
// anywhere else it names nothing that could be attached. A target still
// waiting for its storage is attached once the pass that draws it begins.
const Texture_t* attachableTarget(const Texture_t* texture) {
  return isBackBufferTarget(texture) || (texture != nullptr && texture->storagePending) ? nullptr : texture;
}

// Programs kept between runs live in the user's folder; without one (a
// process that set none) nothing is kept.
std::string programCacheFolder() {
  const std::string& user = getUserFolder();
  return user.empty() ? std::string() : resolvePath("program_cache", kPathUser);
}

// Whatever tells one driver build from another: a binary is only ever given
// back to the driver that wrote it.
std::string driverIdentity() {
  return glString(GL_VENDOR) + "\n" + glString(GL_RENDERER) + "\n" + glString(GL_VERSION) + "\n" +
         glString(GL_SHADING_LANGUAGE_VERSION);
}

bool hasProgramBinaryFormats() {
  GLint formats = 0;
  glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
  return formats > 0;
}

}  // namespace

OpenGLContext::OpenGLContext(GlWindowRecord window, uint32_t backBufferWidth,
                             uint32_t backBufferHeight, bool swapIntervalActive,
                             std::function<void()> releaseContext)
    : m_window(window),
      m_releaseContext(std::move(releaseContext)),
      m_swapIntervalActive(swapIntervalActive),
      m_backBufferWidth(backBufferWidth),
      m_backBufferHeight(backBufferHeight),
      m_programCache(programCacheFolder(), driverIdentity(), hasProgramBinaryFormats()) {
  GLint alignment = 0;
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
  if (alignment > 0) {
    m_constantBufferAlignment = static_cast<uint32_t>(alignment);
  }
  m_hasS3tc = GLEW_EXT_texture_compression_s3tc != 0;
  m_hasRgtc = GLEW_ARB_texture_compression_rgtc != 0 || GLEW_EXT_texture_compression_rgtc != 0;
  m_hasClearTexture = GLEW_VERSION_4_4 != 0 || GLEW_ARB_clear_texture != 0;
  m_hasTextureSubImageRead = GLEW_VERSION_4_5 != 0 || GLEW_ARB_get_texture_sub_image != 0;
  GLint maxTextureSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
  m_maxTextureSize = static_cast<uint64_t>(std::max(maxTextureSize, 0));

  m_vertexArray = gl::makeVertexArray();
  glBindVertexArray(m_vertexArray.get());
  // Texel rows are packed without padding in uploads and read-backs alike.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

OpenGLContext::~OpenGLContext() {
  // Objects still alive are not released one by one: the context takes them.
  glBindVertexArray(0);
  m_vertexArray.reset();
  if (m_releaseContext) {
    m_releaseContext();
  }
}

void OpenGLContext::resize(uint32_t width, uint32_t height) {
  // The default framebuffer follows the window; only the height used to turn
  // top-left rectangles into GL's bottom-left ones has to follow it.
  m_backBufferWidth = width;
  m_backBufferHeight = height;
}

void* OpenGLContext::getNativeDevice() const {
  return const_cast<GlWindowRecord*>(&m_window);
}

const DeviceStrings* OpenGLContext::getDeviceStrings() const {
  if (!m_deviceStrings) {
    m_deviceStrings = DeviceStrings{glString(GL_RENDERER), glString(GL_VENDOR),
                                    glString(GL_VERSION), glString(GL_SHADING_LANGUAGE_VERSION)};
  }
  return &*m_deviceStrings;
}

const TextureDesc* OpenGLContext::getTextureDesc(const Texture_t* texture) const {
  return texture != nullptr ? &texture->desc : nullptr;
}

// ---------------------------------------------------------------------------
// Render-target sets and passes

RenderTargetSet_t* OpenGLContext::createRenderTargetSet(const RenderTargetSetDesc& desc) {
  auto set = std::make_unique<RenderTargetSet_t>();
  set->desc = desc;
  set->desc.count = std::min<uint32_t>(desc.count, 4);
  set->isBackBuffer = set->desc.count == 1 && isBackBufferTarget(desc.targets[0]);
  if (!set->isBackBuffer) {
    set->framebuffer = gl::makeFramebuffer();
    attachTargets(*set);
  }
  return set.release();
}

// Attaches every target whose texture name is not the one attached yet: on
// creation, and again after a texture was rebuilt in place.
void OpenGLContext::attachTargets(RenderTargetSet_t& set) {
  const RenderTargetSetDesc& desc = set.desc;
  bool changed = false;
  for (uint32_t index = 0; index < desc.count; ++index) {
    const Texture_t* target = attachableTarget(desc.targets[index]);
    const GLuint name = target != nullptr ? target->texture.get() : 0;
    changed = changed || name != set.attachedColour[index];
  }
  const Texture_t* depthTarget = attachableTarget(desc.depthTarget);
  const GLuint depthName = depthTarget != nullptr ? depthTarget->texture.get() : 0;
  changed = changed || depthName != set.attachedDepth;
  if (!changed && set.height != 0) {
    return;
  }

  GLint previous = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_FRAMEBUFFER, set.framebuffer.get());
  // Every colour target gets an entry in the draw-buffer list, so a set of
  // several targets is drawn into and cleared in all of them.
  std::array<GLenum, 4> drawBuffers = {GL_NONE, GL_NONE, GL_NONE, GL_NONE};
  set.anySrgbTarget = false;
  set.height = 0;
  for (uint32_t index = 0; index < desc.count; ++index) {
    const Texture_t* target = attachableTarget(desc.targets[index]);
    attachTexture(GL_COLOR_ATTACHMENT0 + index, target);
    set.attachedColour[index] = target != nullptr ? target->texture.get() : 0;
    if (target != nullptr) {
      drawBuffers[index] = GL_COLOR_ATTACHMENT0 + index;
      set.anySrgbTarget = set.anySrgbTarget || isSrgbTexture(target);
      if (set.height == 0) {
        set.height = target->desc.height;
      }
    }
  }
  const Texture_t* depth = attachableTarget(desc.depthTarget);
  attachTexture(GL_DEPTH_STENCIL_ATTACHMENT, depth);
  set.attachedDepth = depthName;
  if (set.height == 0 && depth != nullptr) {
    set.height = depth->desc.height;
  }
  if (desc.count == 0) {
    glDrawBuffer(GL_NONE);
  } else {
    glDrawBuffers(static_cast<GLsizei>(desc.count), drawBuffers.data());
  }
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
}

void OpenGLContext::destroyRenderTargetSet(RenderTargetSet_t* set) {
  if (set == nullptr) {
    return;
  }
  if (m_pass == set) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    m_pass = nullptr;
  }
  delete set;
}

void OpenGLContext::beginPass(RenderTargetSet_t* set) {
  if (set == nullptr) {
    return;
  }
  m_pass = set;
  const RenderTargetSetDesc& desc = set->desc;
  for (uint32_t index = 0; index < desc.count; ++index) {
    if (!isBackBufferTarget(desc.targets[index])) ensureStorage(desc.targets[index]);
  }
  if (!isBackBufferTarget(desc.depthTarget)) ensureStorage(desc.depthTarget);
  if (set->isBackBuffer) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  } else {
    attachTargets(*set);
    glBindFramebuffer(GL_FRAMEBUFFER, set->framebuffer.get());
  }
  m_flip = !set->isBackBuffer;
  glEnable(GL_MULTISAMPLE);
  // sRGB targets store encoded colour from linear shader output, clears
  // included; the switch has no effect on other attachments.
  if (set->anySrgbTarget && !set->isBackBuffer) {
    glEnable(GL_FRAMEBUFFER_SRGB);
  } else {
    glDisable(GL_FRAMEBUFFER_SRGB);
  }

  // Clears obey the write masks and the scissor test, which the last
  // pipeline and pass may have left restricted.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_SCISSOR_TEST);
  for (uint32_t index = 0; index < desc.count; ++index) {
    if (desc.loadActions[index] == kLoadActionClear &&
        (set->isBackBuffer || set->attachedColour[index] != 0)) {
      glClearBufferfv(GL_COLOR, static_cast<GLint>(index), desc.clearColours[index].data());
    }
  }
  if (set->attachedDepth != 0 && desc.depthLoadAction == kLoadActionClear) {
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearBufferfi(GL_DEPTH_STENCIL, 0, desc.depthClearValue, desc.stencilClearValue);
  }
}

void OpenGLContext::endPass() {
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_MULTISAMPLE);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  m_pass = nullptr;
  m_flip = false;
  m_pipeline = nullptr;
}

uint64_t OpenGLContext::currentTargetHeight() const {
  if (m_pass != nullptr && !m_pass->isBackBuffer) {
    return m_pass->height;
  }
  return m_backBufferHeight;
}

// ---------------------------------------------------------------------------
// Viewport and scissor. Rectangles arrive with the origin at the top left.
// Texture targets are drawn flipped, so their rows already run from the top;
// only the window's framebuffer needs its rows counted from the bottom.

void OpenGLContext::setViewport(const Viewport& viewport) {
  m_viewport = viewport;
  applyViewport();
}

void OpenGLContext::applyViewport() {
  const auto x = static_cast<GLint>(m_viewport.x);
  const auto y = static_cast<GLint>(m_viewport.y);
  const auto width = static_cast<GLsizei>(m_viewport.width);
  const auto height = static_cast<GLsizei>(m_viewport.height);
  const GLint glY = m_flip ? y : static_cast<GLint>(currentTargetHeight()) - (y + height);
  glViewport(x, glY, width, height);
  glDepthRangef(m_viewport.minDepth, m_viewport.maxDepth);
}

void OpenGLContext::setScissor(const ScissorRect& rect) {
  const GLsizei width = std::max(rect.right - rect.left, 0);
  const GLsizei height = std::max(rect.bottom - rect.top, 0);
  const GLint glY = m_flip ? rect.top : static_cast<GLint>(currentTargetHeight()) - rect.bottom;
  glEnable(GL_SCISSOR_TEST);
  glScissor(rect.left, glY, width, height);
}

// ---------------------------------------------------------------------------
// Binding

void OpenGLContext::disableVertexAttributes() {
  for (GLuint location = 0; m_enabledAttributes != 0; ++location, m_enabledAttributes >>= 1) {
    if ((m_enabledAttributes & 1u) != 0) {
      glDisableVertexAttribArray(location);
    }
  }
}

void OpenGLContext::bindPipeline(Pipeline_t* pipeline) {
  // The attributes of the previous layout would otherwise keep reading their
  // old buffers; this pipeline's vertex-buffer binds enable its own.
  disableVertexAttributes();
  m_pipeline = pipeline;
  if (pipeline == nullptr) {
    glUseProgram(0);
    return;
  }
  if (pipeline->cullFace != 0) {
    glEnable(GL_CULL_FACE);
    glCullFace(pipeline->cullFace);
  } else {
    glDisable(GL_CULL_FACE);
  }
  glUseProgram(pipeline->program.get());

  // Entry 0 governs every target, as with independent blending off.
  if (pipeline->blendCount > 0) {
    const GlBlendEntry& entry = pipeline->blend[0];
    glColorMask(entry.writeMask[0], entry.writeMask[1], entry.writeMask[2], entry.writeMask[3]);
    if (entry.enabled) {
      glEnable(GL_BLEND);
      glBlendFuncSeparate(entry.src, entry.dst, entry.srcAlpha, entry.dstAlpha);
      glBlendEquationSeparate(entry.op, entry.opAlpha);
    } else {
      glDisable(GL_BLEND);
    }
  } else {
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_BLEND);
  }

  // Drawing into a texture flips the vertical axis in the shader so row 0 is
  // the top of the image, which turns the winding of every triangle.
  if (pipeline->flipLocation >= 0) {
    glUniform1f(pipeline->flipLocation, m_flip ? -1.0f : 1.0f);
  }
  glFrontFace(m_flip ? GL_CW : GL_CCW);
}

void OpenGLContext::bindComputePipeline(ComputePipeline_t* pipeline) {
  m_computePipeline = pipeline;
  glUseProgram(pipeline != nullptr ? pipeline->program.get() : 0);
}

void OpenGLContext::unbindCompute() {
  m_computePipeline = nullptr;
  // Compute and drawing share the program binding: give the draws theirs back.
  glUseProgram(m_pipeline != nullptr ? m_pipeline->program.get() : 0);
}

void OpenGLContext::bindTexture(Texture_t* texture, Sampler_t* sampler, uint32_t slot,
                                uint32_t stages) {
  ensureStorage(texture);
  if (texture != nullptr && (stages & kStageCompute) != 0 &&
      (texture->desc.flags & kTextureShaderWrite) != 0) {
    glBindImageTexture(slot, texture->texture.get(), 0,
                       texture->target == GL_TEXTURE_2D_ARRAY ? GL_TRUE : GL_FALSE, 0,
                       GL_READ_WRITE, texture->internalFormat);
    return;
  }
  glActiveTexture(GL_TEXTURE0 + slot);
  if (texture != nullptr) {
    glBindTexture(texture->target, texture->texture.get());
  } else {
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
  }
  // A null sampler frees the unit, so an earlier sampler does not linger.
  glBindSampler(slot, sampler != nullptr ? sampler->sampler.get() : 0);
}

// ---------------------------------------------------------------------------
// Draws and dispatch. Without a pipeline (one that failed to build is null)
// nothing is drawn.

void OpenGLContext::draw(uint32_t vertexCount, uint32_t firstVertex) {
  if (m_pipeline == nullptr) {
    return;
  }
  glDrawArrays(m_pipeline->primitiveMode, static_cast<GLint>(firstVertex),
               static_cast<GLsizei>(vertexCount));
}

void OpenGLContext::drawIndexed(uint32_t indexCount, Buffer_t* indexBuffer, uint32_t indexFormat,
                                uint32_t byteOffset) {
  if (m_pipeline == nullptr || indexBuffer == nullptr) {
    return;
  }
  bindBuffer(indexBuffer, 0, kBufferIndex, 0, 0);
  glDrawElements(m_pipeline->primitiveMode, static_cast<GLsizei>(indexCount),
                 gl::indexType(indexFormat),
                 reinterpret_cast<const void*>(static_cast<uintptr_t>(byteOffset)));
}

void OpenGLContext::drawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount,
                                         Buffer_t* indexBuffer, uint32_t indexFormat,
                                         uint32_t byteOffset) {
  if (m_pipeline == nullptr || indexBuffer == nullptr) {
    return;
  }
  bindBuffer(indexBuffer, 0, kBufferIndex, 0, 0);
  glDrawElementsInstanced(m_pipeline->primitiveMode, static_cast<GLsizei>(indexCount),
                          gl::indexType(indexFormat),
                          reinterpret_cast<const void*>(static_cast<uintptr_t>(byteOffset)),
                          static_cast<GLsizei>(instanceCount));
}

void OpenGLContext::dispatch(const DispatchSize& total, const DispatchSize& groupSize) {
  if (m_computePipeline == nullptr || groupSize.x == 0 || groupSize.y == 0 || groupSize.z == 0) {
    return;
  }
  const auto groups = [](uint32_t count, uint32_t group) {
    return static_cast<GLuint>(std::ceil(static_cast<float>(count) / static_cast<float>(group)));
  };
  glDispatchCompute(groups(total.x, groupSize.x), groups(total.y, groupSize.y),
                    groups(total.z, groupSize.z));
  // Whatever reads the results next (draws, another dispatch, a mapping)
  // sees the writes.
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

void OpenGLContext::present() {
  for (Buffer_t* buffer : m_buffers) {
    if (!buffer->gpuResident) {
      buffer->nextName = 0;
      buffer->currentName = -1;
      buffer->dirty = true;
    }
  }
}

}  // namespace bm::gfx
