#include "gfx/font_sdf.h"

#include <stb/stb_rect_pack.h>
#include <stb/stb_truetype.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "platform/threads.h"

namespace bm {
namespace {

// Distance field: 6 pixels of margin around the outline, the outline at 200,
// and 100/3 steps of value per pixel of distance.
constexpr int kSdfPadding = 6;
constexpr unsigned char kSdfOnEdgeValue = 200;
constexpr float kSdfPixelDistanceScale = 100.0f / 3.0f;
// Threads that render glyphs beside the bake's own.
constexpr size_t kMostBakeHelpers = 7;

struct RenderedGlyph {
  unsigned char* bitmap = nullptr;  // stb_truetype's; null for a glyph without outline
  uint32_t codepoint = 0;
  int glyph = 0;
  int width = 0, height = 0;
  int offsetX = 0, offsetY = 0;
};

// Each glyph's field is measured from every edge of its outline at every
// pixel, by far the longest part of a bake: the glyphs are shared out among
// a few threads. Each writes only its own glyphs' entries, so the atlas is
// the same however many there are. Each looks at the cancel before a glyph:
// a cancelled bake stops after the glyphs in hand, some left unrendered.
void renderDistanceFields(const stbtt_fontinfo& fontInfo, float scale, std::vector<RenderedGlyph>& glyphs,
                          const std::function<bool()>& cancelled) {
  std::atomic<size_t> next {0};
  const auto renderAll = [&] {
    for (size_t index = next++; index < glyphs.size() && !cancelled(); index = next++) {
      RenderedGlyph& entry = glyphs[index];
      entry.bitmap = stbtt_GetGlyphSDF(&fontInfo, scale, entry.glyph, kSdfPadding, kSdfOnEdgeValue,
                                       kSdfPixelDistanceScale, &entry.width, &entry.height,
                                       &entry.offsetX, &entry.offsetY);
      if (entry.bitmap == nullptr) {
        // No outline (a space): it still advances the pen.
        entry.width = entry.height = 0;
      }
    }
  };
  const size_t helpers = std::min<size_t>(kMostBakeHelpers, std::max(1u, std::thread::hardware_concurrency()) - 1);
  std::vector<std::thread> threads;
  for (size_t k = 0; k < helpers && k + 1 < glyphs.size(); ++k) {
    std::optional<std::thread> helper = tryStartThread([&renderAll] { renderAll(); });
    // Without more threads (a process limit) the ones started, and this
    // one, render every glyph all the same.
    if (!helper) break;
    threads.push_back(std::move(*helper));
  }
  renderAll();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

SDFFont::SDFFont() = default;

SDFFont::~SDFFont() {
  // release waits for the bake thread first: it writes into the members below.
  release();
}

void SDFFont::release() {
  joinBakeThread();
  m_glyphs.clear();
  releaseShared();
}

bool SDFFont::bake(const std::string& filePath, float size, int32_t atlasSize) {
  m_size = size;
  m_codepointTable.clear();
  m_glyphTable.clear();
  m_glyphs.clear();
  // Cancelled before it began: the file is not even read.
  if (bakeCancelled()) {
    endCancelledBake();
    return false;
  }
  if (!openFontFile(filePath) || atlasSize <= 0) {
    setBaked();
    return false;
  }
  const float scale = pixelScale();

  std::vector<RenderedGlyph> rendered;
  for (uint32_t codepoint : m_codepoints) {
    const int glyph = stbtt_FindGlyphIndex(m_fontInfo.get(), static_cast<int>(codepoint));
    if (glyph != 0) rendered.push_back(RenderedGlyph {nullptr, codepoint, glyph});
  }
  renderDistanceFields(*m_fontInfo, scale, rendered, [this] { return bakeCancelled(); });
  if (bakeCancelled()) {
    for (RenderedGlyph& source : rendered) stbtt_FreeSDF(source.bitmap, nullptr);
    endCancelledBake();
    return false;
  }

  std::vector<stbrp_rect> rectangles(rendered.size());
  for (size_t k = 0; k < rendered.size(); ++k) {
    rectangles[k].id = static_cast<int>(rendered[k].codepoint);
    rectangles[k].w = rendered[k].width;
    rectangles[k].h = rendered[k].height;
  }
  std::vector<stbrp_node> nodes(static_cast<size_t>(atlasSize));
  stbrp_context packContext;
  stbrp_init_target(&packContext, atlasSize, atlasSize, nodes.data(), atlasSize);
  if (!rectangles.empty()) {
    stbrp_pack_rects(&packContext, rectangles.data(), static_cast<int>(rectangles.size()));
  }

  makeAtlasBitmap(rectangles, atlasSize);
  const size_t side = static_cast<size_t>(atlasSize);
  const float atlasWidth = static_cast<float>(atlasSize);
  const float atlasHeight = static_cast<float>(m_atlasRows);
  uint32_t largestCodepoint = 0;
  int largestGlyph = 0;
  for (size_t k = 0; k < rendered.size(); ++k) {
    if (rectangles[k].was_packed) {
      largestCodepoint = std::max(largestCodepoint, rendered[k].codepoint);
      largestGlyph = std::max(largestGlyph, rendered[k].glyph);
    }
  }
  m_codepointTable.assign(static_cast<size_t>(largestCodepoint) + 1, -1);
  m_glyphTable.assign(static_cast<size_t>(largestGlyph) + 1, -1);

  for (size_t k = 0; k < rendered.size(); ++k) {
    const RenderedGlyph& source = rendered[k];
    const stbrp_rect& place = rectangles[k];
    // A glyph the atlas cannot hold is left out, like a glyph the font lacks.
    if (!place.was_packed) {
      continue;
    }
    for (int row = 0; row < source.height; ++row) {
      std::memcpy(&m_atlasBitmap[(static_cast<size_t>(place.y) + row) * side + place.x],
                  source.bitmap + static_cast<size_t>(row) * source.width,
                  static_cast<size_t>(source.width));
    }
    int advance = 0, leftSideBearing = 0;
    stbtt_GetGlyphHMetrics(m_fontInfo.get(), source.glyph, &advance, &leftSideBearing);
    FontGlyph entry;
    entry.offsetX = static_cast<float>(source.offsetX);
    entry.offsetY = static_cast<float>(source.offsetY);
    entry.width = static_cast<float>(source.width);
    entry.height = static_cast<float>(source.height);
    entry.u = static_cast<float>(place.x) / atlasWidth;
    entry.v = static_cast<float>(place.y) / atlasHeight;
    entry.du = static_cast<float>(source.width) / atlasWidth;
    entry.dv = static_cast<float>(source.height) / atlasHeight;
    entry.advance = static_cast<float>(advance) * scale;
    const int32_t index = static_cast<int32_t>(m_glyphs.size());
    m_glyphs.push_back(entry);
    m_codepointTable[source.codepoint] = index;
    m_glyphTable[static_cast<size_t>(source.glyph)] = index;
  }
  for (RenderedGlyph& source : rendered) {
    stbtt_FreeSDF(source.bitmap, nullptr);
  }
  if (m_glyphs.empty()) {
    m_codepointTable.clear();
    m_glyphTable.clear();
  }
  setBaked();
  return true;
}

bool SDFFont::glyphForEntry(int32_t entry, FontGlyph& glyph) const {
  if (entry < 0 || static_cast<size_t>(entry) >= m_glyphs.size()) {
    return false;
  }
  glyph = m_glyphs[static_cast<size_t>(entry)];
  glyph.texture = m_texture;
  return true;
}

}  // namespace bm
