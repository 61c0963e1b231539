#pragma once
// Floats of the views' parameter blocks that more than one system touches:
// the writers set them and the pass-skipping step reads them, so each lives
// here once.
#include <cstddef>

namespace fv {

// "choice_combine_upsample" and "choice_combine_upsample_darkening": how much
// of the blurred choice layer the combine mixes in.
inline constexpr size_t kCombineBlurrinessFloat = 16;
// The same views: the layer's alpha, which scales all the combine adds.
inline constexpr size_t kCombineAlphaFloat = 17;
// The composite views ("composite_overlay", "composite_easy_reading"): how
// much of the blurred video the menu overlay mixes in.
inline constexpr size_t kCompositeOverlayIntensityFloat = 10;
// The interface tint: four floats of the "gui" view's block from here (1
// each: unfaded), the fade in the first three and a further fade in the
// last. The menu fade and the coda's end fade the labels by it, through
// RenderGraph::setInterfaceTint alone; the world passes bind the block for
// the label font's shader.
inline constexpr const char* kInterfaceTintView = "gui";
inline constexpr size_t kInterfaceTintFloat = 16;
inline constexpr size_t kInterfaceTintFloats = 4;
// The picture fade: four floats of the "coda_fade" view's block from here,
// the colour the story's picture is multiplied by (the brightness in the
// first three) and how much of it is mixed in (the last). The coda's end and
// a menu's long fade-out write it through RenderGraph::setPictureFade alone;
// the view list starts it black during a coda and unchanged on menu nodes.
inline constexpr const char* kPictureFadeView = "coda_fade";
inline constexpr size_t kPictureFadeFloat = 16;
inline constexpr size_t kPictureFadeFloats = 4;

}  // namespace fv
