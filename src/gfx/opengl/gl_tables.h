#pragma once
// What each value of the device's enumerations becomes in OpenGL. Every table
// is indexed by the interface's value; values past a table's end take the
// fallback named beside it, so a number read from a configuration file always
// has an answer.
#include <GL/glew.h>

#include <array>
#include <cstdint>

#include "gfx/context.h"

namespace bm::gfx::gl {

// Which driver feature a texture format needs before the back-end can store it.
enum class FormatSupport : uint8_t {
  kNone,  // never stored here: creation is refused
  kCore,  // every OpenGL 4.3 context
  kS3tc,  // GL_EXT_texture_compression_s3tc
  kRgtc,  // GL_ARB_texture_compression_rgtc (core since 3.0, checked all the same)
};

enum class Swizzle : uint8_t {
  kNone,
  kAlphaFromRed,  // the alpha-only format lives in a red channel
};

struct TextureFormatInfo {
  GLenum internalFormat = GL_RGBA8;
  GLenum format = GL_RGBA;  // pixel-transfer format of uploads and read-backs
  GLenum type = GL_UNSIGNED_BYTE;
  Swizzle swizzle = Swizzle::kNone;
  bool compressed = false;
  FormatSupport support = FormatSupport::kNone;
};

// Blue-first formats are transferred as GL_BGRA, so the texture stores the
// colours in their own channels: sampling, render targets and read-backs all
// see red as red without swizzling at every bind.
inline constexpr std::array<TextureFormatInfo, kTextureFormatCount> kTextureFormats = {{
    {},                                                                        // 0 no storage
    {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, Swizzle::kNone, false, FormatSupport::kCore},         // 1 bgra8
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, Swizzle::kNone, false, FormatSupport::kCore},         // 2 rgba8
    {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE, Swizzle::kNone, false, FormatSupport::kCore},  // 3
    {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, Swizzle::kNone, false, FormatSupport::kCore},  // 4
    {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, Swizzle::kNone, false,
     FormatSupport::kCore},                                                                    // 5 d24s8
    {GL_RGBA32F, GL_RGBA, GL_FLOAT, Swizzle::kNone, false, FormatSupport::kCore},              // 6
    {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, Swizzle::kNone, false, FormatSupport::kCore},         // 7
    {GL_R32F, GL_RED, GL_FLOAT, Swizzle::kNone, false, FormatSupport::kCore},                  // 8
    {GL_R16F, GL_RED, GL_HALF_FLOAT, Swizzle::kNone, false, FormatSupport::kCore},             // 9
    {GL_RG32F, GL_RG, GL_FLOAT, Swizzle::kNone, false, FormatSupport::kCore},                  // 10
    {GL_R8, GL_RED, GL_UNSIGNED_BYTE, Swizzle::kNone, false, FormatSupport::kCore},            // 11 r8
    {GL_R8, GL_RED, GL_UNSIGNED_BYTE, Swizzle::kAlphaFromRed, false, FormatSupport::kCore},    // 12 alpha
    {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, Swizzle::kNone, false, FormatSupport::kCore},            // 13 rg8
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, Swizzle::kNone, true, FormatSupport::kS3tc},     // 14 BC1
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, Swizzle::kNone, true, FormatSupport::kS3tc},     // 15 BC2
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, Swizzle::kNone, true, FormatSupport::kS3tc},     // 16 BC3
    {GL_COMPRESSED_RED_RGTC1, 0, 0, Swizzle::kNone, true, FormatSupport::kRgtc},              // 17 BC4
    {GL_COMPRESSED_RG_RGTC2, 0, 0, Swizzle::kNone, true, FormatSupport::kRgtc},               // 18 BC5
    {},  // 19 ASTC 4x4: no desktop driver to rely on
    {},  // 20 ETC2 RGB: no desktop driver to rely on
}};

// Unknown formats are never stored.
inline const TextureFormatInfo& textureFormat(uint32_t format) {
  static constexpr TextureFormatInfo kUnknown{};
  return format < kTextureFormats.size() ? kTextureFormats[format] : kUnknown;
}

// No dual-source or saturated factors here: the nearest single-source factor
// stands in. Fallback GL_ONE.
inline constexpr std::array<GLenum, 15> kBlendFactors = {
    GL_ZERO,                 // 0
    GL_ONE,                  // 1
    GL_SRC_COLOR,            // 2
    GL_ONE_MINUS_SRC_COLOR,  // 3
    GL_SRC_ALPHA,            // 4
    GL_ONE_MINUS_SRC_ALPHA,  // 5
    GL_DST_ALPHA,            // 6
    GL_ONE_MINUS_DST_ALPHA,  // 7
    GL_DST_COLOR,            // 8
    GL_ONE_MINUS_DST_COLOR,  // 9
    GL_SRC_ALPHA,            // 10 saturated source alpha
    GL_SRC_COLOR,            // 11 second-source colour
    GL_ONE_MINUS_SRC_COLOR,  // 12
    GL_SRC_ALPHA,            // 13 second-source alpha
    GL_ONE_MINUS_SRC_ALPHA,  // 14
};

