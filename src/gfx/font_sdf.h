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
  void createTexture(gfx::Context& device) override;
  float getKerning(uint32_t codepointA, uint32_t codepointB) const override;
  float getReferenceExtent() const override;
  bool getGlyphForCodepoint(uint32_t codepoint, FontGlyph& glyph) const override;
  bool getGlyphForIndex(uint32_t glyphIndex, FontGlyph& glyph) const override;
  gfx::Texture_t* getTexture() const override { return m_texture; }

  int32_t getAtlasSide() const { return m_atlasSide; }
  const std::vector<unsigned char>& getAtlasBitmap() const { return m_atlasBitmap; }

 private:
  bool glyphForEntry(int32_t entry, FontGlyph& glyph) const;
  float pixelScale() const;

  gfx::Texture_t* m_texture = nullptr;
  std::vector<FontGlyph> m_glyphs;
  std::unique_ptr<stbtt_fontinfo> m_fontInfo;
  bool m_fontInfoValid = false;
  std::vector<unsigned char> m_atlasBitmap;
  int32_t m_atlasSide = 0;
};

}  // namespace bm
