/*
 * Checks the path from an image file to a GPU texture: reading DDS headers, loading through the
 * resource manager, and uploading to a real device. DDS files are built in memory from a few
 * header fields, so each test can vary one field and see whether the file is accepted. The
 * resource tests run on a recording device that keeps texture descriptions and counts live
 * objects, inside a temporary data folder. The OpenGL tests upload for real and compare texels
 * with values computed from the file's bytes by small block decoders written here.
 */
#include "framework/texture_loader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "framework/resource_manager.h"
#include "framework/zip_package.h"
#include "gfx/graphics_context.h"
#include "gfx/opengl_fixture.h"
#include "gfx/storage_layout.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/temp_folder.h"
#include "support/recording_context.h"

namespace bm {
namespace {

// Stores the value low byte first, as DDS headers do: 0x0000f800 becomes 00 f8 00 00. It
// overwrites four existing bytes and never grows the string, so offset + 4 must not exceed its
// size.
void putWord(std::string& bytes, size_t offset, uint32_t value) {
  for (int shift = 0; shift < 4; ++shift) bytes[offset + shift] = char((value >> (8 * shift)) & 0xff);
}

struct DdsFields {
  // An 8x8 single-level texture by default, which is four 4x4 blocks: 32 bytes in the formats with
  // 8-byte blocks and 64 in those with 16-byte blocks. The data sizes in the tests below rest on
  // this.
  uint32_t width = 8, height = 8, mips = 1;
  uint32_t fourCC = 0;
  uint32_t bitCount = 0;  // of an uncompressed texel
  uint32_t masks[4] = {0, 0, 0, 0};
  uint32_t dxgi = 0, arraySize = 1;
  uint32_t pitchOrLinear = 0;
};

// A DDS file with those header fields; dataBytes of texel data follow the headers.
std::string makeDds(const DdsFields& fields, size_t dataBytes) {
  // Only the DX10 code brings the extended header, which moves the texel data from byte 128 to
  // byte 148.
  const bool dx10 = fields.fourCC == fourCharacterCode('D', 'X', '1', '0');
  // The file starts out zeroed, so header fields that are not written below, the flags among them,
  // read as 0.
  std::string bytes((dx10 ? kDdsDx10DataOffset : kDdsDataOffset) + dataBytes, '\0');
  putWord(bytes, 0, kDdsMagic);
  putWord(bytes, 4, kDdsHeaderSize);
  putWord(bytes, 12, fields.height);
  putWord(bytes, 16, fields.width);
  putWord(bytes, 20, fields.pitchOrLinear);
  putWord(bytes, 28, fields.mips);
  putWord(bytes, 84, fields.fourCC);
  putWord(bytes, 88, fields.bitCount);
  // The four masks lie side by side at bytes 92, 96, 100 and 104, in the order red, green, blue,
  // alpha.
  for (int channel = 0; channel < 4; ++channel) putWord(bytes, 92 + 4 * channel, fields.masks[channel]);
  if (dx10) {
    putWord(bytes, 128, fields.dxgi);
    putWord(bytes, 140, fields.arraySize);
  }
  // Each data byte holds the low byte of its own file offset, so the first one after a plain
  // header is 0x80. The data is recognisable and not blank; tests that compare chosen texels
  // overwrite it.
  for (size_t index = bytes.size() - dataBytes; index < bytes.size(); ++index) bytes[index] = char(index);
  return bytes;
}

// One case of the format table: the header fields that go in, then the format and the DX10 flag
// that must come out. bitCount comes last with a default because only the mask rows need it.
struct FormatRow {
  const char* what;
  uint32_t fourCC;
  uint32_t masks[4];
  uint32_t dxgi;
  uint32_t format;
  bool dx10;
  uint32_t bitCount = 0;
};

// The array of five takes a literal of exactly four characters plus its terminator, so a code of
// the wrong length does not compile.
constexpr uint32_t code(const char (&text)[5]) { return fourCharacterCode(text[0], text[1], text[2], text[3]); }

// Shared by the two format tests, so a new row is checked both for its format and as a complete
// file. For mask rows the bit count matters as much as the masks: the single red mask 0xff gives
// R8 at 8 bits but no format at 32.
const FormatRow kFormatRows[] = {
    {"masks rgba", 0, {0xff, 0xff00, 0xff0000, 0xff000000}, 0, gfx::kTextureFormatRgba8, false, 32},
    // Red in the third byte, as image editors write 32-bit files: the same
    // union of masks as rgba, the other order.
    {"masks bgra", 0, {0xff0000, 0xff00, 0xff, 0xff000000}, 0, gfx::kTextureFormatBgra8, false, 32},
    {"masks bgrx", 0, {0xff0000, 0xff00, 0xff, 0}, 0, gfx::kTextureFormatBgra8, false, 32},
    {"masks rgbx", 0, {0xff, 0xff00, 0xff0000, 0}, 0, gfx::kTextureFormatNone, false, 32},
    {"masks bgr of 24 bits", 0, {0xff0000, 0xff00, 0xff, 0}, 0, gfx::kTextureFormatNone, false, 24},
    {"masks rgba of 24 bits", 0, {0xff, 0xff00, 0xff0000, 0xff000000}, 0, gfx::kTextureFormatNone, false, 24},
    {"masks r", 0, {0xff, 0, 0, 0}, 0, gfx::kTextureFormatR8, false, 8},
    {"masks r of 32 bits", 0, {0xff, 0, 0, 0}, 0, gfx::kTextureFormatNone, false, 32},
    {"masks other", 0, {0xf800, 0x7e0, 0x1f, 0}, 0, gfx::kTextureFormatNone, false, 16},
    {"code 114", 114, {}, 0, gfx::kTextureFormatR32f, false},
    {"DX10 2", code("DX10"), {}, 2, gfx::kTextureFormatRgba32f, true},
    {"DX10 16", code("DX10"), {}, 16, gfx::kTextureFormatRg32f, true},
    {"DX10 28", code("DX10"), {}, 28, gfx::kTextureFormatRgba8, true},
    {"DX10 41", code("DX10"), {}, 41, gfx::kTextureFormatR32f, true},
    {"DX10 61", code("DX10"), {}, 61, gfx::kTextureFormatR8, true},
    {"DX10 65", code("DX10"), {}, 65, gfx::kTextureFormatA8, true},
    {"DX10 71", code("DX10"), {}, 71, gfx::kTextureFormatBc1, true},
    {"DX10 74", code("DX10"), {}, 74, gfx::kTextureFormatBc2, true},
    {"DX10 77", code("DX10"), {}, 77, gfx::kTextureFormatBc3, true},
    {"DX10 other", code("DX10"), {}, 87, gfx::kTextureFormatNone, true},
    {"DXT1", code("DXT1"), {}, 0, gfx::kTextureFormatBc1, false},
    {"DXT3", code("DXT3"), {}, 0, gfx::kTextureFormatBc2, false},
    {"DXT5", code("DXT5"), {}, 0, gfx::kTextureFormatBc3, false},
    {"ATI1", code("ATI1"), {}, 0, gfx::kTextureFormatBc4, false},
    {"ATI2", code("ATI2"), {}, 0, gfx::kTextureFormatBc5, false},
    {"AS44", code("AS44"), {}, 0, gfx::kTextureFormatAstc4x4, false},
    {"ETC2", code("ETC2"), {}, 0, gfx::kTextureFormatEtc2Rgb, false},
    {"other code", code("BC7U"), {}, 0, gfx::kTextureFormatNone, false},
};

TEST(DdsTextureFormat, EveryRowOfTheFormatTable) {
  for (const FormatRow& row : kFormatRows) {
    DdsHeader header;
    header.fourCC = row.fourCC;
    header.redMask = row.masks[0];
    header.greenMask = row.masks[1];
    header.blueMask = row.masks[2];
    header.alphaMask = row.masks[3];
    header.rgbBitCount = row.bitCount;
    header.dxgiFormat = row.dxgi;
    // Starts as the opposite of the expected value, so the check below passes only if the call
    // really writes its output in both the true and the false case.
    bool dx10 = !row.dx10;
    EXPECT_EQ(ddsTextureFormat(header, dx10), row.format) << row.what;
    EXPECT_EQ(dx10, row.dx10) << row.what;
  }
}

TEST(DdsTextureFormat, EverySupportedRowDescribesAWholeFileAndFailsOneByteShort) {
  for (const FormatRow& row : kFormatRows) {
    SCOPED_TRACE(row.what);
    DdsFields fields;
    fields.fourCC = row.fourCC;
    fields.bitCount = row.bitCount;
    std::memcpy(fields.masks, row.masks, sizeof fields.masks);
    fields.dxgi = row.dxgi;
    // The expected data size comes from the graphics layer's own layout rule, so the DDS reader
    // and the upload code are held to the same byte count.
    gfx::TextureDesc layout;
    layout.width = fields.width;
    layout.height = fields.height;
    layout.format = row.format;
    const size_t dataBytes = gfx::initialDataBytes(layout);
    const std::string whole = makeDds(fields, dataBytes);
    gfx::TextureDesc desc;
    // A format that is not supported must make the whole description fail, not return a texture
    // without a format.
    if (row.format == gfx::kTextureFormatNone) {
      EXPECT_FALSE(describeDdsTexture(whole, desc));
      continue;
    }
    ASSERT_TRUE(describeDdsTexture(whole, desc));
    EXPECT_EQ(desc.format, row.format);
    EXPECT_EQ(desc.data, whole.data() + (row.dx10 ? 148 : 128));
    // The same bytes less the last one must be refused, which pins the size check to the exact
    // byte.
    EXPECT_FALSE(describeDdsTexture(std::string_view(whole).substr(0, whole.size() - 1), desc));
  }
}

TEST(DdsTexture, Dxt1DataStartsAfterThe128ByteHeader) {
  DdsFields fields;
  fields.width = 16;
  fields.height = 8;
  fields.fourCC = code("DXT1");
  fields.pitchOrLinear = 64;
  // 16x8 texels are 4x2 blocks of 8 bytes each, so 64 bytes.
  const std::string file = makeDds(fields, 64);
  gfx::TextureDesc desc;
  ASSERT_TRUE(describeDdsTexture(file, desc));
  EXPECT_EQ(desc.format, uint32_t(gfx::kTextureFormatBc1));
  EXPECT_EQ(desc.data, file.data() + 128);
  EXPECT_EQ(desc.dataSize, 64u);
  EXPECT_EQ(desc.width, 16u);
  EXPECT_EQ(desc.height, 8u);
  EXPECT_EQ(desc.mipLevels, 1u);
  EXPECT_EQ(desc.arraySize, 1u);
  EXPECT_EQ(desc.dimension, uint32_t(gfx::kTextureDimension2D));
  EXPECT_EQ(desc.flags, uint32_t(gfx::kTextureSampled));
}

TEST(DdsTexture, Dx10ArrayOfSixBc3SlicesIsATwoDimensionalArray) {
  DdsFields fields;
  fields.fourCC = code("DX10");
  fields.dxgi = 77;
  fields.arraySize = 6;
  // Six slices of an 8x8 texture, each four blocks of 16 bytes: 384 bytes. The last check takes
  // away one block, so only the sixth slice is incomplete, and the file must still be refused.
  const std::string file = makeDds(fields, 6 * 4 * 16);
  gfx::TextureDesc desc;
  ASSERT_TRUE(describeDdsTexture(file, desc));
  EXPECT_EQ(desc.format, uint32_t(gfx::kTextureFormatBc3));
  EXPECT_EQ(desc.arraySize, 6u);
  EXPECT_EQ(desc.dimension, uint32_t(gfx::kTextureDimension2DArray));
  EXPECT_EQ(desc.data, file.data() + 148);
  EXPECT_FALSE(describeDdsTexture(std::string_view(file).substr(0, file.size() - 16), desc));
}

TEST(DdsTexture, BrokenFilesAreRefused) {
  DdsFields fields;
  fields.fourCC = code("DXT5");
  const std::string good = makeDds(fields, 64);
  gfx::TextureDesc desc;
  // The unchanged file has to pass first; otherwise the refusals below would prove nothing about
  // the field that was altered.
  ASSERT_TRUE(describeDdsTexture(good, desc));

  std::string badMagic = good;
  badMagic[0] = 'X';
  std::string badHeaderSize = good;
  putWord(badHeaderSize, 4, 120);
  DdsFields tooManyMips = fields;
  tooManyMips.mips = 5;  // an 8x8 chain has 4 levels
  DdsFields withMips = fields;
  withMips.mips = 4;  // 64 + 16 + 16 + 16 bytes
  DdsFields empty = fields;
  empty.width = 0;
  // Each entry departs from the good file in one respect. The mip count case carries 4096 bytes,
  // far more than the chain needs, so it cannot fail for lack of data. The last case has the DX10
  // code written over the code at byte 84 but ends at byte 128, where the extended header would
  // begin.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"shorter than the header", good.substr(0, 100)},
      {"header only", good.substr(0, 128)},
      {"wrong magic", badMagic},
      {"wrong header size", badHeaderSize},
      {"mip count beyond the chain", makeDds(tooManyMips, 4096)},
      {"mips missing", makeDds(withMips, 64 + 16)},
      {"zero width", makeDds(empty, 64)},
      {"DX10 code without its header", makeDds(fields, 0).substr(0, 128).replace(84, 4, "DX10")},
  };
  for (const auto& entry : cases) EXPECT_FALSE(describeDdsTexture(entry.bytes, desc)) << entry.what;
  // The counterpart of the "mips missing" case: the same header with all 112 bytes is accepted, so
  // the missing bytes were the cause there.
  EXPECT_TRUE(describeDdsTexture(makeDds(withMips, 64 + 16 * 3), desc));
  EXPECT_EQ(desc.mipLevels, 4u);
}

// ---- texture resources on the recording device

class TextureResourceTest : public ::testing::Test {
 protected:
  // The recording device goes in before the manager exists, so the textures the manager creates
  // are recorded. The data folder is a process-wide setting; its old value is kept for TearDown.
  void SetUp() override {
    device = gfx::installRecordingContext();
    m_previousDataFolder = getDataFolder();
    setDataFolder(folder.path());
    manager = createResourceManager();
  }
  void TearDown() override {
    // Runs while the device is still installed, because shutting down destroys the cached textures
    // through it. The device is removed last.
    manager->shutdown();
    destroyResourceManager();
    setDataFolder(m_previousDataFolder);
    gfx::removeRecordingContext();
  }

