#pragma once
// Element types of the story world's columns that are not plain numbers,
// vectors or matrices.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/owned.h"
#include "framework/math_types.h"
#include "framework/resource.h"
#include "gfx/context.h"
#include "gfx/render_config.h"

namespace bm {
class Font;
}

namespace bm::hlg {
// The geometry an entity draws, copied from the geometry table (or made by
// its builder, which then sets mask bit 31 so the buffers die with it).
using Renderable = gfx::Geometry;
}  // namespace bm::hlg

namespace fv {

// The text of an entity and the wrap width it is laid out with.
struct EditableText {
  std::string text;
  float wrapPercent = 0.0f;

  // A new empty text, owned by the entity that receives it.
  static Owned<EditableText> create() { return makeOwned<EditableText>(); }
};

struct CmpFont {
  bm::ResourceRef<bm::Font*> font;
  uint32_t fontId = 0;  // hashId of the font name
};

struct CmpAABB {
  bm::Vec2 min;
  bm::Vec2 max;
};

// The textures a drawn entity binds to pixel slots 0-3, and their samplers.
struct CmpTexture {
  std::array<bm::gfx::Texture_t*, 4> textures {};
  std::array<bm::gfx::Sampler_t*, 4> samplers {};
};

struct CmpAnimatedTexture {
  uint32_t frame = 0;
  uint32_t frameCount = 0;
  float secondsPerFrame = 0.0f;
};

// Glyph quads drawn as instances: the first glyph entity and how many follow.
struct CmpInstancedDrawCall {
  uint32_t firstInstanceEntity = 0;
  uint32_t instanceCount = 0;
};

// The 32 draw constants an entity uploads each frame: floats 0-15 the world
// matrix, 20-23 the colour multiplier, the rest owned by the entity's kind.
struct CmpDrawCallData {
  std::array<float, 32> values {};
};

// A material: its constant buffer dies with the entity.
struct CmpMaterial {
  bm::gfx::Buffer_t* buffer = nullptr;
};

// A clip's frame range inside a packed video.
struct CmpPackedClip {
  int32_t startFrame = 0;
  int32_t endFrame = 0;
};

// One character of a choice text.
struct CmpChoiceChar {
  float alpha = 0.0f;
  float blurriness = 0.0f;
  float fadeDurationMult = 0.0f;
};

// The variable or setting name a text shows: at most 63 characters and a NUL.
struct TextKey {
  std::array<char, 64> text {};

  void assign(std::string_view value) {
    const size_t length = value.size() < text.size() - 1 ? value.size() : text.size() - 1;
    value.copy(text.data(), length);
    text[length] = '\0';
    for (size_t i = length + 1; i < text.size(); ++i) text[i] = '\0';
  }
  std::string_view view() const { return std::string_view(text.data()); }
};

}  // namespace fv
