#pragma once
// Wiping: each finger paints brush stamps (or a stretched streak) into a
// coverage texture the size of the video; a fade pass lets the coverage decay
// and bleed; the coverage inside the wipe rectangle is reduced on the GPU to
// one texel whose blue channel is the wiped percentage.
#include <cstdint>
#include <map>
#include <span>

#include "framework/input_event.h"
#include "framework/math_types.h"
#include "framework/resource.h"
#include "gfx/context.h"
#include "gfx/dynamic_buffer.h"
#include "story/mechanic_descs.h"

namespace bm::gfx {
class PmfxLibrary_t;
}

namespace fv {

// Most stamps one finger draws in one update.
inline constexpr uint32_t kMaxStampsPerFinger = 1024;
// Brush sizes are in units of this fraction of the video height.
inline constexpr float kBrushSizeUnit = 0.051f;

struct WipeFinger {
  bm::Vec2 frameStart;
  bm::Vec2 lastPosition;
  bm::Vec2 delta;  // motion since the frame start
  bm::Vec2 previousDelta;
  float previousSpeed = 0.0f;
  float newFinger = 1.0f;  // 1 until the first update draws it
  int64_t batchStamp = 0;
  // End point and perpendicular of the finger's last streak.
  bm::Vec2 streakEnd;
  bm::Vec2 streakNormal {0.0f, 1.0f};
};

// The reduction texture's side and mip count for a wipe rectangle: half the
// largest power of two within its smaller side, and never a side past
// maxTextureSide (the largest texture the device makes), however large the
// script made the rectangle. A rectangle that is not a size (NaN, negative)
// gets none.
struct ReductionSize {
  uint32_t side = 0;  // 0: no reduction texture
  uint32_t mips = 0;
};
ReductionSize reductionSizeFor(float width, float height, uint64_t maxTextureSide);
// Stamps one finger draws for a motion of length over the brush distance.
uint32_t stampCountFor(float length, float brushDistance);

class WipingMechanic : public WipingMechanicDesc {
 public:
  WipingMechanic() = default;
  ~WipingMechanic();
  WipingMechanic(const WipingMechanic&) = delete;
  WipingMechanic& operator=(const WipingMechanic&) = delete;

  void init(const WipingMechanicDesc& desc);
  void handleTouches(std::span<const bm::InputEvent> events);
  // One step: dt is the engine's step (the coverage's fade), frameTime the
  // whole time since the last frame, uncapped (the hand's speed).
  void update(float dt, float frameTime);
  void sendAudioParameters() const;
  float getProgress() const { return progress; }
  bm::gfx::Texture_t* getCoverageTexture() const { return coverage[current]; }
  bm::gfx::Texture_t* getMaskTexture() const { return mask.payload(); }
  void touchResources();
  void releaseGpuResources();

  bm::gfx::Texture_t* coverage[2] = {};
  bm::gfx::Texture_t* reduction = nullptr;
  bm::gfx::RenderTargetSet_t* coverageTargets[2] = {};
  bm::gfx::RenderTargetSet_t* reductionTargets = nullptr;
  bm::gfx::Pipeline_t* stampPipelines[2] = {};
  bm::gfx::Pipeline_t* fadePipelines[2] = {};
  bm::gfx::Pipeline_t* transferPipeline = nullptr;
  bm::gfx::Buffer_t* stampConstants = nullptr;
  bm::gfx::Buffer_t* projectionConstants = nullptr;
  bm::gfx::Buffer_t* streakConstants = nullptr;
  bm::gfx::Buffer_t* fadeConstants = nullptr;
  bm::gfx::DynamicBuffer streakVertices;
  bm::ResourceRef<bm::gfx::PmfxLibrary_t*> library;
  bm::ResourceRef<bm::gfx::Texture_t*> brush;
  bm::ResourceRef<bm::gfx::Texture_t*> mask;
  bm::Vec2 videoSize;
  float progress = 0.0f;
  ReductionSize reductionSize;
  std::map<int32_t, WipeFinger> fingers;  // by pointer id, in id order
  uint32_t current = 0;
  bm::Vec4 normalisedRect;
  float averageSpeed = 0.0f;
  bm::Vec2 averageDirection;
  int64_t batchNumber = 0;
  uint64_t lastUpdateFrame = ~uint64_t {0};

 private:
  void createTargets();
  void createPipelines();
  void createConstants();
  void drawStamps(const WipeFinger& finger, float speed, uint32_t steps);
  void drawStreak(WipeFinger& finger);
  void fade(float dt);
  void reduce();
};

}  // namespace fv
