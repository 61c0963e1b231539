#pragma once
// The render functions views name in "render_function", registered by the
// hashId of their names. Each draws one view with the engine's state: the
// story world, the state word, the constant rings and the video size.
#include <cstdint>
#include <map>

#include "engine/view.h"

namespace fv {

// Buffer bind words of the render functions (what | stage).
inline constexpr uint32_t kBindVertexBuffer = 8;
inline constexpr uint32_t kBindConstantVertex = 33;
inline constexpr uint32_t kBindConstantPixel = 34;
inline constexpr uint32_t kBindConstantBoth = 35;
inline constexpr uint32_t kBindConstantCompute = 36;
inline constexpr uint32_t kBindStructuredVertex = 65;
inline constexpr uint32_t kBindStructuredCompute = 68;

// Bytes of the interface fade block and of the special-effect block.
inline constexpr uint64_t kInterfaceFadeBytes = 16;
inline constexpr uint64_t kSpecialEffectBytes = 48;

// The registry, built once: "render_world", "render_special_effect",
// "render_post_process", "clear_view", "particle_render",
// "render_scrubbing_gui", "smoke_render", "smoke_clear".
const std::map<uint32_t, RenderFunction>& renderFunctionRegistry();
// Null for a name that is not registered.
RenderFunction findRenderFunction(uint32_t nameId);

void renderWorld(FrameWeave& engine, View& view);
void renderSpecialEffect(FrameWeave& engine, View& view);
void renderPostProcess(FrameWeave& engine, View& view);
void clearView(FrameWeave& engine, View& view);
void particleRender(FrameWeave& engine, View& view);
void renderScrubbingGui(FrameWeave& engine, View& view);
void smokeRender(FrameWeave& engine, View& view);
void smokeClear(FrameWeave& engine, View& view);

// The scrub-interface pass clears its target on its first call; tests start
// over with this.
void resetScrubbingGuiClear();

}  // namespace fv
