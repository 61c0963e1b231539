#include <gtest/gtest.h>

#include <hb.h>
#include <stb/stb_rect_pack.h>
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "font_test_fonts.h"
#include "gfx/font_atlas.h"
#include "gfx/font_loading.h"
#include "gfx/font_sdf.h"
#include "gfx/text_shaping.h"
#include "support/recording_context.h"
#include "platform/threads.h"
#include "support/font_bake_stand_ins.h"
#include "support/require.h"
#include "support/temp_folder.h"
#include "support/thread_limit.h"

namespace bm {
namespace {

// U+4E00 is a CJK ideograph DejaVu Sans does not have.
constexpr uint32_t kMissingCodepoint = 0x4E00;
constexpr int32_t kTestAtlasSize = 512;

// The rows of a baked atlas bitmap, each as wide as the atlas size.
size_t atlasRows(const std::vector<unsigned char>& bitmap) {
  EXPECT_EQ(bitmap.size() % kTestAtlasSize, 0u);
  return bitmap.size() / kTestAtlasSize;
}

class FontBakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::haveDejaVuSans()) {
      SKIP_UNLESS_REQUIRED() << "fonts-dejavu-core is not installed";
    }
  }

  FontDesc describe(int32_t type) const {
    FontDesc desc;
    desc.name = "test_font";
    desc.filePath = test::kDejaVuSans;
    desc.type = type;
    desc.size = 32.0f;
    desc.atlasSize = kTestAtlasSize;
    desc.codepointRanges = {{'A', 'C'}, {'a', 'a'}, {' ', ' '}, {kMissingCodepoint, kMissingCodepoint}};
    return desc;
  }

  gfx::RecordingContext device;
};

TEST_F(FontBakeTest, MakeFont_BuildsTheKindAndCodepointListOfTheDescription) {
  FontDesc desc = describe(kFontTypeAtlas);
  desc.codepointRanges = {{65, 67}, {97, 97}};
  desc.oversample = 3;
  std::unique_ptr<Font> atlas = makeFont(desc);
  EXPECT_NE(dynamic_cast<AtlasFont*>(atlas.get()), nullptr);
  EXPECT_EQ(atlas->getCodepoints(), (std::vector<uint32_t>{65, 66, 67, 97}));
  EXPECT_EQ(atlas->getOversample(), 3);

  desc.type = kFontTypeSignedDistance;
  std::unique_ptr<Font> sdf = makeFont(desc);
  EXPECT_NE(dynamic_cast<SDFFont*>(sdf.get()), nullptr);
}

TEST_F(FontBakeTest, Bake_CodepointTableCoversTheLargestListedCodepoint) {
  FontDesc desc = describe(kFontTypeAtlas);
  desc.codepointRanges = {{65, 67}, {97, 97}};
  std::unique_ptr<Font> font = makeFont(desc);
  ASSERT_TRUE(font->load(desc.filePath, desc.size, desc.atlasSize, device));
  for (uint32_t codepoint : {65u, 66u, 67u, 97u}) {
    EXPECT_TRUE(font->hasCodepoint(codepoint)) << codepoint;
  }
  EXPECT_FALSE(font->hasCodepoint(68));
  EXPECT_FALSE(font->hasCodepoint(98));  // one past the table's 98 entries
}

TEST_F(FontBakeTest, AtlasFont_KeepsAMissingCodepointAsAnEmptyGlyph) {
  const FontDesc desc = describe(kFontTypeAtlas);
  std::unique_ptr<Font> font = makeFont(desc);
  ASSERT_TRUE(font->load(desc.filePath, desc.size, desc.atlasSize, device));

  ASSERT_TRUE(font->hasCodepoint(kMissingCodepoint));
  FontGlyph missing;
  ASSERT_TRUE(font->getGlyphForCodepoint(kMissingCodepoint, missing));
  EXPECT_EQ(missing.width, 0.0f);
  EXPECT_EQ(missing.height, 0.0f);

  FontGlyph letter;
  ASSERT_TRUE(font->getGlyphForCodepoint('A', letter));
  EXPECT_GT(letter.width, 0.0f);
  EXPECT_GT(letter.height, 0.0f);
  EXPECT_GT(letter.advance, 0.0f);
  EXPECT_LT(letter.offsetY, 0.0f);  // above the baseline, y down
  EXPECT_EQ(letter.texture, font->getTexture());
  EXPECT_NE(letter.texture, nullptr);
}

