/*
 * Checks how the render graph turns JSON view descriptions into built views, and how it gives them
 * up again. Tests hand a description, with a name, layer and parameter block, to readView, then
 * read the result from graph.views() and ask the device about the target set behind it. The graph
 * gathers state between calls: once a target has been written and sampled, the next writer gets
 * another texture, so the order of the readView calls is part of what is tested. The later tests
 * cover rebuildViews and the lookup of views by name and layer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/render_functions.h"
#include "gfx/render_keys.h"
#include "render_graph_fixture.h"

namespace fv::testing {
namespace {

using nlohmann::json;

// The bytes are copied with memcpy because a byte vector must not be read through a float pointer.
// The division drops a trailing partial float, so 48 bytes give 12 floats.
std::vector<float> floatsOf(const std::vector<uint8_t>& block) {
  std::vector<float> floats(block.size() / sizeof(float));
  std::memcpy(floats.data(), block.data(), floats.size() * sizeof(float));
  return floats;
}

TEST_F(RenderGraphTest, ReadView_FillsUniformsViewportClearPipelineAndSignature) {
  json object = view("video", "render_post_process");
  object["uniforms"] = {0.5, 2, 3, 4, 5};
  object["viewport"] = {0.5};
  object["clear"] = {0.25, 0.5, 0.75, 1};
  object["pipeline"] = "quad";
  // Two of these names are known and give the two bits of 0x202; the unknown third adds no bit and
  // raises no error.
  object["render_cmps"] = {"clip", "fullscreen_texture", "not_a_component"};
  object["exclude_cmps"] = {"gui_overlay"};
  graph.readView(object, {"composite", 2, {}});

  ASSERT_EQ(graph.views().size(), 1u);
  const View& built = graph.views()[0];
  EXPECT_EQ(built.name, "composite");
  EXPECT_EQ(built.nameId, bm::hashId("composite"));
  EXPECT_EQ(built.layer, 2);
  EXPECT_TRUE(built.enabled);
  EXPECT_EQ(built.renderFunction, &renderPostProcess);
  EXPECT_EQ(built.pipelineId, bm::hashId("quad"));
  EXPECT_EQ(built.targetTexture, target("video"));
  EXPECT_EQ(built.renderMask, 0x202u);
  EXPECT_EQ(built.excludeMask, 0x20000u);

  // 16 header bytes, then the five values padded with three zeros.
  ASSERT_EQ(built.uniformBlock.size(), 16u + 32u);
  // The header holds the 64 by 32 size and its reciprocals. Five floats take 20 bytes, which are
  // rounded up to the next multiple of 16, hence 32.
  const std::vector<float> expected = {64, 32, 1.0f / 64, 1.0f / 32, 0.5f, 2, 3, 4, 5, 0, 0, 0};
  EXPECT_EQ(floatsOf(built.uniformBlock), expected);

  // One fraction: x moves to half the width, the rest keep their defaults.
  EXPECT_FLOAT_EQ(built.viewport.x, 32.0f);
  EXPECT_FLOAT_EQ(built.viewport.y, 0.0f);
  // Moving x does not shrink the width: the viewport runs from 32 to 96, past the target's 64.
  EXPECT_FLOAT_EQ(built.viewport.width, 64.0f);
  EXPECT_FLOAT_EQ(built.viewport.height, 32.0f);
  EXPECT_FLOAT_EQ(built.viewport.minDepth, 0.0f);
  EXPECT_FLOAT_EQ(built.viewport.maxDepth, 1.0f);

  const bm::gfx::RenderTargetSetDesc* set = device().renderTargetSetDesc(built.targetSet);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->count, 1u);
  EXPECT_EQ(set->targets[0], target("video"));
  // The "clear" key does two things: it sets the load action and supplies the four colour values.
  EXPECT_EQ(set->loadActions[0], bm::gfx::kLoadActionClear);
  EXPECT_EQ(set->clearColours[0], (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.0f}));
  EXPECT_EQ(set->depthTarget, nullptr);

  bm::gfx::RenderTargetSetSignature signature;
  signature.count = 1;
  signature.colourFormats[0] = bm::gfx::kTextureFormatRgba8;
  // The depth format belongs to the signature even though the set has no depth target. Signatures
  // are compared by hash, so one differing field fails the check.
  signature.depthFormat = bm::gfx::kTextureFormatD24S8;
  EXPECT_EQ(built.targetSetSignature, bm::gfx::hashRenderTargetSetSignature(signature));
}

// Without "uniforms" the block is empty altogether; not even the 16 header bytes are written.
TEST_F(RenderGraphTest, ReadView_WithoutOptionalKeysCoversTheTargetAndLoadsIt) {
  graph.readView(view("overlay"), {"plain", -1, {}});
  const View& built = graph.views().at(0);
  EXPECT_FLOAT_EQ(built.viewport.x, 0.0f);
  EXPECT_FLOAT_EQ(built.viewport.width, 64.0f);
  EXPECT_FLOAT_EQ(built.viewport.height, 32.0f);
  EXPECT_TRUE(built.uniformBlock.empty());
  EXPECT_TRUE(built.parameterBlock.empty());
  EXPECT_EQ(built.pipelineId, 0u);
  EXPECT_EQ(built.viewMatrix, nullptr);
  EXPECT_EQ(built.renderMask, 0u);
  EXPECT_EQ(built.renderFunction, &clearView);
  EXPECT_EQ(device().renderTargetSetDesc(built.targetSet)->loadActions[0], 1u);
}

TEST_F(RenderGraphTest, ReadView_KeepsTheTemplatesParameterBlockAndEnabledFlag) {
  json object = view("overlay");
  object["enabled"] = false;
  // The block comes from the template, not from the JSON. Filling it with 7 tells it apart from a
  // block that was merely zeroed.
  graph.readView(object, {"with_block", -1, std::vector<uint8_t>(kViewParameterBlockBytes, 7)});
  const View& built = graph.views().at(0);
  EXPECT_FALSE(built.enabled);
  EXPECT_FALSE(built.skipped);
  EXPECT_EQ(built.parameterBlock, std::vector<uint8_t>(kViewParameterBlockBytes, 7));
}

// The broken view still takes its place in the list, with a null render function and enabled
// false, so the view read after it is found at index 1.
TEST_F(RenderGraphTest, ReadView_UnknownRenderFunctionDisablesOnlyThatView) {
  json unknown = view("overlay", "draw_everything");
  EXPECT_NO_THROW(graph.readView(unknown, {"broken", -1, {}}));
  graph.readView(view("video"), {"fine", -1, {}});
  ASSERT_EQ(graph.views().size(), 2u);
  EXPECT_FALSE(graph.views()[0].enabled);
  EXPECT_EQ(graph.views()[0].renderFunction, nullptr);
  EXPECT_TRUE(graph.views()[1].enabled);
}

TEST_F(RenderGraphTest, ReadView_TextureSamplersOfTheWrongShapeAreLeftEmpty) {
  // The third list begins with a valid object and ends with a number. It must come out empty too:
  // one wrong entry drops the good ones with it.
  const json shapes[] = {
      json{{"texture", "video"}},      // an object, not an array
      json::array({"video"}),          // strings, not objects
      json::array({json{{"texture", "video"}}, 3}),
      json("video"),
  };
  for (const json& shape : shapes) {
    // Empties the view list, so that back() below is the reader made from this shape.
    graph.rebuildViews({});
    graph.readView(view("overlay"), {"writer", -1, {}});  // "overlay" is now written
    json object = view("scratch");
    object["texture_samplers"] = shape;
    EXPECT_NO_THROW(graph.readView(object, {"reader", -1, {}})) << shape.dump();
    EXPECT_TRUE(graph.views().back().textureSamplers.empty()) << shape.dump();
  }
}

TEST_F(RenderGraphTest, ReadView_SamplesWithClampLinearAndUnknownTargetsGiveNull) {
  graph.readView(view("video"), {"clips", -1, {}});
  json object = view("overlay", "render_post_process");
  object["texture_samplers"] = {{{"texture", "video"}}, {{"texture", "never_written"}}};
  graph.readView(object, {"post", -1, {}});
  const View& post = graph.views().at(1);
  // The unknown target keeps its entry with a null texture, so the entries stay in step with the
  // positions in the JSON list.
  ASSERT_EQ(post.textureSamplers.size(), 2u);
  EXPECT_EQ(post.textureSamplers[0].texture, target("video"));
  EXPECT_EQ(post.textureSamplers[0].sampler, bm::gfx::findSampler(bm::hashId("clamp_linear")));
  // Without this check the comparison above would also pass if both sides were null.
  EXPECT_NE(post.textureSamplers[0].sampler, nullptr);
  EXPECT_FALSE(post.textureSamplers[0].resource);
  EXPECT_EQ(post.textureSamplers[1].texture, nullptr);
}

TEST_F(RenderGraphTest, ReadView_ViewMatrixComesFromTheNamedMatrices) {
  bm::gfx::BufferDesc desc;
  // Room for one 4 by 4 matrix of floats: 16 times 4 bytes.
  desc.size = 64;
  desc.flags = bm::gfx::kBufferConstant;
  bm::gfx::Buffer_t* ortho = device().createBuffer(desc);
  registerViewMatrix("clip_ortho", ortho);

  json named = view("video");
  named["view_matrix"] = "clip_ortho";
  json unnamed = view("overlay");
  unnamed["view_matrix"] = "never_registered";
  graph.readView(named, {"a", -1, {}});
  graph.readView(unnamed, {"b", -1, {}});
  EXPECT_EQ(graph.views()[0].viewMatrix, ortho);
  EXPECT_EQ(graph.views()[1].viewMatrix, nullptr);

  // Releasing the registry destroys the buffer itself, so a registered matrix must not be
  // destroyed by its maker as well.
  releaseViewMatrices();
  EXPECT_FALSE(device().isLive(ortho));
}

TEST_F(RenderGraphTest, ReadView_UnknownTargetGivesASetWithoutColourTexture) {
  graph.readView(view("no_such_target"), {"lost", -1, {}});
  const View& built = graph.views().at(0);
  EXPECT_EQ(built.targetTexture, nullptr);
  // The view still gets a target set that the device knows; it just lists no colour targets.
  EXPECT_EQ(device().renderTargetSetDesc(built.targetSet)->count, 0u);
}

// A write that comes after a read goes to a second texture, so the reader and the later writer do
// not share one.
TEST_F(RenderGraphTest, PingPong_WriteReadWriteGivesTwoTexturesOfOneDescription) {
  graph.readView(view("video"), {"first_writer", -1, {}});
  json reader = view("overlay", "render_post_process");
  reader["texture_samplers"] = {{{"texture", "video"}}};
  graph.readView(reader, {"reader", -1, {}});
  graph.readView(view("video"), {"second_writer", -1, {}});

  const std::vector<View>& views = graph.views();
  bm::gfx::Texture_t* first = views[0].targetTexture;
  bm::gfx::Texture_t* second = views[2].targetTexture;
  EXPECT_EQ(first, target("video"));
  EXPECT_EQ(views[1].textureSamplers.at(0).texture, first);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  // The list names just the texture the graph made itself; the configured target behind the first
  // writer is not in it.
  ASSERT_EQ(graph.createdTextures().size(), 1u);
  EXPECT_EQ(graph.createdTextures()[0], second);
  const bm::gfx::TextureDesc* a = device().getTextureDesc(first);
  const bm::gfx::TextureDesc* b = device().getTextureDesc(second);
  EXPECT_EQ(a->width, b->width);
  EXPECT_EQ(a->height, b->height);
  EXPECT_EQ(a->format, b->format);
  EXPECT_EQ(a->flags, b->flags);

  // A reader after the second writer sees the second texture.
  graph.readView(reader, {"late_reader", -1, {}});
  EXPECT_EQ(graph.views()[3].textureSamplers.at(0).texture, second);
}

TEST_F(RenderGraphTest, RebuildViews_ReleasesSetsAndMadeTextures) {
  graph.readView(view("video"), {"w1", -1, {}});
  json reader = view("overlay");
  reader["texture_samplers"] = {{{"texture", "video"}}};
  graph.readView(reader, {"r", -1, {}});
  graph.readView(view("video"), {"w2", -1, {}});
  const size_t setsBefore = device().liveCount(bm::gfx::ObjectKind::RenderTargetSet);
  const size_t texturesBefore = device().liveCount(bm::gfx::ObjectKind::Texture);

  graph.rebuildViews({});
  EXPECT_TRUE(graph.views().empty());
  EXPECT_TRUE(graph.createdTextures().empty());
  // Three readView calls made three sets, and the write after the read made one texture. The
  // configured "video" texture survives the rebuild.
  EXPECT_EQ(device().liveCount(bm::gfx::ObjectKind::RenderTargetSet), setsBefore - 3);
  EXPECT_EQ(device().liveCount(bm::gfx::ObjectKind::Texture), texturesBefore - 1);
  // A second destroy of the same object would be counted here.
  EXPECT_EQ(device().unknownDestroyCount(), 0u);
}

TEST_F(RenderGraphTest, RebuildViews_SkipsNamesTheConfigurationDoesNotDefine) {
  json document = configDocument();
  document["views"] = {{"rg_known_view", view("video")}};
  ASSERT_TRUE(loadConfig(document));
  graph.rebuildViews({{"rg_known_view", -1, {}}, {"story_script_effect", -1, {}}});
  ASSERT_EQ(graph.views().size(), 1u);
  EXPECT_EQ(graph.views()[0].name, "rg_known_view");
  // Both templates are kept, including the one that produced no view.
  EXPECT_EQ(graph.viewTemplates().size(), 2u);
}

TEST_F(RenderGraphTest, FindAndSetViews_MatchNameAndLayer) {
  graph.readView(view("video"), {"choice_layer", 0, {}});
  graph.readView(view("video"), {"choice_layer", 1, std::vector<uint8_t>(8, 0)});
  EXPECT_EQ(graph.findView(bm::hashId("choice_layer"), 1), &graph.views()[1]);
  // Layer -1 matches by name alone and yields the first such view, here the one on layer 0.
  EXPECT_EQ(graph.findView(bm::hashId("choice_layer"), -1), &graph.views()[0]);
  EXPECT_EQ(graph.findView(bm::hashId("choice_layer"), 2), nullptr);
  EXPECT_EQ(graph.setViewEnabled(bm::hashId("choice_layer"), 2, false), nullptr);

  graph.setViewSkipped(bm::hashId("choice_layer"), 1, true);
  EXPECT_TRUE(graph.views()[1].skipped);
  EXPECT_TRUE(graph.views()[1].enabled);

  const std::vector<uint8_t> source = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // The call takes a bare pointer without a length and copies as many bytes as the view's block
  // already has: 8 of these 10. The source must be at least that long.
  graph.setViewUniforms(bm::hashId("choice_layer"), 1, source.data());
  EXPECT_EQ(graph.views()[1].parameterBlock, std::vector<uint8_t>(source.begin(), source.begin() + 8));

  // Layer 0 alone is switched off; the view of the same name on layer 1 stays enabled.
  graph.setChoiceViewsEnabled(false, 0);
  EXPECT_FALSE(graph.views()[0].enabled);
  EXPECT_TRUE(graph.views()[1].enabled);
}

}  // namespace
}  // namespace fv::testing
