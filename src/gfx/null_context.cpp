#include "gfx/null_context.h"

namespace bm::gfx {

void* NullContext::readTexture(Texture_t* texture, const TextureReadRegion& region,
                               int32_t* rowPitch, int32_t* size) {
  // Nothing was read: callers that look at the sizes see an empty result
  // rather than whatever their variables held.
  if (rowPitch != nullptr) {
    *rowPitch = 0;
  }
  if (size != nullptr) {
    *size = 0;
  }
  return nullptr;
}

const TextureDesc* NullContext::getTextureDesc(const Texture_t* texture) const {
  // Every field zero, not the record's defaults: no texture stands behind it.
  static const TextureDesc kEmptyDesc = [] {
    TextureDesc desc;
    desc.depth = 0;
    desc.mipLevels = 0;
    desc.arraySize = 0;
    desc.sampleCount = 0;
    desc.dimension = 0;
    return desc;
  }();
  return &kEmptyDesc;
}

const DeviceStrings* NullContext::getDeviceStrings() const {
  static const DeviceStrings kEmptyStrings;
  return &kEmptyStrings;
}

}  // namespace bm::gfx
