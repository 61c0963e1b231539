// Textures on the OpenGL device: uploads, formats, mips, samplers and
// read-backs, checked by reading the pixels back.
#include <functional>

#include "gfx/opengl/gl_resources.h"
#include "gfx/storage_layout.h"
#include "opengl_fixture.h"

namespace bm::gfx::testing {
namespace {

// Pixel (level, layer) of the target samples that layer at that level.
constexpr const char* kLayerLevelPixel = R"(#version 430 core
uniform sampler2DArray image;
out vec4 pixelColour;
void main() {
  ivec2 cell = ivec2(gl_FragCoord.xy);
  pixelColour = textureLod(image, vec3(0.5, 0.5, float(cell.y)), float(cell.x));
}
)";

using OpenGLTextureTest = OpenGLTest;

// Follows one texel through upload, sampling and read-back. The three colour channels all differ,
// so a red and blue swap at any one of these steps shows up.
TEST_F(OpenGLTextureTest, BgraUploadSamplesInItsOwnColours) {
  const std::array<uint8_t, 4> bgra = {0x10, 0x20, 0xF0, 0xFF};  // blue, green, red, alpha
  Texture_t* source = texture(1, 1, kTextureFormatBgra8, bgra.data());
  ASSERT_NE(source, nullptr);
  const Image image = sampleInto(source, sampler(kFilterPoint), 2, 2,
                                 texturedPipeline());
  EXPECT_TRUE(near(image.at(1, 1), {0xF0, 0x20, 0x10, 0xFF}, 0));
  // Read back as "bgra8" it gives the uploaded bytes, as "rgba8" red first.
  EXPECT_TRUE(near(read(source, 1, 1, 0, 0, kTextureFormatBgra8).at(0, 0), bgra, 0));
  EXPECT_TRUE(near(read(source, 1, 1, 0, 0, kTextureFormatRgba8).at(0, 0), {0xF0, 0x20, 0x10, 0xFF}, 0));
}

// Red is used because it turns blue if the channel order is swapped between drawing and sampling.
// The pass contains no draws; the clear colour of the target set is all that is written.
TEST_F(OpenGLTextureTest, BgraRenderTargetSamplesWhatWasDrawn) {
  Texture_t* target = texture(2, 2, kTextureFormatBgra8, nullptr,
                              kTextureSampled | kTextureRenderTarget);
  device().beginPass(targetSet({target}, {255, 0, 0, 255}));
  device().endPass();
  const Image image = sampleInto(target, sampler(kFilterPoint), 2, 2,
                                 texturedPipeline());
  EXPECT_TRUE(near(image.at(0, 0), {255, 0, 0, 255}, 0));
}

TEST_F(OpenGLTextureTest, AlphaOnlyFormatSamplesAsAlpha) {
  const uint8_t alpha = 200;
  Texture_t* source = texture(1, 1, kTextureFormatA8, &alpha);
  // Moves the sampled alpha into red, where the 8-bit target shows it. Without the alpha swizzle a
  // one-channel texture would sample with alpha 1 and give 255 instead of 200.
  const char* alphaToRed = R"(#version 430 core
in vec2 vertexTexCoord;
uniform sampler2D image;
out vec4 pixelColour;
void main() { pixelColour = vec4(texture(image, vertexTexCoord).a, 0, 0, 1); }
)";
  const Image image = sampleInto(source, sampler(kFilterPoint), 1, 1,
                                 texturedPipeline(alphaToRed));
  EXPECT_TRUE(near(image.at(0, 0), {200, 0, 0, 255}, 0));
}

