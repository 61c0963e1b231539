#pragma once
// How a font description becomes a usable font. The font resource of the
// resource cache calls these: makeFont and startFontLoad from its create
// operation, finalizeFont from its poll, until finalizeFont answers true.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gfx/font.h"
#include "gfx/font_desc.h"

namespace bm {

// An AtlasFont or SDFFont as the description's type says, with its code
// point ranges added in order and its oversample set.
std::unique_ptr<Font> makeFont(const FontDesc& desc);

// Starts the bake of the font on a thread of its own. The font joins the
// thread before it is released or destroyed.
void loadFontAsync(Font& font, const std::string& filePath, float size, int32_t atlasSize);

// Synchronous fonts are baked, uploaded and given their shaping face at once
// and are ready on return (true); asynchronous ones start baking and become
// ready through finalizeFont.
bool startFontLoad(Font& font, const FontDesc& desc, gfx::Context& device);

// Main thread, each poll: once the bake is done, uploads the atlas and makes
// the shaping face. True when the font is ready to be used.
bool finalizeFont(Font& font, gfx::Context& device);

// The longest the main thread waits, over the whole run, for the bake of one
// font it looks up for text or releases: a bake still running after that (a
// font file on a stalled drive, say) is not waited for again. The font is
// used once it is ready; released, it is left to its bake thread.
constexpr uint64_t kFontWaitLimitMs = 3000;

// Milliseconds of the clock the font waits are measured on (monotonic unless
// a test installs its own; an empty clock restores the monotonic one).
using FontWaitClock = std::function<uint64_t()>;
uint64_t fontWaitNow();
void setFontWaitClockForTests(FontWaitClock clock);

}  // namespace bm
