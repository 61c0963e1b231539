#include "framework/texture_loader.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <bit>
#include <memory>

#include "framework/hash_id.h"
#include "framework/resource_manager.h"
#include "gfx/graphics_context.h"
#include "gfx/storage_layout.h"
#include "platform/relative_paths.h"

namespace bm {
namespace {

constexpr uint32_t kDx10Code = fourCharacterCode('D', 'X', '1', '0');
constexpr uint32_t kR32FloatCode = 114;  // the Direct3D 9 code of a 32-bit float red channel

struct FourCCFormat {
  uint32_t code;
  uint32_t format;
};
constexpr FourCCFormat kFourCCFormats[] = {
    {kR32FloatCode, gfx::kTextureFormatR32f},
    {fourCharacterCode('D', 'X', 'T', '1'), gfx::kTextureFormatBc1},
    {fourCharacterCode('D', 'X', 'T', '3'), gfx::kTextureFormatBc2},
    {fourCharacterCode('D', 'X', 'T', '5'), gfx::kTextureFormatBc3},
    {fourCharacterCode('A', 'T', 'I', '1'), gfx::kTextureFormatBc4},
    {fourCharacterCode('A', 'T', 'I', '2'), gfx::kTextureFormatBc5},
    {fourCharacterCode('A', 'S', '4', '4'), gfx::kTextureFormatAstc4x4},
    {fourCharacterCode('E', 'T', 'C', '2'), gfx::kTextureFormatEtc2Rgb},
};

struct DxgiFormat {
  uint32_t dxgi;
  uint32_t format;
};
constexpr DxgiFormat kDxgiFormats[] = {
    {2, gfx::kTextureFormatRgba32f},  // R32G32B32A32_FLOAT
    {16, gfx::kTextureFormatRg32f},   // R32G32_FLOAT
    {28, gfx::kTextureFormatRgba8},   // R8G8B8A8_UNORM
    {41, gfx::kTextureFormatR32f},    // R32_FLOAT
    {61, gfx::kTextureFormatR8},      // R8_UNORM
    {65, gfx::kTextureFormatA8},      // A8_UNORM
    {71, gfx::kTextureFormatBc1},     // BC1_UNORM
    {74, gfx::kTextureFormatBc2},     // BC2_UNORM
    {77, gfx::kTextureFormatBc3},     // BC3_UNORM
};

// Uncompressed files carry no code: the bits a texel takes and where each
// channel lies in it say which. Each channel is matched on its own, since
// the red-first and blue-first layouts share the union of their masks. A
// texel of 24 bits has no format a device stores, so such files stay refused.
struct MaskFormat {
  uint32_t bitCount;
  uint32_t red, green, blue, alpha;
  uint32_t format;
};
constexpr MaskFormat kMaskFormats[] = {
    {32, 0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000, gfx::kTextureFormatRgba8},  // A8B8G8R8
    {32, 0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000, gfx::kTextureFormatBgra8},  // A8R8G8B8
    {32, 0x00ff0000, 0x0000ff00, 0x000000ff, 0x00000000, gfx::kTextureFormatBgra8},  // X8R8G8B8
    {8, 0x000000ff, 0x00000000, 0x00000000, 0x00000000, gfx::kTextureFormatR8},      // L8
};

uint32_t readWord(std::string_view bytes, size_t offset) {
  const auto* at = reinterpret_cast<const uint8_t*>(bytes.data() + offset);
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Mip levels of a full chain for the size: a stored count beyond it is malformed.
uint32_t fullChainLength(uint64_t width, uint64_t height) {
  const uint64_t largest = std::max<uint64_t>({width, height, 1});
  return static_cast<uint32_t>(std::bit_width(largest));
}

struct StbImageFree {
  void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

}  // namespace

std::optional<DdsHeader> readDdsHeader(std::string_view bytes) {
  if (bytes.size() < kDdsDataOffset) return std::nullopt;
  DdsHeader header;
  header.magic = readWord(bytes, 0);
  header.headerSize = readWord(bytes, 4);
  header.height = readWord(bytes, 12);
  header.width = readWord(bytes, 16);
  header.pitchOrLinearSize = readWord(bytes, 20);
  header.mipMapCount = readWord(bytes, 28);
  header.fourCC = readWord(bytes, 84);
  header.rgbBitCount = readWord(bytes, 88);
  header.redMask = readWord(bytes, 92);
  header.greenMask = readWord(bytes, 96);
  header.blueMask = readWord(bytes, 100);
  header.alphaMask = readWord(bytes, 104);
  if (bytes.size() >= kDdsDx10DataOffset) {
    header.dxgiFormat = readWord(bytes, 128);
    header.arraySize = readWord(bytes, 140);
  }
  return header;
}

uint32_t ddsTextureFormat(const DdsHeader& header, bool& hasDx10Header) {
  hasDx10Header = false;
  if (header.fourCC == 0) {
    for (const MaskFormat& row : kMaskFormats) {
      if (row.bitCount == header.rgbBitCount && row.red == header.redMask && row.green == header.greenMask &&
          row.blue == header.blueMask && row.alpha == header.alphaMask)
        return row.format;
    }
    return gfx::kTextureFormatNone;
  }
  if (header.fourCC == kDx10Code) {
    hasDx10Header = true;
    for (const DxgiFormat& row : kDxgiFormats) {
      if (row.dxgi == header.dxgiFormat) return row.format;
    }
    return gfx::kTextureFormatNone;
  }
  for (const FourCCFormat& row : kFourCCFormats) {
    if (row.code == header.fourCC) return row.format;
  }
  return gfx::kTextureFormatNone;
}

bool describeDdsTexture(std::string_view bytes, gfx::TextureDesc& desc) {
  const std::optional<DdsHeader> header = readDdsHeader(bytes);
  if (!header || header->magic != kDdsMagic || header->headerSize != kDdsHeaderSize) return false;
  bool hasDx10Header = false;
  const uint32_t format = ddsTextureFormat(*header, hasDx10Header);
  if (format == gfx::kTextureFormatNone) return false;
  const size_t dataOffset = hasDx10Header ? kDdsDx10DataOffset : kDdsDataOffset;
  if (bytes.size() < dataOffset) return false;
  const uint64_t available = bytes.size() - dataOffset;

  desc = gfx::TextureDesc {};
  desc.data = bytes.data() + dataOffset;
  desc.dataSize = header->pitchOrLinearSize;
  desc.width = header->width;
  desc.height = header->height;
  desc.depth = 1;
  // Writers that store a single level may leave the count at 0 (and its
  // header flag clear): the file still holds that one level.
  desc.mipLevels = std::max<uint32_t>(header->mipMapCount, 1);
  desc.arraySize = hasDx10Header ? header->arraySize : 1;
  desc.sampleCount = 1;
  desc.format = format;
  desc.dimension = desc.arraySize > 1 ? gfx::kTextureDimension2DArray : gfx::kTextureDimension2D;
  desc.cpuAccess = gfx::kCpuAccessNone;
  desc.flags = gfx::kTextureSampled;

  // The device reads as many bytes as the layout gives for these sizes: the
  // file must hold them.
  if (desc.width == 0 || desc.height == 0 || desc.arraySize == 0) return false;
  if (desc.mipLevels > fullChainLength(desc.width, desc.height)) return false;
  const uint64_t units = gfx::levelUnits(format, desc.width, 0) * gfx::levelUnits(format, desc.height, 0);
  if (units > available) return false;  // every unit is at least a byte; keeps the sums small
  const uint64_t slice = gfx::sliceBytes(desc);
  if (slice == 0 || desc.arraySize > available / slice) return false;
  return slice * desc.arraySize <= available;
}

// ---- the texture resource

TextureResource::~TextureResource() { destroyTexture(); }

void TextureResource::destroyTexture() {
  if (payload == nullptr) return;
  if (gfx::Context* device = gfx::getGraphicsContext()) device->destroyTexture(payload);
  payload = nullptr;
}

bool TextureResource::create() { return createTextureFromFile(*this); }

bool createTextureFromFile(TextureResource& resource) {
  resource.destroyTexture();
  if (!resource.data) {
    const ResourceManager* manager = ResourceManager::instance();
    std::optional<std::string> bytes =
        manager != nullptr ? loadResourceData(manager->registryTable(), resource.name, "") : std::nullopt;
    if (!bytes) return false;
    resource.size = bytes->size();
    resource.data = std::move(bytes);
  }
  // The loaded bytes are released whatever happens below.
  const std::string bytes = std::move(*resource.data);
  resource.data.reset();
  resource.size = 0;

  gfx::TextureDesc desc;
  std::unique_ptr<stbi_uc, StbImageFree> pixels;
  if (resource.name.ends_with(".dds")) {
    if (!describeDdsTexture(bytes, desc)) return false;
  } else {
    int width = 0, height = 0, channels = 0;
    pixels.reset(stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                       static_cast<int>(bytes.size()), &width, &height, &channels, 4));
    if (pixels == nullptr) return false;
    desc.data = pixels.get();
    desc.dataSize = uint64_t(width) * uint64_t(height) * 4;
    desc.width = static_cast<uint64_t>(width);
    desc.height = static_cast<uint64_t>(height);
    desc.format = gfx::kTextureFormatRgba8;
    desc.dimension = gfx::kTextureDimension2D;
    desc.flags = gfx::kTextureSampled;
  }

  gfx::Context* device = gfx::getGraphicsContext();
  // Without a device, or on the device that makes no objects at all, the
  // resource is ready with no texture and its users carry on without it. A
  // device that makes objects but refuses this one fails the resource, so
  // nobody takes a texture that will never exist for a loaded one.
  resource.payload = device != nullptr ? device->createTexture(desc) : nullptr;
  if (resource.payload == nullptr && device != nullptr && device->getBackendId() != gfx::kBackendNull) return false;
  resource.setFlags(kResourceReady | kResourcePayloadCreated);
  return true;
}

// ---- the typed loader

ResourceRef<gfx::Texture_t*> ResourceManager::loadTexture(std::string_view path, uint32_t addFlags) {
  // Texture names come from the story script and from scene, menu and node
  // files; one that would leave the data folder names no texture.
  if (!staysInsideFolder(path)) return {};
  const uint32_t id = hashId(path);
  if (ResourceRef<gfx::Texture_t*> found = findResource<gfx::Texture_t*>(id)) return found;
  auto resource = std::make_unique<TextureResource>();
  resource->name = path;
  resource->id = id;
  return addResource<gfx::Texture_t*>(std::move(resource), addFlags);
}

}  // namespace bm
