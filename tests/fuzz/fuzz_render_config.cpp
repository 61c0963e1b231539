// The render configuration ("data/hlg/*.json") on the null device: states,
// targets, pipelines, fonts and the view merge.
// SEEDS: data/hlg/*.json
#include <cstddef>
#include <cstdint>

#include "framework/app_desc.h"
#include "framework/resource_manager.h"
#include "fuzz_support.h"
#include "gfx/graphics_context.h"
#include "gfx/render_config.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  bm::fuzz::scratchFolder();
  bm::AppDesc desc;
  desc.renderer = bm::kRendererNone;
  bm::gfx::createGraphicsContext(nullptr, desc);
  bm::createResourceManager();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = bm::fuzz::asText(data, size);
  bm::fuzz::writeScratchFile("data/hlg/fuzz.json", text);
  bm::gfx::createBuiltinStates();
  // Twice, so the second load merges its views into the first one's.
  bm::gfx::loadRenderConfig("data/hlg/fuzz.json");
  bm::gfx::loadRenderConfig("data/hlg/fuzz.json");
  bm::gfx::destroyRenderConfig();
  return 0;
}
