#pragma once
// The main-thread side of a decoded frame: the GPU objects a player
// composites with, and the composite itself. The technique comes from the
// "video_decode" shader library, which the caller reaches (through the
// resource cache) and installs here with setVideoDecodeShaders; the player
// only names the technique it needs.
//
// The quad drawn covers clip space: four vertices {x, y, 0, 1, u, v} (six
// floats, 24 bytes) from corner (-1, 1) with size (2, -2) and texture
// coordinates (0, 0) to (1, 1), indexed as two triangles. A technique's
// vertex layout reads a float4 position at byte 0 and a float2 texture
// coordinate at byte 16; its pixel stage samples the decoded frame at slot 0
// and may read the constant block (four floats, all 1.0) bound at slot 0.
#include <cstdint>
#include <functional>
#include <string>

#include "gfx/context.h"

namespace bm {

inline constexpr const char* kVideoDecodeLibrary = "data/shaders/video_decode";
inline constexpr const char* kVideoTechniqueFillAlpha = "fill_alpha";
inline constexpr const char* kVideoTechniqueStackedUnpack = "alpha_vstack_unpack";
inline constexpr const char* kVideoTechniqueStackedUnpackSeparate = "alpha_vstack_unpack_separate";

// The shaders and vertex layout of one technique, permutation 0. They stay
// owned by whoever made them (the cached shader library).
struct VideoDecodeTechnique {
  gfx::Shader_t* vertexShader = nullptr;
  gfx::Shader_t* pixelShader = nullptr;
  gfx::VertexLayout_t* vertexLayout = nullptr;
};

struct VideoDecodeShaders {
  // Fills the technique of the given name; false when the library or the
  // technique is missing.
  std::function<bool(const std::string& techniqueName, VideoDecodeTechnique& technique)> findTechnique;
  // The "clampLinear" sampler the decoded frame is read with.
  gfx::Sampler_t* clampLinear = nullptr;
};

// Main thread. Players made after the call use the new shaders.
void setVideoDecodeShaders(VideoDecodeShaders shaders);
const VideoDecodeShaders& getVideoDecodeShaders();

// The technique the open flags choose: stacked (0x800) with the separate
// alpha (0x10) unpack, stacked alone, or the plain fill of alpha.
const char* videoDecodeTechniqueName(uint32_t openFlags);

// Whether the frame is uploaded straight into the output texture, with no
// composite draw. The plain technique ("fill_alpha": the colour made opaque,
// times the constants, all 1.0) gives back exactly the frame it is given, as
// the media engine's frames are opaque RGBA8 already; a full-frame draw
// costs far more than the upload where the GPU is emulated on the CPU.
// Stacked clips are always composited.
bool videoFrameUploadsToOutput(uint32_t openFlags);

struct VideoDecodeResources {
  gfx::Buffer_t* constants = nullptr;
  // Width x frame height, as decoded; not made when the frame goes straight
  // to the output texture.
  gfx::Texture_t* colourTexture = nullptr;
  gfx::Texture_t* alphaTexture = nullptr;   // width x output height
  gfx::Texture_t* outputTexture = nullptr;  // width x output height
  gfx::RenderTargetSet_t* renderTargetSet = nullptr;
  // Null when the technique is missing or the frame goes straight to the output.
  gfx::Pipeline_t* pipeline = nullptr;
  gfx::Buffer_t* quadVertices = nullptr;
  gfx::Buffer_t* quadIndices = nullptr;
  bool uploadsToOutput = false;  // see videoFrameUploadsToOutput
};

struct VideoFrameSize {
  uint32_t width = 0;
  uint32_t frameHeight = 0;   // as decoded
  uint32_t outputHeight = 0;  // half the frame height for stacked clips
};

// Makes every object once per player.
void createVideoDecodeResources(gfx::Context& context, const VideoFrameSize& size, uint32_t openFlags,
                                VideoDecodeResources& resources);
// Destroys what exists and nulls it.
void destroyVideoDecodeResources(gfx::Context& context, VideoDecodeResources& resources);
// Uploads a CPU frame of packed RGBA8 rows into the colour texture (the
// output texture when the frame goes straight there).
void uploadVideoFrame(gfx::Context& context, const VideoDecodeResources& resources,
                      const VideoFrameSize& size, const uint8_t* rgba);
// Draws the colour texture through the technique into the output (and alpha)
// texture; nothing when the frame went straight to the output.
void compositeVideoFrame(gfx::Context& context, const VideoDecodeResources& resources,
                         const VideoFrameSize& size);

}  // namespace bm
