/*
 * Tests of the shader library, which reads a JSON description of techniques, creates their shaders
 * and vertex layouts on a device, and answers lookups by name hash and permutation id. A test
 * builds technique JSON, writes it to the data folder, loads it through the fixture, then compares
 * what the library returns with what the recording device holds. Techniques carry only handles, so
 * shader kinds, code and layouts are read back from the device. Its counts of live objects show
 * leaks and failed cleanup. The last test goes through the resource cache instead of the fixture's
 * own library.
 */
#include "gfx/shader_library.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "framework/hash_id.h"
#include "render_config_fixture.h"

namespace bm::gfx::testing {
namespace {

using nlohmann::json;

// Describes one vertex input in the description's own field names, with the semantic index fixed
// at 0. input(2, 12, 4, 2, 8) is two 4-byte elements starting at byte 12 and taking 8 bytes in
// total.
json input(int semantic, int offset, int elementSize, int elementCount, int size) {
  return {{"semantic_id", semantic}, {"semantic_index", 0}, {"offset", offset},
          {"element_size", elementSize}, {"num_elements", elementCount}, {"size", size}};
}

// Holds one library at a time on the recording device, so live object counts taken after a load
// belong to that library and not to an earlier one.
class ShaderLibraryTest : public RecordingDeviceTest {
 protected:
  // The assignment destroys the previous library before the new one reads its files, so a
  // reference from an earlier call dangles after the next. The folder is relative to
  // data/shaders/.
  PmfxLibrary_t& load(std::string_view folder) {
    m_library = std::make_unique<PmfxLibrary_t>(&device());
    m_library->load("data/shaders/" + std::string(folder));
    return *m_library;
  }
  // The library was given a pointer to the device, so it has to go before the base class tears
  // down.
  void TearDown() override {
    m_library.reset();
    RecordingDeviceTest::TearDown();
  }
  std::unique_ptr<PmfxLibrary_t> m_library;
};

// The key is the name hash together with the permutation id, so "blur" 0 and "blur" 3 are two
// techniques rather than one replacing the other.
TEST_F(ShaderLibraryTest, PermutationsOfOneNameAreKeptApart) {
  json first = technique("blur", 0);
  json second = technique("blur", 3);
  second["vs_file"] = "blur_wide.vs";
  writeLibrary("lib", json::array({first, second}));
  PmfxLibrary_t& library = load("lib");
  EXPECT_EQ(library.state(), ShaderLibraryState::Ready);
  EXPECT_EQ(library.techniqueCount(), 2u);
  const PmfxTechnique plain = library.findTechnique(hashId("blur"), 0);
  const PmfxTechnique wide = library.findTechnique(hashId("blur"), 3);
  EXPECT_EQ(plain.permutationId, 0);
  EXPECT_EQ(wide.permutationId, 3);
  EXPECT_NE(plain.vertexShader, nullptr);
  EXPECT_NE(plain.vertexShader, wide.vertexShader);
  // A miss is no error: lookup returns an empty technique, recognisable by its null shaders and
  // empty name. Both a known name with an unknown permutation and an unknown name end this way.
  EXPECT_EQ(library.findTechnique(hashId("blur"), 1).vertexShader, nullptr);
  EXPECT_TRUE(library.findTechnique(hashId("sharpen"), 0).name.empty());
}

TEST_F(ShaderLibraryTest, ObjectAndArrayFormsGiveTheSameLibrary) {
  json quad = technique("quad");
  // Samplers and constant buffers end up in one binding list, samplers first. The slot comes from
  // "unit" for a texture and from "location" for a uniform block, so "mask" gets slot 3 and
  // "view_params" slot 1.
  quad["texture_sampler_bindings"] = json::array({{{"name", "texture_0"}, {"unit", 0}}, {{"name", "mask"}, {"unit", 3}}});
  quad["cbuffers"] = json::array({{{"name", "view_params"}, {"location", 1}}});
  writeLibrary("as_array", json::array({quad, technique("line")}));
  // Here the techniques are the members of an object keyed by name. The loop then puts both forms
  // through the same expectations.
  writeLibrary("as_object", json{{"quad", quad}, {"line", technique("line")}});
  for (const char* folder : {"as_array", "as_object"}) {
    SCOPED_TRACE(folder);
    PmfxLibrary_t& library = load(folder);
    EXPECT_EQ(library.techniqueCount(), 2u);
    const PmfxTechnique found = library.findTechnique(hashId("quad"), 0);
    EXPECT_EQ(found.name, "quad");
    ASSERT_EQ(found.bindings.size(), 3u);
    EXPECT_EQ(found.bindings[0].name, "texture_0");
    EXPECT_EQ(found.bindings[1].slot, 3u);
    EXPECT_EQ(found.bindings[1].kind, kBindingTextureUniform);
    EXPECT_EQ(found.bindings[2].name, "view_params");
    EXPECT_EQ(found.bindings[2].slot, 1u);
    EXPECT_EQ(found.bindings[2].kind, kBindingUniformBlock);
    const ShaderDesc* pixel = device().shaderDesc(found.pixelShader);
    ASSERT_NE(pixel, nullptr);
    EXPECT_EQ(pixel->kind, kShaderPixel);
    EXPECT_FALSE(pixel->isBinary);
    // The pixel shader is created with all three of the technique's bindings, the uniform block
    // included.
    EXPECT_EQ(pixel->bindings.size(), 3u);
  }
}

// Per-vertex inputs go to slot 0 and per-instance inputs to slot 1, while the elements form one
// list with the vertex inputs first. Slot 0's stride is 12 + 8 = 20 bytes and slot 1's is 16.
TEST_F(ShaderLibraryTest, VertexAndInstanceInputsMakeTwoSlots) {
  json instanced = technique("instanced");
  instanced["vs_inputs"] = json::array({input(1, 0, 4, 3, 12), input(2, 12, 4, 2, 8)});
  instanced["instance_inputs"] = json::array({input(3, 0, 4, 4, 16)});
  writeLibrary("lib", json::array({instanced, technique("bare")}));
  PmfxLibrary_t& library = load("lib");

  const VertexLayoutDesc* layout = device().vertexLayoutDesc(library.findTechnique(hashId("instanced"), 0).vertexLayout);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->elementCount, 3u);
  EXPECT_EQ(layout->slotCount, 2u);
  EXPECT_EQ(layout->slots[0].stride, 20u);
  EXPECT_EQ(layout->slots[0].step, 1u);
  EXPECT_EQ(layout->slots[0].bufferSlot, 0u);
  EXPECT_EQ(layout->slots[1].stride, 16u);
  // The step value tells the slots apart: 1 on the vertex slot, 2 on the instance slot, which
  // moves on after each single instance.
  EXPECT_EQ(layout->slots[1].step, 2u);
  EXPECT_EQ(layout->slots[1].stepRate, 1u);
  EXPECT_EQ(layout->slots[1].bufferSlot, 1u);
  EXPECT_EQ(layout->elements[0].semantic, kSemanticPosition);
  EXPECT_EQ(layout->elements[0].format, kVertexFloat3);
  EXPECT_EQ(layout->elements[1].semantic, kSemanticTexCoord);
  EXPECT_EQ(layout->elements[1].byteOffset, 12u);
  EXPECT_EQ(layout->elements[1].slot, 0u);
  EXPECT_EQ(layout->elements[2].semantic, kSemanticColour);
  EXPECT_EQ(layout->elements[2].slot, 1u);
  EXPECT_EQ(layout->elements[2].format, kVertexFloat4);

