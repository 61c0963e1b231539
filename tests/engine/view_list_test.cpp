/*
 * Builds the render graph's ordered view list from a small world and a set of inputs, and checks
 * which views appear, in what order and with which parameter floats. The fixture loads a
 * configuration that defines the views; a test then marks entities with component masks, sets
 * inputs and calls buildViewList. That gives the graph templates, with names and starting
 * parameters, and built views, whose parameter blocks the setters change afterwards. Setters
 * therefore come after a build, and changed entities or inputs need a new one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine_state_flags.h"
#include "engine/pass_readers.h"
#include "engine/view_parameters.h"
#include "engine/world.h"
#include "render_graph_fixture.h"

namespace fv::testing {
namespace {

using nlohmann::json;

// Every name the view list can ask for, defined once so each template finds
// its view; "rg_effect" stands for a special effect the story names.
class ViewListTest : public RenderGraphTest {
 protected:
  void SetUp() override {
    RenderGraphTest::SetUp();
    json document = configDocument();
    json views = json::object();
    for (const char* name :
         {"overlay_clear", "darkening_clear", "panning_clips", "clips", "coda_fade", "labels", "rg_effect",
          "downsample_blur_half_horizontal", "downsample_blur_half_vertical",
          "downsample_blur_quarter_horizontal", "downsample_blur_quarter_vertical",
          "downsample_blur_eighth_horizontal", "downsample_blur_eighth_vertical", "downsampled_output_blit",
          "depth_of_field", "blur_copy", "smoke_clear", "choice_layer_spawn_smoke", "choice_layer",
          "choice_downsample_blur", "choice_combine_upsample", "choice_combine_upsample_darkening",
          "smoke_render", "scrub_curves_view", "history_blend", "gui_overlay", "particle_render",
          "composite_overlay", "composite_easy_reading", "gui"})
      views[name] = view("scratch");
    document["views"] = views;
    ASSERT_TRUE(loadConfig(document));
    world.init(8);
  }

  void TearDown() override {
    world.reset();
    RenderGraphTest::TearDown();
  }

  uint64_t entityWithMask(uint64_t mask) {
    const uint64_t index = world.createEntity();
    // Only the mask is set here and no component object is created, which is enough for choosing
    // views.
    world.masks[index] = mask;
    return index;
  }

  std::vector<std::string> names() const {
    std::vector<std::string> list;
    for (const ViewTemplate& entry : graph.viewTemplates()) list.push_back(entry.name);
    return list;
  }

  static float floatAt(const ViewTemplate& entry, size_t index) {
    // The index counts floats, not bytes: float 16 starts at byte 64. The block is a byte array,
    // so the value is copied out instead of read through a cast pointer. The range is not checked,
    // and the index must lie inside the block.
    float value = 0.0f;
    std::memcpy(&value, entry.parameters.data() + index * sizeof(float), sizeof(float));
    return value;
  }

  // A layer of -1 matches any layer, so the first entry in list order wins. The pointer goes into
  // the graph's own list: look it up again after another buildViewList.
  const ViewTemplate* templateOf(const std::string& name, int32_t layer = -1) const {
    for (const ViewTemplate& entry : graph.viewTemplates())
      if (entry.name == name && (layer < 0 || entry.layer == layer)) return &entry;
    return nullptr;
  }

  // The 18 views of a world without choice layers or depth of field, in list order. Labels stand
  // at 4 and the blit at 11, the positions from which the index checks in other tests are counted.
  static std::vector<std::string> plainList(const char* composite) {
    return {"overlay_clear", "darkening_clear", "panning_clips", "clips", "labels",
            "downsample_blur_half_horizontal", "downsample_blur_half_vertical",
            "downsample_blur_quarter_horizontal", "downsample_blur_quarter_vertical",
            "downsample_blur_eighth_horizontal", "downsample_blur_eighth_vertical",
            "downsampled_output_blit", "scrub_curves_view", "history_blend", "gui_overlay",
            "particle_render", composite, "gui"};
  }

  World world;
  ViewListInputs inputs;
};

TEST_F(ViewListTest, WorldWithoutChoiceLayer_HasNoChoiceViews) {
  entityWithMask(kCmpClip);
  graph.buildViewList(world, inputs);
  EXPECT_EQ(names(), plainList("composite_overlay"));
  // Equal sizes mean that no template was left without a configured view.
  EXPECT_EQ(graph.views().size(), names().size());
  EXPECT_EQ(graph.findView(bm::hashId("choice_layer"), 1), nullptr);

  // With no choice views in the list, switching a choice layer off must leave everything enabled.
  graph.setChoiceViewsEnabled(false, 1);
  for (const View& built : graph.views()) EXPECT_TRUE(built.enabled) << built.name;

  const ViewTemplate* blur = templateOf("downsample_blur_half_horizontal");
  ASSERT_EQ(blur->parameters.size(), kViewParameterBlockBytes);
  EXPECT_FLOAT_EQ(floatAt(*blur, 16), 1.0f);
  EXPECT_FLOAT_EQ(floatAt(*blur, 17), 1.0f);
  const ViewTemplate* gui = templateOf("gui");
  for (size_t i = 16; i < 20; ++i) EXPECT_FLOAT_EQ(floatAt(*gui, i), 1.0f);
  EXPECT_TRUE(templateOf("clips")->parameters.empty());
}

TEST_F(ViewListTest, ChoiceLayerWithSmoke_AddsSmokeAndFourLayersOfChoiceViews) {
  entityWithMask(kCmpClip);
  entityWithMask(kCmpChoiceLayer | kCmpInstanced);
  entityWithMask(kCmpChoiceLayer);  // only the first choice-layer entity decides
  for (size_t layer = 0; layer < 4; ++layer) {
    // The first offset differs per layer, so a blur given another layer's style is caught: layer 2
    // expects 0.1 * 3 = 0.3.
    inputs.choiceLayers[layer].blurSampleOffsets = {0.1f * static_cast<float>(layer + 1), 0.5f};
    inputs.choiceLayers[layer].blurriness = 0.25f;
    inputs.choiceLayers[layer].alpha = 0.75f;
  }
  graph.buildViewList(world, inputs);

  const std::vector<std::string> list = names();
  // 18 plain views, 2 for clearing and spawning smoke, 4 layers of 8 views and 1 for rendering
  // smoke make 53. Layer 0 takes indices 14 to 21, and layer 3 ends at 14 + 32 - 1 = 45, where the
  // darkening variant stands in for the ordinary combine.
  ASSERT_EQ(list.size(), plainList("composite_overlay").size() + 2 + 32 + 1);
  EXPECT_EQ(list[12], "smoke_clear");
  EXPECT_EQ(list[13], "choice_layer_spawn_smoke");
  EXPECT_EQ(list[14], "choice_layer");
  EXPECT_EQ(list[21], "choice_combine_upsample");
  EXPECT_EQ(list[45], "choice_combine_upsample_darkening");
  EXPECT_EQ(list[46], "smoke_render");

  // The spawn view carries layer 1, so a lookup with layer 0 must miss.
  EXPECT_NE(graph.findView(bm::hashId("choice_layer_spawn_smoke"), 1), nullptr);
  EXPECT_EQ(graph.findView(bm::hashId("choice_layer_spawn_smoke"), 0), nullptr);
  for (int32_t layer = 0; layer < 4; ++layer) EXPECT_NE(graph.findView(bm::hashId("choice_layer"), layer), nullptr);

  const ViewTemplate* blur = templateOf("choice_downsample_blur", 2);
  ASSERT_NE(blur, nullptr);
  EXPECT_FLOAT_EQ(floatAt(*blur, 16), 0.3f);
  EXPECT_FLOAT_EQ(floatAt(*blur, 17), 0.5f);
  const ViewTemplate* combine = templateOf("choice_combine_upsample", 1);
  EXPECT_FLOAT_EQ(floatAt(*combine, kCombineBlurrinessFloat), 0.25f);
  EXPECT_FLOAT_EQ(floatAt(*combine, 17), 0.75f);
  for (size_t i = 20; i < 24; ++i) EXPECT_FLOAT_EQ(floatAt(*combine, i), 1.0f);

  // Switching a layer off reaches its blur views too. They are found under the plain chain's
  // names, so the layer number is what tells them apart; layer 2 must stay on.
  graph.setChoiceViewsEnabled(false, 3);
  EXPECT_FALSE(graph.findView(bm::hashId("choice_layer"), 3)->enabled);
  EXPECT_FALSE(graph.findView(bm::hashId("choice_combine_upsample_darkening"), 3)->enabled);
  EXPECT_FALSE(graph.findView(bm::hashId("downsample_blur_eighth_vertical"), 3)->enabled);
  EXPECT_TRUE(graph.findView(bm::hashId("choice_layer"), 2)->enabled);
}

TEST_F(ViewListTest, ChoiceLayerWithoutSmoke_HasNoSmokeViews) {
  // The reverse order of the smoke test: the first choice entity is not instanced, so the
  // instanced one after it must not bring the smoke views in.
  entityWithMask(kCmpChoiceLayer);
  entityWithMask(kCmpChoiceLayer | kCmpInstanced);
  graph.buildViewList(world, inputs);
  EXPECT_EQ(templateOf("smoke_clear"), nullptr);
  EXPECT_EQ(templateOf("smoke_render"), nullptr);
  EXPECT_NE(templateOf("choice_layer", 0), nullptr);
}

TEST_F(ViewListTest, DepthOfField_AddsItsViewAndTheBlurCopyAfterTheBlit) {
  // Two entities ask for the effect, but its view must appear once.
  entityWithMask(kCmpDepthOfField);
  entityWithMask(kCmpDepthOfField);
  graph.buildViewList(world, inputs);
  const std::vector<std::string> list = names();
  EXPECT_EQ(list[11], "downsampled_output_blit");
  EXPECT_EQ(list[12], "depth_of_field");
  EXPECT_EQ(list[13], "blur_copy");
  EXPECT_EQ(std::count(list.begin(), list.end(), "depth_of_field"), 1);
  EXPECT_EQ(templateOf("depth_of_field")->parameters.size(), kViewParameterBlockBytes);
}

TEST_F(ViewListTest, EasierReading_EndsWithItsCompositeAndGui) {
  inputs.easierReading = true;
  inputs.overlayBoost = {0.1f, 0.2f, 0.3f, 0.4f};
  inputs.overlayAverageColour = {0.5f, 0.6f, 0.7f, 0.8f};
  inputs.blackBoostMult = 2.0f;
  inputs.overlayIntensity = 3.0f;
  graph.buildViewList(world, inputs);
  EXPECT_EQ(names(), plainList("composite_easy_reading"));

  const ViewTemplate* composite = templateOf("composite_easy_reading");
  ASSERT_EQ(composite->parameters.size(), kCompositeParameterBlockBytes);
  // In block order: the overlay boost, the average colour, the black boost factor, the overlay
  // intensity and a closing 0.
  const float expected[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 2.0f, 3.0f, 0.0f};
  for (size_t i = 0; i < 11; ++i) EXPECT_FLOAT_EQ(floatAt(*composite, i), expected[i]) << i;

  // This changes the built view without another buildViewList, so the result is read from its
  // parameterBlock and not from the template.
  graph.setCompositeOverlayIntensity(0.95f);
  const View* built = graph.findView(compositeViewId(true), -1);
  ASSERT_NE(built, nullptr);
  float written = 0.0f;
  std::memcpy(&written, built->parameterBlock.data() + kCompositeOverlayIntensityFloat * sizeof(float), sizeof(float));
  EXPECT_FLOAT_EQ(written, 0.95f);
}

// The interface tint's one writer: the fade goes to the colour floats, and
// the further fade to the last only when given; the rest of the block stays.
TEST_F(ViewListTest, InterfaceTintTakesTheFadeAndTheFurtherFadeOnlyWhenGiven) {
  graph.buildViewList(world, inputs);
  const View* gui = graph.findView(bm::hashId(kInterfaceTintView), -1);
  ASSERT_NE(gui, nullptr);
  const std::vector<uint8_t> before = gui->parameterBlock;
  // Reads through gui on each call, which relies on setInterfaceTint writing into the existing
  // view and not rebuilding the list.
  const auto tintFloat = [&](size_t i) {
    float value = 0.0f;
    std::memcpy(&value, gui->parameterBlock.data() + (kInterfaceTintFloat + i) * sizeof(float), sizeof(float));
    return value;
  };
  struct Step {
    float fade;
    std::optional<float> furtherFade;
    std::array<float, kInterfaceTintFloats> tint;
  };
  // The fourth float shows the optional fade at work: it stays 1 in the first step, becomes 0.75
  // when given, keeps 0.75 through the third step, where none is given, and returns to 1 in the
  // last.
  for (const Step& step : {Step {0.25f, std::nullopt, {0.25f, 0.25f, 0.25f, 1.0f}},
                           Step {0.5f, 0.75f, {0.5f, 0.5f, 0.5f, 0.75f}},
                           Step {0.0f, std::nullopt, {0.0f, 0.0f, 0.0f, 0.75f}},
                           Step {1.0f, 1.0f, {1.0f, 1.0f, 1.0f, 1.0f}}}) {
    graph.setInterfaceTint(step.fade, step.furtherFade);
    for (size_t i = 0; i < kInterfaceTintFloats; ++i) EXPECT_FLOAT_EQ(tintFloat(i), step.tint[i]) << step.fade << " " << i;
  }
  EXPECT_EQ(gui->parameterBlock, before) << "the tint ends unfaded, as it began, and nothing else changed";
}

// What the view list and the overlay setter write is what the pass-skipping
// step reads: a blur whose weight was written as zero is left out, one with a
// weight is sampled.
TEST_F(ViewListTest, WeightsWrittenIntoTheViewsAreTheOnesThePassSkippingReads) {
  entityWithMask(kCmpClip);
  entityWithMask(kCmpChoiceLayer);
  for (const float blurriness : {0.0f, 0.4f}) {
    SCOPED_TRACE(blurriness);
    for (ChoiceLayerViewStyle& style : inputs.choiceLayers) style.blurriness = blurriness;
    // Blurriness enters through the inputs, so each value needs a new build; the overlay intensity
    // further down is written into views already built.
    graph.buildViewList(world, inputs);
    for (int32_t layer = 0; layer < 4; ++layer) {
      // Layer 3 is combined by the darkening variant, so its view has to be looked up under
      // another name.
      const View* combine =
          graph.findView(bm::hashId(layer == 3 ? "choice_combine_upsample_darkening" : "choice_combine_upsample"), layer);
      ASSERT_NE(combine, nullptr) << layer;
      EXPECT_EQ(samplesSlot(*combine, 1), blurriness > 0.0f) << layer;
    }
  }
  for (const float intensity : {0.0f, 0.95f}) {
    SCOPED_TRACE(intensity);
    graph.setCompositeOverlayIntensity(intensity);
    const View* composite = graph.findView(compositeViewId(false), -1);
    ASSERT_NE(composite, nullptr);
    EXPECT_EQ(samplesSlot(*composite, 2), intensity > 0.0f);
  }
}

// A menu node adds coda_fade with four ones from float 16 on; the engine flag alone adds it too,
// but with 0 in float 16 and 1 in float 19. The view pushes the labels from index 4 to 5, and the
// special effect follows them.
TEST_F(ViewListTest, CodaFadeAndSpecialEffect_JoinWhenAsked) {
  inputs.currentNodeIsMenu = true;
  inputs.specialEffectName = "rg_effect";
  graph.buildViewList(world, inputs);
  std::vector<std::string> list = names();
  EXPECT_EQ(list[4], "coda_fade");
  EXPECT_EQ(list[5], "labels");
  EXPECT_EQ(list[6], "rg_effect");
  const ViewTemplate* fade = templateOf("coda_fade");
  for (size_t i = 16; i < 20; ++i) EXPECT_FLOAT_EQ(floatAt(*fade, i), 1.0f);

  inputs.currentNodeIsMenu = false;
  inputs.flags = kEngineCodaFade;
  inputs.specialEffectName = "not_a_configured_view";
  graph.buildViewList(world, inputs);
  fade = templateOf("coda_fade");
  ASSERT_NE(fade, nullptr);
  EXPECT_FLOAT_EQ(floatAt(*fade, 16), 0.0f);
  EXPECT_FLOAT_EQ(floatAt(*fade, 19), 1.0f);
  // A story-script name the configuration does not define makes no view.
  EXPECT_EQ(graph.findView(bm::hashId("not_a_configured_view"), -1), nullptr);
  // The unknown effect still leaves its template in the list, but no view is built from it, hence
  // one fewer.
  EXPECT_EQ(graph.views().size(), graph.viewTemplates().size() - 1);
}

}  // namespace
}  // namespace fv::testing
