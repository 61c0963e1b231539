// Compute on the OpenGL device: pipelines from GLSL compute shaders,
// dispatch, storage buffers bound by slot and mapping for reading.
#include "opengl_fixture.h"

namespace bm::gfx::testing {
namespace {

using OpenGLComputeTest = OpenGLTest;

// The binding must match slot 2 in the bindBuffer calls, and local_size_x the 16 given to
// dispatch. Adding the index gives each element its own result, so shifted or swapped elements
// show up. The length check is needed because whole groups run, which can go past the end of the
// buffer.
constexpr const char* kDoublingShader = R"(#version 430 core
layout(local_size_x = 16) in;
layout(std430, binding = 2) buffer Values { uint values[]; };
void main() {
  uint index = gl_GlobalInvocationID.x;
  if (index < values.length()) values[index] = values[index] * 2u + index;
}
)";

// The count is in 32-bit elements, while size is in bytes: 40 elements give 160. The data must
// hold at least that many elements. Read access is requested because the tests look at results
// through mapBuffer.
BufferDesc storageDesc(const void* data, uint64_t count) {
  BufferDesc desc;
  desc.data = data;
  desc.size = count * sizeof(uint32_t);
  desc.stride = sizeof(uint32_t);
  desc.flags = kBufferShaderResource | kBufferStructured;
  desc.unorderedAccess = true;
  desc.cpuAccess = kCpuAccessRead;
  return desc;
}

TEST_F(OpenGLComputeTest, ComputeIsACapabilityOfThisDevice) {
  EXPECT_TRUE(device().hasCapability(kCapabilityCompute));
  EXPECT_TRUE(device().hasCapability(kCapabilityImmediateBufferUpload));
  // The null device claims any bits at all; a real device has to be able to refuse some.
  EXPECT_FALSE(device().hasCapability(0x2));
  EXPECT_EQ(device().getBackendId(), kBackendOpenGL);
  EXPECT_EQ(device().getShaderLanguage(), "glsl");
}

TEST_F(OpenGLComputeTest, DispatchWritesAStorageBufferThatMapBufferReadsBack) {
  // Groups of 16 need three groups for 40 elements, which makes 48 invocations; the last eight
  // fail the shader's length check and write nothing.
  constexpr uint32_t kCount = 40;  // not a multiple of the group: the last group is partial
  std::vector<uint32_t> initial(kCount);
  for (uint32_t index = 0; index < kCount; ++index) initial[index] = 100 + index;
  Buffer_t* values = device().createBuffer(storageDesc(initial.data(), kCount));
  ASSERT_NE(values, nullptr);
  Shader_t* computeShader = shader(kShaderCompute, kDoublingShader);
  ComputePipeline_t* compute = device().createComputePipeline(computeShader);
  ASSERT_NE(compute, nullptr);

  device().bindComputePipeline(compute);
  // The slot is the shader's binding number, and the compute stage flag goes with the structured
  // flag.
  device().bindBuffer(values, 2, kBufferStageCompute | kBufferStructured, 0, 0);
  device().dispatch({kCount, 1, 1}, {16, 1, 1});
  device().unbindCompute();

  // Results survive the frame's end: a storage buffer is not refilled from
  // its CPU copy.
  device().present();
  const auto* mapped = static_cast<const uint32_t*>(device().mapBuffer(values));
  ASSERT_NE(mapped, nullptr);
  for (uint32_t index = 0; index < kCount; ++index) {
    // Element 5, for example, starts as 105 and becomes 105 * 2 + 5 = 215.
    EXPECT_EQ(mapped[index], (100 + index) * 2 + index) << index;
  }
  device().unmapBuffer(values);

  // A second dispatch works on the first one's results.
  device().bindComputePipeline(compute);
  device().bindBuffer(values, 2, kBufferStageCompute | kBufferStructured, 0, 0);
  device().dispatch({kCount, 1, 1}, {16, 1, 1});
  device().unbindCompute();
  mapped = static_cast<const uint32_t*>(device().mapBuffer(values));
  ASSERT_NE(mapped, nullptr);
  // Element 3 goes from 103 to 209 and then to 421. Had the buffer been refilled with its initial
  // data between the dispatches, it would be 209 again.
  EXPECT_EQ(mapped[3], ((100 + 3) * 2 + 3) * 2 + 3);
  device().unmapBuffer(values);
  device().destroyComputePipeline(compute);
  device().destroyBuffer(values);
}

TEST_F(OpenGLComputeTest, UpdatingAStorageBufferChangesItsContentsAtOnce) {
  const std::vector<uint32_t> zeros(8, 0);
  Buffer_t* values = device().createBuffer(storageDesc(zeros.data(), 8));
  const uint32_t seven = 7;
  // The offset is in bytes: 4 * 4 = 16 is the start of element 4. No frame ends between this call
  // and the mapping, so the update cannot be waiting for present. Element 3 shows that the
  // neighbour is left alone.
  device().updateBuffer(values, {&seven, sizeof(seven)}, 4 * sizeof(uint32_t), false);
  const auto* mapped = static_cast<const uint32_t*>(device().mapBuffer(values));
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(mapped[4], 7u);
  EXPECT_EQ(mapped[3], 0u);
  device().unmapBuffer(values);
  device().destroyBuffer(values);
}

TEST_F(OpenGLComputeTest, BrokenOrMissingComputeShaderGivesNoPipelineAndDispatchDoesNothing) {
  EXPECT_EQ(device().createComputePipeline(nullptr), nullptr);
  EXPECT_EQ(device().createComputePipeline(
                shader(kShaderCompute, "#version 430 core\nvoid main() { broken }\n")),
            nullptr);
  // A vertex shader is not a compute shader.
  EXPECT_EQ(device().createComputePipeline(shader(kShaderVertex, kColourVertexShader)), nullptr);

  const std::vector<uint32_t> ones(4, 1);
  Buffer_t* values = device().createBuffer(storageDesc(ones.data(), 4));
  // With no pipeline bound, dispatch must leave the buffer as it is.
  device().bindComputePipeline(nullptr);
  device().bindBuffer(values, 2, kBufferStageCompute | kBufferStructured, 0, 0);
  device().dispatch({4, 1, 1}, {16, 1, 1});
  device().unbindCompute();
  const auto* mapped = static_cast<const uint32_t*>(device().mapBuffer(values));
  ASSERT_NE(mapped, nullptr);
  // A run of the doubling shader would have made this 1 * 2 + 0 = 2.
  EXPECT_EQ(mapped[0], 1u);
  device().unmapBuffer(values);
  device().destroyBuffer(values);
}

}  // namespace
}  // namespace bm::gfx::testing
