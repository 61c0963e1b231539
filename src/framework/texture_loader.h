#pragma once
// Texture resources: one GPU texture made from a DDS file (header parsed here,
// texel data uploaded as stored) or from any image stb_image decodes into four
// 8-bit channels.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/resource.h"
#include "gfx/context.h"

namespace bm {

inline constexpr uint32_t kDdsMagic = 0x20534444;  // "DDS "
inline constexpr uint32_t kDdsHeaderSize = 124;    // the header after the magic
inline constexpr size_t kDdsDataOffset = 128;
inline constexpr size_t kDdsDx10DataOffset = 148;

constexpr uint32_t fourCharacterCode(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}

// The fields of a DDS file the loader reads (little endian in the file).
struct DdsHeader {
  uint32_t magic = 0;              // offset 0
  uint32_t headerSize = 0;         // 4
  uint32_t height = 0;             // 12
  uint32_t width = 0;              // 16
  uint32_t pitchOrLinearSize = 0;  // 20
  uint32_t mipMapCount = 0;        // 28
  uint32_t fourCC = 0;             // 84
  uint32_t rgbBitCount = 0;        // 88, bits a texel of an uncompressed file takes
  uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;  // 92..104
  uint32_t dxgiFormat = 0;         // 128, DX10 header only
  uint32_t arraySize = 0;          // 140, DX10 header only
};

// Reads the header fields; the DX10 ones only when the file is long enough.
// Empty when the file is shorter than the 128-byte header.
std::optional<DdsHeader> readDdsHeader(std::string_view bytes);

// The texture format of the header (0 when not supported); hasDx10Header is
// set only for the "DX10" code.
uint32_t ddsTextureFormat(const DdsHeader& header, bool& hasDx10Header);

// Fills the description of a DDS file; desc.data points into bytes; a stored
// mip count of 0 means one level. False when the magic or header size is
// wrong, the format is 0 or unsupported, or the file holds less texel data
// than the header claims.
bool describeDdsTexture(std::string_view bytes, gfx::TextureDesc& desc);

class TextureResource : public TypedResource<gfx::Texture_t*> {
 public:
  ~TextureResource() override;
  bool create() override;  // createTextureFromFile
  void poll() override {}

  void destroyTexture();
};

// Builds the GPU texture from the loaded bytes, or from the file when the
// loader read none. False when the bytes cannot be read or decoded, or when
// a device that makes objects refuses the texture.
bool createTextureFromFile(TextureResource& resource);

}  // namespace bm
