#pragma once

// Conversion of decoded frames to packed RGBA8, the player's frame format,
// with libswscale. Colours follow the frame's own matrix (BT.601 when it
// names none) and range, as the ffmpeg tool converts them. Large pictures
// are converted on the scaler's own slice threads. One converter is used by
// one thread at a time.

#include <cstddef>
#include <cstdint>

#include "platform/ffmpeg_handles.h"

namespace bm {

class RgbaConverter {
 public:
  // Converts frame to RGBA8 of width x height into rgba, which is given a
  // buffer of that size (rows aligned for the scaler) when it has none.
  bool convert(const AVFrame& frame, uint32_t width, uint32_t height, AVFrame& rgba);

  // Copies a converted frame into destination, rows rowPitch bytes apart
  // (at least width x 4); the bytes past width x 4 are not touched.
  static bool copy(const AVFrame& rgba, uint8_t* destination, size_t rowPitch);

 private:
  SwsContext* scalerFor(const AVFrame& frame, int width, int height);

  // What the scaler was made for; a frame of another kind remakes it.
  struct ScalerKey {
    int sourceWidth = 0;
    int sourceHeight = 0;
    int sourceFormat = -1;
    int colourSpace = -1;
    bool fullRange = false;
    int width = 0;
    int height = 0;
    bool operator==(const ScalerKey&) const = default;
  };

  ScaleContextPtr scaler_;
  ScalerKey scalerKey_;
  FramePtr source_;  // refers to the frame being converted
};

}  // namespace bm
