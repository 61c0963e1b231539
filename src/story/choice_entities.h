#pragma once
// The random values of one glyph of a per-character choice: the same glyph of
// the same choice draws the same values in every build and every style.
#include <cstdint>
#include <string_view>

#include "engine/components.h"
#include "story/engine_config.h"

namespace fv {

struct ChoiceCharValues {
  float time = 0.0f;  // the description's time plus up to 100 s
  CmpChoiceChar character;
};

// PCG32 seeded with (hashId of the glyph's one-byte text, choiceIndex + glyph index).
ChoiceCharValues drawChoiceCharValues(std::string_view glyphText, int32_t choiceIndex, uint32_t glyphIndex,
                                      float descTime, const ChoiceTextParams& params);

}  // namespace fv
