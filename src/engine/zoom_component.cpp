/*
 * Builds the view matrix of a video layer afresh on each compose call, from a timeline transform
 * followed by optional parallax, optional noise-driven shake, a blended pan and an anchored zoom.
 * Each step multiplies its matrix onto the right of the view, so the step added last acts first on
 * a position. The smoothed fade, pan and zoom values are only read here, so they must be advanced
 * elsewhere; the shake clock is the one value compose advances itself.
 */
#include "engine/zoom_component.h"

#include <algorithm>
#include <cmath>

#include "story/choice_entries.h"

namespace fv {
namespace {

// The reference permutation of 0..255.
constexpr uint8_t kPermutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

// The weight (1 - d^2)^4 falls from 1 at the corner to 0 at distance 1, so a corner fades out
// smoothly where the next cell takes over. Masking with 255 wraps negative corners too: -1 reads
// entry 255.
float cornerContribution(int corner, float d) {
  float t = 1.0f - d * d;
  t *= t;
  return t * t * noiseGradient(kPermutation[corner & 255], d);
}

// Row-major product a x b.
bm::Mat4 multiply(const bm::Mat4& a, const bm::Mat4& b) {
  // The result is built in its own matrix, so callers may assign it back to an operand.
  bm::Mat4 out;
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a.m[row * 4 + k] * b.m[k * 4 + column];
      out.m[row * 4 + column] = sum;
    }
  }
  return out;
}

// Only the offsets are set; the rest comes from Mat4's default, which has to be the identity.
bm::Mat4 translation(const bm::Vec3& offset) {
  bm::Mat4 t;
  t.m[3] = offset.x;
  t.m[7] = offset.y;
  t.m[11] = offset.z;
  return t;
}

}  // namespace

float simplexNoise1D(float x) {
  const int truncated = static_cast<int>(x);
  // Finds the cell's lower corner, since a cast rounds towards zero: 2.25 gives 2, and -1.5 gives
  // -2 with x0 = 0.5. Zero and negative integers land one cell lower with x0 = 1, where that
  // corner's weight is 0.
  const int i0 = x > 0.0f ? truncated : truncated - 1;
  const float x0 = x - static_cast<float>(i0);
  const float x1 = x0 - 1.0f;
  return 0.25f * (cornerContribution(i0, x0) + cornerContribution(i0 + 1, x1));
}

CameraSettings cameraSettingsOf(const ClipDesc& clip) {
  // Filled by position, so this order must match the fields of CameraSettings; swapped floats
  // would still compile.
  return {clip.parallaxX,          clip.parallaxY,          clip.parallaxFadeIn,     clip.shakeMovementStrength,
          clip.shakeRotationStrength, clip.shakeMovementSpeed, clip.shakeRotationSpeed, clip.cameraFlags};
}

ZoomComponent::ZoomComponent() { parallaxFade.snapTo(1.0f); }

// Without the parallax flag the fade stays at 1. With it, the fade first snaps to 0 so that the
// move has a distance to cover.
ZoomComponent::ZoomComponent(const CameraSettings& camera) : settings(camera) {
  parallaxFade.snapTo(1.0f);
  if ((settings.flags & kZoomParallax) != 0) {
    // The parallax eases in over the clip's fade-in time.
    parallaxFade.snapTo(0.0f);
    parallaxFade.moveTo(1.0f, settings.parallaxFadeIn);
  }
}

void ZoomComponent::translate(const bm::Vec3& offset) { view = multiply(view, translation(offset)); }

void ZoomComponent::scaleAboutPoint(float scale, bm::Vec2 point, bm::Vec2 size) {
  // The point stays in place. For point (1, 0.5) and width 1920, d.x is 960; with scale 0.1, x =
  // 960 stays and x = 0 moves to -96.
  const bm::Vec3 d {(point.x - 0.5f) * size.x, (point.y - 0.5f) * size.y, 0.0f};
  bm::Mat4 s;
  s.m[0] = 1.0f + scale;
  s.m[5] = 1.0f + scale;
  s.m[10] = 0.0f;
  view = multiply(multiply(multiply(view, translation(d)), s), translation({-d.x, -d.y, -d.z}));
}

void ZoomComponent::rotateZ(float radians) {
  bm::Mat4 r;
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  r.m[0] = c;
  r.m[1] = -s;
  r.m[4] = s;
  r.m[5] = c;
  view = multiply(view, r);
}

void ZoomComponent::compose(const bm::Mat4& timelineTransform, float dt, bm::Vec2 videoSize) {
  view = timelineTransform;
  const bm::Vec2 centre {0.5f, 0.5f};
  if ((settings.flags & kZoomParallax) != 0) {
    const float fade = parallaxFade.current;
    // A parallax of 20 with input 1 and full fade shifts the picture by 20 and enlarges it by 5%,
    // which adds 48 on each side of a 1920-wide picture.
    translate({parallaxInput.x * settings.parallaxX * fade, parallaxInput.y * settings.parallaxY * fade, 0.0f});
    // The picture grows a little so the moved edges stay covered.
    const float cover = std::max(std::fabs(settings.parallaxX), std::fabs(settings.parallaxY)) * 0.0025f * fade;
    scaleAboutPoint(cover, centre, videoSize);
  }
  if ((settings.flags & kZoomShake) != 0) {
    shakeTime += dt;
    const float t = shakeTime;
    // The two axes read the noise in opposite directions from 0, so they do not move in lockstep.
    translate({simplexNoise1D(t * settings.shakeMovementSpeed) * settings.shakeMovementStrength,
               simplexNoise1D(-settings.shakeMovementSpeed * t) * settings.shakeMovementStrength, 0.0f});
    rotateZ(simplexNoise1D(settings.shakeRotationSpeed * t) * settings.shakeRotationStrength);
    // Both strengths count as at least 1 here, so the enlargement is never below 1% while shaking.
    scaleAboutPoint(std::max(settings.shakeMovementStrength, 1.0f) * 0.01f * std::max(settings.shakeRotationStrength, 1.0f),
                    centre, videoSize);
  }
  const float b = panBlend.current;
  // A blend of 0 gives panBase and 1 gives panTarget; from 100 to 300, a blend of 0.25 gives 150.
  // The zoom is multiplied on afterwards, so it does not magnify the pan distance.
  translate({panBase.x * (1.0f - b) + panTarget.x * b, panBase.y * (1.0f - b) + panTarget.y * b, 0.0f});
  scaleAboutPoint(zoom.current, anchor, videoSize);
}

}  // namespace fv
