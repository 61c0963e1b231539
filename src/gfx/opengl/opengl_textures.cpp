// Textures of the OpenGL back-end: immutable storage of every level and
// layer, uploads that walk the initial data as the storage-unit layout lays
// it out, updates, read-backs converted to the asked format, and mips.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "gfx/opengl/gl_resources.h"
#include "gfx/opengl/gl_tables.h"
#include "gfx/opengl/opengl_context.h"
#include "gfx/storage_layout.h"

namespace bm::gfx {
namespace {

void drainErrors() {
  while (glGetError() != GL_NO_ERROR) {
  }
}

// The format a read-back delivers: an uncompressed format as asked, anything
// else as "rgba8". Block formats cannot be delivered (null).
uint32_t readFormat(uint32_t asked) {
  if (isBlockFormat(asked)) {
    return kTextureFormatNone;
  }
  const gl::TextureFormatInfo& info = gl::textureFormat(asked);
  return info.support == gl::FormatSupport::kCore ? asked : kTextureFormatRgba8;
}

}  // namespace

Texture_t* OpenGLContext::createTexture(const TextureDesc& desc) {
  const gl::TextureFormatInfo& info = gl::textureFormat(desc.format);
  const bool storable = info.support == gl::FormatSupport::kCore ||
                        (info.support == gl::FormatSupport::kS3tc && m_hasS3tc) ||
                        (info.support == gl::FormatSupport::kRgtc && m_hasRgtc);
  const uint32_t layers = desc.dimension == kTextureDimension2DArray ? desc.arraySize : 1;
  // The storage layout gives the bytes read from desc.data; dataSize is only
  // carried (a DDS file puts its first row or first level there), so the
  // caller vouches for the layout's size.
  if (!storable || desc.width == 0 || desc.height == 0 || desc.mipLevels == 0 ||
      layers == 0 || desc.width > INT32_MAX || desc.height > INT32_MAX) {
    return nullptr;
  }

  auto texture = std::make_unique<Texture_t>();
  texture->target = desc.dimension == kTextureDimension2DArray ? GL_TEXTURE_2D_ARRAY
                                                               : GL_TEXTURE_2D;
  texture->internalFormat = info.internalFormat;
  texture->levels = desc.mipLevels;
  texture->layers = layers;
  texture->desc = desc;
  texture->desc.data = nullptr;
  texture->desc.recreate = nullptr;
  texture->texture = gl::makeTexture();

  // A target whose storage the driver is sure to take (its size and levels
  // within the limits) waits for its first use; anything else is made now,
  // so a refused texture is still refused here.
  const bool target = (desc.flags & (kTextureRenderTarget | kTextureDepthStencil)) != 0;
  const uint64_t largestSide = std::max(desc.width, desc.height);
  uint32_t levelsAllowed = 1;
  while ((largestSide >> levelsAllowed) != 0) ++levelsAllowed;
  if (target && texture->target == GL_TEXTURE_2D && desc.data == nullptr && desc.recreate == nullptr &&
      largestSide <= m_maxTextureSize && desc.mipLevels <= levelsAllowed) {
    texture->storagePending = true;
    return texture.release();
  }
  if (!makeStorage(*texture, static_cast<const uint8_t*>(desc.data))) {
    return nullptr;
  }

  if (desc.recreate != nullptr) {
    // The holder's object takes the new contents; its old GL texture goes.
    Texture_t* kept = desc.recreate;
    *kept = std::move(*texture);
    return kept;
  }
  return texture.release();
}

// Gives the texture its storage, every level and layer, filled from data laid
// out as the storage-unit layout says, or zeros without data.
bool OpenGLContext::makeStorage(Texture_t& texture, const uint8_t* data) {
  const TextureDesc& desc = texture.desc;
  const gl::TextureFormatInfo& info = gl::textureFormat(desc.format);
  drainErrors();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(texture.target, texture.texture.get());
  const auto width = static_cast<GLsizei>(desc.width);
  const auto height = static_cast<GLsizei>(desc.height);
  const auto levels = static_cast<GLsizei>(desc.mipLevels);
  // Layers keep their count on every level; only width and height halve.
  if (texture.target == GL_TEXTURE_2D_ARRAY) {
    glTexStorage3D(GL_TEXTURE_2D_ARRAY, levels, info.internalFormat, width, height,
                   static_cast<GLsizei>(texture.layers));
  } else {
    glTexStorage2D(GL_TEXTURE_2D, levels, info.internalFormat, width, height);
  }
  if (glGetError() != GL_NO_ERROR) {
    glBindTexture(texture.target, 0);
    return false;  // more levels than the size allows, or a size the driver refuses
  }
  glTexParameteri(texture.target, GL_TEXTURE_MAX_LEVEL, levels - 1);
  if (info.swizzle == gl::Swizzle::kAlphaFromRed) {
    glTexParameteri(texture.target, GL_TEXTURE_SWIZZLE_A, GL_RED);
  }

  // Without initial data the texture starts as zeros, never as whatever the
  // driver's memory held. Clearing in place spares building and copying a
  // buffer of zeros the size of every level.
  std::vector<uint8_t> zeros;
  bool uploaded = false;
  if (data == nullptr && m_hasClearTexture && !info.compressed) {
    for (GLint level = 0; level < levels; ++level)
      glClearTexImage(texture.texture.get(), level, info.format, info.type, nullptr);
    uploaded = glGetError() == GL_NO_ERROR;
  } else {
    if (data == nullptr) {
      zeros.assign(initialDataBytes(desc), 0);
      data = zeros.data();
    }
    uploaded = uploadLevels(texture, data);
  }
  glBindTexture(texture.target, 0);
  return uploaded;
}

void OpenGLContext::ensureStorage(Texture_t* texture) {
  if (texture == nullptr || !texture->storagePending) {
    return;
  }
  texture->storagePending = false;
  // Made between the draws of a frame: unit 0 keeps what the frame bound there.
  GLint activeUnit = 0, boundAtUnit0 = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundAtUnit0);
  // A target the driver refused at its first use stays without storage:
  // drawing into it does nothing and sampling it gives no picture.
  makeStorage(*texture, nullptr);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(boundAtUnit0));
  glActiveTexture(static_cast<GLenum>(activeUnit));
}

