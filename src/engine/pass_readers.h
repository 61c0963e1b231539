#pragma once
// Which passes of a frame have a reader. A post-process pass draws one
// full-window quad from the textures it samples into its target and touches
// nothing else, so when no later pass samples that target and nothing outside
// the view list reads it, what it draws never reaches the picture. The render
// phase leaves such passes out: on the main menu that is the blur chain of
// every choice layer that is not blurred, and the video's blur chain while no
// menu overlay darkens the story behind the menus. A pass that only clears
// its target is left out the same way (the film's "darkening" target, which
// no pass samples). A world pass that clears a target only the list's own
// passes sample (the choice layer's) is a pass of the same kind: what it
// draws reaches the picture only through a later pass that reads it. A
// pass that blends in nothing (a choice layer whose alpha is 0) is left out
// too, and reads nothing.
#include <cstddef>
#include <unordered_set>
#include <vector>

#include "engine/view.h"

namespace fv {

class World;

using TextureSet = std::unordered_set<const bm::gfx::Texture_t*>;

bool isPostProcessPass(const View& view);
// A pass that only clears its target to the view's colour.
bool isClearOnlyPass(const View& view);
// A world pass that clears its target first: its target holds only what it
// draws.
bool isClearingWorldPass(const View& view);

// A pass whose blended output the shader scales by a weight of its parameter
// block: at a weight of zero it leaves the target as it was (a choice
// layer's combine at alpha 0 adds premultiplied zero).
bool addsNothing(const View& view);

// Whether the pass's result depends on the texture it samples at slot: a
// choice layer's combine weighs its blurred copy by the layer's blurriness,
// and the composite the blurred video by the menu overlay intensity, so at a
// weight of zero that texture adds nothing. The easy-reading composite always
// lays the blurred video behind the interface.
bool samplesSlot(const View& view, size_t slot);

// Render targets that story-world entities and their particle emitters draw
// with: read outside the view list, so whatever pass writes them is kept.
TextureSet texturesBoundByEntities(const World& world);

// For each view, whether the render phase draws it this frame. With
// everyPass (the reference the benchmark and the pixel-identity test compare
// with) every switched-on pass is drawn and the rest of this is skipped.
// Otherwise, walking back
// from the readers outside the list (the frame target among them): a pass
// that is not a post-process pass is drawn whenever it is switched on, and
// what it samples and draws on is read; a post-process pass that is switched
// on is drawn when its target is read; a pass that only clears is drawn when a
// later pass reads its target or draws onto it. A post-process pass left out
// owes its output: when
// it is switched off (disabled or skipped) and its target is then read, it is
// drawn once more, so the reader finds what the pass would have left when it
// was switched off rather than an older picture. Updates each view's debt.
// A clearing world pass whose target the list samples follows the rules of a
// post-process pass; a pass that adds nothing is not drawn.
std::vector<bool> passesToDraw(std::vector<View>& views, TextureSet read, bool everyPass = false);

}  // namespace fv
