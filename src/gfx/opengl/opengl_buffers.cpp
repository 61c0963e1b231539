// Buffers of the OpenGL back-end. Ordinary buffers live as a CPU copy that
// the first bind after a change uploads into the next GL name of the frame,
// so a change within a frame never touches a buffer the GPU may still read.
// Storage buffers, which compute shaders may write, keep one GL buffer that
// holds the true contents.
#include <algorithm>
#include <cstring>
#include <memory>

#include "gfx/opengl/gl_resources.h"
#include "gfx/opengl/gl_tables.h"
#include "gfx/opengl/opengl_context.h"

namespace bm::gfx {
namespace {

// Gives the GL name the buffer's whole CPU copy.
void fillName(GLuint name, const Buffer_t& buffer) {
  glBindBuffer(GL_COPY_WRITE_BUFFER, name);
  glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(buffer.size), buffer.contents.data(),
               buffer.usage);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

}  // namespace

Buffer_t* OpenGLContext::createBuffer(const BufferDesc& desc) {
  if (desc.size == 0) {
    return nullptr;
  }
  auto buffer = std::make_unique<Buffer_t>();
  buffer->size = desc.size;
  buffer->flags = desc.flags;
  buffer->usage = (desc.cpuAccess & kCpuAccessWrite) != 0 ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
  buffer->gpuResident = desc.unorderedAccess || ((desc.flags & kBufferConstant) == 0 &&
                                                   (desc.flags & kBufferStructured) != 0);
  buffer->contents.assign(desc.size, 0);
  if (desc.data != nullptr) {
    std::memcpy(buffer->contents.data(), desc.data, desc.size);
  }
  if (buffer->gpuResident) {
    buffer->names.push_back(gl::makeBuffer());
    fillName(buffer->names[0].get(), *buffer);
    buffer->currentName = 0;
    buffer->dirty = false;
  }
  m_buffers.push_back(buffer.get());
  return buffer.release();
}

void OpenGLContext::destroyBuffer(Buffer_t* buffer) {
  if (buffer == nullptr) {
    return;
  }
  unmapBuffer(buffer);
  m_buffers.erase(std::remove(m_buffers.begin(), m_buffers.end(), buffer), m_buffers.end());
  delete buffer;
}

GLuint OpenGLContext::uploadBuffer(Buffer_t& buffer) {
  if (!buffer.gpuResident && buffer.dirty) {
    if (buffer.nextName >= buffer.names.size()) {
      buffer.names.push_back(gl::makeBuffer());
    }
    fillName(buffer.names[buffer.nextName].get(), buffer);
    buffer.currentName = static_cast<int32_t>(buffer.nextName);
    ++buffer.nextName;
    buffer.dirty = false;
  }
  return buffer.currentName >= 0 ? buffer.names[buffer.currentName].get() : 0;
}

void OpenGLContext::bindBuffer(Buffer_t* buffer, uint32_t slot, uint32_t flags, uint64_t offset,
                               uint64_t size) {
  if (buffer == nullptr) {
    // A null constant or storage buffer frees the slot, as a null texture
    // frees its unit: the next draws must not read what an earlier pass left.
    if ((flags & (kBufferVertex | kBufferIndex)) == 0) {
      if ((flags & kBufferConstant) != 0) {
        glBindBufferBase(GL_UNIFORM_BUFFER, slot, 0);
      } else if ((flags & kBufferStructured) != 0) {
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, slot, 0);
      }
    }
    return;
  }
  if ((flags & kBufferVertex) != 0) {
    bindVertexBuffer(*buffer, slot, offset);
    return;
  }
  const GLuint name = uploadBuffer(*buffer);
  if ((flags & kBufferIndex) != 0) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
    return;
  }
  const GLenum target = (flags & kBufferConstant) != 0     ? GL_UNIFORM_BUFFER
                        : (flags & kBufferStructured) != 0 ? GL_SHADER_STORAGE_BUFFER
                                                           : 0;
  if (target == 0) {
    return;
  }
  if (offset == 0) {
    glBindBufferBase(target, slot, name);
  } else if (offset < buffer->size) {
    // A window from an offset reaches the end of the buffer and never past it.
    glBindBufferRange(target, slot, name, static_cast<GLintptr>(offset),
                      static_cast<GLsizeiptr>(buffer->size - offset));
  }
}

void OpenGLContext::bindVertexBuffer(Buffer_t& buffer, uint32_t slot, uint64_t offset) {
  const GLuint name = uploadBuffer(buffer);
  glBindBuffer(GL_ARRAY_BUFFER, name);
  if (m_pipeline == nullptr || !m_pipeline->hasLayout || slot >= 4) {
    return;
  }
  const VertexLayout_t& layout = m_pipeline->layout;
  const GlVertexSlot& vertexSlot = layout.slots[slot];
  for (uint32_t index = 0; index < layout.attributeCount; ++index) {
    const GlAttribute& attribute = layout.attributes[index];
    if (attribute.slot != slot) {
      continue;
    }
    glEnableVertexAttribArray(attribute.location);
    m_enabledAttributes |= 1u << attribute.location;
    glVertexAttribPointer(
        attribute.location, attribute.components, attribute.type,
        attribute.type == GL_UNSIGNED_BYTE ? GL_TRUE : GL_FALSE,
        static_cast<GLsizei>(vertexSlot.stride),
        reinterpret_cast<const void*>(static_cast<uintptr_t>(attribute.byteOffset + offset)));
    glVertexAttribDivisor(attribute.location, vertexSlot.divisor);
  }
}

void OpenGLContext::updateBuffer(Buffer_t* buffer, const BufferData& data, uint64_t offset,
                                 bool discard) {
  if (buffer == nullptr || data.data == nullptr || offset >= buffer->size) {
    return;
  }
  // Bytes past the end of the buffer have nowhere to go.
  const uint64_t size = std::min(data.size, buffer->size - offset);
  std::memcpy(buffer->contents.data() + offset, data.data, size);
  if (buffer->gpuResident) {
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer->names[0].get());
    glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(offset),
                    static_cast<GLsizeiptr>(size), data.data);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  } else {
    buffer->dirty = true;
  }
}

const void* OpenGLContext::mapBuffer(Buffer_t* buffer) {
  if (buffer == nullptr) {
    return nullptr;
  }
  if (!buffer->gpuResident) {
    // Only the CPU writes it: its copy is what the GPU was given.
    return buffer->contents.data();
  }
  if (buffer->mapped) {
    return nullptr;
  }
  glBindBuffer(GL_COPY_READ_BUFFER, buffer->names[0].get());
  const void* address = glMapBufferRange(GL_COPY_READ_BUFFER, 0,
                                         static_cast<GLsizeiptr>(buffer->size), GL_MAP_READ_BIT);
  glBindBuffer(GL_COPY_READ_BUFFER, 0);
  buffer->mapped = address != nullptr;
  return address;
}

void OpenGLContext::unmapBuffer(Buffer_t* buffer) {
  if (buffer == nullptr || !buffer->mapped) {
    return;
  }
  glBindBuffer(GL_COPY_READ_BUFFER, buffer->names[0].get());
  glUnmapBuffer(GL_COPY_READ_BUFFER);
  glBindBuffer(GL_COPY_READ_BUFFER, 0);
  buffer->mapped = false;
}

}  // namespace bm::gfx