  // A technique with no inputs still gets a layout object. It has one slot of stride 0 and no
  // elements, so code using the layout need not handle a null handle here.
  const VertexLayoutDesc* bare = device().vertexLayoutDesc(library.findTechnique(hashId("bare"), 0).vertexLayout);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->elementCount, 0u);
  EXPECT_EQ(bare->slotCount, 1u);
  EXPECT_EQ(bare->slots[0].stride, 0u);
}

TEST_F(ShaderLibraryTest, InputFormatsFollowElementSizeAndCount) {
  // The last three rows are pairs with no format of their own: 2 x 3, 4 x 5 and 1 x 0 all fall
  // back to kVertexFloat1 instead of failing.
  const struct { int64_t size, count; uint32_t format; } cases[] = {
      {4, 1, kVertexFloat1}, {4, 2, kVertexFloat2}, {4, 3, kVertexFloat3}, {4, 4, kVertexFloat4},
      {2, 2, kVertexUnorm8x2}, {2, 4, kVertexUnorm8x4}, {2, 3, kVertexFloat1}, {4, 5, kVertexFloat1},
      {1, 0, kVertexFloat1},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(::testing::Message() << entry.size << " x " << entry.count);
    EXPECT_EQ(inputVertexFormat(entry.size, entry.count), entry.format);
  }
}

