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
  void createTexture(gfx::Context& device) override;
  float getKerning(uint32_t codepointA, uint32_t codepointB) const override;
  float getReferenceExtent() const override;
  bool getGlyphForCodepoint(uint32_t codepoint, FontGlyph& glyph) const override;
  bool getGlyphForIndex(uint32_t glyphIndex, FontGlyph& glyph) const override;
  gfx::Texture_t* getTexture() const override { return m_texture; }

  int32_t getAtlasSize() const { return m_atlasSize; }
  // The atlas bitmap until it is uploaded; empty afterwards.
  const std::vector<unsigned char>& getAtlasBitmap() const { return m_atlasBitmap; }

 private:
  struct PackedGlyphs;

  bool glyphForEntry(int32_t entry, FontGlyph& glyph) const;
  float pixelScale() const;

  int32_t m_atlasSize = 1024;
  gfx::Texture_t* m_texture = nullptr;
  std::unique_ptr<PackedGlyphs> m_packed;
  std::unique_ptr<stbtt_fontinfo> m_fontInfo;
  bool m_fontInfoValid = false;
  std::vector<unsigned char> m_atlasBitmap;
};

}  // namespace bm
