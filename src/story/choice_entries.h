#pragma once
// What the choice text builder asks of one choice description (its font and
// its display text) and the small noise helper of the camera shake. The
// engine's own queries (collectChoiceEntries, getSelectedArea,
// findActivePanning) are members of fv::FrameWeave, defined beside these.
#include <cstdint>
#include <string>

#include "framework/resource.h"
#include "story/node_desc.h"

namespace bm {
class Font;
}

namespace fv {

// Shown when neither the localisation nor the description has a text.
inline constexpr const char* kMissingLocText = "<missing loc id>";

// The id of the choice's font for the language its key names (else the
// current text language): group 2 the icon font, group 1 "menu_choice_font",
// others "choice_font", the last two mapped through the font map.
uint32_t choiceFontId(const TextChoiceDesc& desc);

// The choice's font for the language its key names (else the current text
// language): group 2 the icon font, group 1 "menu_choice_font", others
// "choice_font", the last two mapped through the font map. A choice cannot
// be laid out before its font is ready: a bake still running is waited for,
// up to the font's bound over the run. Null when the cache has no such font,
// or it failed, or its bake outlasted the bound; a later build uses the font
// once it has arrived.
bm::ResourceRef<bm::Font*> getChoiceFont(const TextChoiceDesc& desc);

// The localised text of the choice. Group 2 and text id 0 take the
// description's own text; a key without text falls back to the own text
// (and sets the text id to 0 so later calls go straight there), else
// kMissingLocText.
std::string getChoiceText(TextChoiceDesc& desc);

// The gradient of the one-dimensional simplex noise: (hash & 7) + 1, negated
// by bit 3, times x.
float noiseGradient(uint32_t hash, float x);

}  // namespace fv
