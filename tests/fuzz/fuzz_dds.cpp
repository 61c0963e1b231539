// The DDS header reader and texture description of texture files.
// SEEDS: data/textures/*.dds
#include <cstddef>
#include <cstdint>

#include "framework/texture_loader.h"
#include "fuzz_support.h"
#include "gfx/storage_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = bm::fuzz::asText(data, size);
  bm::gfx::TextureDesc desc;
  if (!bm::describeDdsTexture(bytes, desc)) return 0;
  // A description accepted is one the back-ends upload: every byte its
  // layout says is there must lie inside the file.
  const auto* first = static_cast<const uint8_t*>(desc.data);
  const uint64_t layoutSize = bm::gfx::initialDataBytes(desc);
  volatile uint8_t sink = 0;
  if (layoutSize > 0) sink = sink ^ first[0] ^ first[layoutSize - 1];
  return 0;
}