  // Writes a file below the temporary folder and makes the missing parent folders first. The path
  // already contains that folder, hence kPathUnchanged. ASSERT_TRUE needs a function that returns
  // void, and on failure it leaves this helper, not the calling test.
  void writeBytes(const std::string& relative, const std::string& bytes) {
    const std::string path = folder / relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(writeFile(path, bytes.data(), bytes.size(), kPathUnchanged));
  }

  test::TempFolder folder;
  gfx::RecordingContext* device = nullptr;
  ResourceManager* manager = nullptr;

 private:
  std::string m_previousDataFolder;
};

// A white 3x2 RGBA PNG.
const unsigned char kPng3x2[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x9d, 0x74, 0x66,
    0x1a, 0x00, 0x00, 0x00, 0x0e, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0x8f, 0x04, 0x18,
    0x90, 0x39, 0x00, 0x36, 0xf1, 0x17, 0xe9, 0x3d, 0x7f, 0x8b, 0xb4, 0x00, 0x00, 0x00, 0x00, 0x49,
    0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};

TEST_F(TextureResourceTest, APngBecomesAnRgba8TextureOfFourBytesATexel) {
  writeBytes("data/icon.png", std::string(reinterpret_cast<const char*>(kPng3x2), sizeof kPng3x2));
  // The name is relative to the data folder, which SetUp pointed at the temporary folder. The same
  // text, not the full path, is hashed into the id checked at the end.
  ResourceRef<gfx::Texture_t*> texture = manager->loadTexture("data/icon.png");
  ASSERT_TRUE(texture);
  ASSERT_NE(texture.payload(), nullptr);
  EXPECT_TRUE(texture->hasFlags(kResourceReady | kResourcePayloadCreated));
  const gfx::TextureDesc* desc = device->getTextureDesc(texture.payload());
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->format, uint32_t(gfx::kTextureFormatRgba8));
  EXPECT_EQ(desc->width, 3u);
  EXPECT_EQ(desc->height, 2u);
  // 3x2 texels of four bytes are 24 bytes: the description holds the decoded image, not the size
  // of the PNG file.
  EXPECT_EQ(desc->dataSize, 3u * 2u * 4u);
  EXPECT_EQ(desc->mipLevels, 1u);
  EXPECT_EQ(texture->id, hashId("data/icon.png"));
}