// Fallback GL_FUNC_ADD.
inline constexpr std::array<GLenum, 5> kBlendOps = {
    GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX,
};

// Fallback GL_ALWAYS.
inline constexpr std::array<GLenum, 8> kCompareFuncs = {
    GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS,
};

// Fallback GL_KEEP.
inline constexpr std::array<GLenum, 8> kStencilOps = {
    GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP,
};

// 0 means culling off; fallback off.
inline constexpr std::array<GLenum, 3> kCullFaces = {0, GL_FRONT, GL_BACK};

// Fallback GL_TRIANGLES.
inline constexpr std::array<GLenum, 5> kTopologies = {
    GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP,
};

// Point filters magnify with nearest texels too, so a point sampler never
// blurs an enlarged texture. Fallback: the point pair.
struct SamplerFilterInfo {
  GLenum minFilter = GL_NEAREST;
  GLenum magFilter = GL_NEAREST;
};
inline constexpr std::array<SamplerFilterInfo, 4> kSamplerFilters = {{
    {GL_NEAREST, GL_NEAREST},                  // 0 point
    {GL_LINEAR, GL_LINEAR},                    // 1 linear
    {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},   // 2 point, point mip selection
    {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},      // 3 linear, linear mip blending
}};

// Mirror-once has no core equivalent; plain mirroring is the nearest.
// Fallback GL_CLAMP_TO_EDGE.
inline constexpr std::array<GLenum, 4> kAddressModes = {
    GL_REPEAT, GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT, GL_MIRRORED_REPEAT,
};

// Byte attributes are normalised. Fallback: no components, the attribute is
// left out.
struct VertexFormatInfo {
  GLint components = 0;
  GLenum type = GL_UNSIGNED_BYTE;
};
inline constexpr std::array<VertexFormatInfo, 6> kVertexFormats = {{
    {1, GL_FLOAT}, {2, GL_FLOAT}, {3, GL_FLOAT}, {4, GL_FLOAT},
    {2, GL_UNSIGNED_BYTE}, {4, GL_UNSIGNED_BYTE},
}};

// Fallback GL_VERTEX_SHADER.
inline constexpr std::array<GLenum, 3> kShaderKinds = {
    GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_COMPUTE_SHADER,
};

// Fallback GL_UNSIGNED_SHORT.
inline constexpr std::array<GLenum, 2> kIndexTypes = {GL_UNSIGNED_SHORT, GL_UNSIGNED_INT};

// Looks a value up in a table, giving the fallback outside it.
template <typename Entry, size_t kSize>
constexpr Entry lookup(const std::array<Entry, kSize>& table, uint64_t value, Entry fallback) {
  return value < kSize ? table[value] : fallback;
}

inline GLenum blendFactor(uint32_t value) { return lookup(kBlendFactors, value, GLenum{GL_ONE}); }
inline GLenum blendOp(uint32_t value) { return lookup(kBlendOps, value, GLenum{GL_FUNC_ADD}); }
inline GLenum compareFunc(uint32_t value) { return lookup(kCompareFuncs, value, GLenum{GL_ALWAYS}); }
inline GLenum stencilOp(uint32_t value) { return lookup(kStencilOps, value, GLenum{GL_KEEP}); }
inline GLenum cullFace(uint32_t value) { return lookup(kCullFaces, value, GLenum{0}); }
inline GLenum topology(uint32_t value) { return lookup(kTopologies, value, GLenum{GL_TRIANGLES}); }
inline SamplerFilterInfo samplerFilter(uint32_t value) {
  return lookup(kSamplerFilters, value, SamplerFilterInfo{});
}
inline GLenum addressMode(uint32_t value) {
  return lookup(kAddressModes, value, GLenum{GL_CLAMP_TO_EDGE});
}
inline VertexFormatInfo vertexFormat(uint32_t value) {
  return lookup(kVertexFormats, value, VertexFormatInfo{});
}
inline GLenum shaderKind(int32_t value) {
  return value < 0 ? GLenum{GL_VERTEX_SHADER}
                   : lookup(kShaderKinds, static_cast<uint64_t>(value), GLenum{GL_VERTEX_SHADER});
}
inline GLenum indexType(uint32_t value) {
  return lookup(kIndexTypes, value, GLenum{GL_UNSIGNED_SHORT});
}

}  // namespace bm::gfx::gl
