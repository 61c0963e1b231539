#pragma once
// Coverage glyphs rasterised and packed by stb_truetype's packer. A listed
// code point the font lacks keeps its entry, as an empty glyph.
#include <memory>

#include "gfx/font.h"

namespace bm {

class AtlasFont final : public Font {
 public:
  AtlasFont();
  ~AtlasFont() override;

  void release() override;
  bool bake(const std::string& filePath, float size, int32_t atlasSize) override;

 private:
  struct PackedGlyphs;

  bool glyphForEntry(int32_t entry, FontGlyph& glyph) const override;

  std::unique_ptr<PackedGlyphs> m_packed;
};

}  // namespace bm
