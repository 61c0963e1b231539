/*
 * Checks how JSON configuration becomes device objects, using a device that keeps the descriptors
 * it was given. Most tests write a small document, load it, look objects up by the hash of their
 * name and compare the recorded descriptors. Built-in states share the same name tables, and the
 * first entry under a name stays, so the order of createBuiltinStates and loading matters. Loading
 * creates samplers, render targets and compute pipelines at once, but only describes graphics
 * pipelines; getPipeline creates those on first request and caches the result by name and set id.
 * Libraries have to be on disk before anything refers to their techniques.
 */
#include "gfx/render_config.h"

#include <gtest/gtest.h>

#include <cstring>

#include <nlohmann/json.hpp>

#include "framework/app_config.h"
#include "framework/hash_id.h"
#include "gfx/font_desc.h"
#include "gfx/quad_drawing.h"
#include "gfx/render_config_sections.h"
#include "render_config_fixture.h"

namespace bm::gfx::testing {
namespace {

using nlohmann::json;

// The helpers only write files. Tests call them before createBuiltinStates or loadConfig, so that
// the techniques can be found when they are needed.
class RenderConfigTest : public RecordingDeviceTest {
 protected:
  // A "frame_weave" library with one graphics technique "quad" and one
  // compute technique "simulate".
  void writeFilmLibrary() {
    // Spelled out by hand because technique() would add vertex and pixel files, and this entry
    // must have a compute file only. The source text written for it is a placeholder word, which
    // is enough because the recording device does not compile it.
    json compute = {{"name", "simulate"}, {"permutation_id", 0}, {"permutation_option_mask", 0},
                    {"cs_file", "simulate.cs"}};
    writeLibrary("frame_weave", json::array({technique("quad"), compute}));
  }
  // Both draw_list pipelines take their shaders from this one technique.
  void writeUtilLibrary() { writeLibrary("util", json::array({technique("vp_vertex_colour")})); }
};

TEST_F(RenderConfigTest, BuiltinSetsSamplersAndBlendStatesExist) {
  createBuiltinStates();
  // The lookup returns a handle; the device then gives back the descriptor the handle was created
  // from.
  const RenderTargetSetDesc* clearing = device().renderTargetSetDesc(findRenderTargetSet(hashId("backbuffer")));
  const RenderTargetSetDesc* keeping =
      device().renderTargetSetDesc(findRenderTargetSet(hashId("backbufferNoClear")));
  ASSERT_NE(clearing, nullptr);
  ASSERT_NE(keeping, nullptr);
  EXPECT_TRUE(isBackBufferTarget(clearing->targets[0]));
  // The load action is what sets the two back buffer sets apart: 2 for the one that clears, 1 for
  // the one that keeps its contents.
  EXPECT_EQ(clearing->loadActions[0], 2u);
  EXPECT_EQ(keeping->loadActions[0], 1u);
  EXPECT_EQ(clearing->clearColours[0][3], 1.0f);
  EXPECT_EQ(clearing->depthTarget, nullptr);

  // As the names show, filter 1 is linear and 0 point, while address 0 wraps and 1 clamps. The
  // same address value is expected on the three axes.
  struct SamplerCase { const char* name; uint32_t filter; uint32_t address; };
  for (const SamplerCase& expected : {SamplerCase{"wrapLinear", 1, 0}, SamplerCase{"wrapPoint", 0, 0},
                                      SamplerCase{"clampPoint", 0, 1}, SamplerCase{"clampLinear", 1, 1}}) {
    SCOPED_TRACE(expected.name);
    const SamplerDesc* desc = device().samplerDesc(findSampler(hashId(expected.name)));
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->filter, expected.filter);
    EXPECT_EQ(desc->addressU, expected.address);
    EXPECT_EQ(desc->addressV, expected.address);
    EXPECT_EQ(desc->addressW, expected.address);
    EXPECT_EQ(desc->maxAnisotropy, 0.0f);
  }