TEST_F(TextureResourceTest, ADdsFileIsUploadedAsStored) {
  DdsFields fields;
  fields.fourCC = code("DXT1");
  fields.pitchOrLinear = 32;
  // The default 8x8 size makes four 8-byte blocks, the same 32 bytes the device must report below,
  // so nothing was decompressed on the way.
  writeBytes("data/shape.dds", makeDds(fields, 32));
  ResourceRef<gfx::Texture_t*> texture = manager->loadTexture(std::string("data/shape.dds"));
  ASSERT_TRUE(texture);
  const gfx::TextureDesc* desc = device->getTextureDesc(texture.payload());
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->format, uint32_t(gfx::kTextureFormatBc1));
  EXPECT_EQ(desc->dataSize, 32u);
  EXPECT_FALSE(texture->data.has_value());  // the bytes were released
}

TEST_F(TextureResourceTest, UnreadableOrBrokenFilesGiveNoTexture) {
  DdsFields unsupported;
  unsupported.fourCC = code("BC7U");
  writeBytes("data/unsupported.dds", makeDds(unsupported, 256));
  DdsFields truncated;
  truncated.fourCC = code("DXT5");
  // One byte less than the 64 that an 8x8 DXT5 level takes.
  writeBytes("data/truncated.dds", makeDds(truncated, 63));
  writeBytes("data/not_an_image.png", "plain text");
  // These bytes would form a complete DDS file. Only the extension differs, so the choice of
  // reader depends on the case of the name.
  writeBytes("data/upper_case.DDS", makeDds(truncated, 64));  // given to stb_image, which refuses it
  for (const char* path : {"data/missing.png", "data/unsupported.dds", "data/truncated.dds",
                           "data/not_an_image.png", "data/upper_case.DDS"}) {
    EXPECT_FALSE(manager->loadTexture(path)) << path;
  }
  // A failed load must leave neither a cache entry nor a texture behind.
  EXPECT_EQ(manager->resourceCount(), 0u);
  EXPECT_EQ(device->liveCount(gfx::ObjectKind::Texture), 0u);
}

