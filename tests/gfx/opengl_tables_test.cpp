// The OpenGL translation tables; no display needed.
#include "gfx/opengl/gl_tables.h"

#include <gtest/gtest.h>

namespace bm::gfx::gl {
namespace {

// The cases pair each format with the sized GL format that stores it, the channel order of its
// transfers and the support it depends on. The sRGB formats differ from their plain twins in
// storage only: both BGRA formats still transfer as GL_BGRA.
TEST(OpenGLTablesTest, TextureFormatsMapToTheirGlStorage) {
  struct Case {
    uint32_t format;
    GLenum internalFormat;
    // Zero for the block formats: their blocks are uploaded as they are, so there is no channel
    // order to name.
    GLenum transfer;
    FormatSupport support;
  };
  const Case cases[] = {
      {kTextureFormatBgra8, GL_RGBA8, GL_BGRA, FormatSupport::kCore},
      {kTextureFormatRgba8, GL_RGBA8, GL_RGBA, FormatSupport::kCore},
      {kTextureFormatBgra8Srgb, GL_SRGB8_ALPHA8, GL_BGRA, FormatSupport::kCore},
      {kTextureFormatRgba8Srgb, GL_SRGB8_ALPHA8, GL_RGBA, FormatSupport::kCore},
      {kTextureFormatD24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, FormatSupport::kCore},
      {kTextureFormatRgba32f, GL_RGBA32F, GL_RGBA, FormatSupport::kCore},
      {kTextureFormatRgba16f, GL_RGBA16F, GL_RGBA, FormatSupport::kCore},
      {kTextureFormatR32f, GL_R32F, GL_RED, FormatSupport::kCore},
      {kTextureFormatR16f, GL_R16F, GL_RED, FormatSupport::kCore},
      {kTextureFormatRg32f, GL_RG32F, GL_RG, FormatSupport::kCore},
      {kTextureFormatR8, GL_R8, GL_RED, FormatSupport::kCore},
      {kTextureFormatA8, GL_R8, GL_RED, FormatSupport::kCore},
      {kTextureFormatRg8, GL_RG8, GL_RG, FormatSupport::kCore},
      {kTextureFormatBc1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, FormatSupport::kS3tc},
      {kTextureFormatBc2, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, FormatSupport::kS3tc},
      {kTextureFormatBc3, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, FormatSupport::kS3tc},
      {kTextureFormatBc4, GL_COMPRESSED_RED_RGTC1, 0, FormatSupport::kRgtc},
      {kTextureFormatBc5, GL_COMPRESSED_RG_RGTC2, 0, FormatSupport::kRgtc},
  };
  for (const Case& check : cases) {
    SCOPED_TRACE(check.format);
    const TextureFormatInfo& info = textureFormat(check.format);
    EXPECT_EQ(info.internalFormat, check.internalFormat);
    EXPECT_EQ(info.format, check.transfer);
    EXPECT_EQ(info.support, check.support);
    // The numeric comparison works only while the BC formats are numbered after the other formats
    // in the list. An uncompressed format numbered above kTextureFormatBc1 would need its own
    // expectation here.
    EXPECT_EQ(info.compressed, check.format >= kTextureFormatBc1);
  }
  // Both formats are stored as GL_R8, so the swizzle is the only thing that lets a shader read the
  // value of the A8 texture from its alpha channel.
  EXPECT_EQ(textureFormat(kTextureFormatA8).swizzle, Swizzle::kAlphaFromRed);
  EXPECT_EQ(textureFormat(kTextureFormatR8).swizzle, Swizzle::kNone);
}

TEST(OpenGLTablesTest, FormatsWithoutStorageHereAreNeverStored) {
  // Takes in both 0 and a value far beyond the table, so the lookup has to check its range before
  // it indexes.
  for (uint32_t format : {0u, 19u, 20u, 21u, 1000u}) {
    EXPECT_EQ(textureFormat(format).support, FormatSupport::kNone) << format;
  }
}

TEST(OpenGLTablesTest, BlendFactorsUseTheNearestSingleSourceFactor) {
  // The position in the array is the value passed in. Entries 11 to 14 repeat entries 2 to 5, as
  // the second-source factors fall back to those of the first source; entry 10 repeats the
  // GL_SRC_ALPHA of entry 4.
  const GLenum expected[] = {GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                             GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA,
                             GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR,
                             GL_SRC_ALPHA, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
                             GL_ONE_MINUS_SRC_ALPHA};
  for (uint32_t value = 0; value < std::size(expected); ++value) {
    EXPECT_EQ(blendFactor(value), expected[value]) << value;
  }
  // 15 is the first value past the list, and it gives GL_ONE rather than the GL_ZERO of entry 0.
  EXPECT_EQ(blendFactor(15), static_cast<GLenum>(GL_ONE));
}

// Most pairs here put a value outside the table next to one inside it, so a table that is shifted
// or cut short by one entry fails as well as a missing range check.
TEST(OpenGLTablesTest, ValuesOutsideEachTableTakeItsFallback) {
  EXPECT_EQ(blendOp(5), static_cast<GLenum>(GL_FUNC_ADD));
  EXPECT_EQ(blendOp(1), static_cast<GLenum>(GL_FUNC_SUBTRACT));
  EXPECT_EQ(compareFunc(8), static_cast<GLenum>(GL_ALWAYS));
  EXPECT_EQ(compareFunc(3), static_cast<GLenum>(GL_LEQUAL));
  EXPECT_EQ(stencilOp(8), static_cast<GLenum>(GL_KEEP));
  EXPECT_EQ(stencilOp(7), static_cast<GLenum>(GL_DECR_WRAP));
  // 0 is not a GL face, so a caller has to tell it apart before handing the result to glCullFace.
  EXPECT_EQ(cullFace(3), 0u);
  EXPECT_EQ(cullFace(2), static_cast<GLenum>(GL_BACK));
  EXPECT_EQ(topology(9), static_cast<GLenum>(GL_TRIANGLES));
  EXPECT_EQ(topology(4), static_cast<GLenum>(GL_TRIANGLE_STRIP));
  EXPECT_EQ(addressMode(7), static_cast<GLenum>(GL_CLAMP_TO_EDGE));
  EXPECT_EQ(addressMode(3), static_cast<GLenum>(GL_MIRRORED_REPEAT));
  EXPECT_EQ(shaderKind(1), static_cast<GLenum>(GL_FRAGMENT_SHADER));
  EXPECT_EQ(shaderKind(2), static_cast<GLenum>(GL_COMPUTE_SHADER));
  // The argument is signed, so a range check against the upper end alone would let -1 through as
  // an index.
  EXPECT_EQ(shaderKind(-1), static_cast<GLenum>(GL_VERTEX_SHADER));
  EXPECT_EQ(indexType(1), static_cast<GLenum>(GL_UNSIGNED_INT));
  EXPECT_EQ(indexType(2), static_cast<GLenum>(GL_UNSIGNED_SHORT));
  // A component count of 0 marks a vertex format that does not exist; there is no default layout.
  EXPECT_EQ(vertexFormat(6).components, 0);
  EXPECT_EQ(vertexFormat(5).components, 4);
  EXPECT_EQ(vertexFormat(5).type, static_cast<GLenum>(GL_UNSIGNED_BYTE));
}

// GL accepts only GL_NEAREST and GL_LINEAR for magnification, so the mip filters have to lose
// their mip part there: kFilterMipLinear minifies with GL_LINEAR_MIPMAP_LINEAR but magnifies with
// GL_LINEAR. The last case, 17, shows that an unknown filter acts as kFilterPoint.
TEST(OpenGLTablesTest, PointFiltersMagnifyWithNearestTexels) {
  struct Case {
    uint32_t filter;
    GLenum minFilter, magFilter;
  };
  const Case cases[] = {
      {kFilterPoint, GL_NEAREST, GL_NEAREST},
      {kFilterLinear, GL_LINEAR, GL_LINEAR},
      {kFilterMipPoint, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
      {kFilterMipLinear, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
      {17, GL_NEAREST, GL_NEAREST},
  };
  for (const Case& check : cases) {
    EXPECT_EQ(samplerFilter(check.filter).minFilter, check.minFilter) << check.filter;
    EXPECT_EQ(samplerFilter(check.filter).magFilter, check.magFilter) << check.filter;
  }
}

}  // namespace
}  // namespace bm::gfx::gl
