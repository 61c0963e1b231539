#include "engine/pass_readers.h"

#include <cstring>

#include "engine/render_function_access.h"
#include "engine/render_functions.h"
#include "engine/view_parameters.h"
#include "framework/hash_id.h"

namespace fv {
namespace {

// A sampler whose weight in the pass's shader is a float of its parameter
// block: at zero or below, the shader's mix leaves the texture out.
struct WeightedSampler {
  const char* view;
  size_t slot;
  size_t weightFloat;
};

constexpr WeightedSampler kWeightedSamplers[] = {
    {"choice_combine_upsample", 1, kCombineBlurrinessFloat},            // blurred layer x blurriness
    {"choice_combine_upsample_darkening", 1, kCombineBlurrinessFloat},  // the same for the darkening layer
    {"composite_overlay", 2, kCompositeOverlayIntensityFloat},          // blurred video x menu overlay intensity
};

// A pass that blends its output over its target, scaled by a float of its
// parameter block.
struct WeightedOutput {
  const char* view;
  size_t weightFloat;
};

constexpr WeightedOutput kWeightedOutputs[] = {
    {"choice_combine_upsample", kCombineAlphaFloat},            // premultiplied, x alpha
    {"choice_combine_upsample_darkening", kCombineAlphaFloat},  // the same for the darkening layer
};

bool weightIsZero(const View& view, size_t weightFloat) {
  if ((weightFloat + 1) * sizeof(float) > view.parameterBlock.size()) return false;
  float weight = 0.0f;
  std::memcpy(&weight, view.parameterBlock.data() + weightFloat * sizeof(float), sizeof(float));
  return weight <= 0.0f;  // NaN compares false: read
}

}  // namespace

bool isPostProcessPass(const View& view) { return view.renderFunction == &renderPostProcess; }

bool isClearOnlyPass(const View& view) { return view.renderFunction == &clearView; }

bool isClearingWorldPass(const View& view) { return view.renderFunction == &renderWorld && view.clearsTarget; }

bool addsNothing(const View& view) {
  for (const WeightedOutput& weighted : kWeightedOutputs)
    if (view.nameId == bm::hashId(weighted.view)) return weightIsZero(view, weighted.weightFloat);
  return false;
}

bool samplesSlot(const View& view, size_t slot) {
  for (const WeightedSampler& weighted : kWeightedSamplers) {
    if (weighted.slot != slot || view.nameId != bm::hashId(weighted.view)) continue;
    return !weightIsZero(view, weighted.weightFloat);
  }
  return true;
}

TextureSet texturesBoundByEntities(const World& world) {
  namespace access = render_access;
  TextureSet bound;
  const uint64_t end = access::highWater(world);
  for (uint64_t index = 0; index < end; ++index) {
    for (const bm::gfx::Texture_t* texture : access::textures(world, index).textures)
      if (texture != nullptr) bound.insert(texture);
    if (const ParticleEmitter* emitter = access::particleEmitter(world, index); emitter && emitter->texture)
      bound.insert(emitter->texture);
  }
  return bound;
}

std::vector<bool> passesToDraw(std::vector<View>& views, TextureSet read, bool everyPass) {
  std::vector<bool> draw(views.size(), false);
  if (everyPass) {
    for (size_t index = 0; index < views.size(); ++index) {
      draw[index] = views[index].renderFunction != nullptr && views[index].enabled && !views[index].skipped;
      views[index].owesOutput = false;
    }
    return draw;
  }
  TextureSet sampledByList;
  for (const View& view : views)
    for (const TextureSampler& sampler : view.textureSamplers)
      if (sampler.texture != nullptr) sampledByList.insert(sampler.texture);
  TextureSet drawnOnto;  // targets of the post-process passes drawn after this one
  for (size_t index = views.size(); index-- > 0;) {
    View& view = views[index];
    if (view.renderFunction == nullptr) continue;
    const bool switchedOn = view.enabled && !view.skipped;
    if (isClearOnlyPass(view)) {
      // What it leaves is wiped again next frame: it matters only to a later
      // pass that reads the target or draws onto it (a blend keeps the clear).
      // A pass without a target texture clears the window's back buffer.
      const bool needed = view.targetTexture == nullptr || read.contains(view.targetTexture) ||
                          drawnOnto.contains(view.targetTexture);
      draw[index] = switchedOn && needed;
      continue;
    }
    const bool rewritesTarget = isPostProcessPass(view) || (isClearingWorldPass(view) && view.targetTexture != nullptr &&
                                                            sampledByList.contains(view.targetTexture));
    if (!rewritesTarget) {
      if (!switchedOn) continue;
      draw[index] = true;
      if (view.targetTexture != nullptr) read.insert(view.targetTexture);
      for (const TextureSampler& sampler : view.textureSamplers)
        if (sampler.texture != nullptr) read.insert(sampler.texture);
      continue;
    }
    if (switchedOn && addsNothing(view)) {
      view.owesOutput = false;
      continue;
    }
    const bool targetRead = view.targetTexture != nullptr && read.contains(view.targetTexture);
    if (switchedOn) {
      draw[index] = targetRead;
      view.owesOutput = !targetRead;
    } else if (targetRead && view.owesOutput) {
      draw[index] = true;
      view.owesOutput = false;
    }
    if (!draw[index]) continue;
    drawnOnto.insert(view.targetTexture);
    for (size_t slot = 0; slot < view.textureSamplers.size(); ++slot) {
      const bm::gfx::Texture_t* texture = view.textureSamplers[slot].texture;
      if (texture != nullptr && samplesSlot(view, slot)) read.insert(texture);
    }
  }
  return draw;
}

}  // namespace fv