TEST_F(OpenGLTextureTest, GenerateMipsAveragesIntoTheLastLevel) {
  // Left half red, right half blue: the 1x1 level is their mean.
  std::vector<uint8_t> texels;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const std::array<uint8_t, 4> texel = x < 2 ? std::array<uint8_t, 4>{255, 0, 0, 255}
                                                 : std::array<uint8_t, 4>{0, 0, 255, 255};
      texels.insert(texels.end(), texel.begin(), texel.end());
    }
  }
  TextureDesc desc;
  desc.width = desc.height = 4;
  // A 4x4 texture has levels of 4, 2 and 1 texels, so level 2 is the 1x1 level that is read below.
  desc.mipLevels = 3;
  desc.format = kTextureFormatRgba8;
  desc.flags = kTextureSampled | kTextureRenderTarget;
  // The buffer covers all three levels, but only the first is filled from the texels. The zeros in
  // the others let the read after the ignored call prove that level 2 has not been touched.
  std::vector<uint8_t> data(initialDataBytes(desc), 0);
  std::copy(texels.begin(), texels.end(), data.begin());
  desc.data = data.data();
  Texture_t* source = createTexture(desc);
  ASSERT_NE(source, nullptr);

  device().generateMips(source, 1);  // any other value than 0 does nothing
  EXPECT_TRUE(near(read(source, 1, 1, 2).at(0, 0), {0, 0, 0, 0}, 0));

  device().generateMips(source, 0);
  // The mean of 255 and 0 is 127.5, and each halving may round it either way, hence the tolerance
  // of 1.
  EXPECT_TRUE(near(read(source, 1, 1, 2).at(0, 0), {128, 0, 128, 255}, 1));
}

// Solid colour of one layer and level, distinct for each pair.
Rgba layerLevelColour(uint32_t layer, uint32_t level) {
  // Layer 2 at level 3 gives {200, 210, 90, 255}. Layer 3 would reach 280 and level 4 would reach
  // 270, which no longer fit in a byte, so larger textures need smaller steps.
  return {static_cast<uint8_t>(40 + layer * 80), static_cast<uint8_t>(30 + level * 60), 90, 255};
}

TEST_F(OpenGLTextureTest, ArrayTextureWithMipsSamplesEveryLayerAndLevel) {
  constexpr uint32_t kLayers = 3;
  constexpr uint32_t kLevels = 4;
  TextureDesc desc;
  desc.width = desc.height = 8;
  desc.mipLevels = kLevels;
  desc.arraySize = kLayers;
  desc.dimension = kTextureDimension2DArray;
  desc.format = kTextureFormatRgba8;
  desc.flags = kTextureSampled;
  std::vector<uint8_t> data(initialDataBytes(desc));
  for (uint32_t layer = 0; layer < kLayers; ++layer) {
    for (uint32_t level = 0; level < kLevels; ++level) {
      const Rgba colour = layerLevelColour(layer, level);
      // Offsets come from the same layout functions that describe the initial data, so the test
      // does not fix the order of layers and levels itself.
      const uint64_t start = initialDataOffset(desc, layer, level);
      const uint64_t bytes = levelBytes(desc.format, desc.width, desc.height, 1, level);
      // Steps by the 4 bytes of an RGBA8 texel. Level 0 has 8 x 8 texels and takes 256 bytes;
      // level 3 has one texel and takes 4.
      for (uint64_t offset = 0; offset < bytes; offset += 4) {
        std::copy(colour.begin(), colour.end(), data.begin() + start + offset);
      }
    }
  }
  desc.data = data.data();
  desc.dataSize = data.size();
  Texture_t* source = createTexture(desc);
  ASSERT_NE(source, nullptr);

  // The target is as wide as there are levels and as high as there are layers, one pixel for each
  // pair. The filter has to be a mip filter, since GL_NEAREST on its own ignores the level that
  // textureLod asks for; the point variant avoids mixing neighbouring levels.
  const Image image = sampleInto(source, sampler(kFilterMipPoint), kLevels,
                                 kLayers, texturedPipeline(kLayerLevelPixel));
  for (uint32_t layer = 0; layer < kLayers; ++layer) {
    for (uint32_t level = 0; level < kLevels; ++level) {
      EXPECT_TRUE(near(image.at(level, layer), layerLevelColour(layer, level), 0))
          << "layer " << layer << " level " << level;
      // Reads the same texel without a shader, which tells a wrong upload from wrong sampling when
      // only one of the two checks fails.
      EXPECT_TRUE(near(read(source, 1, 1, level, layer).at(0, 0), layerLevelColour(layer, level), 0))
          << "read-back of layer " << layer << " level " << level;
    }
  }
}

