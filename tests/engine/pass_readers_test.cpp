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
  for (const auto& testCase : cases) {
    setFloat(combine, kCombineBlurrinessFloat, testCase.blurriness);
    EXPECT_EQ(drawn(), testCase.expected) << "blurriness " << testCase.blurriness;
  }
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