  // Factor 1 is what "one" gives in a configuration file, and the pair 4 and 5 of alphaBlend is
  // also what an empty blend entry gets.
  struct BlendCase { const char* name; uint32_t source; uint32_t destination; };
  for (const BlendCase& expected : {BlendCase{"alphaBlend", 4, 5}, BlendCase{"additiveBlend", 1, 1},
                                    BlendCase{"premultipliedAlphaBlend", 1, 5},
                                    BlendCase{"alphaSrcAdditiveBlend", 4, 1}}) {
    SCOPED_TRACE(expected.name);
    const BlendStateDesc* blend = findBlendState(hashId(expected.name));
    ASSERT_NE(blend, nullptr);
    EXPECT_EQ(blend->count, 1u);
    const BlendTargetDesc& target = blend->targets[0];
    EXPECT_TRUE(target.enabled);
    EXPECT_EQ(target.writeMask, 15);
    EXPECT_EQ(target.src, expected.source);
    EXPECT_EQ(target.dst, expected.destination);
    // The alpha channel uses the same factors as the colour channels, so one pair per case covers
    // both.
    EXPECT_EQ(target.srcAlpha, expected.source);
    EXPECT_EQ(target.dstAlpha, expected.destination);
    EXPECT_EQ(target.op, 0u);
    EXPECT_EQ(target.opAlpha, 0u);
  }
  // Names match exactly: clampLinear exists at this point, but clamp_linear hashes to something
  // else and is not found.
  EXPECT_EQ(findSampler(hashId("clamp_linear")), nullptr);
  EXPECT_EQ(findRenderTarget(hashId("frame_weave")), nullptr);
}

TEST_F(RenderConfigTest, BuiltinGeometriesAndRingsHoldTheirData) {
  createBuiltinStates();
  const Geometry& quad = findGeometry(hashId("unit_quad_textured"));
  EXPECT_EQ(quad.indexCount, 6u);
  EXPECT_EQ(quad.firstIndex, 0u);
  const Geometry& ndc = findGeometry(hashId("unit_quad_textured_ndc"));
  const auto* vertices = device().bufferContents(ndc.vertexBuffer);
  ASSERT_NE(vertices, nullptr);
  // The indexed quad needs four vertices, not six, because its two triangles share two corners.
  ASSERT_EQ(vertices->size(), 4 * sizeof(QuadVertex));
  QuadVertex first;
  // Copied out of the raw bytes, so the check does not depend on how the recorded buffer is
  // aligned.
  std::memcpy(&first, vertices->data(), sizeof(first));
  EXPECT_EQ(first.x, -1.0f);
  EXPECT_EQ(first.y, -1.0f);
  EXPECT_EQ(first.u, 0.0f);
  // The lower left corner (-1, -1) has v = 1, so v runs downwards and the first row of a texture
  // lands at the top.
  EXPECT_EQ(first.v, 1.0f);
  EXPECT_EQ(findGeometry(hashId("particle_triangle")).indexCount, 3u);

  // An unknown name gives a reference to an empty geometry, not a null pointer. Callers can tell
  // by the null buffers or an index count of 0.
  const Geometry& missing = findGeometry(hashId("no_such_geometry"));
  EXPECT_EQ(missing.vertexBuffer, nullptr);
  EXPECT_EQ(missing.indexBuffer, nullptr);
  EXPECT_EQ(missing.indexCount, 0u);

  // The quad's firstIndex is 0, so its six indices open the shared index ring. They form triangles
  // 0, 1, 2 and 2, 3, 0, which meet along the edge from 0 to 2.
  const auto* indices = device().bufferContents(sharedIndexRing().gpuBuffer);
  ASSERT_NE(indices, nullptr);
  uint16_t quadIndices[6] = {};
  std::memcpy(quadIndices, indices->data(), sizeof(quadIndices));
  EXPECT_EQ(std::vector<uint16_t>(quadIndices, quadIndices + 6), (std::vector<uint16_t>{0, 1, 2, 2, 3, 0}));
  EXPECT_NE(sharedVertexRing().gpuBuffer, nullptr);
  EXPECT_NE(sharedConstantRing().gpuBuffer, nullptr);
}

TEST_F(RenderConfigTest, UtilPipelinesUseVertexColourWithAlphaBlend) {
  writeUtilLibrary();
  createBuiltinStates();
  // A null set is enough here, because the recording device only keeps the descriptor.
  Pipeline_t* triangles = getPipeline(&device(), hashId("draw_list"), nullptr, 0);
  Pipeline_t* lines = getPipeline(&device(), hashId("draw_list_lines"), nullptr, 0);
  const PipelineDesc* trianglesDesc = device().pipelineDesc(triangles);
  const PipelineDesc* linesDesc = device().pipelineDesc(lines);
  ASSERT_NE(trianglesDesc, nullptr);
  ASSERT_NE(linesDesc, nullptr);
  // The two pipelines differ in topology, 3 for triangles and 1 for lines, and share their
  // shaders.
  EXPECT_EQ(trianglesDesc->topology, 3u);
  EXPECT_EQ(linesDesc->topology, 1u);
  EXPECT_NE(trianglesDesc->vertex, nullptr);
  EXPECT_NE(trianglesDesc->pixel, nullptr);
  EXPECT_EQ(trianglesDesc->vertex, linesDesc->vertex);
  // Compared by address: the descriptor points at the registered state and holds no copy, so that
  // state has to live as long as the descriptor is used.
  EXPECT_EQ(trianglesDesc->blend, findBlendState(hashId("alphaBlend")));
  EXPECT_EQ(trianglesDesc->raster, nullptr);
  EXPECT_EQ(trianglesDesc->depthStencil, nullptr);
}

TEST_F(RenderConfigTest, StateEntriesTakeTheirDefaults) {
  // The number 5 and the string "not an object" stand where an object is expected. Such sampler
  // and raster entries do not fail the load; they get the same defaults as an empty object.
  ASSERT_TRUE(loadConfig({{"sampler_states", {{"plain", 5}, {"point_wrap", {{"filter", "point"}, {"address", "wrap"}}}}},
                          {"blend_states", {{"blend", json::object()}}},
                          {"depth_stencil_states", {{"depth", json::object()}}},
                          {"raster_states", {{"raster", "not an object"}}}}));
  const SamplerDesc* plain = device().samplerDesc(findSampler(hashId("plain")));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->filter, 1u);
  EXPECT_EQ(plain->addressU, 1u);
  const SamplerDesc* pointWrap = device().samplerDesc(findSampler(hashId("point_wrap")));
  ASSERT_NE(pointWrap, nullptr);
  EXPECT_EQ(pointWrap->filter, 0u);
  // The single "address" key reaches the W axis as well.
  EXPECT_EQ(pointWrap->addressW, 0u);