TEST_F(FontBakeTest, SDFFont_DropsAMissingCodepoint) {
  const FontDesc desc = describe(kFontTypeSignedDistance);
  std::unique_ptr<Font> font = makeFont(desc);
  ASSERT_TRUE(font->load(desc.filePath, desc.size, desc.atlasSize, device));

  EXPECT_FALSE(font->hasCodepoint(kMissingCodepoint));
  FontGlyph glyph;
  EXPECT_FALSE(font->getGlyphForCodepoint(kMissingCodepoint, glyph));
  EXPECT_FALSE(font->hasGlyph(0));

  ASSERT_TRUE(font->getGlyphForCodepoint('A', glyph));
  EXPECT_GT(glyph.width, 12.0f);  // the outline plus 6 pixels of margin each side
  EXPECT_GT(glyph.advance, 0.0f);
  EXPECT_EQ(glyph.texture, font->getTexture());
  // A space has no outline and still advances.
  ASSERT_TRUE(font->getGlyphForCodepoint(' ', glyph));
  EXPECT_EQ(glyph.width, 0.0f);
  EXPECT_GT(glyph.advance, 0.0f);
}

TEST_F(FontBakeTest, GlyphsAreFoundByGlyphIndexAsByCodepoint) {
  for (int32_t type : {kFontTypeAtlas, kFontTypeSignedDistance}) {
    SCOPED_TRACE(type);
    const FontDesc desc = describe(type);
    std::unique_ptr<Font> font = makeFont(desc);
    ASSERT_TRUE(font->load(desc.filePath, desc.size, desc.atlasSize, device));
    // DejaVu Sans: 'A' is glyph 36 ('0' is glyph 19).
    ASSERT_TRUE(font->hasGlyph(36));
    FontGlyph byIndex, byCodepoint;
    ASSERT_TRUE(font->getGlyphForIndex(36, byIndex));
    ASSERT_TRUE(font->getGlyphForCodepoint('A', byCodepoint));
    EXPECT_EQ(byIndex.u, byCodepoint.u);
    EXPECT_EQ(byIndex.v, byCodepoint.v);
    EXPECT_EQ(byIndex.width, byCodepoint.width);
    EXPECT_FALSE(font->getGlyphForIndex(19, byIndex));
  }
}

TEST_F(FontBakeTest, Load_UploadsTheAtlasAsOneR8TextureAndFreesTheBitmap) {
  const FontDesc desc = describe(kFontTypeAtlas);
  auto font = std::make_unique<AtlasFont>();
  font->addCodepoints('A', 'Z');
  ASSERT_TRUE(font->load(desc.filePath, desc.size, desc.atlasSize, device));

  ASSERT_EQ(device.countCalls("createTexture"), 1u);
  const gfx::TextureDesc* texture = device.getTextureDesc(font->getTexture());
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->format, gfx::kTextureFormatR8);
  EXPECT_EQ(texture->dimension, gfx::kTextureDimension2D);
  // As wide as the atlas, as tall as the packed letters reach.
  EXPECT_EQ(texture->width, static_cast<uint64_t>(kTestAtlasSize));
  EXPECT_GT(texture->height, 32u);
  EXPECT_LT(texture->height, static_cast<uint64_t>(kTestAtlasSize) / 2);
  EXPECT_EQ(texture->dataSize, texture->width * texture->height);
  EXPECT_EQ(texture->mipLevels, 1u);
  EXPECT_EQ(texture->flags, static_cast<uint32_t>(gfx::kTextureSampled));
  EXPECT_TRUE(font->getAtlasBitmap().empty());
  EXPECT_NE(font->getShapingFace(), nullptr);

  font->release();
  EXPECT_EQ(device.liveCount(gfx::ObjectKind::Texture), 0u);
  EXPECT_EQ(font->getTexture(), nullptr);
  EXPECT_FALSE(font->hasCodepoint('A'));
}