// The names the script and the scene, menu and node files give (a depth map,
// a wipe's mask or brush, a textured entity's file) are joined to their
// folders: none may reach a file outside the data folder.
TEST_F(TextureResourceTest, NamesThatWouldLeaveTheDataFolderGiveNoTexture) {
  const std::string png(reinterpret_cast<const char*>(kPng3x2), sizeof kPng3x2);
  // A real, loadable PNG beside the folder that becomes the data folder. "../secret.png" therefore
  // points at an existing file, and its refusal cannot be put down to a missing one.
  writeBytes("secret.png", png);
  writeBytes("film/data/icon.png", png);
  setDataFolder(folder / "film");
  const std::string outside[] = {"../secret.png", "data/textures/masks/../../../secret.png",
                                 "data/textures/depth_maps/..\\..\\..\\secret.png", folder / "secret.png"};
  for (const std::string& path : outside) {
    EXPECT_FALSE(manager->loadTexture(path)) << path;
    // The asynchronous request must be refused at once as well, instead of handing out a resource
    // that is still pending.
    EXPECT_FALSE(manager->loadTexture(path, kAddAsynchronous)) << path;
  }
  EXPECT_EQ(manager->resourceCount(), 0u);
  // The same image inside the folder loads, which shows that the data folder was set correctly and
  // that the names were the reason for the refusals.
  EXPECT_TRUE(manager->loadTexture("data/icon.png")) << "a name inside loads";
}

