/*
 * Holds what the font kinds share: reading the file, the lookup tables, the metrics, the atlas
 * upload and the bake thread. A kind's bake opens the file, fills the tables and the bitmap and
 * sets the baked flag; createTexture and createFontFace then turn the bitmap and the file bytes
 * into what drawing and shaping use. Lookups go from code point or glyph index through a table to
 * an entry number, which the kind turns into a glyph. The font info points into the file bytes, so
 * these must stay unchanged while it is in use.
 */
#include "gfx/font.h"

#include <algorithm>

#include <hb.h>
#include <stb/stb_rect_pack.h>
#include <stb/stb_truetype.h>

#include "gfx/text_shaping.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/threads.h"

namespace bm {

void HarfBuzzFaceDeleter::operator()(hb_face_t* face) const { hb_face_destroy(face); }

Font::Font() : m_fontInfo(std::make_unique<stbtt_fontinfo>()) {}

Font::~Font() {
  // The kinds join in their own destructors, before their members go; this
  // one only catches a thread nobody joined.
  joinBakeThread();
}

bool Font::load(const std::string& filePath, float size, int32_t atlasSize,
                gfx::Context& device) {
  // A failed bake does not stop the steps after it: without a bitmap createTexture returns at
  // once, and the caller learns of the failure from the result.
  const bool baked = bake(filePath, size, atlasSize);
  createTexture(device);
  createFontFace();
  return baked;
}

void Font::createFontFace() {
  if (m_shapingFace != nullptr || m_fileBytes.empty()) {
    return;
  }
  m_shapingFace.reset(createDWriteFontFace(m_fileBytes));
}

void Font::addCodepoints(uint32_t first, uint32_t last) {
  for (uint32_t codepoint = first; codepoint <= last; ++codepoint) {
    m_codepoints.push_back(codepoint);
    // With last at UINT32_MAX the increment would wrap to 0 and the loop condition would hold
    // forever.
    if (codepoint == UINT32_MAX) {
      break;
    }
  }
}

bool Font::hasCodepoint(uint32_t codepoint) const {
  // The table ends at the largest code point it was built for, so the size check must come before
  // the index; -1 marks the gaps below that.
  return codepoint < m_codepointTable.size() && m_codepointTable[codepoint] >= 0;
}

bool Font::hasGlyph(uint32_t glyphIndex) const {
  return glyphIndex < m_glyphTable.size() && m_glyphTable[glyphIndex] >= 0;
}

bool Font::getGlyphForCodepoint(uint32_t codepoint, FontGlyph& glyph) const {
  return hasCodepoint(codepoint) && glyphForEntry(m_codepointTable[codepoint], glyph);
}

bool Font::getGlyphForIndex(uint32_t glyphIndex, FontGlyph& glyph) const {
  return hasGlyph(glyphIndex) && glyphForEntry(m_glyphTable[glyphIndex], glyph);
}

std::string Font::getNameString(int32_t nameId) const {
  // The list ends at the last name found, so an id past it gives an empty string, as does a gap
  // within it.
  if (nameId < 0 || static_cast<size_t>(nameId) >= m_nameStrings.size()) {
    return {};
  }
  return m_nameStrings[static_cast<size_t>(nameId)];
}

void Font::startBakeThread(const std::string& filePath, float size, int32_t atlasSize) {
  // Assigning to a std::thread that is still joinable ends the process, so an earlier bake is
  // waited for first.
  joinBakeThread();
  // The thread owns its copy of the arguments and touches only this font's
  // tables, bytes and bitmap until it sets the baked flag.
  std::optional<std::thread> thread = tryStartThread([this, filePath, size, atlasSize] {
    bake(filePath, size, atlasSize);
  });
  if (thread) {
    m_bakeThread = std::move(*thread);
    return;
  }
  // No thread to be had (a process limit): the font is baked here instead.
  bake(filePath, size, atlasSize);
}

void Font::endCancelledBake() {
  m_fileBytes.clear();
  m_fontInfoValid = false;
  m_codepointTable.clear();
  m_glyphTable.clear();
  m_atlasBitmap.clear();
  m_atlasRows = 0;
  // Set last: a thread that sees the flag through isBaked must also see the emptied tables.
  setBaked();
}

void Font::joinBakeThread() {
  // False when no thread was started or it was already joined or detached, so repeated calls do
  // nothing.
  if (m_bakeThread.joinable()) {
    m_bakeThread.join();
  }
}

void Font::detachBakeThread() {
  if (m_bakeThread.joinable()) m_bakeThread.detach();
}

bool Font::readFontFile(const std::string& filePath, std::vector<unsigned char>& bytes) {
  // Configured paths are relative to the data folder ("data/fonts/...").
  const std::optional<std::string> text = readFile(filePath, kPathData);
  if (!text) {
    return false;
  }
  bytes.assign(text->begin(), text->end());
  // An empty file counts as a failure, which keeps openFontFile from handing stb_truetype a buffer
  // without bytes.
  return !bytes.empty();
}

void Font::readNameStrings(const stbtt_fontinfo& fontInfo) {
  m_nameStrings.clear();
  for (int nameId = 0; nameId < kFontNameStringCount; ++nameId) {
    int length = 0;
    // Macintosh platform, Roman encoding, language 0: bytes kept as they are.
    const char* text = stbtt_GetFontNameString(&fontInfo, &length, STBTT_PLATFORM_ID_MAC,
                                               STBTT_MAC_EID_ROMAN, STBTT_MAC_LANG_ENGLISH, nameId);
    if (text != nullptr && length > 0) {
      // Grows only up to a name that exists. If only ids 1 and 4 are found, the list has five
      // strings, with 0, 2 and 3 empty.
      m_nameStrings.resize(static_cast<size_t>(nameId) + 1);
      m_nameStrings[static_cast<size_t>(nameId)].assign(text, static_cast<size_t>(length));
    }
  }
}

bool Font::openFontFile(const std::string& filePath) {
  m_fontInfoValid =
      readFontFile(filePath, m_fileBytes) && stbtt_InitFont(m_fontInfo.get(), m_fileBytes.data(), 0) != 0;
  if (m_fontInfoValid) readNameStrings(*m_fontInfo);
  return m_fontInfoValid;
}

void Font::makeAtlasBitmap(std::span<const stbrp_rect> packed, int32_t atlasSize) {
  // Starts at 1 so that a positive atlas size gives a bitmap even when nothing was packed. With a
  // side of 512 and the lowest rectangle at y 40, 24 high, it has 64 rows and 32768 bytes.
  int32_t rows = 1;
  for (const stbrp_rect& place : packed) {
    if (place.was_packed) rows = std::max(rows, static_cast<int32_t>(place.y + place.h));
  }
  m_atlasSide = atlasSize;
  m_atlasRows = std::min(rows, atlasSize);
  m_atlasBitmap.assign(static_cast<size_t>(atlasSize) * static_cast<size_t>(m_atlasRows), 0);
}

void Font::createTexture(gfx::Context& device) {
  if (m_atlasBitmap.empty()) return;
  // Kept because releaseShared must destroy the texture through the device that made it.
  m_device = &device;
  m_texture = createGlyphTexture(device, m_atlasBitmap.data(), static_cast<uint32_t>(m_atlasSide),
                                 static_cast<uint32_t>(m_atlasRows));
  m_atlasBitmap.clear();
  m_atlasBitmap.shrink_to_fit();
}

float Font::pixelScale() const {
  return m_fontInfoValid ? stbtt_ScaleForPixelHeight(m_fontInfo.get(), m_size) : 0.0f;
}

float Font::getKerning(uint32_t codepointA, uint32_t codepointB) const {
  if (!m_fontInfoValid) return 0.0f;
  // stb_truetype gives the kerning in font units; at a scale of 0.01, -100 units become -1 pixel.
  return static_cast<float>(stbtt_GetCodepointKernAdvance(m_fontInfo.get(), static_cast<int>(codepointA),
                                                          static_cast<int>(codepointB))) *
         pixelScale();
}

float Font::getReferenceExtent() const {
  if (!m_fontInfoValid) return 0.0f;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  stbtt_GetCodepointBox(m_fontInfo.get(), 'M', &x0, &y0, &x1, &y1);
  // x1 is the right edge measured from the glyph's origin, so the space left of the letter is
  // included.
  return static_cast<float>(x1) * pixelScale();
}

float Font::getEmSize() const {
  if (!m_fontInfoValid) return 0.0f;
  const float pixelsPerUnitAtOnePixelEm = stbtt_ScaleForMappingEmToPixels(m_fontInfo.get(), 1.0f);
  // The size sets the height from ascent to descent, not the em, so the ratio of the two scales
  // converts it. At size 24 with 2400 units from ascent to descent and 2000 units per em, 0.01 /
  // 0.0005 gives an em of 20 pixels.
  return pixelsPerUnitAtOnePixelEm > 0.0f ? pixelScale() / pixelsPerUnitAtOnePixelEm : 0.0f;
}

void Font::releaseShared() {
  if (m_texture != nullptr && m_device != nullptr) m_device->destroyTexture(m_texture);
  m_texture = nullptr;
  m_atlasBitmap.clear();
  m_fontInfoValid = false;
  m_codepoints.clear();
  m_codepointTable.clear();
  m_glyphTable.clear();
  // The face goes before the file bytes it reads from.
  m_shapingFace.reset();
  m_fileBytes.clear();
  m_fileBytes.shrink_to_fit();
}

gfx::Texture_t* createGlyphTexture(gfx::Context& device, const unsigned char* bitmap,
                                   uint32_t width, uint32_t height) {
  gfx::TextureDesc desc;
  desc.data = bitmap;
  // One byte per texel, with no padding between rows.
  desc.dataSize = static_cast<uint64_t>(width) * height;
  desc.width = width;
  desc.height = height;
  desc.depth = 1;
  desc.mipLevels = 1;
  desc.arraySize = 1;
  desc.sampleCount = 1;
  desc.format = gfx::kTextureFormatR8;
  desc.dimension = gfx::kTextureDimension2D;
  desc.cpuAccess = gfx::kCpuAccessNone;
  desc.flags = gfx::kTextureSampled;
  return device.createTexture(desc);
}

}  // namespace bm