// The bitmap keeps only the rows the glyphs reach; each letter's texture
// coordinates still find its own inked texels in it.
TEST_F(FontBakeTest, Bake_FillsTheRowsTheGlyphsReachAndEachQuadFindsItsInk) {
  AtlasFont font;
  font.addCodepoints('A', 'Z');
  ASSERT_TRUE(font.bake(test::kDejaVuSans, 32.0f, kTestAtlasSize));
  const std::vector<unsigned char>& bitmap = font.getAtlasBitmap();
  const size_t rows = atlasRows(bitmap);
  ASSERT_LT(rows, static_cast<size_t>(kTestAtlasSize) / 2);
  for (uint32_t codepoint = 'A'; codepoint <= 'Z'; ++codepoint) {
    SCOPED_TRACE(static_cast<char>(codepoint));
    FontGlyph glyph;
    ASSERT_TRUE(font.getGlyphForCodepoint(codepoint, glyph));
    const auto left = static_cast<size_t>(std::lround(glyph.u * kTestAtlasSize));
    const auto right = static_cast<size_t>(std::lround((glyph.u + glyph.du) * kTestAtlasSize));
    const auto top = static_cast<size_t>(std::lround(glyph.v * static_cast<float>(rows)));
    const auto bottom = static_cast<size_t>(std::lround((glyph.v + glyph.dv) * static_cast<float>(rows)));
    ASSERT_LE(right, static_cast<size_t>(kTestAtlasSize));
    ASSERT_LE(bottom, rows);
    size_t inked = 0;
    for (size_t row = top; row < bottom; ++row)
      for (size_t column = left; column < right; ++column) inked += bitmap[row * kTestAtlasSize + column] > 128;
    // A capital letter's strokes cover a good part of its box.
    EXPECT_GT(inked, (right - left) * (bottom - top) / 8);
  }
}

// The fields of many glyphs are rendered side by side: each must land in its
// own glyph's place, unchanged, whichever thread rendered it.
TEST_F(FontBakeTest, SDFFont_EachGlyphsFieldStandsWhereItsEntryPointsInTheAtlas) {
  SDFFont font;
  font.addCodepoints('!', '~');
  ASSERT_TRUE(font.bake(test::kDejaVuSans, 32.0f, kTestAtlasSize));
  const std::vector<unsigned char>& atlas = font.getAtlasBitmap();
  const size_t rows = atlasRows(atlas);

  std::ifstream file(test::kDejaVuSans, std::ios::binary);
  const std::vector<unsigned char> bytes {std::istreambuf_iterator<char>(file), {}};
  stbtt_fontinfo info;
  ASSERT_NE(stbtt_InitFont(&info, bytes.data(), stbtt_GetFontOffsetForIndex(bytes.data(), 0)), 0);
  const float scale = stbtt_ScaleForPixelHeight(&info, 32.0f);
  for (uint32_t codepoint = '!'; codepoint <= '~'; ++codepoint) {
    SCOPED_TRACE(static_cast<char>(codepoint));
    FontGlyph glyph;
    ASSERT_TRUE(font.getGlyphForCodepoint(codepoint, glyph));
    int width = 0, height = 0, offsetX = 0, offsetY = 0;
    unsigned char* field = stbtt_GetCodepointSDF(&info, scale, static_cast<int>(codepoint), 6, 200, 100.0f / 3.0f,
                                                 &width, &height, &offsetX, &offsetY);
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(glyph.width, static_cast<float>(width));
    ASSERT_EQ(glyph.height, static_cast<float>(height));
    const auto left = static_cast<size_t>(std::lround(glyph.u * kTestAtlasSize));
    const auto top = static_cast<size_t>(std::lround(glyph.v * static_cast<float>(rows)));
    ASSERT_LE(top + static_cast<size_t>(height), rows);
    size_t differing = 0;
    for (size_t row = 0; row < static_cast<size_t>(height); ++row)
      for (size_t column = 0; column < static_cast<size_t>(width); ++column)
        differing += atlas[(top + row) * kTestAtlasSize + left + column] != field[row * width + column];
    EXPECT_EQ(differing, 0u);
    stbtt_FreeSDF(field, nullptr);
  }
}

