/*
 * Gives each test its own device and short makers for what it draws with, then turns the result
 * into pixels that near() can judge. SetUp starts video, window and device in that order, and
 * TearDown undoes them in reverse. The makers register their objects through keep(), so a test
 * frees nothing it got from them. A usual test begins a pass on a targetSet(), binds a pipeline,
 * sets the viewport, calls drawVertices() and ends the pass; sampleInto() runs that whole sequence
 * itself. Images from read() and readBackBuffer() both have row 0 at the top, so the same
 * expectations fit either target.
 */
#pragma once
// A hidden SDL window with the OpenGL device on it, and small helpers to
// build what the read-back tests draw with. Without a display (or without an
// OpenGL 4.3 core context) every test using it is skipped, not failed.
#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gfx/opengl/gl_setup.h"
#include "gfx/opengl/opengl_context.h"
#include "support/require.h"
#include "platform/sdl_window.h"

namespace bm::gfx::testing {

using Rgba = std::array<uint8_t, 4>;

// The channels are 0 or 255, which an 8-bit target stores exactly, so these colours can be
// compared with a tolerance of 0.
constexpr Rgba kRed = {255, 0, 0, 255};
constexpr Rgba kGreen = {0, 255, 0, 255};
constexpr Rgba kBlue = {0, 0, 255, 255};
constexpr Rgba kBlack = {0, 0, 0, 255};

// A vertex of the colour pipelines: clip-space position and a colour.
struct ColourVertex {
  float x = 0.0f, y = 0.0f;
  // The colour follows two floats, at byte 8 of a 12-byte vertex. The pipelines pass that offset
  // and sizeof(ColourVertex) to layout(), so a new or moved field has to be matched there.
  Rgba colour = {0, 0, 0, 255};
};

// A vertex of the textured pipelines: clip-space position and coordinates
// with v = 0 at the top of the image.
struct TexturedVertex {
  // The coordinates start at byte 8, the offset texturedPipeline() gives its layout.
  float x = 0.0f, y = 0.0f, u = 0.0f, v = 0.0f;
};

// The device has to set v_flip to 1 or -1. At GL's initial value of 0, every vertex would collapse
// onto y = 0 and nothing would be drawn.
inline constexpr const char* kColourVertexShader = R"(#version 430 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 colour;
uniform float v_flip;
out vec4 vertexColour;
void main() {
  vertexColour = colour;
  gl_Position = vec4(position.x, position.y * v_flip, 0.0, 1.0);
}
)";

inline constexpr const char* kColourPixelShader = R"(#version 430 core
in vec4 vertexColour;
out vec4 pixelColour;
void main() { pixelColour = vertexColour; }
)";

// Only the position is flipped. The coordinates stay with their vertex, so v = 0 belongs to the
// same corner on either kind of target.
inline constexpr const char* kTexturedVertexShader = R"(#version 430 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texCoord;
uniform float v_flip;
out vec2 vertexTexCoord;
void main() {
  vertexTexCoord = texCoord;
  gl_Position = vec4(position.x, position.y * v_flip, 0.0, 1.0);
}
)";

inline constexpr const char* kTexturedPixelShader = R"(#version 430 core
in vec2 vertexTexCoord;
uniform sampler2D image;
out vec4 pixelColour;
void main() { pixelColour = texture(image, vertexTexCoord); }
)";

class OpenGLTest : public ::testing::Test {
 protected:
  // The two sides differ, so a width used in place of a height shows up in the tests.
  static constexpr int kWindowWidth = 64;
  static constexpr int kWindowHeight = 32;

  // GoogleTest runs TearDown even when SetUp skips or fails half way, so each step records what it
  // obtained and TearDown releases just that.
  void SetUp() override {
    if (!bm::startX11Video()) {
      SKIP_UNLESS_REQUIRED() << "no display: " << SDL_GetError();
    }
    m_videoStarted = true;
    m_desc.flags = 0xF;
    // SDL chooses the pixel format while it creates the window, so the GL attributes have to be
    // set before SDL_CreateWindow.
    setGlWindowAttributes(m_desc);
    m_window = SDL_CreateWindow("opengl test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                kWindowWidth, kWindowHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (m_window == nullptr) {
      SKIP_UNLESS_REQUIRED() << "no OpenGL window: " << SDL_GetError();
    }
    m_device = createOpenGLContext(m_window, m_desc);
    if (m_device == nullptr) {
      SKIP_UNLESS_REQUIRED() << "no OpenGL 4.3 core context: " << SDL_GetError();
    }
  }

  void TearDown() override {
    // The device goes first because it was made on the window, and the window goes before the
    // video subsystem it belongs to.
    destroyDevice();
    if (m_window != nullptr) {
      SDL_DestroyWindow(m_window);
    }
    if (m_videoStarted) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
  }

