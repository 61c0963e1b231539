#pragma once
// The angles of the scrub-curve labels (history_overlay.cpp).
#include "framework/math_types.h"

namespace fv {

// The turn (radians about z) of a label whose anchor points along d: the text
// reads away from the curve's end and never upside down.
float historyLabelAngle(bm::Vec2 direction);
// The turn of each glyph of a label at that angle: steep labels stand their
// glyphs upright (-90 or +90 degrees); right-to-left text never turns them.
float historyGlyphAngle(float labelAngle, bool rightToLeft);

}  // namespace fv