// Uploads every layer and level from data laid out as the storage-unit
// layout says; the texture is bound to unit 0.
bool OpenGLContext::uploadLevels(Texture_t& texture, const uint8_t* data) {
  const TextureDesc& desc = texture.desc;
  const gl::TextureFormatInfo& info = gl::textureFormat(desc.format);
  const bool isArray = texture.target == GL_TEXTURE_2D_ARRAY;
  for (uint32_t layer = 0; layer < texture.layers; ++layer) {
    for (uint32_t level = 0; level < texture.levels; ++level) {
      const uint8_t* source = data + initialDataOffset(desc, layer, level);
      const auto width = static_cast<GLsizei>(levelExtent(desc.width, level));
      const auto height = static_cast<GLsizei>(levelExtent(desc.height, level));
      // One plane of the level: a two-dimensional texture takes no depth.
      const auto bytes = static_cast<GLsizei>(levelBytes(desc.format, desc.width, desc.height, 1, level));
      const auto glLevel = static_cast<GLint>(level);
      if (info.compressed && isArray) {
        glCompressedTexSubImage3D(GL_TEXTURE_2D_ARRAY, glLevel, 0, 0, static_cast<GLint>(layer),
                                  width, height, 1, info.internalFormat, bytes, source);
      } else if (info.compressed) {
        glCompressedTexSubImage2D(GL_TEXTURE_2D, glLevel, 0, 0, width, height,
                                  info.internalFormat, bytes, source);
      } else if (isArray) {
        glTexSubImage3D(GL_TEXTURE_2D_ARRAY, glLevel, 0, 0, static_cast<GLint>(layer), width,
                        height, 1, info.format, info.type, source);
      } else {
        glTexSubImage2D(GL_TEXTURE_2D, glLevel, 0, 0, width, height, info.format, info.type,
                        source);
      }
    }
  }
  return glGetError() == GL_NO_ERROR;
}

void OpenGLContext::destroyTexture(Texture_t* texture) { delete texture; }

