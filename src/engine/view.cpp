#include "engine/view.h"

#include <array>
#include <cstring>
#include <utility>

#include <nlohmann/json.hpp>

#include "framework/hash_id.h"

namespace fv {
namespace {

// The component names views select entities by, with their ComponentMask bits.
constexpr std::array<std::pair<uint32_t, uint64_t>, 10> kComponentNames = {{
    {bm::hashId("fullscreen_texture"), 0x2},
    {bm::hashId("choice_string"), 0x10},
    {bm::hashId("choice_char"), 0x20},
    {bm::hashId("clip"), 0x200},
    {bm::hashId("gui_overlay"), 0x20000},
    {bm::hashId("panning"), 0x80000},
    {bm::hashId("choice_layer"), 0x400000},
    {bm::hashId("label"), 0x4000000},
    {bm::hashId("render_main"), 0x8000000},
    {bm::hashId("overlay_history"), 0x10000000000ull},
}};

float numberOr(const nlohmann::json& value, float fallback) {
  return value.is_number() ? value.get<float>() : fallback;
}

}  // namespace

uint64_t componentMaskFromNames(const nlohmann::json& names) {
  uint64_t mask = 0;
  if (!names.is_array()) return mask;
  for (const nlohmann::json& name : names) {
    if (!name.is_string()) continue;
    const uint32_t id = bm::hashId(name.get_ref<const std::string&>());
    for (const auto& [nameId, bit] : kComponentNames)
      if (nameId == id) mask |= bit;
  }
  return mask;
}

std::vector<uint8_t> makeUniformBlock(const nlohmann::json& values, float targetWidth,
                                      float targetHeight) {
  std::vector<float> floats = {targetWidth, targetHeight,
                               targetWidth != 0.0f ? 1.0f / targetWidth : 0.0f,
                               targetHeight != 0.0f ? 1.0f / targetHeight : 0.0f};
  if (values.is_array())
    for (const nlohmann::json& value : values) floats.push_back(numberOr(value, 0.0f));
  floats.resize((floats.size() + 3) / 4 * 4, 0.0f);
  std::vector<uint8_t> block(floats.size() * sizeof(float));
  std::memcpy(block.data(), floats.data(), block.size());
  return block;
}

bm::gfx::Viewport viewportFromFractions(const nlohmann::json* fractions, float targetWidth,
                                        float targetHeight) {
  std::array<float, 6> f = {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
  if (fractions != nullptr && fractions->is_array())
    for (size_t i = 0; i < fractions->size() && i < f.size(); ++i)
      f[i] = numberOr((*fractions)[i], f[i]);
  bm::gfx::Viewport viewport;
  viewport.x = targetWidth * f[0];
  viewport.y = targetHeight * f[1];
  viewport.width = targetWidth * f[2];
  viewport.height = targetHeight * f[3];
  viewport.minDepth = f[4];
  viewport.maxDepth = f[5];
  return viewport;
}

}  // namespace fv
