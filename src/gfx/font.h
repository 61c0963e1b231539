#pragma once
// A font: glyphs of a TrueType/OpenType file baked into one 8-bit atlas, the
// tables that find a glyph by code point or by glyph index in constant time,
// and the shaping face that text layout hands to HarfBuzz. Two kinds exist:
// AtlasFont (coverage glyphs) and SDFFont (signed-distance glyphs).
//
// Baking may run on a thread of its own (startBakeThread); it publishes the
// finished tables through the baked flag. Everything else happens on the main
// thread, and only once the font is baked.
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "gfx/context.h"

struct hb_face_t;
struct stbtt_fontinfo;
struct stbrp_rect;

namespace bm {

struct FontGlyph {
  gfx::Texture_t* texture = nullptr;
  float offsetX = 0.0f;  // pixels from the pen position to the top-left corner, y down
  float offsetY = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  float u = 0.0f;  // top-left texture coordinate
  float v = 0.0f;
  float du = 0.0f;  // texture-coordinate extent
  float dv = 0.0f;
  float advance = 0.0f;  // pixels
};

struct HarfBuzzFaceDeleter {
  void operator()(hb_face_t* face) const;
};
using ShapingFace = std::unique_ptr<hb_face_t, HarfBuzzFaceDeleter>;

// Name ids 0 to 6 of the font's 'name' table (copyright, family, style, ...).
inline constexpr int32_t kFontNameStringCount = 7;

class Font {
 public:
  Font();
  virtual ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Bakes, uploads the atlas and makes the shaping face, all on this thread.
  bool load(const std::string& filePath, float size, int32_t atlasSize, gfx::Context& device);
  // Gives back the texture, the tables and the file bytes. Waits for a bake
  // still running first.
  virtual void release() = 0;
  // Reads the file and fills the tables and the atlas bitmap; may run on the
  // bake thread. False when the file cannot be read or is not a font; the
  // font is then baked empty.
  virtual bool bake(const std::string& filePath, float size, int32_t atlasSize) = 0;
  // Uploads the atlas bitmap as an r8 texture and frees the bitmap. Does
  // nothing once the bitmap is gone.
  void createTexture(gfx::Context& device);
  // Makes the shaping face from the font's own bytes; stays null when they
  // hold no usable face.
  void createFontFace();

  void addCodepoints(uint32_t first, uint32_t last);
  bool hasCodepoint(uint32_t codepoint) const;
  bool hasGlyph(uint32_t glyphIndex) const;
  float getKerning(uint32_t codepointA, uint32_t codepointB) const;
  float getSize() const { return m_size; }
  // Width of 'M' in pixels: the height of a line's box above the baseline.
  float getReferenceExtent() const;
  // The em, in pixels, of the glyphs the font bakes: text is shaped at this
  // size so that the pen advances match the letters drawn. 0 without a valid
  // font.
  float getEmSize() const;
  // False unless the code point (glyph index) has an entry in the tables.
  bool getGlyphForCodepoint(uint32_t codepoint, FontGlyph& glyph) const;
  bool getGlyphForIndex(uint32_t glyphIndex, FontGlyph& glyph) const;
  gfx::Texture_t* getTexture() const { return m_texture; }
  // The atlas bitmap until it is uploaded (its rows are as wide as the atlas
  // size, as many as the glyphs reach); empty afterwards.
  const std::vector<unsigned char>& getAtlasBitmap() const { return m_atlasBitmap; }
  std::string getNameString(int32_t nameId) const;
  void setSize(float size) { m_size = size; }

  int32_t getOversample() const { return m_oversample; }
  void setOversample(int32_t oversample) { m_oversample = oversample; }
  const std::vector<uint32_t>& getCodepoints() const { return m_codepoints; }
  bool isBaked() const { return m_baked.load(std::memory_order_acquire); }
  hb_face_t* getShapingFace() const { return m_shapingFace.get(); }

  // Runs bake on a thread of its own; isBaked turns true when it is done.
  void startBakeThread(const std::string& filePath, float size, int32_t atlasSize);
  // Asks the bake, running or still to come, to stop at its next glyph: a
  // font given back is never drawn, and the player's exit should not wait
  // for an atlas nobody will see. The bake then ends with the font baked
  // empty. For good: a font once given back is not baked again. Any thread.
  void cancelBake() { m_bakeCancelled.store(true, std::memory_order_release); }
  // Waits for the bake thread, if one was started and not yet joined.
  void joinBakeThread();
  // Lets a bake thread still running go on alone; the font must then outlive
  // it (it is never destroyed).
  void detachBakeThread();

 protected:
  // Reads the whole file; false when it cannot be read.
  static bool readFontFile(const std::string& filePath, std::vector<unsigned char>& bytes);
  // Reads the file into m_fileBytes and opens it with stb_truetype; false (and
  // the font info invalid) when it cannot be read or holds no font.
  bool openFontFile(const std::string& filePath);
  void readNameStrings(const stbtt_fontinfo& fontInfo);
  // The glyph of an entry of the code point and glyph tables; false for an
  // entry the kind does not hold.
  virtual bool glyphForEntry(int32_t entry, FontGlyph& glyph) const = 0;
  // Pixels per font unit at the font's size; 0 without a valid font.
  float pixelScale() const;
  void setBaked() { m_baked.exchange(true, std::memory_order_acq_rel); }
  bool bakeCancelled() const { return m_bakeCancelled.load(std::memory_order_acquire); }
  // Where a cancelled bake ends: no tables, no atlas bitmap, and the baked
  // flag set, as for a font whose file cannot be read.
  void endCancelledBake();
  // Makes the zeroed atlas bitmap for glyphs packed into a square of
  // atlasSize texels a side: as wide as that, as tall as the packed
  // rectangles reach.
  void makeAtlasBitmap(std::span<const stbrp_rect> packed, int32_t atlasSize);
  // What release does for every kind: texture, atlas, tables, names, bytes,
  // shaping face.
  void releaseShared();

  std::vector<uint32_t> m_codepoints;     // every code point asked for, in order
  std::vector<int32_t> m_codepointTable;  // code point -> glyph entry, -1 for none
  std::vector<int32_t> m_glyphTable;      // glyph index -> glyph entry, -1 for none
  std::vector<std::string> m_nameStrings;
  float m_size = 24.0f;
  int32_t m_oversample = 2;
  std::vector<unsigned char> m_fileBytes;  // also backs the shaping face
  gfx::Context* m_device = nullptr;        // the device that holds the texture
  gfx::Texture_t* m_texture = nullptr;
  std::unique_ptr<stbtt_fontinfo> m_fontInfo;
  bool m_fontInfoValid = false;
  // Glyphs are packed into a square of m_atlasSide texels a side; the bitmap
  // and the texture keep only its top m_atlasRows rows, those the glyphs
  // reach, so a font with few or small glyphs takes little memory.
  std::vector<unsigned char> m_atlasBitmap;  // m_atlasSide texels a row
  int32_t m_atlasSide = 0;
  int32_t m_atlasRows = 0;

 private:
  std::atomic<bool> m_baked{false};
  std::atomic<bool> m_bakeCancelled{false};
  ShapingFace m_shapingFace;
  std::thread m_bakeThread;
};

// Makes an r8, sampled 2D texture of the bitmap; null when the device cannot.
gfx::Texture_t* createGlyphTexture(gfx::Context& device, const unsigned char* bitmap,
                                   uint32_t width, uint32_t height);

}  // namespace bm
