#pragma once
// Signed-distance glyphs rendered by stb_truetype and packed with
// stb_rect_pack. A code point the font lacks has no entry at all.
#include <memory>

#include "gfx/font.h"

namespace bm {

class SDFFont final : public Font {
 public:
  SDFFont();
  ~SDFFont() override;

  void release() override;
  bool bake(const std::string& filePath, float size, int32_t atlasSize) override;

 private:
  bool glyphForEntry(int32_t entry, FontGlyph& glyph) const override;

  std::vector<FontGlyph> m_glyphs;
};

}  // namespace bm
