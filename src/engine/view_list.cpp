// The view list: which views a frame of this world needs, in drawing order,
// with the parameter blocks they start with.
#include <cstring>

#include "engine/engine_state_flags.h"
#include "engine/render_function_access.h"
#include "engine/render_graph.h"
#include "engine/view_parameters.h"

namespace fv {
namespace {

constexpr int32_t kChoiceLayerCount = 4;

constexpr const char* kDownsampleBlurViews[] = {
    "downsample_blur_half_horizontal",    "downsample_blur_half_vertical",
    "downsample_blur_quarter_horizontal", "downsample_blur_quarter_vertical",
    "downsample_blur_eighth_horizontal",  "downsample_blur_eighth_vertical"};

// The blur passes of a choice layer: its own first pass, then the shared ones.
constexpr const char* kChoiceBlurViews[] = {
    "choice_downsample_blur",             "downsample_blur_half_vertical",
    "downsample_blur_quarter_horizontal", "downsample_blur_quarter_vertical",
    "downsample_blur_eighth_horizontal",  "downsample_blur_eighth_vertical"};

class TemplateList {
 public:
  std::vector<ViewTemplate> templates;

  void add(const char* name, int32_t layer = -1) { templates.push_back({name, layer, {}}); }
  // A view with a parameter block of that size, zero but for the floats set after.
  ViewTemplate& addWithBlock(const std::string& name, int32_t layer, size_t bytes) {
    templates.push_back({name, layer, std::vector<uint8_t>(bytes, 0)});
    return templates.back();
  }
};

void setFloat(ViewTemplate& viewTemplate, size_t index, float value) {
  std::memcpy(viewTemplate.parameters.data() + index * sizeof(float), &value, sizeof(float));
}

void setFloats(ViewTemplate& viewTemplate, size_t first, const float* values, size_t count) {
  for (size_t i = 0; i < count; ++i) setFloat(viewTemplate, first + i, values[i]);
}

}  // namespace

void RenderGraph::buildViewList(const World& world, const ViewListInputs& inputs) {
  namespace access = render_access;
  TemplateList list;
  list.add("overlay_clear");
  list.add("darkening_clear");
  list.add("panning_clips");
  list.add("clips");
  if ((inputs.flags & kEngineCodaFade) != 0 || inputs.currentNodeIsMenu) {
    ViewTemplate& fade = list.addWithBlock(kPictureFadeView, -1, kViewParameterBlockBytes);
    const float value = inputs.currentNodeIsMenu ? 1.0f : 0.0f;
    const float block[kPictureFadeFloats] = {value, value, value, 1.0f};
    setFloats(fade, kPictureFadeFloat, block, kPictureFadeFloats);
  }
  list.add("labels");
  if (!inputs.specialEffectName.empty()) list.templates.push_back({inputs.specialEffectName, -1, {}});
  for (const char* name : kDownsampleBlurViews) {
    ViewTemplate& blur = list.addWithBlock(name, -1, kViewParameterBlockBytes);
    setFloat(blur, 16, 1.0f);
    setFloat(blur, 17, 1.0f);
  }
  list.add("downsampled_output_blit");

  const uint64_t end = access::highWater(world);
  bool hasDepthOfField = false;
  for (uint64_t index = 0; index < end; ++index) {
    if ((access::mask(world, index) & kCmpDepthOfField) == 0) continue;
    // Floats 16 and 20-22 (focus depth, width, sharpness, strength) come from
    // the entity's depth mechanic, which the depth-of-field system writes into
    // the view every frame; the list starts them at zero.
    list.addWithBlock("depth_of_field", -1, kViewParameterBlockBytes);
    hasDepthOfField = true;
    break;
  }
  // Menus over a held story show it through the blurred copy, with or
  // without a depth-of-field entity.
  if (hasDepthOfField || inputs.storyHeldUnderMenus) list.add("blur_copy");

  bool hasChoiceLayer = false, hasSmoke = false;
  for (uint64_t index = 0; index < end; ++index) {
    const uint64_t mask = access::mask(world, index);
    if ((mask & kCmpChoiceLayer) == 0) continue;
    hasChoiceLayer = true;
    hasSmoke = (mask & kCmpInstanced) != 0;
    break;
  }
  if (hasSmoke) {
    list.add("smoke_clear");
    list.add("choice_layer_spawn_smoke", 1);
  }
  if (hasChoiceLayer) {
    for (int32_t layer = 0; layer < kChoiceLayerCount; ++layer) {
      const ChoiceLayerViewStyle& style = inputs.choiceLayers[static_cast<size_t>(layer)];
      list.add("choice_layer", layer);
      for (const char* name : kChoiceBlurViews) {
        ViewTemplate& blur = list.addWithBlock(name, layer, kViewParameterBlockBytes);
        setFloats(blur, 16, style.blurSampleOffsets.data(), 2);
      }
      ViewTemplate& combine = list.addWithBlock(
          layer == 3 ? "choice_combine_upsample_darkening" : "choice_combine_upsample", layer,
          kViewParameterBlockBytes);
      setFloat(combine, kCombineBlurrinessFloat, style.blurriness);
      setFloat(combine, kCombineAlphaFloat, style.alpha);
      setFloats(combine, 20, style.overlayIntensity.data(), 4);
    }
  }
  if (hasSmoke) list.add("smoke_render");
  list.add("scrub_curves_view");
  list.add("history_blend");
  list.add("gui_overlay");
  list.add("particle_render");

  ViewTemplate& composite = list.addWithBlock(std::string(compositeViewName(inputs.easierReading)), -1,
                                              kCompositeParameterBlockBytes);
  setFloats(composite, 0, inputs.overlayBoost.data(), 4);
  setFloats(composite, 4, inputs.overlayAverageColour.data(), 4);
  setFloat(composite, 8, inputs.blackBoostMult);
  setFloat(composite, 9, inputs.overlayIntensity);

  ViewTemplate& gui = list.addWithBlock("gui", -1, kViewParameterBlockBytes);
  const float white[] = {1.0f, 1.0f, 1.0f, 1.0f};
  setFloats(gui, 16, white, 4);

  rebuildViews(std::move(list.templates));
}

}  // namespace fv