void OpenGLContext::updateTexture(Texture_t* texture, const TextureUpdateDesc& update) {
  if (texture == nullptr || update.data == nullptr || update.mipLevel >= texture->levels) {
    return;
  }
  ensureStorage(texture);
  const gl::TextureFormatInfo& info = gl::textureFormat(texture->desc.format);
  const auto x = static_cast<GLint>(update.x);
  const auto y = static_cast<GLint>(update.y);
  const auto width = static_cast<GLsizei>(update.width);
  const auto height = static_cast<GLsizei>(update.height);
  const auto level = static_cast<GLint>(update.mipLevel);
  const auto bytes =
      static_cast<GLsizei>(levelBytes(texture->desc.format, update.width, update.height, 1));
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(texture->target, texture->texture.get());
  if (texture->target == GL_TEXTURE_2D_ARRAY) {
    const auto layer = static_cast<GLint>(update.z);
    if (info.compressed) {
      glCompressedTexSubImage3D(GL_TEXTURE_2D_ARRAY, level, x, y, layer, width, height, 1,
                                info.internalFormat, bytes, update.data);
    } else {
      glTexSubImage3D(GL_TEXTURE_2D_ARRAY, level, x, y, layer, width, height, 1, info.format,
                      info.type, update.data);
    }
  } else if (info.compressed) {
    glCompressedTexSubImage2D(GL_TEXTURE_2D, level, x, y, width, height, info.internalFormat,
                              bytes, update.data);
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, level, x, y, width, height, info.format, info.type,
                    update.data);
  }
}

void* OpenGLContext::readTexture(Texture_t* texture, const TextureReadRegion& region,
                                 int32_t* rowPitch, int32_t* size) {
  const uint32_t format = readFormat(region.format);
  const gl::TextureFormatInfo& source = gl::textureFormat(texture != nullptr ? texture->desc.format : 0);
  if (texture == nullptr || format == kTextureFormatNone || source.compressed ||
      region.mipLevel >= texture->levels || region.width == 0 || region.height == 0) {
    return nullptr;
  }
  const gl::TextureFormatInfo& wanted = gl::textureFormat(format);
  const uint64_t depth = std::max<uint64_t>(region.depth, 1);
  const uint64_t rowSize = rowBytes(format, region.width);
  const uint64_t byteCount = levelBytes(format, region.width, region.height, 1) * depth;
  const uint64_t allocation = std::max<uint64_t>(16, byteCount);
  auto* memory = static_cast<uint8_t*>(std::calloc(allocation, 1));
  if (memory == nullptr) {
    return nullptr;
  }
  ensureStorage(texture);
  const auto level = static_cast<GLint>(region.mipLevel);
  if (m_hasTextureSubImageRead) {
    glGetTextureSubImage(texture->texture.get(), level, static_cast<GLint>(region.x),
                         static_cast<GLint>(region.y), static_cast<GLint>(region.z),
                         static_cast<GLsizei>(region.width), static_cast<GLsizei>(region.height),
                         static_cast<GLsizei>(depth), wanted.format, wanted.type,
                         static_cast<GLsizei>(allocation), memory);
  } else {
    // Before 4.5: the whole level comes back and the region is cut from it.
    const TextureDesc& desc = texture->desc;
    const uint64_t levelWidth = levelExtent(desc.width, region.mipLevel);
    const uint64_t levelHeight = levelExtent(desc.height, region.mipLevel);
    const uint64_t levelRow = rowBytes(format, levelWidth);
    const uint64_t levelPlane = levelRow * levelHeight;
    std::vector<uint8_t> whole(levelPlane * texture->layers);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(texture->target, texture->texture.get());
    glGetTexImage(texture->target, level, wanted.format, wanted.type, whole.data());
    const uint64_t texelBytes = getStorageUnit(format).bytes;
    for (uint64_t slice = 0; slice < depth && region.z + slice < texture->layers; ++slice) {
      for (uint64_t row = 0; row < region.height && region.y + row < levelHeight; ++row) {
        const uint64_t columns = std::min<uint64_t>(region.width, levelWidth - std::min<uint64_t>(region.x, levelWidth));
        std::memcpy(memory + slice * rowSize * region.height + row * rowSize,
                    whole.data() + (region.z + slice) * levelPlane + (region.y + row) * levelRow +
                        region.x * texelBytes,
                    columns * texelBytes);
      }
    }
  }
  if (rowPitch != nullptr) {
    *rowPitch = static_cast<int32_t>(std::max<uint64_t>(4, rowSize));
  }
  if (size != nullptr) {
    *size = static_cast<int32_t>(allocation);
  }
  return memory;
}

void OpenGLContext::freeReadback(void* memory) { std::free(memory); }

void OpenGLContext::generateMips(Texture_t* texture, int32_t skip) {
  if (texture == nullptr || skip != 0) {
    return;
  }
  ensureStorage(texture);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(texture->target, texture->texture.get());
  glGenerateMipmap(texture->target);
}

}  // namespace bm::gfx