// Nobody may take a texture that will never exist for a loaded one: a
// synchronous load gives null, and the cache marks a resource whose create
// failed (an asynchronous load) failed.
TEST_F(TextureResourceTest, ATextureTheDeviceRefusesFailsItsResource) {
  const std::string png(reinterpret_cast<const char*>(kPng3x2), sizeof kPng3x2);
  writeBytes("data/icon.png", png);
  device->setCreationFails(gfx::ObjectKind::Texture, true);
  EXPECT_FALSE(manager->loadTexture("data/icon.png"));
  EXPECT_EQ(manager->resourceCount(), 0u);
  // Calls the creation step directly on a hand-made resource that already holds its bytes, without
  // the manager. This makes the state after a failure visible: no payload and no ready flag.
  TextureResource resource;
  resource.name = "data/icon.png";
  resource.data = png;
  EXPECT_FALSE(createTextureFromFile(resource));
  EXPECT_EQ(resource.payload, nullptr);
  EXPECT_FALSE(resource.hasFlags(kResourceReady));
}

// The device that makes no objects at all is not refusing: its users carry
// on without textures, as without any other object.
TEST_F(TextureResourceTest, OnTheDeviceThatMakesNothingATextureIsReadyWithoutOne) {
  writeBytes("data/icon.png", std::string(reinterpret_cast<const char*>(kPng3x2), sizeof kPng3x2));
  device->setCreationFails(gfx::ObjectKind::Texture, true);
  // The one difference from the test above: creation fails in both, but with the null back-end's
  // id a missing texture counts as success.
  device->backendId = gfx::kBackendNull;
  ResourceRef<gfx::Texture_t*> texture = manager->loadTexture("data/icon.png");
  // The reference tests true although its payload is null, so a true reference alone does not
  // promise a GPU texture.
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture.payload(), nullptr);
  EXPECT_TRUE(texture->hasFlags(kResourceReady));
}

// A single-level file whose writer left the mip count 0 (and its flag clear)
// is uploaded as that one level.
TEST_F(TextureResourceTest, ADdsFileWithMipCountZeroIsUploadedAsOneLevel) {
  DdsFields fields;
  fields.width = 4;
  fields.height = 2;
  fields.mips = 0;
  fields.bitCount = 32;
  fields.masks[0] = 0xff0000;
  fields.masks[1] = 0xff00;
  fields.masks[2] = 0xff;
  fields.masks[3] = 0xff000000;
  // 4x2 texels of four bytes, 32 bytes: exactly one level, so a count of 0 has to be read as 1.
  writeBytes("data/single.dds", makeDds(fields, 4 * 2 * 4));
  ResourceRef<gfx::Texture_t*> texture = manager->loadTexture("data/single.dds");
  ASSERT_TRUE(texture);
  EXPECT_TRUE(texture->hasFlags(kResourceReady));
  const gfx::TextureDesc* desc = device->getTextureDesc(texture.payload());
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->mipLevels, 1u);
  EXPECT_EQ(desc->format, uint32_t(gfx::kTextureFormatBgra8));
}

TEST_F(TextureResourceTest, BytesFromTheLoaderAreUsedWithoutReadingTheFileAgain) {
  auto resource = std::make_unique<TextureResource>();
  // No file of this name is written, so creation can succeed only from the bytes placed in data.
  resource->name = "data/gone.png";
  resource->data = std::string(reinterpret_cast<const char*>(kPng3x2), sizeof kPng3x2);
  resource->size = resource->data->size();
  EXPECT_TRUE(createTextureFromFile(*resource));
  EXPECT_NE(resource->payload, nullptr);
  // The bytes are dropped once the texture exists; the resource does not keep a second copy.
  EXPECT_FALSE(resource->data.has_value());
}

TEST_F(TextureResourceTest, DestroyingATextureResourceDestroysTheGpuTexture) {
  writeBytes("data/icon.png", std::string(reinterpret_cast<const char*>(kPng3x2), sizeof kPng3x2));
  // After the reference is released one texture is still alive, so it is the manager's shutdown()
  // that destroys it.
  manager->loadTexture("data/icon.png").release();
  EXPECT_EQ(device->liveCount(gfx::ObjectKind::Texture), 1u);
  manager->shutdown();
  EXPECT_EQ(device->liveCount(gfx::ObjectKind::Texture), 0u);
  // Nothing was destroyed that the device did not know, which would show up if a texture were
  // destroyed twice.
  EXPECT_EQ(device->unknownDestroyCount(), 0u);
}

// ---- the sample film's interface textures, from the zip package the build made

