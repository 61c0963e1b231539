#pragma once
// Depth of field: a depth image of the picture (0 to 1), a focus depth chosen
// by a rule or by the finger, moved smoothly, and a blur strength faded in
// and out. Three variants differ in where the depth image comes from: a
// depth-map texture, the alpha picture of a playing clip, or one constant
// depth per clip layer painted from the clips on screen.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/touch_event.h"
#include "framework/math_types.h"
#include "framework/resource.h"
#include "framework/smoothed_value.h"
#include "gfx/context.h"
#include "story/mechanic_descs.h"

namespace fv {

struct Clip_t;
class PanningMechanic;

// Floats of the "depth_of_field" view's uniform block (112 bytes).
inline constexpr size_t kDepthViewBlockFloats = 28;
using DepthViewBlock = std::array<float, kDepthViewBlockFloats>;

inline constexpr uint32_t kDepthSourceDirty = 0x1;

class DepthMechanic : public vesk::DepthMechanicDesc {
 public:
  // Type 0 texture, 1 clip alpha, 2 generated; any other gives null.
  static DepthMechanic* create(const vesk::DepthMechanicDesc& desc);

  virtual ~DepthMechanic() = default;

  virtual void init(const vesk::DepthMechanicDesc& desc);
  // desc carries this mechanic's own type: the variant never changes.
  virtual void resetSource(const vesk::DepthMechanicDesc& desc);
  virtual void updateFocus();
  virtual void releaseGpuResources() {}
  void handleTouch(const TouchEvent& event);
  virtual void touchResources() {}
  virtual bool isReady() = 0;
  virtual bool hasFailed() = 0;
  float sampleDepth(float u, float v);

  float getSourceWidth() const;
  float getSourceHeight() const;
  // w x h depth values of the source texture from (x, y), row by row.
  std::vector<float> readDepthBlock(int32_t x, int32_t y, uint32_t w, uint32_t h) const;

  // The view's block; optionBit is the engine's option bit 0x20.
  DepthViewBlock viewBlock(bool optionBit) const;

  PanningMechanic* panningLink = nullptr;
  uint32_t dirty = 0;
  bm::SmoothedValue focus;
  bm::SmoothedValue strength;
  bool initialPhase = false;
  int32_t capturedPointer = -1;
  bm::Vec2 touchPosition;
  bm::gfx::Texture_t* sourceTexture = nullptr;

 protected:
  void takeDescriptor(const vesk::DepthMechanicDesc& desc);
};

class DepthMechanicTexture : public DepthMechanic {
 public:
  void resetSource(const vesk::DepthMechanicDesc& desc) override;
  void updateFocus() override;
  void touchResources() override;
  bool isReady() override;
  bool hasFailed() override;
  void loadDepthTexture();

  bm::ResourceRef<bm::gfx::Texture_t*> depthMap;
};

class DepthMechanicVideo : public DepthMechanic {
 public:
  void resetSource(const vesk::DepthMechanicDesc& desc) override;
  void updateFocus() override;
  void touchResources() override;
  bool isReady() override;
  bool hasFailed() override;

  bm::ResourceRef<Clip_t*> clip;
};

struct DepthLayer {
  bm::ResourceRef<Clip_t*> clip;
  uint32_t id = 0;
  bm::Mat4 transform;
  bool updated = false;
};

class DepthMechanicGenerated : public DepthMechanic {
 public:
  void init(const vesk::DepthMechanicDesc& desc) override;
  void resetSource(const vesk::DepthMechanicDesc& desc) override;
  void updateFocus() override;
  void releaseGpuResources() override;
  void touchResources() override;
  bool isReady() override;
  bool hasFailed() override { return false; }

  void addLayer(bm::ResourceRef<Clip_t*> clip, uint32_t layerId);
  void setLayerTransform(const bm::TypedResource<Clip_t*>* clip, const bm::Mat4& world);

  bm::Mat4 projection;
  bm::gfx::Texture_t* depthTexture = nullptr;
  bm::gfx::Pipeline_t* keepPipeline = nullptr;
  bm::gfx::Pipeline_t* clearPipeline = nullptr;
  bm::gfx::RenderTargetSet_t* keepTargets = nullptr;
  bm::gfx::RenderTargetSet_t* clearTargets = nullptr;
  bm::gfx::Buffer_t* layerConstants = nullptr;
  bool layersDirty = false;
  std::vector<DepthLayer> layers;

 private:
  void renderLayers();
};

}  // namespace fv