// Where the system refuses threads (a process limit), a font is baked all
// the same, by the threads that could be started or by the caller alone: the
// same atlas, and no end of the process.
TEST_F(FontBakeTest, Bake_GivesTheSameAtlasWhenThreadsAreRefused) {
  std::vector<unsigned char> expected;
  {
    SDFFont reference;
    reference.addCodepoints('!', '~');
    ASSERT_TRUE(reference.bake(test::kDejaVuSans, 32.0f, kTestAtlasSize));
    expected = reference.getAtlasBitmap();
  }
  for (const int threadsLeft : {0, 1}) {
    SCOPED_TRACE(threadsLeft);
    limitThreadStartsForTests(threadsLeft);
    SDFFont limited;
    limited.addCodepoints('!', '~');
    const bool baked = limited.bake(test::kDejaVuSans, 32.0f, kTestAtlasSize);
    AtlasFont asynchronous;
    asynchronous.addCodepoints('A', 'C');
    asynchronous.startBakeThread(test::kDejaVuSans, 32.0f, kTestAtlasSize);
    asynchronous.joinBakeThread();
    limitThreadStartsForTests(-1);
    ASSERT_TRUE(baked);
    EXPECT_EQ(limited.getAtlasBitmap(), expected);
    EXPECT_TRUE(asynchronous.isBaked());
  }

  // The same under a real limit, where starting a std::thread throws.
  const int result = test::runWithoutNewThreads([&expected] {
    SDFFont font;
    font.addCodepoints('!', '~');
    if (!font.bake(test::kDejaVuSans, 32.0f, kTestAtlasSize)) return 2;
    if (font.getAtlasBitmap() != expected) return 3;
    AtlasFont asynchronous;
    asynchronous.addCodepoints('A', 'C');
    asynchronous.startBakeThread(test::kDejaVuSans, 32.0f, kTestAtlasSize);
    asynchronous.joinBakeThread();
    return asynchronous.isBaked() ? 0 : 4;
  });
  if (result == test::kThreadLimitUnavailable) {
    GTEST_SKIP() << "no process limit can be set here; the refused starts above still ran";
  }
  EXPECT_EQ(result, 0) << "-1: the process ended by a signal";
}

TEST_F(FontBakeTest, Oversample_IsCappedAtEight) {
  // Above stb_truetype's limit of 8 the packer would fall back to 1; the
  // glyphs are then as narrow in the atlas as without oversampling.
  auto atlasWidthOfA = [](int32_t oversample) {
    AtlasFont font;
    font.setOversample(oversample);
    font.addCodepoints('A', 'A');
    font.bake(test::kDejaVuSans, 32.0f, 1024);
    FontGlyph glyph;
    font.getGlyphForCodepoint('A', glyph);
    return glyph.du * 1024.0f;
  };
  const float once = atlasWidthOfA(1);
  const float eight = atlasWidthOfA(8);
  EXPECT_GT(eight, once * 6.0f);
  EXPECT_FLOAT_EQ(atlasWidthOfA(16), eight);
}

TEST_F(FontBakeTest, NameStrings_ComeFromTheFontAndStopAtSix) {
  AtlasFont font;
  font.addCodepoints('A', 'A');
  ASSERT_TRUE(font.bake(test::kDejaVuSans, 20.0f, 128));
  EXPECT_EQ(font.getNameString(1), "DejaVu Sans");
  EXPECT_EQ(font.getNameString(2), "Book");
  EXPECT_EQ(font.getNameString(7), "");
  EXPECT_EQ(font.getNameString(-1), "");
}

TEST_F(FontBakeTest, ReferenceExtent_IsTheWidthOfM) {
  AtlasFont font;
  font.addCodepoints('M', 'M');
  ASSERT_TRUE(font.bake(test::kDejaVuSans, 32.0f, 256));
  // DejaVu Sans: 'M' ends at x = 1567 units; ascent - descent is 2384 units.
  EXPECT_NEAR(font.getReferenceExtent(), 1567.0f * 32.0f / 2384.0f, 0.01f);
}

TEST_F(FontBakeTest, Bake_OfAnUnreadableFileGivesAnEmptyBakedFont) {
  for (int32_t type : {kFontTypeAtlas, kFontTypeSignedDistance}) {
    FontDesc desc = describe(type);
    desc.filePath = "/nonexistent/font.ttf";
    std::unique_ptr<Font> font = makeFont(desc);
    EXPECT_FALSE(font->load(desc.filePath, desc.size, desc.atlasSize, device));
    EXPECT_TRUE(font->isBaked());
    EXPECT_FALSE(font->hasCodepoint('A'));
    EXPECT_EQ(font->getTexture(), nullptr);
    EXPECT_EQ(font->getShapingFace(), nullptr);
  }
}