  const BlendStateDesc* blend = findBlendState(hashId("blend"));
  ASSERT_NE(blend, nullptr);
  EXPECT_EQ(blend->count, 1u);
  EXPECT_TRUE(blend->targets[0].enabled);
  EXPECT_EQ(blend->targets[0].src, 4u);
  EXPECT_EQ(blend->targets[0].dst, 5u);
  EXPECT_EQ(blend->targets[0].writeMask, 15);
  // An entry fills target 0 only. The others stay disabled with a write mask of 0, in line with
  // the count of 1.
  EXPECT_FALSE(blend->targets[1].enabled);
  EXPECT_EQ(blend->targets[1].writeMask, 0);

  const DepthStencilStateDesc* depth = findDepthStencilState(hashId("depth"));
  ASSERT_NE(depth, nullptr);
  EXPECT_TRUE(depth->depthEnable);
  EXPECT_TRUE(depth->depthWrite);
  EXPECT_EQ(depth->depthFunc, 1u);
  EXPECT_FALSE(depth->stencilEnable);

  const RasterStateDesc* raster = findRasterState(hashId("raster"));
  ASSERT_NE(raster, nullptr);
  EXPECT_EQ(raster->cullMode, 0u);
  EXPECT_EQ(raster->fillMode, 0u);
  EXPECT_TRUE(raster->frontCounterClockwise);
  EXPECT_TRUE(raster->depthClipEnable);
  EXPECT_FALSE(raster->scissorEnable);
}

