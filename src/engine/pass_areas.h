#pragma once
// What a pass can change, found before it is drawn, so that the render phase
// draws no pixel the pass would leave as it was:
// - a choice layer's combine adds premultiplied zero wherever its sharp
//   layer is clear (while it mixes no blurred copy in), so it is drawn only
//   over the area the choice layer's pass drew its glyphs on;
// - the history overlay's pass clears the history target and draws the
//   scrub curves' animation from the curve target: with no stroke in that
//   target and nothing else to draw there, the history target ends clear and
//   its blend over the interface adds nothing.
#include <optional>

#include "engine/view.h"

namespace fv {

class FrameWeave;

// Pixels of the target a pass may change beyond the rasterised footprint: a
// texel's linear sample at a pixel centre reaches no further than one texel,
// and the margin also covers the rounding between this computation and the
// GPU's.
inline constexpr int32_t kChangedAreaMargin = 2;

// The rectangle of the target (top-left origin, the view's viewport pixels)
// that a world pass's entities cover, widened by the margin and clamped to
// the viewport; an empty rectangle when it draws nothing. None when an
// entity's footprint cannot be told on the CPU (then the whole target).
// Knows the glyphs of per-character choices ("blurry_char", one instance per
// glyph) and whole texts ("sdf_tint_font") drawn through the choice
// perspective.
std::optional<bm::gfx::ScissorRect> drawnArea(const FrameWeave& engine, const View& view);

// A pass that adds nothing where the texture at its slot 0 is clear (a
// choice layer's combine while its blurred copy has a weight of zero).
bool addsOnlyWhereSlotZeroHolds(const View& view);

// The history overlay's view: whether what it leaves in the history target
// is clear, given whether the scrub-curve target holds any stroke. True when
// it would draw only its clearing quad and the curve animation, and no
// particle samples the history target.
bool historyTargetEndsClear(const FrameWeave& engine, const View& view, bool curvesHoldStrokes);

}  // namespace fv