// A font given back before its bake began (the player stopped during its
// start) is baked empty without its file being read: no glyph, no texture,
// no shaping face, as a font whose file cannot be read.
TEST_F(FontBakeTest, Bake_CancelledBeforeItBegins_GivesAnEmptyBakedFont) {
  for (int32_t type : {kFontTypeAtlas, kFontTypeSignedDistance}) {
    const FontDesc desc = describe(type);
    std::unique_ptr<Font> font = makeFont(desc);
    font->cancelBake();
    EXPECT_FALSE(font->load(desc.filePath, desc.size, desc.atlasSize, device));
    EXPECT_TRUE(font->isBaked());
    EXPECT_FALSE(font->hasCodepoint('A'));
    EXPECT_EQ(font->getTexture(), nullptr);
    EXPECT_EQ(font->getShapingFace(), nullptr);
  }
}

// A bake cancelled while it runs (begun, past its look before the file is
// read, and not yet done) stops at its next look between glyphs: the font
// ends baked with no glyph and no atlas, never with part of its glyphs. The
// font file holds the bake's opening of it until the cancel is made.
TEST_F(FontBakeTest, Bake_CancelledWhileItRuns_EndsWithNoGlyph) {
  constexpr uint32_t kFirst = 0x20;
  constexpr uint32_t kLast = 0x24F;
  test::TempFolder folder;
  for (int32_t type : {kFontTypeAtlas, kFontTypeSignedDistance}) {
    test::HeldFontFile file(test::kDejaVuSans, folder / ("held_" + std::to_string(type) + ".ttf"));
    if (!file.held()) SKIP_UNLESS_REQUIRED() << "no lease can be taken on a file in " << folder.path();
    FontDesc desc = describe(type);
    desc.filePath = file.path();
    desc.codepointRanges = {{kFirst, kLast}};
    std::unique_ptr<Font> font = makeFont(desc);
    loadFontAsync(*font, desc.filePath, desc.size, 1024);
    const bool opened = file.awaitOpening();
    font->cancelBake();
    file.release();
    font->joinBakeThread();
    ASSERT_TRUE(opened) << "kind " << type << ": the bake never opened its file";
    ASSERT_TRUE(font->isBaked());
    int kept = 0;
    for (uint32_t codepoint = kFirst; codepoint <= kLast; ++codepoint) kept += font->hasCodepoint(codepoint) ? 1 : 0;
    EXPECT_EQ(kept, 0) << "kind " << type << ": " << kept << " of " << (kLast - kFirst + 1) << " glyphs kept";
    EXPECT_TRUE(font->getAtlasBitmap().empty()) << "kind " << type;
  }
}