TEST(SampleFilmTextures, InterfaceTexturesLoadFromTheZipPackage) {
  // The player's folder: build/bin, beside this test's build/tests.
  const char* binFolder = std::getenv("FW_BIN_DIR");
  // FW_BIN_DIR overrides the location; without it the folder is found relative to the test
  // executable.
  const std::string playerFolder = binFolder != nullptr ? binFolder : executableFolder() + "/../bin";
  ASSERT_TRUE(fileExists(playerFolder + "/" + kZipPackagePath, kPathUnchanged)) << playerFolder;
  const std::string previousDataFolder = getDataFolder();
  setDataFolder(playerFolder);

  gfx::RecordingContext* device = gfx::installRecordingContext();
  ResourceManager* manager = createResourceManager();
  ASSERT_TRUE(manager->init());
  ASSERT_TRUE(manager->registryTable().isLoaded());

  // The wipe prompt is an array of uncompressed frames (its ring animates);
  // the swipe disc is uncompressed too, for its soft edge.
  const uint32_t expectedFormats[] = {gfx::kTextureFormatRgba8, gfx::kTextureFormatRgba8, gfx::kTextureFormatRgba8};
  {
    // The references live in an inner block so that they are gone before the manager is shut down
    // and destroyed below.
    std::vector<ResourceRef<gfx::Texture_t*>> textures = loadInterfaceTextures();
    ASSERT_EQ(textures.size(), 3u);
    for (size_t index = 0; index < textures.size(); ++index) {
      // The textures come back in the order of kInterfaceTexturePaths, and expectedFormats follows
      // it too. The three lists have to be changed together.
      const char* path = kInterfaceTexturePaths[index];
      SCOPED_TRACE(path);
      ResourceLocation location;
      // Checks both that the path resolves to the zip package and that the package really holds
      // the entry, so a loose file with the same name cannot satisfy the test.
      EXPECT_EQ(manager->resolveResourceLocation(path, "", location), kFetchZip);
      EXPECT_TRUE(readZipEntry(resolvePath(kZipPackagePath, kPathData), path).has_value());
      ASSERT_TRUE(textures[index]);
      EXPECT_TRUE(textures[index]->hasFlags(kResourcePersistent | kResourceReady));
      const gfx::TextureDesc* desc = device->getTextureDesc(textures[index].payload());
      ASSERT_NE(desc, nullptr);
      EXPECT_EQ(desc->format, expectedFormats[index]);
    }
    EXPECT_EQ(textures[0].payload() != nullptr ? device->getTextureDesc(textures[0].payload())->mipLevels : 0u, 6u);
  }
  manager->shutdown();
  destroyResourceManager();
  gfx::removeRecordingContext();
  setDataFolder(previousDataFolder);
}

// ---- a real upload on the OpenGL back-end

class DdsOpenGLUploadTest : public gfx::testing::OpenGLTest {};

TEST_F(DdsOpenGLUploadTest, UncompressedAndBc1FilesUploadAndReadBack) {
  // A 4x4 RGBA8 file with two mips and a 4x4 BC1 file of one solid block.
  DdsFields rgbaFields;
  rgbaFields.width = rgbaFields.height = 4;
  rgbaFields.mips = 2;
  rgbaFields.bitCount = 32;
  rgbaFields.masks[0] = 0xff;
  rgbaFields.masks[1] = 0xff00;
  rgbaFields.masks[2] = 0xff0000;
  rgbaFields.masks[3] = 0xff000000;
  // The 4x4 level has 16 texels and the 2x2 level has 4, at four bytes each: 80 bytes.
  std::string rgba = makeDds(rgbaFields, 16 * 4 + 4 * 4);
  // Texel n gets red 10 * n and alpha 255, counted through both levels. The largest red is 190, so
  // it stays within its byte.
  for (size_t texel = 0; texel < 20; ++texel) putWord(rgba, 128 + 4 * texel, 0xff000000u | uint32_t(texel * 10));
  gfx::TextureDesc desc;
  ASSERT_TRUE(describeDdsTexture(rgba, desc));
  gfx::Texture_t* texture = createTexture(desc);
  ASSERT_NE(texture, nullptr);
  Image level0 = read(texture, 4, 4);
  ASSERT_EQ(level0.bytes.size(), 4u * 4u * 4u);
  // Texel (1, 0) is number 1 and gives 10; texel (3, 3) is number 3 * 4 + 3 = 15 and gives 150. A
  // mistake in the row order or in the start of the data would change these values.
  EXPECT_TRUE(gfx::testing::near(level0.at(1, 0), {10, 0, 0, 255}, 0));
  EXPECT_TRUE(gfx::testing::near(level0.at(3, 3), {150, 0, 0, 255}, 0));

  DdsFields bc1Fields;
  bc1Fields.width = bc1Fields.height = 4;
  bc1Fields.fourCC = code("DXT1");
  // A 4x4 BC1 texture is a single block of 8 bytes: one word with the two colours, one with the
  // indices.
  std::string bc1 = makeDds(bc1Fields, 8);
  putWord(bc1, 128, 0x0000f800);  // colour0 pure red (565), colour1 black
  putWord(bc1, 132, 0);           // every texel colour0
  ASSERT_TRUE(describeDdsTexture(bc1, desc));
  gfx::Texture_t* compressed = createTexture(desc);
  ASSERT_NE(compressed, nullptr);
  // Compressed textures cannot be read back: draw it and read the target.
  Image decoded = sampleInto(compressed, sampler(gfx::kFilterPoint), 4, 4, texturedPipeline());
  ASSERT_EQ(decoded.bytes.size(), 4u * 4u * 4u);
  EXPECT_TRUE(gfx::testing::near(decoded.at(2, 2), {255, 0, 0, 255}, 2));
}

