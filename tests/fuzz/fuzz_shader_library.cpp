// A shader library's description "info.json" on the null device.
// SEEDS: data/shaders/*/info.json
#include <cstddef>
#include <cstdint>

#include "framework/app_desc.h"
#include "fuzz_support.h"
#include "gfx/graphics_context.h"
#include "gfx/shader_library.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  bm::fuzz::scratchFolder();
  // Every source file a description may name exists, so techniques get made.
  for (const char* file : {"data/shaders/fuzz/clip_quad.vs.glsl", "data/shaders/fuzz/texture.ps.glsl",
                           "data/shaders/fuzz/simulate.cs.glsl"}) {
    bm::fuzz::writeScratchFile(file, "void main() {}\n");
  }
  bm::AppDesc desc;
  desc.renderer = bm::kRendererNone;
  bm::gfx::createGraphicsContext(nullptr, desc);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bm::fuzz::writeScratchFile("data/shaders/fuzz/info.json", bm::fuzz::asText(data, size));
  bm::gfx::PmfxLibrary_t library(bm::gfx::getGraphicsContext());
  library.load("data/shaders/fuzz");
  library.load("data/shaders/fuzz");  // a reload replaces the techniques
  return 0;
}
