/*
 * Converts analysed runs into glyphs and carries the break information over from characters to
 * glyphs. One HarfBuzz font and one buffer serve all runs of a call, and each run appends to the
 * same parallel arrays, so an index means the same glyph in every one of them. The cluster
 * position stored with each glyph is the link back to the text, and the break bytes are looked up
 * through it. The face that shaping needs is made separately from a font file's bytes.
 */
#include "gfx/text_shaping.h"

#include <hb.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace bm {
namespace {

// HarfBuzz positions in 26.6 fixed point when the scale is the em size x 64.
constexpr float kSubpixelsPerPixel = 64.0f;

struct FontDeleter {
  void operator()(hb_font_t* font) const { hb_font_destroy(font); }
};
struct BufferDeleter {
  void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
};

// Goes by Unicode general category. Ordinary spaces are not among these categories, so they keep
// their advance.
bool drawsNothing(hb_unicode_funcs_t* unicode, char32_t character) {
  switch (hb_unicode_general_category(unicode, character)) {
    case HB_UNICODE_GENERAL_CATEGORY_CONTROL:
    case HB_UNICODE_GENERAL_CATEGORY_LINE_SEPARATOR:
    case HB_UNICODE_GENERAL_CATEGORY_PARAGRAPH_SEPARATOR:
      return true;
    default:
      return false;
  }
}

void shapeGlyphRun(const TextAnalysis& analysis, TextRun& run, hb_font_t* font,
                   hb_buffer_t* buffer, ShapedGlyphs& glyphs) {
  // The range starts where the earlier runs left off, so runs must be shaped one after another
  // into the same arrays.
  run.glyphStart = static_cast<uint32_t>(glyphs.glyphIndices.size());
  run.glyphCount = 0;
  if (run.textLength == 0) {
    return;
  }
  const bool rightToLeft = (run.bidiLevel & 1) != 0;
  // Clearing also drops the previous run's direction and script, which is why both are set again
  // before shaping.
  hb_buffer_clear_contents(buffer);
  // The whole text goes in as context so joining forms see their neighbours.
  hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(analysis.text.data()),
                      static_cast<int>(analysis.text.size()), run.textStart,
                      static_cast<int>(run.textLength));
  hb_buffer_set_direction(buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer, static_cast<hb_script_t>(run.script));
  hb_shape(font, buffer, nullptr, 0);

  unsigned int count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  for (unsigned int step = 0; step < count; ++step) {
    // HarfBuzz returns a right-to-left run from left to right on screen, so three glyphs are read
    // as 2, 1, 0 to get back to text order.
    const unsigned int glyph = rightToLeft ? count - 1 - step : step;
    // Cluster values count from the start of the whole text, not of the run, because the whole
    // text was passed in with an offset. They index the analysis arrays directly.
    const uint32_t textPosition = infos[glyph].cluster;
    float advance = static_cast<float>(positions[glyph].x_advance) / kSubpixelsPerPixel;
    // The cluster's first character decides for all of its glyphs. The glyph is still recorded,
    // with no advance, so the arrays stay in step and its break byte still reaches line breaking.
    const bool invisible =
        textPosition < analysis.text.size() && drawsNothing(unicode, analysis.text[textPosition]);
    if (invisible) {
      advance = 0.0f;
    }
    glyphs.glyphIndices.push_back(infos[glyph].codepoint);
    glyphs.advances.push_back(advance);
    glyphs.textPositions.push_back(textPosition);
    glyphs.bidiLevels.push_back(run.bidiLevel);
    glyphs.drawsNothing.push_back(invisible ? 1 : 0);
  }
  run.glyphCount = count;
}

}  // namespace