  // Needs a live device, since the pointer is not checked. After recreateDevice() has returned
  // false there is none.
  Context& device() { return *m_device; }
  OpenGLContext& openGLDevice() { return *m_device; }

  // Everything made so far goes with the device, and a new device is made on
  // the same window, as a second run of the program would make it.
  bool recreateDevice() {
    // Pointers a test got from the makers before this call are dead afterwards; shaders, targets
    // and pipelines have to be made again.
    destroyDevice();
    m_device = createOpenGLContext(m_window, m_desc);
    return m_device != nullptr;
  }

  // ---- objects, destroyed with the fixture

  Shader_t* shader(int32_t kind, const std::string& source,
                   std::vector<ShaderBinding> bindings = {}) {
    ShaderDesc desc;
    // The descriptor only points into source, which stays alive for the length of the createShader
    // call.
    desc.code = source.data();
    desc.size = source.size();
    desc.kind = kind;
    desc.bindings = std::move(bindings);
    return keep(m_shaders, m_device->createShader(desc));
  }

  Texture_t* texture(uint64_t width, uint64_t height, uint32_t format, const void* data = nullptr,
                     uint32_t flags = kTextureSampled, uint32_t mipLevels = 1) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = format;
    desc.data = data;
    desc.flags = flags;
    desc.mipLevels = mipLevels;
    return keep(m_textures, m_device->createTexture(desc));
  }

  Texture_t* createTexture(const TextureDesc& desc) {
    return keep(m_textures, m_device->createTexture(desc));
  }

  Texture_t* renderTarget(uint64_t width, uint64_t height, uint32_t format = kTextureFormatRgba8) {
    // The sampled flag is added so that a finished target can itself be bound as a texture in a
    // later pass.
    return texture(width, height, format, nullptr, kTextureSampled | kTextureRenderTarget);
  }

  RenderTargetSet_t* targetSet(std::vector<Texture_t*> targets, Rgba clear = {0, 0, 0, 255},
                               bool clearOnBegin = true) {
    RenderTargetSetDesc desc;
    desc.count = static_cast<uint32_t>(targets.size());
    for (size_t index = 0; index < targets.size(); ++index) {
      // The entry may be kBackBufferTarget as well as a texture, which is how tests aim a pass at
      // the window.
      desc.targets[index] = targets[index];
      desc.loadActions[index] = clearOnBegin ? kLoadActionClear : kLoadActionKeep;
      for (size_t channel = 0; channel < 4; ++channel) {
        // Bytes become fractions of 1: 255 gives 1.0 and 51 gives 0.2, which an 8-bit target turns
        // back into the same byte.
        desc.clearColours[index][channel] = clear[channel] / 255.0f;
      }
    }
    return keep(m_sets, m_device->createRenderTargetSet(desc));
  }

  // Null data asks for a buffer of that size without initial contents, to be filled by
  // updateBuffer later.
  Buffer_t* buffer(const void* data, uint64_t size, uint32_t flags, uint32_t cpuAccess = 0) {
    BufferDesc desc;
    desc.data = data;
    desc.size = size;
    desc.flags = flags;
    desc.cpuAccess = cpuAccess;
    return keep(m_buffers, m_device->createBuffer(desc));
  }

  Sampler_t* sampler(uint32_t filter, uint32_t address = kAddressClamp) {
    SamplerDesc desc;
    desc.filter = filter;
    desc.addressU = desc.addressV = desc.addressW = address;
    return keep(m_samplers, m_device->createSampler(desc));
  }

  // Two attributes in slot 0: a float2 position and a second element.
  VertexLayout_t* layout(uint32_t secondFormat, uint32_t secondOffset, uint32_t stride) {
    VertexLayoutDesc desc;
    desc.elementCount = 2;
    desc.elements[0] = {kSemanticPosition, 0, 0, 0, kVertexFloat2};
    // The second element carries the colour semantic even when texturedPipeline() feeds texture
    // coordinates through it; both vertex shaders here read it at location 1.
    desc.elements[1] = {kSemanticColour, 0, 0, secondOffset, secondFormat};
    desc.slotCount = 1;
    desc.slots[0].stride = stride;
    return keep(m_layouts, m_device->createVertexLayout(desc));
  }

  Pipeline_t* pipeline(Shader_t* vertex, Shader_t* pixel, VertexLayout_t* vertexLayout,
                       const BlendStateDesc* blend = nullptr) {
    PipelineDesc desc;
    desc.vertex = vertex;
    desc.pixel = pixel;
    desc.vertexLayout = vertexLayout;
    desc.blend = blend;
    return keep(m_pipelines, m_device->createPipeline(desc));
  }

  // Colours every pixel with the tint held by the constant buffer at slot.
  Pipeline_t* tintPipeline(uint32_t slot) {
    static constexpr const char* kTintPixelSource = R"(#version 430 core
layout(std140) uniform Material { vec4 tint; };
out vec4 pixelColour;
void main() { pixelColour = tint; }
)";
    // The binding ties the block called Material to slot, so the name must match the shader text
    // and the test must bind its buffer at the same number.
    return pipeline(shader(kShaderVertex, kColourVertexShader),
                    shader(kShaderPixel, kTintPixelSource, {{"Material", slot, kBindingUniformBlock}}),
                    layout(kVertexUnorm8x4, 8, sizeof(ColourVertex)));
  }

  Pipeline_t* colourPipeline(const BlendStateDesc* blend = nullptr) {
    return pipeline(shader(kShaderVertex, kColourVertexShader),
                    shader(kShaderPixel, kColourPixelShader),
                    layout(kVertexUnorm8x4, 8, sizeof(ColourVertex)), blend);
  }

  Pipeline_t* texturedPipeline(const char* pixelSource = kTexturedPixelShader) {
    // A pixelSource passed in has to call its sampler image, since that name is what is tied to
    // texture slot 0.
    return pipeline(shader(kShaderVertex, kTexturedVertexShader),
                    shader(kShaderPixel, pixelSource, {{"image", 0, kBindingTextureUniform}}),
                    layout(kVertexFloat2, 8, sizeof(TexturedVertex)));
  }

  // ---- drawing

  void setViewport(uint64_t width, uint64_t height) {
    Viewport viewport;
    viewport.width = static_cast<float>(width);
    viewport.height = static_cast<float>(height);
    m_device->setViewport(viewport);
  }

  // Six vertices of a rectangle in clip space (top is the larger y).
  static std::vector<ColourVertex> rectangle(float left, float bottom, float right, float top,
                                             Rgba colour) {
    // Both triangles run counter-clockwise in clip space, so they face the same way and neither
    // half is lost to culling.
    return {{left, bottom, colour}, {right, bottom, colour}, {right, top, colour},
            {left, bottom, colour}, {right, top, colour},    {left, top, colour}};
  }

  // The whole target, with the texture's top row at the target's top.
  static std::vector<TexturedVertex> fullScreenTextured() {
    // The vertices at y = 1 have v = 0 and those at y = -1 have v = 1, which puts the texture's
    // first row at the top.
    return {{-1, -1, 0, 1}, {1, -1, 1, 1}, {1, 1, 1, 0},
            {-1, -1, 0, 1}, {1, 1, 1, 0},  {-1, 1, 0, 0}};
  }

  template <typename Vertex>
  void drawVertices(const std::vector<Vertex>& vertices) {
    // Needs an open pass with its pipeline bound. Each call makes a new vertex buffer that lives
    // until the device is destroyed, so earlier draws keep their own vertices.
    Buffer_t* vertexBuffer =
        buffer(vertices.data(), vertices.size() * sizeof(Vertex), kBufferVertex);
    m_device->bindBuffer(vertexBuffer, 0, kBufferVertex, 0, 0);
    m_device->draw(static_cast<uint32_t>(vertices.size()), 0);
  }

  // Draws the texture over a new target of the given size and reads it.
  struct Image;
  // Image is still incomplete here. That is enough to declare the function but not to define it,
  // so the body stands after the class.
  Image sampleInto(Texture_t* source, Sampler_t* textureSampler, uint64_t width, uint64_t height,
                   Pipeline_t* drawing);

  // ---- reading back

  struct Image {
    std::vector<uint8_t> bytes;
    uint64_t width = 0, height = 0;
    Rgba at(uint64_t x, uint64_t y) const {
      // Rows are packed without padding, four bytes a pixel: in an image 16 wide, (8, 7) starts at
      // byte (7 * 16 + 8) * 4 = 480. The coordinates must lie inside the image.
      const uint8_t* texel = &bytes[(y * width + x) * 4];
      return {texel[0], texel[1], texel[2], texel[3]};
    }
  };

  Image read(Texture_t* target, uint64_t width, uint64_t height, uint32_t mipLevel = 0,
             uint32_t layer = 0, uint32_t format = kTextureFormatRgba8) {
    TextureReadRegion region;
    region.width = width;
    region.height = height;
    region.mipLevel = mipLevel;
    // The layer of an array texture travels in the region's z.
    region.z = layer;
    region.format = format;
    int32_t rowPitch = 0;
    int32_t size = 0;
    void* memory = m_device->readTexture(target, region, &rowPitch, &size);
    Image image;
    if (memory == nullptr) {
      // This failure does not end the test; the caller goes on with an image of size 0 by 0.
      ADD_FAILURE() << "read-back returned nothing";
      return image;
    }
    image.width = width;
    image.height = height;
    const auto* bytes = static_cast<const uint8_t*>(memory);
    // Four bytes a pixel are assumed, so format must have that size; 16 by 16 pixels copy 1024
    // bytes. The copy comes before freeReadback, after which the memory is no longer ours.
    image.bytes.assign(bytes, bytes + width * height * 4);
    m_device->freeReadback(memory);
    return image;
  }

  // Rows of the window's back buffer, row 0 at the top.
  Image readBackBuffer() {
    Image image;
    image.width = kWindowWidth;
    image.height = kWindowHeight;
    std::vector<uint8_t> bottomUp(kWindowWidth * kWindowHeight * 4);
    // Only the read binding changes. The framebuffer being drawn to stays bound, so a test can
    // call this before endPass().
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kWindowWidth, kWindowHeight, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    image.bytes.resize(bottomUp.size());
    const size_t row = kWindowWidth * 4;
    for (int y = 0; y < kWindowHeight; ++y) {
      // glReadPixels delivers the bottom row first, so of 32 rows, image row 0 comes from row 31
      // of what was read.
      std::memcpy(&image.bytes[y * row], &bottomUp[(kWindowHeight - 1 - y) * row], row);
    }
    return image;
  }

  SDL_Window* window() const { return m_window; }

 private:
  void destroyDevice() {
    // Returning early makes a second call harmless, as when TearDown follows a failed
    // recreateDevice() or a skipped SetUp.
    if (m_device == nullptr) return;
    for (Texture_t* texture : m_textures) m_device->destroyTexture(texture);
    for (Buffer_t* buffer : m_buffers) m_device->destroyBuffer(buffer);
    for (Shader_t* shader : m_shaders) m_device->destroyShader(shader);
    for (Pipeline_t* pipeline : m_pipelines) m_device->destroyPipeline(pipeline);
    for (RenderTargetSet_t* set : m_sets) m_device->destroyRenderTargetSet(set);
    for (VertexLayout_t* layout : m_layouts) m_device->destroyVertexLayout(layout);
    for (Sampler_t* sampler : m_samplers) m_device->destroySampler(sampler);
    // The lists are emptied so that a device made later is never handed objects of this one.
    m_textures.clear();
    m_buffers.clear();
    m_shaders.clear();
    m_pipelines.clear();
    m_sets.clear();
    m_layouts.clear();
    m_samplers.clear();
    m_device.reset();
  }

  template <typename Object>
  Object* keep(std::vector<Object*>& list, Object* object) {
    // A failed creation is not listed for destruction but still returned, so the test sees the
    // null and can expect it.
    if (object != nullptr) {
      list.push_back(object);
    }
    return object;
  }

  // Kept after SetUp so that recreateDevice() uses the same settings.
  AppDesc m_desc;
  bool m_videoStarted = false;
  SDL_Window* m_window = nullptr;
  std::unique_ptr<OpenGLContext> m_device;
  std::vector<Texture_t*> m_textures;
  std::vector<Buffer_t*> m_buffers;
  std::vector<Shader_t*> m_shaders;
  std::vector<Pipeline_t*> m_pipelines;
  std::vector<RenderTargetSet_t*> m_sets;
  std::vector<VertexLayout_t*> m_layouts;
  std::vector<Sampler_t*> m_samplers;
};

