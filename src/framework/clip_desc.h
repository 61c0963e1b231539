#pragma once
// The description of a clip or still image as the story script states it:
// one per clip entity. The clip resources copy it and own their copy.
#include <cstdint>
#include <string>

namespace fv {

// Bits of ClipDesc::flags read or set by the clip resources.
enum ClipFlags : uint32_t {
  kClipTransparent = 0x1,
  kClipFloorAlpha = 0x2,
  kClipDepthAlpha = 0x4,
  kClipPreloadFirstFrame = 0x10,
  kClipStillImage = 0x80,
  kClipSeparateAlpha = 0x1000,  // set on the resource's copy when an "_alpha.mp4" exists
};

struct ClipDesc {
  std::string name = "(null)";  // clip file path (a still's texture path)
  std::string text = "(null)";
  uint32_t flags = 0;  // ClipFlags
  int32_t layer = 0;
  int32_t startFrame = -1;  // -1 none
  int32_t endFrame = -1;    // -1 none
  float scrubStartFrame = -1.0f;
  int32_t loopMode = 0;
  float startAlpha = 1.0f;
  // Camera settings, copied as one block into the clip's camera.
  float parallaxX = 0.0f;
  float parallaxY = 0.0f;
  float parallaxFadeIn = 0.0f;  // seconds
  float shakeMovementStrength = 0.0f;
  float shakeRotationStrength = 0.0f;
  float shakeMovementSpeed = 0.0f;
  float shakeRotationSpeed = 0.0f;
  uint32_t cameraFlags = 0;  // 0x1 parallax, 0x2 shake
  int32_t loopStartFrame = -1;  // -1 none
  int32_t loopEndFrame = -1;    // -1 none
};

}  // namespace fv