TEST_F(OpenGLTextureTest, BlockCompressedArrayWithMipsSamplesEveryLayerAndLevel) {
  // BC1 blocks of one colour: both end points the same 5:6:5 colour, every
  // index 0. Levels of 8, 4, 2 and 1 texels are 4, 1, 1 and 1 blocks.
  constexpr uint32_t kLayers = 2;
  constexpr uint32_t kLevels = 4;
  TextureDesc desc;
  desc.width = desc.height = 8;
  desc.mipLevels = kLevels;
  desc.arraySize = kLayers;
  desc.dimension = kTextureDimension2DArray;
  desc.format = kTextureFormatBc1;
  std::vector<uint8_t> data(initialDataBytes(desc));
  // Each BC1 block takes 8 bytes, so the levels take 32, 8, 8 and 8 bytes, and the two layers 112
  // together. Levels smaller than 4 texels still take a whole block.
  ASSERT_EQ(data.size(), kLayers * (32u + 8u + 8u + 8u));
  // Red is 0 or 31, the whole range of its 5 bits, so a third layer would overflow the field.
  // Green reaches 60 at level 3, within the 63 that 6 bits hold. Layer 1 at level 1 packs to
  // 0xF800 | 0x0280 | 0x000A = 0xFA8A.
  const auto colour565 = [](uint32_t layer, uint32_t level) {
    return static_cast<uint16_t>(((layer * 31) << 11) | ((level * 20) << 5) | 10);
  };
  for (uint32_t layer = 0; layer < kLayers; ++layer) {
    for (uint32_t level = 0; level < kLevels; ++level) {
      const uint16_t packed = colour565(layer, level);
      const uint64_t start = initialDataOffset(desc, layer, level);
      const uint64_t bytes = levelBytes(desc.format, desc.width, desc.height, 1, level);
      for (uint64_t block = 0; block < bytes; block += 8) {
        // End points are stored low byte first, so 0xFA8A is written as 8A FA, twice. The four
        // zero bytes hold the 2-bit indices of the 16 texels, and index 0 picks the first end
        // point.
        const std::array<uint8_t, 8> words = {uint8_t(packed), uint8_t(packed >> 8),
                                              uint8_t(packed), uint8_t(packed >> 8), 0, 0, 0, 0};
        std::copy(words.begin(), words.end(), data.begin() + start + block);
      }
    }
  }
  desc.data = data.data();
  Texture_t* source = createTexture(desc);
  ASSERT_NE(source, nullptr);

  const Image image = sampleInto(source, sampler(kFilterMipPoint), kLevels,
                                 kLayers, texturedPipeline(kLayerLevelPixel));
  // Widens a 5 or 6 bit channel to 8 bits by repeating its top bits below it, so that the largest
  // value becomes 255. For 5 bits, 10 gives 80 | 2 = 82 and 31 gives 248 | 7 = 255; for 6 bits, 20
  // gives 80 | 1 = 81.
  const auto expand = [](uint32_t value, int bits) {
    return static_cast<uint8_t>((value << (8 - bits)) | (value >> (2 * bits - 8)));
  };
  for (uint32_t layer = 0; layer < kLayers; ++layer) {
    for (uint32_t level = 0; level < kLevels; ++level) {
      const Rgba expected = {expand(layer * 31, 5), expand(level * 20, 6), expand(10, 5), 255};
      // Decoders may round the end points a little differently, hence the tolerance of 2.
      // Neighbouring levels are about 80 apart in green, so a wrong level still fails.
      EXPECT_TRUE(near(image.at(level, layer), expected, 2)) << "layer " << layer << " level " << level;
    }
  }
}

TEST_F(OpenGLTextureTest, FormatsTheDeviceCannotStoreAreRefused) {
  // More bytes than an 8x8 texture needs even at 16 bytes a texel (1024), so a refusal cannot come
  // from too little data.
  const std::vector<uint8_t> plenty(4096, 0x7F);
  struct Case {
    const char* name;
    uint32_t format;
  };
  for (const Case& check : {Case{"no storage", kTextureFormatNone},
                            Case{"ASTC", kTextureFormatAstc4x4},
                            Case{"ETC2", kTextureFormatEtc2Rgb},
                            Case{"unknown", 99}}) {
    SCOPED_TRACE(check.name);
    EXPECT_EQ(texture(8, 8, check.format, plenty.data()), nullptr);
    // Asks again without passing data, as the refusal has to come from the format and not from the
    // upload.
    EXPECT_EQ(texture(8, 8, check.format), nullptr);
  }
}

