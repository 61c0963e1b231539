/*
 * Turns the JSON settings of a view into what a render pass uses: an entity mask, a constant block
 * and a pixel viewport. The functions share no state, and JSON of the wrong kind falls back to
 * defaults instead of failing.
 */
#include "engine/view.h"

#include <array>
#include <cstring>

#include <nlohmann/json.hpp>

#include "engine/component_mask.h"
#include "framework/hash_id.h"

namespace fv {
namespace {

float numberOr(const nlohmann::json& value, float fallback) {
  return value.is_number() ? value.get<float>() : fallback;
}

}  // namespace

uint64_t componentMaskFromNames(const nlohmann::json& names) {
  uint64_t mask = 0;
  if (!names.is_array()) return mask;
  for (const nlohmann::json& name : names) {
    if (!name.is_string()) continue;
    mask |= componentMaskForName(bm::hashId(name.get_ref<const std::string&>()));
  }
  return mask;
}

std::vector<uint8_t> makeUniformBlock(const nlohmann::json& values, float targetWidth,
                                      float targetHeight) {
  // An unknown (zero) size gets a zero inverse, which avoids a division by zero.
  std::vector<float> floats = {targetWidth, targetHeight,
                               targetWidth != 0.0f ? 1.0f / targetWidth : 0.0f,
                               targetHeight != 0.0f ? 1.0f / targetHeight : 0.0f};
  if (values.is_array())
    for (const nlohmann::json& value : values) floats.push_back(numberOr(value, 0.0f));
  // Rounds up to whole groups of four floats: three values after the header make 7, padded to 8,
  // so the block is 32 bytes.
  floats.resize((floats.size() + 3) / 4 * 4, 0.0f);
  std::vector<uint8_t> block(floats.size() * sizeof(float));
  std::memcpy(block.data(), floats.data(), block.size());
  return block;
}

bm::gfx::Viewport viewportFromFractions(const nlohmann::json* fractions, float targetWidth,
                                        float targetHeight) {
  // These defaults cover the whole target. A shorter array or a non-number keeps the default in
  // its place, so [0.5] only moves x to half the width; entries past the sixth are ignored.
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