inline OpenGLTest::Image OpenGLTest::sampleInto(Texture_t* source, Sampler_t* textureSampler,
                                               uint64_t width, uint64_t height,
                                               Pipeline_t* drawing) {
  Texture_t* target = renderTarget(width, height);
  m_device->beginPass(targetSet({target}));
  m_device->bindPipeline(drawing);
  setViewport(width, height);
  // Slot 0 is where texturedPipeline() ties its sampler, so drawing should come from there or use
  // the same slot.
  m_device->bindTexture(source, textureSampler, 0, kStagePixel);
  drawVertices(fullScreenTextured());
  m_device->endPass();
  return read(target, width, height);
}

// Channels within a small distance, for values that pass through filtering.
inline ::testing::AssertionResult near(const Rgba& actual, const Rgba& expected, int tolerance) {
  // The tolerance is inclusive and applies to each channel by itself: with 1, 254 passes for 255
  // and 253 does not. The first channel out of range ends the check, and the message shows both
  // colours in full.
  for (size_t channel = 0; channel < 4; ++channel) {
    if (std::abs(int(actual[channel]) - int(expected[channel])) > tolerance) {
      return ::testing::AssertionFailure()
             << "got (" << int(actual[0]) << ", " << int(actual[1]) << ", " << int(actual[2])
             << ", " << int(actual[3]) << "), expected (" << int(expected[0]) << ", "
             << int(expected[1]) << ", " << int(expected[2]) << ", " << int(expected[3]) << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace bm::gfx::testing