TEST_F(OpenGLTextureTest, DataSizeIsCarriedAndTheLayoutDecidesWhatIsRead) {
  // A DDS file puts one row (or the first level) in dataSize: the whole
  // layout is still uploaded, whatever the field says.
  std::vector<uint8_t> whole(8 * 8 * 4, 0);
  // The red byte of each texel is its own index, so any texel read back tells which part of the
  // data it came from.
  for (size_t texel = 0; texel < 64; ++texel) whole[texel * 4] = static_cast<uint8_t>(texel);
  // The sizes are none at all, one row of 32 bytes and the full 256 bytes.
  for (uint64_t dataSize : {uint64_t{0}, uint64_t{8 * 4}, uint64_t{whole.size()}}) {
    SCOPED_TRACE(dataSize);
    TextureDesc desc;
    desc.width = desc.height = 8;
    desc.format = kTextureFormatRgba8;
    desc.data = whole.data();
    desc.dataSize = dataSize;
    Texture_t* created = createTexture(desc);
    ASSERT_NE(created, nullptr);
    // Texel (7, 7) has index 7 * 8 + 7 = 63. It is the last one of the layout, so it would be
    // wrong if the upload had stopped after dataSize bytes.
    EXPECT_EQ(read(created, 8, 8).at(7, 7)[0], 63);
  }
}

// The second level is 4x2, less than a block high, so the block formats also go through the
// rounding up to whole blocks.
TEST_F(OpenGLTextureTest, EveryStorableFormatIsCreatedFromItsLayoutsBytes) {
  // Counts through the format values, so it relies on every value from kTextureFormatBgra8 to
  // kTextureFormatBc5 being a format the device can store. A new format numbered between them is
  // tested without any change here.
  for (uint32_t format = kTextureFormatBgra8; format <= kTextureFormatBc5; ++format) {
    SCOPED_TRACE(format);
    TextureDesc desc;
    desc.width = 8;
    desc.height = 4;
    desc.mipLevels = 2;
    desc.format = format;
    std::vector<uint8_t> data(initialDataBytes(desc), 0x3C);
    desc.data = data.data();
    desc.dataSize = data.size();
    EXPECT_NE(createTexture(desc), nullptr);
    // GL records an error without stopping the call, so a handle alone does not show that GL
    // accepted the format and the data. Checking inside the loop ties the error to the format
    // named by the trace.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST_F(OpenGLTextureTest, TextureWithoutInitialDataStartsZeroed) {
  for (uint32_t format : {kTextureFormatRgba8, kTextureFormatRgba16f, kTextureFormatR8}) {
    SCOPED_TRACE(format);
    Texture_t* blank = texture(8, 8, format, nullptr, kTextureSampled | kTextureRenderTarget);
    ASSERT_NE(blank, nullptr);
    // Reading everything as RGBA8 lets one check serve all three formats, whatever their texel
    // size.
    const Image image = read(blank, 8, 8, 0, 0, kTextureFormatRgba8);
    EXPECT_TRUE(std::all_of(image.bytes.begin(), image.bytes.end(), [](uint8_t byte) {
      return byte == 0 || byte == 255;  // alpha of one-channel formats reads as 1
    }));
    // The check above would also accept 255 in a colour channel. This one requires zero colour and
    // takes the expected alpha from the image itself, so alpha cannot make it fail.
    EXPECT_TRUE(near(image.at(3, 3), {0, 0, 0, image.at(3, 3)[3]}, 0));
  }
}

// A render target made without contents has no storage until something
// uses it; whichever use comes first, it then holds zeros. A pass or a bind
// between the draws of a frame leaves unit 0 with what the frame bound there.
TEST_F(OpenGLTextureTest, RenderTargetGetsItsZeroedStorageAtItsFirstUse) {
  // GL sets this flag once glTexStorage has given a texture its fixed storage. The query names the
  // texture directly, so asking does not bind it and cannot disturb the unit 0 check.
  const auto hasStorage = [](const Texture_t* texture) {
    GLint immutable = 0;
    glGetTextureParameteriv(texture->texture.get(), GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
    return immutable != 0;
  };
  const uint8_t white[4] = {255, 255, 255, 255};
  // A texture with storage of its own, whose GL name is what unit 0 has to hold after the first
  // use of the target.
  Texture_t* boundAtUnit0 = texture(1, 1, kTextureFormatRgba8, white);
  const struct {
    const char* use;
    // False for uses that are not expected between the draws of a frame; nothing is checked about
    // unit 0 after them.
    bool keepsUnit0;
    std::function<void(Texture_t*)> firstUse;
  } cases[] = {
      {"a pass drawing into it", true,
       [&](Texture_t* target) {
         // The pass has no draws: beginning and ending it already counts as a use.
         device().beginPass(targetSet({target}, {0, 0, 0, 0}, false));
         device().endPass();
       }},
      {"sampling", true, [&](Texture_t* target) { device().bindTexture(target, nullptr, 2, kStagePixel); }},
      {"mips", false, [&](Texture_t* target) { device().generateMips(target, 0); }},
      {"a read-back", false, [&](Texture_t* target) { read(target, 8, 8); }},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.use);
    Texture_t* target = texture(8, 8, kTextureFormatRgba8, nullptr, kTextureSampled | kTextureRenderTarget, 4);
    ASSERT_NE(target, nullptr);
    // Without this check, a device that allocates at creation would pass the rest of the loop and
    // the case would prove nothing.
    EXPECT_FALSE(hasStorage(target));
    device().bindTexture(boundAtUnit0, nullptr, 0, kStagePixel);
    testCase.firstUse(target);
    EXPECT_TRUE(hasStorage(target));
    if (testCase.keepsUnit0) {
      // GL_TEXTURE_BINDING_2D reports the binding of the active unit, and the first use may have
      // left another unit active.
      glActiveTexture(GL_TEXTURE0);
      GLint unit0 = 0;
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &unit0);
      EXPECT_EQ(static_cast<GLuint>(unit0), boundAtUnit0->texture.get());
    }
    // Storage alone says nothing about its contents, which are undefined in GL until written, so
    // the zeros are checked through a shader too.
    const Image image = sampleInto(target, sampler(kFilterPoint), 2, 2, texturedPipeline());
    EXPECT_TRUE(near(image.at(1, 1), {0, 0, 0, 0}, 0));
  }
}