// The atlas kind renders its glyphs a few at a time (so that a cancel is
// seen soon); the atlas is the one stb_truetype renders from the whole list
// in one call.
TEST_F(FontBakeTest, AtlasFont_RenderedInPartsIsTheAtlasOfTheWholeList) {
  constexpr uint32_t kFirst = 0x20;
  constexpr uint32_t kLast = 0x24F;
  constexpr int kOversample = 2;
  constexpr int kAtlasSide = 1024;
  AtlasFont font;
  font.addCodepoints(kFirst, kLast);
  font.addCodepoints(kMissingCodepoint, kMissingCodepoint);
  font.setOversample(kOversample);
  ASSERT_TRUE(font.bake(test::kDejaVuSans, 32.0f, kAtlasSide));

  std::ifstream file(test::kDejaVuSans, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  stbtt_fontinfo info;
  ASSERT_NE(stbtt_InitFont(&info, bytes.data(), 0), 0);
  std::vector<int> codepoints;
  for (uint32_t codepoint = kFirst; codepoint <= kLast; ++codepoint) codepoints.push_back(static_cast<int>(codepoint));
  codepoints.push_back(static_cast<int>(kMissingCodepoint));
  std::vector<stbtt_packedchar> glyphs(codepoints.size());
  stbtt_pack_context pack;
  stbtt_PackBegin(&pack, nullptr, kAtlasSide, kAtlasSide, kAtlasSide, 1, nullptr);
  stbtt_PackSetOversampling(&pack, kOversample, kOversample);
  stbtt_PackSetSkipMissingCodepoints(&pack, 1);
  stbtt_pack_range range {};
  range.font_size = 32.0f;
  range.array_of_unicode_codepoints = codepoints.data();
  range.num_chars = static_cast<int>(codepoints.size());
  range.chardata_for_range = glyphs.data();
  std::vector<stbrp_rect> rectangles(codepoints.size());
  const int count = stbtt_PackFontRangesGatherRects(&pack, &info, &range, 1, rectangles.data());
  stbtt_PackFontRangesPackRects(&pack, rectangles.data(), count);
  int rows = 1;
  for (const stbrp_rect& place : rectangles) {
    if (place.was_packed) rows = std::max(rows, place.y + place.h);
  }
  std::vector<unsigned char> whole(static_cast<size_t>(kAtlasSide) * static_cast<size_t>(rows), 0);
  pack.pixels = whole.data();
  stbtt_PackFontRangesRenderIntoRects(&pack, &info, &range, 1, rectangles.data());
  stbtt_PackEnd(&pack);

  EXPECT_TRUE(font.getAtlasBitmap() == whole) << "the atlas rendered in parts differs from the whole list's";
}

TEST_F(FontBakeTest, AsyncFont_IsReadyOnlyAfterAPoll) {
  FontDesc desc = describe(kFontTypeAtlas);
  desc.async = true;
  std::unique_ptr<Font> font = makeFont(desc);
  EXPECT_FALSE(startFontLoad(*font, desc, device));

  while (!font->isBaked()) {
    std::this_thread::yield();
  }
  // Baked is not ready: the texture and shaping face come from the poll.
  EXPECT_EQ(font->getTexture(), nullptr);
  EXPECT_EQ(font->getShapingFace(), nullptr);
  EXPECT_EQ(device.countCalls("createTexture"), 0u);

  EXPECT_TRUE(finalizeFont(*font, device));
  EXPECT_NE(font->getTexture(), nullptr);
  EXPECT_NE(font->getShapingFace(), nullptr);
  EXPECT_EQ(device.countCalls("createTexture"), 1u);
  // Later polls add nothing.
  EXPECT_TRUE(finalizeFont(*font, device));
  EXPECT_EQ(device.countCalls("createTexture"), 1u);
}

TEST_F(FontBakeTest, AsyncFont_PollBeforeTheBakeEndsLeavesItNotReady) {
  AtlasFont font;  // never started: never baked
  font.addCodepoints('A', 'A');
  EXPECT_FALSE(finalizeFont(font, device));
  EXPECT_EQ(font.getTexture(), nullptr);
}

TEST_F(FontBakeTest, SyncFont_IsReadyWhenItsLoadReturns) {
  const FontDesc desc = describe(kFontTypeSignedDistance);
  std::unique_ptr<Font> font = makeFont(desc);
  EXPECT_TRUE(startFontLoad(*font, desc, device));
  EXPECT_TRUE(font->isBaked());
  EXPECT_NE(font->getTexture(), nullptr);
  EXPECT_NE(font->getShapingFace(), nullptr);
}

TEST_F(FontBakeTest, Release_WaitsForABakeStillRunning) {
  for (int32_t type : {kFontTypeAtlas, kFontTypeSignedDistance}) {
    FontDesc desc = describe(type);
    desc.codepointRanges = {{0x20, 0x24F}};
    std::unique_ptr<Font> font = makeFont(desc);
    loadFontAsync(*font, desc.filePath, desc.size, 1024);
    font->release();
    // The bake had to finish before release could free what it writes.
    EXPECT_TRUE(font->isBaked());
  }
}

TEST_F(FontBakeTest, Destroy_WaitsForABakeStillRunning) {
  for (int32_t type : {kFontTypeAtlas, kFontTypeSignedDistance}) {
    FontDesc desc = describe(type);
    desc.codepointRanges = {{0x20, 0x24F}};
    std::unique_ptr<Font> font = makeFont(desc);
    loadFontAsync(*font, desc.filePath, desc.size, 1024);
    font.reset();  // must not free the tables under the bake thread
    SUCCEED();
  }
}

}  // namespace

TEST(ShapingFace, IsMadeOnlyFromTheBytesOfAFontWithGlyphs) {
  if (!test::haveDejaVuSans()) SKIP_UNLESS_REQUIRED() << "fonts-dejavu-core is not installed";
  std::ifstream file(test::kDejaVuSans, std::ios::binary);
  const std::vector<unsigned char> font((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  hb_face_t* face = createDWriteFontFace(font);
  ASSERT_NE(face, nullptr);
  EXPECT_GT(hb_face_get_glyph_count(face), 100u);
  hb_face_destroy(face);
  const std::string text = "not a font file";
  for (const std::vector<unsigned char>& bytes :
       {std::vector<unsigned char>{}, std::vector<unsigned char>(text.begin(), text.end())}) {
    EXPECT_EQ(createDWriteFontFace(bytes), nullptr);
  }
}

}  // namespace bm
