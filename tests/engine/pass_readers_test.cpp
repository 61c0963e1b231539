// Which passes a frame draws: a post-process pass only when something reads
// what it draws, a clear only when something reads or draws onto its target,
// every other pass whenever it is switched on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/pass_readers.h"
#include "engine/render_functions.h"
#include "engine/view_parameters.h"
#include "framework/hash_id.h"

namespace fv {
namespace {

// Stand-in textures: only their addresses are compared.
struct Textures {
  bm::gfx::Texture_t* get(int index) { return reinterpret_cast<bm::gfx::Texture_t*>(&slots[index]); }
  int slots[8] = {};
};

enum TextureName { kVideo, kHalf, kBlurred, kOverlay, kFrame, kLayer, kLayerBlur, kEntityTarget };

class PassReadersTest : public ::testing::Test {
 protected:
  // Room for every test's passes, so references to them stay valid.
  PassReadersTest() { views.reserve(16); }

  View& add(const char* name, RenderFunction function, TextureName target, std::vector<TextureName> sampled,
            size_t parameterBytes = 0) {
    View view;
    view.name = name;
    view.nameId = bm::hashId(name);
    view.renderFunction = function;
    view.targetTexture = textures.get(target);
    for (TextureName texture : sampled) view.textureSamplers.push_back({{}, textures.get(texture), nullptr});
    view.parameterBlock.assign(parameterBytes, 0);
    views.push_back(std::move(view));
    return views.back();
  }
  View& postProcess(const char* name, TextureName target, std::vector<TextureName> sampled, size_t parameterBytes = 0) {
    return add(name, &renderPostProcess, target, std::move(sampled), parameterBytes);
  }
  static void setFloat(View& view, size_t index, float value) {
    std::memcpy(view.parameterBlock.data() + index * sizeof(float), &value, sizeof(float));
  }

  // The names of the passes drawn, the frame target read from outside.
  std::vector<std::string> drawn(TextureSet outside = {}) {
    outside.insert(textures.get(kFrame));
    const std::vector<bool> draw = passesToDraw(views, outside);
    std::vector<std::string> names;
    for (size_t index = 0; index < views.size(); ++index)
      if (draw[index]) names.push_back(views[index].name);
    return names;
  }

  // The main menu's frame in small: clips, a blur chain of the video, the
  // composite that may mix the blurred video in, the interface on top.
  void buildMenuFrame() {
    add("clips", &renderWorld, kVideo, {});
    postProcess("blur_half", kHalf, {kVideo});
    postProcess("blur_out", kBlurred, {kHalf});
    add("labels", &renderWorld, kOverlay, {});
    postProcess("composite_overlay", kFrame, {kVideo, kOverlay, kBlurred}, kCompositeParameterBlockBytes);
    add("gui", &renderWorld, kFrame, {});
  }
  View& composite() { return views[4]; }