// Stretches a black and a white texel over 16 pixels. Nearest sampling can only return one of the
// two, while linear sampling gives greys between them.
TEST_F(OpenGLTextureTest, PointSamplersMagnifyWithNearestTexels) {
  const std::array<uint8_t, 8> blackWhite = {0, 0, 0, 255, 255, 255, 255, 255};
  Texture_t* source = texture(2, 1, kTextureFormatRgba8, blackWhite.data());
  struct Case {
    uint32_t filter;
    bool onlyEndValues;
  };
  for (const Case& check : {Case{kFilterPoint, true}, Case{kFilterMipPoint, true},
                            Case{kFilterLinear, false}}) {
    SCOPED_TRACE(check.filter);
    const Image image =
        sampleInto(source, sampler(check.filter), 16, 1, texturedPipeline());
    // Stays true while each pixel is pure black or pure white; one grey pixel is enough to clear
    // it, which is what the linear case expects.
    bool onlyEnds = true;
    for (uint64_t x = 0; x < 16; ++x) {
      onlyEnds = onlyEnds && (image.at(x, 0)[0] == 0 || image.at(x, 0)[0] == 255);
    }
    EXPECT_EQ(onlyEnds, check.onlyEndValues);
  }
}

// A sampler object bound to a unit overrides the filter and address settings of the texture
// itself, so one left over from an earlier bind would change how the next texture is sampled.
TEST_F(OpenGLTextureTest, BindingWithoutASamplerFreesTheUnit) {
  Texture_t* source = texture(1, 1, kTextureFormatRgba8);
  device().bindTexture(source, sampler(kFilterPoint), 2, kStagePixel);
  GLint bound = 0;
  // GL_SAMPLER_BINDING is read for the active unit, so unit 2 is selected before each query
  // instead of relying on which unit bindTexture leaves active.
  glActiveTexture(GL_TEXTURE2);
  glGetIntegerv(GL_SAMPLER_BINDING, &bound);
  EXPECT_NE(bound, 0);
  device().bindTexture(source, nullptr, 2, kStagePixel);
  glActiveTexture(GL_TEXTURE2);
  glGetIntegerv(GL_SAMPLER_BINDING, &bound);
  EXPECT_EQ(bound, 0);
}