TEST_F(RenderConfigTest, ConfiguredAlphaBlendLosesToTheBuiltin) {
  // The built-ins go in first, which is what makes them win over entries of the same name loaded
  // later.
  createBuiltinStates();
  const BlendStateDesc* builtin = findBlendState(hashId("alphaBlend"));
  // A name that is already taken does not make the load fail. The entry is ignored, and its
  // neighbour "first" is still registered.
  ASSERT_TRUE(loadConfig({{"blend_states", {{"alphaBlend", {{"src", "one"}, {"dst", "zero"}}},
                                            {"first", {{"src", "one"}}}}},
                          {"sampler_states", {{"clampLinear", {{"filter", "point"}}}}}}));
  // The same address shows that the state was not replaced, so pointers already held by pipeline
  // descriptors stay valid.
  EXPECT_EQ(findBlendState(hashId("alphaBlend")), builtin);
  EXPECT_EQ(findBlendState(hashId("alphaBlend"))->targets[0].src, 4u);
  EXPECT_EQ(device().samplerDesc(findSampler(hashId("clampLinear")))->filter, 1u);

  // A later file cannot replace an earlier entry either.
  const BlendStateDesc* first = findBlendState(hashId("first"));
  ASSERT_TRUE(loadConfig({{"blend_states", {{"first", {{"src", "zero"}}}}}}));
  EXPECT_EQ(findBlendState(hashId("first")), first);
  EXPECT_EQ(first->targets[0].src, 1u);
}

TEST_F(RenderConfigTest, RenderTargetSizesResolve) {
  // A string size is a path into this document, with a slash between the levels.
  const json config = {{"video", {{"resolution", {{"width", 1920}, {"height", 1080}}}}}};
  struct SizeCase {
    const char* what;
    json entry;
    uint64_t width, height;
    uint32_t mips;
  };
  // A path that is not found falls back to 1280 x 720, and the ratio still applies: 0.25 gives 320
  // x 180. A full mip chain is counted from the smaller side as floor(log2(side)) + 1, so 1080
  // gives 10 + 1 = 11, 720 gives 9 + 1 = 10, and 1 x 4096 gives a single level. Ratios truncate:
  // 101 x 51 at 0.5 is 50.5 x 25.5 and becomes 50 x 25. A size that is absent or of another type
  // gives 0 x 0.
  const SizeCase cases[] = {
      {"array", {{"size", {640, 360}}}, 640, 360, 1},
      {"path", {{"size", "video/resolution"}}, 1920, 1080, 1},
      {"path with ratio 0.5", {{"size", "video/resolution"}, {"ratio", 0.5}}, 960, 540, 1},
      {"missing path", {{"size", "video/nowhere"}}, 1280, 720, 1},
      {"missing path with ratio", {{"size", "nowhere"}, {"ratio", 0.25}}, 320, 180, 1},
      {"full chain of 1920 x 1080", {{"size", "video/resolution"}, {"mips", true}}, 1920, 1080, 11},
      {"full chain of 1280 x 720", {{"size", {1280, 720}}, {"mips", true}}, 1280, 720, 10},
      {"chain follows the smaller side", {{"size", {1, 4096}}, {"mips", true}}, 1, 4096, 1},
      {"ratio truncates", {{"size", {101, 51}}, {"ratio", 0.5}}, 50, 25, 1},
      {"other type", {{"size", true}}, 0, 0, 1},
      {"no size", {{"format", "rgba8"}}, 0, 0, 1},
  };
  for (const SizeCase& entry : cases) {
    SCOPED_TRACE(entry.what);
    const RenderTargetSize size = resolveRenderTargetSize(entry.entry, config);
    EXPECT_EQ(size.width, entry.width);
    EXPECT_EQ(size.height, entry.height);
    EXPECT_EQ(size.mipLevels, entry.mips);
  }
}