// The library inserts the device's shader language into the path: a request for data/shaders/util
// is answered from data/shaders/glsl/util.
TEST_F(ShaderLibraryTest, DescriptionIsFoundInTheLanguageFolder) {
  writeDataFile("data/shaders/glsl/util/info.json", json{{"techniques", json::array({technique("vp_vertex_colour")})}}.dump());
  writeDataFile("data/shaders/glsl/util/vp_vertex_colour.vs", "vertex");
  writeDataFile("data/shaders/glsl/util/vp_vertex_colour.ps", "pixel");
  PmfxLibrary_t& library = load("util");
  EXPECT_EQ(library.state(), ShaderLibraryState::Ready);
  const PmfxTechnique found = library.findTechnique(hashId("vp_vertex_colour"), 0);
  ASSERT_NE(found.vertexShader, nullptr);
  const ShaderDesc* vertex = device().shaderDesc(found.vertexShader);
  // The code is a pointer with a size, so the string is built from both and does not rely on a
  // terminating zero.
  EXPECT_EQ(std::string(static_cast<const char*>(vertex->code), vertex->size), "vertex");

  // The same request now looks under hlsl, where nothing was written. The load fails, yet the
  // library can still be asked for techniques and gives the empty one.
  device().shaderLanguage = "hlsl";
  PmfxLibrary_t& elsewhere = load("util");
  EXPECT_EQ(elsewhere.state(), ShaderLibraryState::Failed);
  EXPECT_EQ(elsewhere.findTechnique(hashId("vp_vertex_colour"), 0).vertexShader, nullptr);
}

TEST_F(ShaderLibraryTest, MissingOrMalformedDescriptionsFailTheLibrary) {
  EXPECT_EQ(load("nowhere").state(), ShaderLibraryState::Failed);
  // The cases run from text that does not parse, through wrong types at the top level, to a
  // technique with a missing field, a numeric name, an incomplete input or a number where a list
  // belongs.
  const char* broken[] = {
      "{ \"techniques\": [",
      "[]",
      "{\"techniques\": 5}",
      "{\"techniques\": [{\"name\": \"a\", \"permutation_id\": 0}]}",
      "{\"techniques\": [{\"name\": 7, \"permutation_id\": 0, \"permutation_option_mask\": 0}]}",
      "{\"techniques\": [{\"name\": \"a\", \"permutation_id\": 0, \"permutation_option_mask\": 0, "
      "\"vs_inputs\": [{\"semantic_id\": 1}]}]}",
      "{\"techniques\": [{\"name\": \"a\", \"permutation_id\": 0, \"permutation_option_mask\": 0, "
      "\"cbuffers\": 3}]}",
      "{\"files\": [{\"name\": \"a\"}]}",
  };
  for (const char* text : broken) {
    SCOPED_TRACE(text);
    writeDataFile("data/shaders/broken/info.json", text);
    PmfxLibrary_t& library = load("broken");
    EXPECT_EQ(library.state(), ShaderLibraryState::Failed);
    EXPECT_EQ(library.techniqueCount(), 0u);
  }
  // The last broken library is still held by the fixture at this point, so the zero shows that a
  // failed load itself leaves no device objects behind.
  EXPECT_EQ(device().liveTotal(), 0u);
}