// A file as image editors write it: 32 bits a texel with red in the third
// byte, one level with the mip count left 0. Drawn, red shows red.
TEST_F(DdsOpenGLUploadTest, ARedThirdByteFileWithMipCountZeroShowsItsColours) {
  DdsFields fields;
  fields.width = 2;
  fields.height = 1;
  fields.mips = 0;
  fields.bitCount = 32;
  fields.masks[0] = 0xff0000;
  fields.masks[1] = 0xff00;
  fields.masks[2] = 0xff;
  fields.masks[3] = 0xff000000;
  std::string file = makeDds(fields, 2 * 4);
  // Under the masks above, red is bits 16 to 23 of the word, so the stored bytes are 00 00 ff ff.
  // Reading them as RGBA would show blue here and red in the second texel.
  putWord(file, 128, 0xffff0000u);  // red
  putWord(file, 132, 0xff0000ffu);  // blue
  gfx::TextureDesc desc;
  ASSERT_TRUE(describeDdsTexture(file, desc));
  gfx::Texture_t* texture = createTexture(desc);
  ASSERT_NE(texture, nullptr);
  const Image drawn = sampleInto(texture, sampler(gfx::kFilterPoint), 2, 1, texturedPipeline());
  ASSERT_EQ(drawn.bytes.size(), 2u * 4u);
  EXPECT_TRUE(gfx::testing::near(drawn.at(0, 0), {255, 0, 0, 255}, 0));
  EXPECT_TRUE(gfx::testing::near(drawn.at(1, 0), {0, 0, 255, 255}, 0));
}

// ---- every DDS of the sample film on the OpenGL back-end

uint32_t readFileWord(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  // The inverse of putWord. The cast to uint8_t matters where char is signed: a byte of 0x80 would
  // otherwise widen to 0xffffff80 and spoil the higher bytes.
  for (int shift = 0; shift < 4; ++shift) value |= uint32_t(uint8_t(bytes[offset + shift])) << (8 * shift);
  return value;
}

// Widens 5 bits of red, 6 of green and 5 of blue to 8 bits each. The division truncates: 31 gives
// 255 and 16 gives 131. A device may round differently, so comparisons with the result need a
// tolerance.
gfx::testing::Rgba expand565(uint32_t colour) {
  const uint32_t red = (colour >> 11) & 31, green = (colour >> 5) & 63, blue = colour & 31;
  return {uint8_t(red * 255 / 31), uint8_t(green * 255 / 63), uint8_t(blue * 255 / 31), 255};
}

// Texel (x, y) of the 4x4 block at block: the colour half of BC1 and BC3.
gfx::testing::Rgba decodeColourBlock(const std::string& bytes, size_t block, uint32_t x, uint32_t y,
                                     bool threeColourMode) {
  // The first word holds colour0 in its low half and colour1 in its high half. Both stay in packed
  // form because their order as plain numbers selects the mode below.
  const uint32_t colour0 = readFileWord(bytes, block) & 0xffff;
  const uint32_t colour1 = readFileWord(bytes, block) >> 16;
  // Two bits per texel, row by row from the lowest bit. Texel (1, 2) is number 9, so its index
  // sits at bit 18.
  const uint32_t index = (readFileWord(bytes, block + 4) >> (2 * (y * 4 + x))) & 3;
  const gfx::testing::Rgba first = expand565(colour0), second = expand565(colour1);
  gfx::testing::Rgba result = first;
  // BC1 passes true and has three colours when colour0 is not greater than colour1. BC3 passes
  // false, and its colour half then has four colours whatever the order.
  const bool fourColours = !threeColourMode || colour0 > colour1;
  for (int channel = 0; channel < 3; ++channel) {
    const int a = first[channel], b = second[channel];
    int value = index == 0 ? a : index == 1 ? b : 0;
    // With a = 255 and b = 0, four-colour mode gives 170 for index 2 and 85 for index 3;
    // three-colour mode gives 127 and 0.
    if (index == 2) value = fourColours ? (2 * a + b) / 3 : (a + b) / 2;
    if (index == 3) value = fourColours ? (a + 2 * b) / 3 : 0;
    result[channel] = uint8_t(value);
  }
  // In three-colour mode index 3 is transparent black; the other results keep the alpha of 255
  // that expand565 set.
  if (threeColourMode && !fourColours && index == 3) result[3] = 0;
  return result;
}