TEST_F(OpenGLTextureTest, UpdateReplacesTheRectangleOfOneLevel) {
  Texture_t* target = texture(4, 4, kTextureFormatRgba8);
  const std::array<uint8_t, 8> twoTexels = {1, 2, 3, 4, 5, 6, 7, 8};
  TextureUpdateDesc update;
  // The rectangle covers texels (1, 2) and (2, 2), away from the origin and with x and y
  // different, so ignored or swapped offsets are noticed.
  update.x = 1;
  update.y = 2;
  update.width = 2;
  update.height = 1;
  update.data = twoTexels.data();
  device().updateTexture(target, update);
  const Image image = read(target, 4, 4);
  EXPECT_TRUE(near(image.at(1, 2), {1, 2, 3, 4}, 0));
  EXPECT_TRUE(near(image.at(2, 2), {5, 6, 7, 8}, 0));
  // The texel just left of the rectangle keeps the zero it started with.
  EXPECT_TRUE(near(image.at(0, 2), {0, 0, 0, 0}, 0));
}

TEST_F(OpenGLTextureTest, ReadBackConvertsToTheAskedFormat) {
  // 51 / 255 is 0.2, a value that is neither end of the range and so shows that bytes are
  // normalised to floats.
  const std::array<uint8_t, 4> texel = {255, 0, 51, 255};
  Texture_t* source = texture(1, 1, kTextureFormatRgba8, texel.data());
  TextureReadRegion region;
  region.width = region.height = 1;
  region.format = kTextureFormatRgba32f;
  int32_t rowPitch = 0;
  int32_t size = 0;
  void* memory = device().readTexture(source, region, &rowPitch, &size);
  ASSERT_NE(memory, nullptr);
  // One texel of four 32-bit floats takes 16 bytes, and with a single row the pitch and the whole
  // size are the same.
  EXPECT_EQ(rowPitch, 16);
  EXPECT_EQ(size, 16);
  const auto* values = static_cast<const float*>(memory);
  EXPECT_FLOAT_EQ(values[0], 1.0f);
  EXPECT_FLOAT_EQ(values[1], 0.0f);
  EXPECT_NEAR(values[2], 0.2f, 1e-6);
  // The memory belongs to the caller until it is handed back, so this has to come after the last
  // use of values.
  device().freeReadback(memory);

  region.format = kTextureFormatBc1;  // block formats cannot be delivered
  EXPECT_EQ(device().readTexture(source, region, nullptr, nullptr), nullptr);
}

TEST_F(OpenGLTextureTest, RecreatedTextureKeepsItsHandleAndTargetSetsFollowIt) {
  Texture_t* target = renderTarget(4, 4);
  RenderTargetSet_t* set = targetSet({target}, {0, 255, 0, 255});
  // Copies the description, because the pointer refers to the one the device keeps, which the
  // rebuild below changes.
  TextureDesc bigger = *device().getTextureDesc(target);
  bigger.width = bigger.height = 8;
  bigger.recreate = target;
  // Returns the same pointer, so holders of the handle, such as the target set made above, need no
  // update.
  EXPECT_EQ(device().createTexture(bigger), target);
  EXPECT_EQ(device().getTextureDesc(target)->width, 8u);
  // The set was made while the texture was 4x4. Pixel (7, 7) exists only in the rebuilt texture,
  // so finding the clear colour there shows that the pass draws to the new storage.
  device().beginPass(set);
  device().endPass();
  EXPECT_TRUE(near(read(target, 8, 8).at(7, 7), {0, 255, 0, 255}, 0));
}

}  // namespace
}  // namespace bm::gfx::testing