TEST_F(RenderConfigTest, RenderTargetsReadTheConfigurationDocument) {
  auto* config = createManagerInstance<AppConfig>();
  config->document() = {{"video_resolution", {{"width", 1920}, {"height", 1080}}}};
  const bool loaded = loadConfig({{"render_targets",
                                   {{"frame", {{"size", "video_resolution"}, {"mips", true}}},
                                    {"half", {{"size", "video_resolution"}, {"ratio", 0.5}}}}}});
  // Destroyed before the first assertion, since a failing ASSERT returns at once and would leave
  // the instance to later tests. The sizes were resolved during the load, so the document is no
  // longer needed.
  destroyManagerInstance<AppConfig>();
  ASSERT_TRUE(loaded);
  const TextureDesc* frame = device().getTextureDesc(findRenderTarget(hashId("frame")));
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width, 1920u);
  EXPECT_EQ(frame->height, 1080u);
  EXPECT_EQ(frame->mipLevels, 11u);
  EXPECT_EQ(frame->format, kTextureFormatRgba8);
  EXPECT_EQ(frame->dimension, 1u);
  // A render target starts without initial data.
  EXPECT_EQ(frame->data, nullptr);
  const TextureDesc* half = device().getTextureDesc(findRenderTarget(hashId("half")));
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(half->width, 960u);
  EXPECT_EQ(half->height, 540u);
}

TEST_F(RenderConfigTest, RenderTargetFlagsFollowFormatAccessAndShaderWrite) {
  struct FlagCase { const char* what; json entry; uint32_t flags; uint32_t cpuAccess; uint32_t format; };
  // Read as bits, flag 1 is in each case, 4 marks colour, 8 replaces it for the depth format, and
  // "shader_write" adds 2: 1 + 4 + 2 = 7. CPU access is 1 for write and 3 for read and write,
  // given as one string or as an array in either order. An unknown format becomes 0 but keeps the
  // colour flags.
  const FlagCase cases[] = {
      {"colour", {{"size", {4, 4}}}, 5, 0, 2},
      {"depth", {{"size", {4, 4}}, {"format", "d24s8"}}, 9, 0, 5},
      {"shader write", {{"size", {4, 4}}, {"format", "rgba16f"}, {"shader_write", true}}, 7, 0, 7},
      {"read and write", {{"size", {4, 4}}, {"cpu_access_flags", {"write", "read"}}}, 5, 3, 2},
      {"write", {{"size", {4, 4}}, {"cpu_access_flags", "write"}}, 5, 1, 2},
      {"unknown format", {{"size", {4, 4}}, {"format", "a8"}}, 5, 0, 0},
  };
  for (const FlagCase& entry : cases) {
    SCOPED_TRACE(entry.what);
    // The sizes are arrays, so an empty configuration document will do, and no texture is created.
    const TextureDesc desc = renderTargetDesc(entry.entry, json());
    EXPECT_EQ(desc.flags, entry.flags);
    EXPECT_EQ(desc.cpuAccess, entry.cpuAccess);
    EXPECT_EQ(desc.format, entry.format);
  }
}

TEST_F(RenderConfigTest, PipelinesFindTheirStatesByName) {
  writeFilmLibrary();
  createBuiltinStates();
  // The pipelines use cull_none from the same file, so the state must be registered by the time
  // they resolve it, wherever the sections stand in the document.
  ASSERT_TRUE(loadConfig(
      {{"raster_states", {{"cull_none", json::object()}}},
       {"pipelines", {{"blended", {{"pmfx", "frame_weave"}, {"technique", "quad"}, {"blend_state", "alphaBlend"}}},
                      {"nowhere", {{"pmfx", "frame_weave"}, {"technique", "quad"}, {"blend_state", "undefined"}}},
                      {"defaults", {{"pmfx", "frame_weave"}, {"technique", "quad"}}}}}}));
  const PipelineDesc* blended = device().pipelineDesc(getPipeline(&device(), hashId("blended"), nullptr, 1));
  const PipelineDesc* nowhere = device().pipelineDesc(getPipeline(&device(), hashId("nowhere"), nullptr, 1));
  const PipelineDesc* defaults = device().pipelineDesc(getPipeline(&device(), hashId("defaults"), nullptr, 1));
  ASSERT_NE(blended, nullptr);
  ASSERT_NE(nowhere, nullptr);
  ASSERT_NE(defaults, nullptr);
  EXPECT_EQ(blended->blend, findBlendState(hashId("alphaBlend")));
  // A state name that is defined nowhere gives null and does not fail the load.
  EXPECT_EQ(nowhere->blend, nullptr);
  EXPECT_EQ(defaults->blend, nullptr);  // "disabled" is defined nowhere
  EXPECT_EQ(defaults->depthStencil, nullptr);
  // A pipeline that names no raster state asks for "cull_none", which this file defines.
  EXPECT_EQ(defaults->raster, findRasterState(hashId("cull_none")));
  // Needed beside the comparison above, which would also hold if both sides were null.
  EXPECT_NE(defaults->raster, nullptr);
  EXPECT_NE(defaults->vertex, nullptr);
  EXPECT_NE(defaults->pixel, nullptr);
  EXPECT_NE(defaults->vertexLayout, nullptr);
  EXPECT_EQ(defaults->topology, 3u);
}