// The second "quad" takes over the whole entry, including the stage it lacks. The first one's
// vertex and pixel shaders and its layout are destroyed, leaving one shader and one layout.
TEST_F(ShaderLibraryTest, ARepeatedKeyReplacesItsObjectsWithoutLeaking) {
  json first = technique("quad");
  json second = technique("quad");
  second.erase("ps_file");  // the later technique has no pixel stage
  second["vs_file"] = "quad_second.vs";
  writeLibrary("lib", json::array({first, second}));
  PmfxLibrary_t& library = load("lib");
  EXPECT_EQ(library.techniqueCount(), 1u);
  const PmfxTechnique found = library.findTechnique(hashId("quad"), 0);
  EXPECT_NE(found.vertexShader, nullptr);
  EXPECT_EQ(found.pixelShader, nullptr);
  EXPECT_EQ(device().liveCount(ObjectKind::Shader), 1u);
  EXPECT_EQ(device().liveCount(ObjectKind::VertexLayout), 1u);
  m_library.reset();
  EXPECT_EQ(device().liveTotal(), 0u);
  // Zero here means that replacing and then releasing the library never destroyed an object the
  // device no longer knew, such as one already destroyed.
  EXPECT_EQ(device().unknownDestroyCount(), 0u);
}

TEST_F(ShaderLibraryTest, ARefusedShaderKeepsTheEarlierOneOfItsKey) {
  writeLibrary("lib", json::array({technique("quad")}));
  PmfxLibrary_t& library = load("lib");
  const Shader_t* before = library.findTechnique(hashId("quad"), 0).vertexShader;
  device().setCreationFails(ObjectKind::Shader, true);
  // Reloads into the same library object. The fixture's load() would build a fresh library, which
  // has no earlier shaders to keep.
  library.load("data/shaders/lib");
  device().setCreationFails(ObjectKind::Shader, false);
  EXPECT_EQ(library.findTechnique(hashId("quad"), 0).vertexShader, before);
  EXPECT_EQ(device().liveCount(ObjectKind::Shader), 2u);
  // Only shader creation is refused, so a layout can still be made during the reload. A count of
  // one shows that an old and a new layout do not both stay alive.
  EXPECT_EQ(device().liveCount(ObjectKind::VertexLayout), 1u);
}

TEST_F(ShaderLibraryTest, ComputeStageNeedsTheCapability) {
  json simulate = technique("simulate");
  simulate["cs_file"] = "simulate.cs";
  writeLibrary("lib", json::array({simulate}));
  EXPECT_NE(load("lib").findTechnique(hashId("simulate"), 0).computeShader, nullptr);
  EXPECT_EQ(device().shaderDesc(m_library->findTechnique(hashId("simulate"), 0).computeShader)->kind, kShaderCompute);

  // Assigning the whole mask drops the compute capability. The technique must still load with its
  // vertex and pixel stages, so a missing compute shader does not fail it.
  device().capabilityMask = kCapabilityImmediateBufferUpload;
  const PmfxTechnique without = load("lib").findTechnique(hashId("simulate"), 0);
  EXPECT_EQ(without.computeShader, nullptr);
  EXPECT_NE(without.vertexShader, nullptr);
  EXPECT_NE(without.pixelShader, nullptr);
}

TEST_F(ShaderLibraryTest, TheCacheLoadsALibraryOnceAndMarksFailures) {
  writeLibrary("lib", json::array({technique("quad")}));
  ResourceManager* resources = ResourceManager::instance();
  ResourceRef<PmfxLibrary_t*> first = resources->loadPmfxLibrary("data/shaders/lib");
  ResourceRef<PmfxLibrary_t*> again = resources->loadPmfxLibrary("data/shaders/lib");
  ASSERT_TRUE(first);
  EXPECT_EQ(first.get(), again.get());
  EXPECT_TRUE(first->hasFlags(kResourceReady));
  EXPECT_EQ(first->sourceFiles.size(), 0u);
  // One technique has a vertex and a pixel shader. Two live shaders after two requests mean the
  // files were loaded once; a second load would have made it four.
  EXPECT_EQ(device().liveCount(ObjectKind::Shader), 2u);

  // A failed load still returns a valid reference, so callers have to look at the flags and not at
  // the reference to learn whether the library is usable.
  ResourceRef<PmfxLibrary_t*> missing = resources->loadPmfxLibrary("data/shaders/missing");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->hasFlags(kResourceFailed));
  EXPECT_FALSE(missing->hasFlags(kResourceReady));
}

}  // namespace
}  // namespace bm::gfx::testing