// Fills the runs' glyph ranges as a side effect. On an early return the result is empty and those
// ranges are left as they were.
ShapedGlyphs shapeGlyphRuns(TextAnalysis& analysis, hb_face_t* face, float emSize) {
  ShapedGlyphs glyphs;
  if (face == nullptr || analysis.runs.empty()) {
    return glyphs;
  }
  // Only reserves capacity: 10 characters make room for 31 glyphs, and a larger result still fits
  // by growing.
  const size_t estimate = estimateGlyphCount(analysis.text.size());
  glyphs.glyphIndices.reserve(estimate);
  glyphs.advances.reserve(estimate);
  glyphs.textPositions.reserve(estimate);
  glyphs.bidiLevels.reserve(estimate);
  glyphs.drawsNothing.reserve(estimate);

  // The font holds its own reference to the face, so releasing it here leaves the caller's face
  // alive.
  std::unique_ptr<hb_font_t, FontDeleter> font(hb_font_create(face));
  // The scale is a whole number of 64ths of a pixel: an em of 16 becomes 1024, and a reported
  // advance of 640 is later read as 10 pixels.
  const int scale = static_cast<int>(std::lround(emSize * kSubpixelsPerPixel));
  hb_font_set_scale(font.get(), scale, scale);
  std::unique_ptr<hb_buffer_t, BufferDeleter> buffer(hb_buffer_create());
  if (!hb_buffer_allocation_successful(buffer.get())) {
    return glyphs;
  }
  for (TextRun& run : analysis.runs) {
    shapeGlyphRun(analysis, run, font.get(), buffer.get(), glyphs);
  }
  return glyphs;
}

std::vector<uint8_t> glyphBreakpoints(const TextAnalysis& analysis, const ShapedGlyphs& glyphs) {
  const size_t count = glyphs.glyphIndices.size();
  const size_t length = analysis.breakpoints.size();
  // Glyphs whose cluster lies outside the analysed text keep this default and never offer a break.
  std::vector<uint8_t> flags(count, breakpoint::make(kBreakNeutral, kBreakMayNot, false, false));
  for (size_t glyph = 0; glyph < count; ++glyph) {
    const uint32_t clusterStart = glyphs.textPositions[glyph];
    if (clusterStart >= length) {
      continue;
    }
    // Glyphs of one cluster stand next to each other, so a different position on the following
    // glyph marks the end. A break inside a cluster would tear a letter from its marks.
    const bool lastOfCluster =
        glyph + 1 == count || glyphs.textPositions[glyph + 1] != clusterStart;
    uint8_t after = kBreakMayNot;
    if (lastOfCluster) {
      // The cluster runs up to the next glyph's position. A ligature of characters 4 and 5
      // followed by a glyph at 6 takes the condition after character 5. The last glyph extends to
      // the end of the text, and a following position that is lower limits the cluster to one
      // character.
      size_t clusterEnd = length;
      if (glyph + 1 < count && glyphs.textPositions[glyph + 1] > clusterStart) {
        clusterEnd = std::min<size_t>(glyphs.textPositions[glyph + 1], length);
      } else if (glyph + 1 < count) {
        clusterEnd = clusterStart + 1;
      }
      after = breakpoint::conditionAfter(analysis.breakpoints[clusterEnd - 1]);
    }
    const uint8_t first = analysis.breakpoints[clusterStart];
    flags[glyph] = breakpoint::make(breakpoint::conditionBefore(first), after,
                                    breakpoint::isWhitespace(first),
                                    (first & breakpoint::kSoftHyphen) != 0);
  }
  return flags;
}

hb_face_t* createDWriteFontFace(const std::vector<unsigned char>& fileBytes) {
  // The blob borrows the bytes: the face is released before the bytes are.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(fileBytes.data()),
                                   static_cast<unsigned int>(fileBytes.size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr);
  hb_face_t* shapingFace = nullptr;
  // Bytes that are not a font report no faces. A face with no glyphs is turned down as well, so a
  // non-null result has something to shape with.
  if (hb_face_count(blob) > 0) {
    hb_face_t* face = hb_face_create(blob, 0);
    if (hb_face_get_glyph_count(face) > 0) {
      shapingFace = face;
    } else {
      hb_face_destroy(face);
    }
  }
  // Drops only the local reference; a face that was kept holds its own, and the blob goes when
  // that face does.
  hb_blob_destroy(blob);
  return shapingFace;
}

}  // namespace bm