TEST_F(RenderConfigTest, PipelinesAreCreatedOncePerPipelineAndSet) {
  writeFilmLibrary();
  ASSERT_TRUE(loadConfig({{"pipelines", {{"quad", {{"pmfx", "frame_weave"}, {"technique", "quad"}}}}}}));
  // A made-up address that must not be dereferenced. It is only stored in the descriptor and
  // compared.
  auto* set = reinterpret_cast<RenderTargetSet_t*>(0x1000);
  Pipeline_t* first = getPipeline(&device(), hashId("quad"), set, 7);
  Pipeline_t* again = getPipeline(&device(), hashId("quad"), set, 7);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(first, again);
  EXPECT_EQ(device().countCalls("createPipeline"), 1u);
  EXPECT_EQ(device().pipelineDesc(first)->renderTargetSet, set);

  // The same set pointer under id 8 gives a second pipeline, so the cache goes by the id passed
  // in. Callers must pass an id that belongs to the set.
  Pipeline_t* otherSet = getPipeline(&device(), hashId("quad"), set, 8);
  EXPECT_NE(otherSet, first);
  EXPECT_EQ(device().countCalls("createPipeline"), 2u);

  // A name without a description gives null and caches nothing.
  EXPECT_EQ(getPipeline(&device(), hashId("unregistered"), set, 7), nullptr);
  EXPECT_EQ(device().countCalls("createPipeline"), 2u);
  // Registration takes ownership of the description. The earlier null was not cached, so the next
  // request creates the pipeline.
  registerPipelineDesc(std::make_unique<PipelineDesc>(), hashId("unregistered"));
  EXPECT_NE(getPipeline(&device(), hashId("unregistered"), set, 7), nullptr);
  EXPECT_EQ(device().countCalls("createPipeline"), 3u);
}

TEST_F(RenderConfigTest, AFailedPipelineCreationIsCachedAsNull) {
  writeFilmLibrary();
  ASSERT_TRUE(loadConfig({{"pipelines", {{"quad", {{"pmfx", "frame_weave"}, {"technique", "quad"}}}}}}));
  device().setCreationFails(ObjectKind::Pipeline, true);
  EXPECT_EQ(getPipeline(&device(), hashId("quad"), nullptr, 3), nullptr);
  device().setCreationFails(ObjectKind::Pipeline, false);
  // The device would succeed now, but the null from the first attempt is returned from the cache.
  // The call count of 1 shows that the device was not asked again for this name and set id.
  EXPECT_EQ(getPipeline(&device(), hashId("quad"), nullptr, 3), nullptr);
  EXPECT_EQ(device().countCalls("createPipeline"), 1u);
}

TEST_F(RenderConfigTest, ComputeTechniquesBecomeComputePipelines) {
  writeFilmLibrary();
  ASSERT_TRUE(loadConfig({{"pipelines", {{"simulate", {{"pmfx", "frame_weave"}, {"technique", "simulate"}}},
                                         {"absent", {{"pmfx", "frame_weave"}, {"technique", "absent"}}}}}}));
  // Compute pipelines are found right after loading, with no getPipeline call, and getPipeline
  // does not return them.
  EXPECT_NE(findComputePipeline(hashId("simulate")), nullptr);
  EXPECT_EQ(getPipeline(&device(), hashId("simulate"), nullptr, 0), nullptr);
  // A technique the library lacks still gives a description, without shaders.
  const PipelineDesc* absent = device().pipelineDesc(getPipeline(&device(), hashId("absent"), nullptr, 0));
  ASSERT_NE(absent, nullptr);
  EXPECT_EQ(absent->vertex, nullptr);
  EXPECT_EQ(absent->pixel, nullptr);
  // Without a technique there is no compute shader to go by, so the entry ends up as a graphics
  // description.
  EXPECT_EQ(findComputePipeline(hashId("absent")), nullptr);
}