  Textures textures;
  std::vector<View> views;
};

TEST_F(PassReadersTest, TheVideosBlurIsDrawnOnlyWhileAMenuOverlayMixesItIn) {
  buildMenuFrame();
  const std::vector<std::string> withoutBlur = {"clips", "labels", "composite_overlay", "gui"};
  const std::vector<std::string> withBlur = {"clips", "blur_half", "blur_out", "labels", "composite_overlay", "gui"};
  const struct {
    float overlayIntensity;
    const std::vector<std::string>& expected;
  } cases[] = {{0.0f, withoutBlur}, {-1.0f, withoutBlur}, {0.95f, withBlur}, {0.0f, withoutBlur}};
  for (const auto& testCase : cases) {
    setFloat(composite(), kCompositeOverlayIntensityFloat, testCase.overlayIntensity);
    EXPECT_EQ(drawn(), testCase.expected) << "overlay intensity " << testCase.overlayIntensity;
  }
}

TEST_F(PassReadersTest, TheEasyReadingCompositeAlwaysReadsTheBlurredVideo) {
  buildMenuFrame();
  composite().name = "composite_easy_reading";
  composite().nameId = bm::hashId(composite().name);
  EXPECT_EQ(drawn().size(), views.size());
}

TEST_F(PassReadersTest, AChoiceLayersBlurIsDrawnOnlyWhenTheLayerIsBlurred) {
  add("choice_layer", &renderWorld, kLayer, {});
  postProcess("choice_downsample_blur", kLayerBlur, {kLayer});
  View& combine = postProcess("choice_combine_upsample_darkening", kOverlay, {kLayer, kLayerBlur},
                              kViewParameterBlockBytes);
  postProcess("composite_overlay", kFrame, {kVideo, kOverlay}, kCompositeParameterBlockBytes);
  const struct {
    float blurriness;
    std::vector<std::string> expected;
  } cases[] = {
      {0.0f, {"choice_layer", "choice_combine_upsample_darkening", "composite_overlay"}},
      {0.4f, {"choice_layer", "choice_downsample_blur", "choice_combine_upsample_darkening", "composite_overlay"}},
  };
  setFloat(combine, kCombineAlphaFloat, 1.0f);
  for (const auto& testCase : cases) {
    setFloat(combine, kCombineBlurrinessFloat, testCase.blurriness);
    EXPECT_EQ(drawn(), testCase.expected) << "blurriness " << testCase.blurriness;
  }
}

// A layer of alpha 0 blends in nothing: neither its combine nor the passes
// that feed it (the layer's glyphs, cleared and drawn into a target only the
// combine samples, and its blur) are drawn; every other alpha draws them.
TEST_F(PassReadersTest, AChoiceLayerOfAlphaZeroIsNotDrawnNorAnyPassThatFeedsIt) {
  View& layer = add("choice_layer", &renderWorld, kLayer, {});
  layer.clearsTarget = true;
  postProcess("choice_downsample_blur", kLayerBlur, {kLayer});
  View& combine = postProcess("choice_combine_upsample", kOverlay, {kLayer, kLayerBlur}, kViewParameterBlockBytes);
  postProcess("composite_overlay", kFrame, {kVideo, kOverlay}, kCompositeParameterBlockBytes);
  setFloat(combine, kCombineBlurrinessFloat, 0.5f);
  const struct {
    float alpha;
    std::vector<std::string> expected;
  } cases[] = {
      {0.0f, {"composite_overlay"}},
      {-1.0f, {"composite_overlay"}},
      {0.01f, {"choice_layer", "choice_downsample_blur", "choice_combine_upsample", "composite_overlay"}},
      {1.0f, {"choice_layer", "choice_downsample_blur", "choice_combine_upsample", "composite_overlay"}},
  };
  for (const auto& testCase : cases) {
    setFloat(combine, kCombineAlphaFloat, testCase.alpha);
    EXPECT_EQ(drawn(), testCase.expected) << "alpha " << testCase.alpha;
  }
}

// A world pass that clears its target draws on nothing older: like a
// post-process pass it is drawn only while a later pass reads its target,
// if that target is one the list samples; any other world pass is drawn
// whenever it is switched on (a target read by name elsewhere stays drawn).
TEST_F(PassReadersTest, AClearingWorldPassIsDrawnOnlyForAReaderOfItsTarget) {
  add("unread_clearing", &renderWorld, kLayer, {}).clearsTarget = true;
  add("read_clearing", &renderWorld, kHalf, {}).clearsTarget = true;
  add("not_sampled_clearing", &renderWorld, kEntityTarget, {}).clearsTarget = true;
  postProcess("reads_half", kBlurred, {kHalf});
  postProcess("composite_overlay", kFrame, {kBlurred}, kCompositeParameterBlockBytes);
  postProcess("reads_layer_later", kLayerBlur, {kLayer});
  EXPECT_EQ(drawn(), (std::vector<std::string> {"read_clearing", "not_sampled_clearing", "reads_half", "composite_overlay"}));
}

// The reference draws every switched-on pass, read or not, blending in
// something or not.
TEST_F(PassReadersTest, TheReferenceDrawsEverySwitchedOnPass) {
  add("clips", &renderWorld, kVideo, {}).clearsTarget = true;
  postProcess("unread", kHalf, {kVideo});
  add("clear_unread", &clearView, kBlurred, {});
  add("switched_off", &renderWorld, kOverlay, {}).enabled = false;
  postProcess("choice_combine_upsample", kOverlay, {kLayer}, kViewParameterBlockBytes);
  postProcess("composite_overlay", kFrame, {kVideo, kOverlay}, kCompositeParameterBlockBytes);
  const std::vector<bool> draw = passesToDraw(views, {textures.get(kFrame)}, true);
  EXPECT_EQ(draw, (std::vector<bool> {true, true, true, false, true, true}));
}

TEST_F(PassReadersTest, APassWhoseTargetAnEntityDrawsWithIsDrawn) {
  postProcess("blur_into_entity_target", kEntityTarget, {kVideo});
  postProcess("unread", kHalf, {kVideo});
  EXPECT_EQ(drawn({textures.get(kEntityTarget)}), (std::vector<std::string> {"blur_into_entity_target"}));
}

TEST_F(PassReadersTest, OtherPassesAreDrawnWhenSwitchedOnWhateverReadsThem) {
  add("world_unread", &renderWorld, kHalf, {});
  add("world_disabled", &renderWorld, kHalf, {}).enabled = false;
  add("world_skipped", &renderWorld, kHalf, {}).skipped = true;
  add("no_function", nullptr, kFrame, {});
  EXPECT_EQ(drawn(), (std::vector<std::string> {"world_unread"}));
}

// A clear matters only to what comes after it in the frame: a pass that
// samples the target, draws onto it or blends a full-window quad over it.
TEST_F(PassReadersTest, AClearIsDrawnOnlyWhenALaterPassReadsOrDrawsOntoItsTarget) {
  add("clear_sampled", &clearView, kLayer, {});
  add("clear_drawn_onto", &clearView, kOverlay, {});
  add("clear_blended_onto", &clearView, kHalf, {});
  add("clear_unread", &clearView, kBlurred, {});
  add("clear_disabled", &clearView, kOverlay, {}).enabled = false;
  View& backBuffer = add("clear_back_buffer", &clearView, kVideo, {});
  backBuffer.targetTexture = nullptr;
  add("labels", &renderWorld, kOverlay, {});
  postProcess("blend_half", kHalf, {kLayer});
  postProcess("composite_overlay", kFrame, {kOverlay, kHalf}, kCompositeParameterBlockBytes);
  EXPECT_EQ(drawn(), (std::vector<std::string> {"clear_sampled", "clear_drawn_onto", "clear_blended_onto",
                                                 "clear_back_buffer", "labels", "blend_half", "composite_overlay"}));
}

TEST_F(PassReadersTest, ASwitchedOffPassLeftOutBeforeIsDrawnOnceForANewReader) {
  add("choice_layer", &renderWorld, kLayer, {});
  postProcess("choice_downsample_blur", kHalf, {kLayer});
  postProcess("blur_out", kLayerBlur, {kHalf});
  postProcess("choice_combine_upsample", kOverlay, {kLayer, kLayerBlur}, kViewParameterBlockBytes);
  postProcess("composite_overlay", kFrame, {kOverlay}, kCompositeParameterBlockBytes);
  View& blurOut = views[2];
  View& combine = views[3];
  setFloat(combine, kCombineAlphaFloat, 1.0f);
  drawn();
  EXPECT_TRUE(blurOut.owesOutput);

  // Switched off while it owes its output, then read: drawn once, with the
  // pass that feeds it, then held like any switched-off pass.
  blurOut.enabled = false;
  setFloat(combine, kCombineBlurrinessFloat, 0.5f);
  EXPECT_EQ(drawn(), (std::vector<std::string> {"choice_layer", "choice_downsample_blur", "blur_out",
                                                 "choice_combine_upsample", "composite_overlay"}));
  EXPECT_FALSE(blurOut.owesOutput);
  EXPECT_EQ(drawn(), (std::vector<std::string> {"choice_layer", "choice_combine_upsample", "composite_overlay"}));

  // A pass that drew in its last frame owes nothing when switched off.
  blurOut.enabled = true;
  drawn();
  blurOut.skipped = true;
  EXPECT_EQ(drawn(), (std::vector<std::string> {"choice_layer", "choice_combine_upsample", "composite_overlay"}));
}

}  // namespace
}  // namespace fv
