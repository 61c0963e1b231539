#pragma once
// The angles of the scrub-curve labels, and which entities are the history
// overlay's own quads (history_overlay.cpp).
#include <cstdint>

#include "framework/math_types.h"

namespace fv {

// The turn (radians about z) of a label whose anchor points along d: the text
// reads away from the curve's end and never upside down.
float historyLabelAngle(bm::Vec2 direction);
// The turn of each glyph of a label at that angle: steep labels stand their
// glyphs upright (-90 or +90 degrees); right-to-left text never turns them.
float historyGlyphAngle(float labelAngle, bool rightToLeft);

class World;
// One of the three full-video quads made at the engine's start that fade,
// animate and blend the history overlay over the picture: every scrub curve,
// indicator and swipe is drawn through them, so they outlive every node.
bool isHistoryOverlayQuad(const World& world, uint64_t index);

}  // namespace fv