TEST_F(RenderConfigTest, ViewsMergeOnlyAddsKeys) {
  ASSERT_TRUE(loadConfig({{"views", {{"merge_test_view", {{"target", "first"}, {"clear", {0, 0, 0, 1}}}}}}}));
  // The second load repeats "target" with another value and adds "enabled", so one merge covers
  // both a key that exists and a key that is new.
  ASSERT_TRUE(loadConfig({{"views", {{"merge_test_view", {{"target", "second"}, {"enabled", false}}},
                                     {"merge_test_other", {{"target", "other"}}}}}}));
  const json& views = getViewDefinitions();
  ASSERT_TRUE(views.contains("merge_test_view"));
  // The value loaded first stays, while "enabled" below is added to the same view.
  EXPECT_EQ(views["merge_test_view"]["target"], "first");
  EXPECT_EQ(views["merge_test_view"]["enabled"], false);
  EXPECT_EQ(views["merge_test_view"]["clear"], json({0, 0, 0, 1}));
  EXPECT_EQ(views["merge_test_other"]["target"], "other");
}

// Views merge recursively; a view nested a hundred thousand levels deep is
// refused when read, before it is copied or merged.
TEST_F(RenderConfigTest, DeeplyNestedViewIsRefusedBeforeTheMerge) {
  // Loaded first so that deep.json would have to merge into an existing view, while deep_new.json
  // would add a new one. Both ways in are covered.
  ASSERT_TRUE(loadConfig({{"views", {{"deep_view", {{"a", {{"b", 1}}}}}}}}));
  // Built as text: 100000 opening levels, the value 1 and as many closing braces. Going through a
  // json object and dump() would recurse just as deeply in the test itself.
  std::string nested;
  for (int level = 0; level < 100000; ++level) nested += "{\"a\":";
  nested += "1" + std::string(100000, '}');
  writeDataFile("data/hlg/deep.json", "{\"views\": {\"deep_view\": " + nested + "}}");
  EXPECT_FALSE(loadRenderConfig("data/hlg/deep.json"));
  writeDataFile("data/hlg/deep_new.json", "{\"views\": {\"deep_new_view\": " + nested + "}}");
  EXPECT_FALSE(loadRenderConfig("data/hlg/deep_new.json"));
  // The refused file left the earlier view as it was.
  EXPECT_EQ(getViewDefinitions()["deep_view"], json({{"a", {{"b", 1}}}}));
  EXPECT_FALSE(getViewDefinitions().contains("deep_new_view"));
}

TEST_F(RenderConfigTest, MalformedOrMistypedFilesFailTheirLoadAndKeepWhatLoaded) {
  // Three ways to fail before any section is read: text that ends early, a file that does not
  // exist, and valid JSON whose top level is an array.
  writeDataFile("data/hlg/broken.json", "{ \"sampler_states\": { ");
  EXPECT_FALSE(loadRenderConfig("data/hlg/broken.json"));
  EXPECT_FALSE(loadRenderConfig("data/hlg/missing.json"));
  writeDataFile("data/hlg/array.json", "[1, 2]");
  EXPECT_FALSE(loadRenderConfig("data/hlg/array.json"));

  // The sampler section comes before the faulty blend entry and stays.
  EXPECT_FALSE(loadConfig({{"sampler_states", {{"kept", json::object()}}},
                           {"blend_states", {{"wrong", {{"enabled", "yes"}}}}},
                           {"views", {{"fault_test_view", {{"target", "x"}}}}}}));
  // Sections take effect one after another and a failure does not roll back. Samplers were already
  // in; the faulty blend entry was not registered, and the views, which come later, were not
  // reached.
  EXPECT_NE(findSampler(hashId("kept")), nullptr);
  EXPECT_EQ(findBlendState(hashId("wrong")), nullptr);
  EXPECT_FALSE(getViewDefinitions().contains("fault_test_view"));

  // Faults at each depth: a section that is no object, an entry that is no object, a field of the
  // wrong type, and a pipeline without "pmfx". Unlike sampler and raster entries, these do not
  // fall back to defaults.
  const json faults[] = {
      {{"blend_states", "not an object"}},
      {{"render_targets", {{"target", 4}}}},
      {{"render_targets", {{"target", {{"size", {4, 4}}, {"mips", "yes"}}}}}},
      {{"pipelines", {{"pipeline", 3}}}},
      {{"pipelines", {{"pipeline", {{"technique", "quad"}}}}}},
      {{"pipelines", {{"pipeline", {{"pmfx", 5}, {"technique", "quad"}}}}}},
      {{"pipelines", {{"pipeline", {{"pmfx", "frame_weave"}, {"technique", "quad"}, {"blend_state", 1}}}}}},
  };
  for (const json& fault : faults) {
    SCOPED_TRACE(fault.dump());
    EXPECT_FALSE(loadConfig(fault));
  }
  // No faulty pipeline left a description behind, or getPipeline would have created something from
  // it.
  EXPECT_EQ(getPipeline(&device(), hashId("pipeline"), nullptr, 0), nullptr);
  // The target with the mistyped "mips" has a valid size, so the count also shows that its fields
  // are checked before the texture is created.
  EXPECT_EQ(device().countCalls("createTexture"), 0u);
}