// Alpha of texel (x, y) of a BC3 alpha block.
uint8_t decodeAlphaBlock(const std::string& bytes, size_t block, uint32_t x, uint32_t y) {
  const int alpha0 = uint8_t(bytes[block]), alpha1 = uint8_t(bytes[block + 1]);
  uint64_t indices = 0;
  // The sixteen 3-bit indices fill the 48 bits after the two end values, lowest byte first. Texel
  // (1, 2) is number 9, so its index starts at bit 27.
  for (int byte = 0; byte < 6; ++byte) indices |= uint64_t(uint8_t(bytes[block + 2 + byte])) << (8 * byte);
  const int index = int((indices >> (3 * (y * 4 + x))) & 7);
  if (index == 0) return uint8_t(alpha0);
  if (index == 1) return uint8_t(alpha1);
  // With alpha0 the larger, indices 2 to 7 are six steps from alpha0 towards alpha1. For 255 and
  // 0, index 2 gives 6 * 255 / 7 = 218.
  if (alpha0 > alpha1) return uint8_t(((8 - index) * alpha0 + (index - 1) * alpha1) / 7);
  // Otherwise indices 6 and 7 are fixed at 0 and 255, and only 2 to 5 lie between the end values.
  // For 0 and 255, index 2 gives 255 / 5 = 51.
  if (index == 6) return 0;
  if (index == 7) return 255;
  return uint8_t(((6 - index) * alpha0 + (index - 1) * alpha1) / 5);
}

// Collects the .dds files below data/textures of the source tree. Without FW_SOURCE_DIR the list
// is empty, which the test using it reports as a failure and not as a pass over nothing. The order
// of the files is unspecified.
std::vector<std::filesystem::path> sampleFilmDdsFiles() {
  const char* sourceFolder = std::getenv("FW_SOURCE_DIR");
  std::vector<std::filesystem::path> files;
  if (sourceFolder == nullptr) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(sourceFolder) + "/data/textures")) {
    if (entry.is_regular_file() && entry.path().extension() == ".dds") files.push_back(entry.path());
  }
  return files;
}

TEST_F(DdsOpenGLUploadTest, EverySampleFilmDdsMakesATextureWhoseTexelsMatchTheFile) {
  const std::vector<std::filesystem::path> files = sampleFilmDdsFiles();
  ASSERT_FALSE(files.empty()) << "FW_SOURCE_DIR names the source tree";
  for (const std::filesystem::path& path : files) {
    SCOPED_TRACE(path.string());
    const std::optional<std::string> bytes = readFile(path.string(), kPathUnchanged);
    ASSERT_TRUE(bytes.has_value());
    gfx::TextureDesc desc;
    ASSERT_TRUE(describeDdsTexture(*bytes, desc));
    gfx::Texture_t* texture = createTexture(desc);
    ASSERT_NE(texture, nullptr);
    // The description points into bytes and owns nothing, so bytes has to outlive it. The
    // difference is where the texels start in the file, after either kind of header.
    const size_t data = static_cast<size_t>(static_cast<const char*>(desc.data) - bytes->data());
    // Texel (1, 2) of level 0: inside the first block of the compressed formats.
    constexpr uint32_t kX = 1, kY = 2;
    if (desc.format == gfx::kTextureFormatRgba8) {
      const Image level0 = read(texture, desc.width, desc.height);
      // Rows are stored without padding: at a width of 256, texel (1, 2) starts 513 * 4 = 2052
      // bytes into the data. The chosen texel needs a texture at least 2 wide and 3 high.
      const size_t at = data + (kY * desc.width + kX) * 4;
      const gfx::testing::Rgba stored = {uint8_t((*bytes)[at]), uint8_t((*bytes)[at + 1]),
                                         uint8_t((*bytes)[at + 2]), uint8_t((*bytes)[at + 3])};
      EXPECT_TRUE(gfx::testing::near(level0.at(kX, kY), stored, 0));
      continue;
    }
    if (desc.format == gfx::kTextureFormatR8) {
      // One channel (the depth maps): drawn, it samples as (r, 0, 0, 1).
      const Image drawn = sampleInto(texture, sampler(gfx::kFilterPoint), desc.width, desc.height,
                                     texturedPipeline());
      // Only red is stored in the file, so only red is compared, one byte per texel.
      EXPECT_EQ(drawn.at(kX, kY)[0], uint8_t((*bytes)[data + kY * desc.width + kX]));
      continue;
    }
    // A sample file in another format stops the test here; it would need its own branch with an
    // expected value.
    ASSERT_TRUE(desc.format == gfx::kTextureFormatBc1 || desc.format == gfx::kTextureFormatBc3);
    gfx::testing::Rgba expected;
    if (desc.format == gfx::kTextureFormatBc1) {
      expected = decodeColourBlock(*bytes, data, kX, kY, true);
    } else {
      // A BC3 block is 16 bytes: the alpha half comes first and the colour half starts 8 bytes in.
      // The colour decoder leaves alpha at 255, so the alpha half's value replaces it afterwards.
      expected = decodeColourBlock(*bytes, data + 8, kX, kY, false);
      expected[3] = decodeAlphaBlock(*bytes, data, kX, kY);
    }
    // Compressed textures cannot be read back: draw at the texture's size and read the target.
    const Image decoded = sampleInto(texture, sampler(gfx::kFilterPoint), desc.width, desc.height,
                                     texturedPipeline());
    // The decoders above truncate at each division, so a difference of up to 3 per channel is
    // accepted here, while the uncompressed formats have to match exactly.
    EXPECT_TRUE(gfx::testing::near(decoded.at(kX, kY), expected, 3));
  }
}

}  // namespace
}  // namespace bm