TEST_F(RenderConfigTest, FontSectionsReachTheFontReaders) {
  // The test compares complete lists, so definitions left from earlier must go first. They are
  // cleared again at the end because the fixture's TearDown has no such call.
  clearFontDefinitions();
  ASSERT_TRUE(loadConfig({{"fonts", {{"codepoints_latin", {{32, 126}}},
                                     {"test_font", {{"filepath", "data/fonts/x.ttf"}, {"size", 20}, {"type", "atlas"}}}}},
                          {"font_map", {{{"languages", {"French"}}, {"map", {{"menu_font", "test_font"}}}}}}}));
  // The codepoints entry shares the "fonts" section but is not listed as a font.
  EXPECT_EQ(definedFontNames(), std::vector<std::string>{"test_font"});
  ASSERT_EQ(fontMapEntries().size(), 1u);
  // The language name from the file is stored as its numeric id, 13 for French.
  EXPECT_EQ(fontMapEntries()[0].languageIds, std::vector<int32_t>{13});
  clearFontDefinitions();
}

TEST_F(RenderConfigTest, TeardownReleasesEveryDeviceObject) {
  writeFilmLibrary();
  writeUtilLibrary();
  createBuiltinStates();
  ASSERT_TRUE(loadConfig({{"sampler_states", {{"s", json::object()}}},
                          {"render_targets", {{"t", {{"size", {8, 8}}}}}},
                          {"pipelines", {{"quad", {{"pmfx", "frame_weave"}, {"technique", "quad"}}},
                                         {"simulate", {{"pmfx", "frame_weave"}, {"technique", "simulate"}}}}}}));
  // Graphics pipelines exist only once requested, so one from the file and one built-in are
  // created here to give the teardown something to release.
  getPipeline(&device(), hashId("quad"), nullptr, 1);
  getPipeline(&device(), hashId("draw_list"), nullptr, 1);
  // Makes sure there are objects to release; otherwise the zero counts below would prove nothing.
  EXPECT_GT(device().liveTotal(), 0u);
  // The same order as the fixture's TearDown, which runs afterwards and calls both destroy
  // functions a second time. Both must therefore accept being called with nothing left.
  destroyRenderConfig();
  // What is left belongs to the cached libraries.
  EXPECT_EQ(device().liveTotal(), device().liveCount(ObjectKind::Shader) +
                                      device().liveCount(ObjectKind::VertexLayout));
  destroyResourceManager();
  EXPECT_EQ(device().liveTotal(), 0u);
  // Counts destroy calls for objects the device does not know, so an object released twice would
  // show up here.
  EXPECT_EQ(device().unknownDestroyCount(), 0u);
  // Lookups still work after the teardown and report nothing found, so no stale handle is
  // returned.
  EXPECT_EQ(findSampler(hashId("clampLinear")), nullptr);
  EXPECT_EQ(findGeometry(hashId("unit_quad_textured")).indexCount, 0u);
}

}  // namespace
}  // namespace bm::gfx::testing
